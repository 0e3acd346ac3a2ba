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
//
// KeptDeadline is the same wake-up for a wait with one deadline, sent by a
// keeper thread of the process instead of a timer of the waiting thread:
// starting and ending such a wait makes no system call, and the keeper wakes
// only at a deadline, or when a stopper hastens the wait (again every
// kKeeperRefireUs while that wait lasts, in case the first wake-up came just
// before the wait blocked). While no wait
// has started for 10 s it sleeps until one does.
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

// One kept wait at a time per process (its callers hold their request
// lock); a second one meanwhile, a forked child or a process whose keeper
// cannot start gets armed() false and waits some other way.
class KeptDeadline {
 public:
  // deadline_us on RealMonoClock().
  explicit KeptDeadline(int64_t deadline_us);
  // A wake-up already on its way is taken here, not by a later call.
  ~KeptDeadline();
  KeptDeadline(const KeptDeadline&) = delete;
  KeptDeadline& operator=(const KeptDeadline&) = delete;
  bool armed() const { return armed_; }
  // Ends the kept wait of thread `tid` (a kernel thread id), if that thread
  // is in one, kKeeperRefireUs from now (a reply on its way still comes in
  // that time) unless it ends sooner; it is then woken again every
  // kKeeperRefireUs while that wait lasts. The caller has set what the woken
  // thread looks at (its stop flag) before this; a wait that thread begins
  // later looks at it itself and hastens itself (Hasten()).
  static void Hasten(int tid);
  // The same for this wait, from its own thread.
  void Hasten();

 private:
  bool armed_ = false;
  void* keeper_ = nullptr;  // the keeper that took the wait
  uint32_t seq_ = 0;
};

constexpr int64_t kKeeperRefireUs = 10 * 1000;

}  // namespace devsdk
