// The library's periodic timers: a table of at most ten, each calling its
// function every so many seconds, checked by one thread every 5 s on the
// monotonic clock. Also the small time functions used across the library.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*TimerCallback)(int);

enum { kMaxTimers = 10 };

struct TimerItem {
  int interval;
  TimerCallback callback;
  int next_sec;
  int next_usec;
};

struct TimerTable {
  struct TimerItem items[kMaxTimers];
  int count;
};

// Creates the table's lock unless it exists (-1 when that fails) and starts
// CheckTimeThr with the caller's stop flag; 0 or the thread-creation error.
int CreateCheckTimeThr(volatile int* stop);
// Stops and joins the checking thread, then destroys the lock; 0.
int DestroyCheckTimeThr(void);
// Adds a timer, or updates the entry of a callback already in the table;
// 0, or -1 without a lock or with a full table ("too many timer").
int AddTimer(int interval, TimerCallback callback);
// Removes the entry of the callback; 0 (also when there is none), -1 without
// a lock.
int DelTimer(TimerCallback callback);
// The checking thread's body, exported under its firmware name.
void* CheckTimeThr(void* stop);
// 1 when now is later than the deadline, 0 when equal, -1 when earlier.
int TimeReached(int now_sec, int now_usec, int dl_sec, int dl_usec);
void SleepSeconds(int n);
// Seconds since 1970 of a local date in the unit's zone code (minutes east
// of GMT-12: 720 is UTC), Gregorian, in 64 bits.
int64_t DateToEpochSeconds(int year, int month, int day, int hour, int minute, int second, int zone);

#ifdef __cplusplus
}

// One pass over the table at `now` (the thread's step): every live entry that
// is due is called with 0 and gets its next deadline one interval from now.
// Returns how many were called.
int timer_pass(TimerTable* table, int now_sec, int now_usec);
// The table operations on a given table and time, which AddTimer and DelTimer
// run under the lock.
int timer_table_add(TimerTable* table, int interval, TimerCallback callback, int now_sec, int now_usec);
void timer_table_del(TimerTable* table, TimerCallback callback);
#endif
