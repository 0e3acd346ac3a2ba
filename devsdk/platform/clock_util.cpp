#include "platform/clock_util.h"

#include <errno.h>
#include <string.h>

#include <cstdio>

#include "base/slog.h"

struct tm gLocalTime;

namespace {
thread_local struct tm t_local_time;
}

const struct tm& ThreadLocalTime() { return t_local_time; }

extern "C" {

int SystemGetTimeofRun(struct SysTimePair* tv, void* /*tz*/) {
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
    SLOG(8, 7, "clock gettime err: %s", strerror(errno));
    return -1;
  }
  if (tv) {
    tv->sec = static_cast<int32_t>(ts.tv_sec);
    tv->usec = static_cast<int32_t>(ts.tv_nsec / 1000);
  }
  return 0;
}

uint32_t SystemGetTimeofRunMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec / 1000) / 1000u);
}

int32_t GetMonotonicMs(void) {
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
    printf("clock gettime err: %s\n", strerror(errno));
    return 0;
  }
  // A 32-bit product would overflow after 24.8 days of uptime.
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

int32_t SystemTimeDiffMs(int32_t a_sec, int32_t a_usec, int32_t b_sec, int32_t b_usec) {
  return static_cast<int32_t>(static_cast<uint32_t>(a_sec - b_sec) * 1000u +
                              static_cast<uint32_t>((a_usec - b_usec) / 1000));
}

struct tm* GetLocalTimeNow(void) {
  time_t now = time(nullptr);
  localtime_r(&now, &t_local_time);
  gLocalTime = t_local_time;
  return &t_local_time;
}

}  // extern "C"
