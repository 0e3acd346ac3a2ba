// Periodic timers: one table, one lock, one checking thread.
#include "ipc/check_timer.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/sem_lock.h"
#include "base/slog.h"
#include "platform/clock_util.h"

namespace {

TimerTable g_table;
SemHandle g_lock = nullptr;

// The checking thread and what wakes it from its 5-s sleep when the table is
// destroyed; never destroyed, so a late caller at exit finds them intact.
struct Checker {
  std::mutex mu;
  std::condition_variable wake;
  bool quit = false;
  std::thread thread;
};
Checker& TheChecker() {
  static Checker* c = new Checker;
  return *c;
}

constexpr int kCheckSeconds = 5;

bool Now(int* sec, int* usec) {
  SysTimePair tv{0, 0};
  if (SystemGetTimeofRun(&tv, nullptr) != 0) return false;
  *sec = tv.sec;
  *usec = tv.usec;
  return true;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Leap days in the years 1970 .. year-1, by the Gregorian rule.
int64_t LeapDaysBefore(int year) {
  auto upto = [](int64_t y) { return y / 4 - y / 100 + y / 400; };  // leap years in 1..y
  return upto(year - 1) - upto(1969);
}

void CheckLoop(volatile int* stop) {
  Checker& c = TheChecker();
  while (stop == nullptr || *stop == 0) {
    {
      SemGuard guard(g_lock);
      int sec = 0, usec = 0;
      if (guard.held() && Now(&sec, &usec)) timer_pass(&g_table, sec, usec);
    }
    std::unique_lock<std::mutex> lk(c.mu);
    if (c.wake.wait_for(lk, std::chrono::seconds(kCheckSeconds), [&c] { return c.quit; })) break;
  }
}

}  // namespace

int timer_pass(TimerTable* table, int now_sec, int now_usec) {
  int called = 0;
  const int n = table->count < kMaxTimers ? table->count : kMaxTimers;
  for (int i = 0; i < n; ++i) {
    TimerItem& t = table->items[i];
    if (TimeReached(now_sec, now_usec, t.next_sec, t.next_usec) < 0) continue;
    if (t.callback != nullptr) t.callback(0);
    t.next_sec = now_sec + t.interval;
    t.next_usec = now_usec;
    ++called;
  }
  return called;
}

int timer_table_add(TimerTable* table, int interval, TimerCallback callback, int now_sec, int now_usec) {
  const int n = table->count < kMaxTimers ? table->count : kMaxTimers;
  for (int i = 0; i < n; ++i) {
    TimerItem& t = table->items[i];
    if (t.callback == callback) {
      t = TimerItem{interval, callback, now_sec + interval, now_usec};
      return 0;
    }
  }
  if (table->count >= kMaxTimers) {
    SLOG(8, 7, "too many timer");
    return -1;
  }
  table->items[table->count++] = TimerItem{interval, callback, now_sec + interval, now_usec};
  return 0;
}

void timer_table_del(TimerTable* table, TimerCallback callback) {
  const int n = table->count < kMaxTimers ? table->count : kMaxTimers;
  for (int i = 0; i < n; ++i) {
    if (table->items[i].callback != callback) continue;
    for (int j = i; j + 1 < n; ++j) table->items[j] = table->items[j + 1];
    memset(&table->items[n - 1], 0, sizeof table->items[n - 1]);
    // The count goes down only when an entry went.
    --table->count;
    return;
  }
}

extern "C" {

int CreateCheckTimeThr(volatile int* stop) {
  if (g_lock == nullptr) {
    g_lock = SemCreate();
    if (g_lock == nullptr) return -1;
  }
  Checker& c = TheChecker();
  std::lock_guard<std::mutex> lk(c.mu);
  if (c.thread.joinable()) return 0;
  c.quit = false;
  try {
    c.thread = std::thread(CheckLoop, stop);
  } catch (const std::system_error& e) {
    const int err = e.code().value();
    SLOG(8, 7, "create ethread fail(%s)", strerror(err));
    return err != 0 ? err : EAGAIN;
  }
  return 0;
}

int DestroyCheckTimeThr(void) {
  Checker& c = TheChecker();
  std::thread t;
  {
    std::lock_guard<std::mutex> lk(c.mu);
    c.quit = true;
    t = std::move(c.thread);
  }
  c.wake.notify_all();
  // The thread is joined before its lock goes.
  if (t.joinable()) t.join();
  if (g_lock != nullptr) {
    SemDestroy(g_lock);
    g_lock = nullptr;
  }
  return 0;
}

int AddTimer(int interval, TimerCallback callback) {
  if (g_lock == nullptr) return -1;
  SemGuard guard(g_lock);
  int sec = 0, usec = 0;
  Now(&sec, &usec);
  return timer_table_add(&g_table, interval, callback, sec, usec);
}

int DelTimer(TimerCallback callback) {
  if (g_lock == nullptr) return -1;
  SemGuard guard(g_lock);
  timer_table_del(&g_table, callback);
  return 0;
}

void* CheckTimeThr(void* stop) {
  CheckLoop(static_cast<volatile int*>(stop));
  return nullptr;
}

int TimeReached(int now_sec, int now_usec, int dl_sec, int dl_usec) {
  if (now_sec != dl_sec) return now_sec > dl_sec ? 1 : -1;
  if (now_usec != dl_usec) return now_usec > dl_usec ? 1 : -1;
  return 0;
}

void SleepSeconds(int n) {
  if (n <= 0) return;
  struct timespec ts{n, 0};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

int64_t DateToEpochSeconds(int year, int month, int day, int hour, int minute, int second, int zone) {
  static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int64_t leap = LeapDaysBefore(year);
  int before = 0;
  for (int m = 1; m < month && m <= 12; ++m) before += kMonthDays[m - 1];
  // February's extra day counts from March of a leap year.
  if (month > 2 && IsLeap(year)) ++before;
  const int64_t days = (static_cast<int64_t>(year) - 1970) * 365 + leap + before + day - 1;
  return days * 86400 + static_cast<int64_t>(hour) * 3600 + minute * 60 + second +
         static_cast<int64_t>(720 - zone) * 60;
}

}  // extern "C"
