// The monotonic clock and pause that the library's bounded waits use, behind
// a small table so tests run the waits on a clock of their own, and the wait
// itself as a step function of the elapsed time.
#pragma once

#include <cstdint>

namespace devsdk {

struct MonoClock {
  int64_t (*now_us)();
  void (*sleep_us)(uint32_t us);
};
const MonoClock& RealMonoClock();

struct WaitStep {
  bool timed_out;
  uint32_t sleep_us;  // before the next poll
};

// A poll loop that starts at `first_us`, doubles each pause up to `max_us`
// and ends once `limit_us` have passed; the last pause ends at the limit, so
// one more poll is made there. `last_us` is the previous pause (0 before the
// first).
WaitStep BackoffNext(int64_t elapsed_us, int64_t limit_us, uint32_t first_us, uint32_t max_us,
                     uint32_t last_us);

}  // namespace devsdk
