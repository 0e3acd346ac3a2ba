// A thread's wake-up for blocking queue calls. System V queues have no timed
// receive: while the calling thread's wake timer is armed, the thread gets a
// signal every period, whose handler does nothing and is installed without
// SA_RESTART, so a blocked msgsnd()/msgrcv() returns EINTR and the caller
// looks at its deadline and its stop flag before it blocks again. A reply
// that comes within the first period costs no wake-up at all.
//
// The signal is sent to the armed thread only (SIGEV_THREAD_ID); disarming
// lets a wake-up already sent reach the empty handler on the way out, so no
// later call of that thread is interrupted by it.
#pragma once

#include <stdint.h>

namespace devsdk {

class WakeTimer {
 public:
  // Arms the calling thread's timer to fire every period_us; false when the
  // thread has no timer (the caller then polls without blocking).
  static bool Arm(uint32_t period_us);
  static void Disarm();
};

// Arms on construction, disarms when it goes out of scope.
class ArmedWake {
 public:
  explicit ArmedWake(uint32_t period_us) : armed_(WakeTimer::Arm(period_us)) {}
  ~ArmedWake() {
    if (armed_) WakeTimer::Disarm();
  }
  ArmedWake(const ArmedWake&) = delete;
  ArmedWake& operator=(const ArmedWake&) = delete;
  bool armed() const { return armed_; }

 private:
  bool armed_;
};

}  // namespace devsdk
