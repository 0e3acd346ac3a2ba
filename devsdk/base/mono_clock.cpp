#include "base/mono_clock.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

#include <algorithm>

namespace devsdk {
namespace {

int64_t NowUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// A pause of 0 gives the processor away once.
void SleepUs(uint32_t us) {
  if (us == 0) {
    sched_yield();
    return;
  }
  struct timespec ts;
  ts.tv_sec = us / 1000000;
  ts.tv_nsec = static_cast<long>(us % 1000000) * 1000;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

const MonoClock kReal = {NowUs, SleepUs};

}  // namespace

const MonoClock& RealMonoClock() { return kReal; }

WaitStep BackoffNext(int64_t elapsed_us, int64_t limit_us, uint32_t first_us, uint32_t max_us,
                     uint32_t last_us) {
  if (elapsed_us >= limit_us) return {true, 0};
  int64_t next = last_us == 0 ? first_us : static_cast<int64_t>(last_us) * 2;
  next = std::min<int64_t>(next, max_us);
  next = std::min<int64_t>(next, limit_us - elapsed_us);
  return {false, static_cast<uint32_t>(next)};
}

}  // namespace devsdk
