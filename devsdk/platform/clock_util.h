// Monotonic and local clocks shared by the library's timers and logs.
#pragma once

#include <stdint.h>
#include <sys/time.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

// {seconds, microseconds} of the monotonic clock.
struct SysTimePair {
  int32_t sec;
  int32_t usec;
};

// The monotonic clock into *tv; 0, or -1 when the clock cannot be read. The
// time-zone argument is kept for the callers that pass one and is unused.
int SystemGetTimeofRun(struct SysTimePair* tv, void* tz);
// Milliseconds of the monotonic clock; wraps at 2^32.
uint32_t SystemGetTimeofRunMs(void);
// The same from nanoseconds, computed in 64 bits: the low 32 bits; 0 when the
// clock cannot be read.
int32_t GetMonotonicMs(void);
int32_t SystemTimeDiffMs(int32_t a_sec, int32_t a_usec, int32_t b_sec, int32_t b_usec);

// The broken-down local time of the last GetLocalTimeNow call, kept for the
// library's older callers; GetLocalTimeNow itself returns the calling
// thread's own copy, so threads do not overwrite each other's result.
extern struct tm gLocalTime;
struct tm* GetLocalTimeNow(void);

#ifdef __cplusplus
}

// The local time that GetLocalTimeNow last stored for this thread.
const struct tm& ThreadLocalTime();
#endif
