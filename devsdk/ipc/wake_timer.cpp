#include "ipc/wake_timer.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace devsdk {
namespace {

int WakeSignal() { return SIGRTMIN + 3; }

void OnWake(int) {}

bool InstallHandler() {
  struct sigaction sa = {};
  sa.sa_handler = OnWake;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: the blocked call must return
  return sigaction(WakeSignal(), &sa, nullptr) == 0;
}

bool HandlerReady() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = InstallHandler(); });
  return ok;
}

// One timer per thread, made at its first wait and deleted with the thread.
struct ThreadTimer {
  timer_t id{};
  bool made = false;
  bool tried = false;
  ~ThreadTimer() {
    if (made) timer_delete(id);
  }
  bool Ensure() {
    if (tried) return made;
    tried = true;
    if (!HandlerReady()) return false;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, WakeSignal());
    // A thread that blocks the signal would never be woken.
    if (pthread_sigmask(SIG_UNBLOCK, &set, nullptr) != 0) return false;
    struct sigevent ev = {};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = WakeSignal();
    ev.sigev_notify_thread_id = static_cast<pid_t>(gettid());
    made = timer_create(CLOCK_MONOTONIC, &ev, &id) == 0;
    return made;
  }
};

thread_local ThreadTimer t_timer;

bool Set(uint32_t period_us) {
  struct itimerspec its = {};
  its.it_value.tv_sec = period_us / 1000000;
  its.it_value.tv_nsec = static_cast<long>(period_us % 1000000) * 1000;
  its.it_interval = its.it_value;
  return timer_settime(t_timer.id, 0, &its, nullptr) == 0;
}

}  // namespace

bool WakeTimer::Arm(uint32_t period_us) {
  if (period_us == 0 || !t_timer.Ensure()) return false;
  return Set(period_us);
}

void WakeTimer::Disarm() {
  // A wake-up sent before this is delivered (to the empty handler) when the
  // call returns, as the signal is not blocked: no later call sees it.
  if (t_timer.made) Set(0);
}

}  // namespace devsdk
