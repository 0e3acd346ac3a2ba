#include "ipc/wake_timer.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "base/mono_clock.h"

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

// The calling thread takes the wake signal: the handler is installed and
// the signal not blocked (a thread that blocks it would never be woken).
// Looked at once per thread.
struct ThreadWake {
  bool tried = false;
  bool ready = false;
  pid_t tid = 0;
  bool Ensure() {
    if (tried) return ready;
    tried = true;
    if (!HandlerReady()) return false;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, WakeSignal());
    if (pthread_sigmask(SIG_UNBLOCK, &set, nullptr) != 0) return false;
    tid = static_cast<pid_t>(gettid());
    ready = true;
    return true;
  }
};

thread_local ThreadWake t_wake;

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
    if (!t_wake.Ensure()) return false;
    struct sigevent ev = {};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = WakeSignal();
    ev.sigev_notify_thread_id = t_wake.tid;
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

// The kept wait's word: a sequence number (one per wait) above the state.
enum : uint32_t {
  kIdle = 0,
  kClaimed = 1,  // deadline and thread being written
  kWaiting = 2,
  kFiring = 3,  // the keeper is sending the wake-up
  kFired = 4,
};
constexpr uint32_t kStateBits = 3;
constexpr uint32_t kStateMask = (1u << kStateBits) - 1;
constexpr uint32_t kSeqStep = 1u << kStateBits;
// After a look that found no wait, the keeper looks again this much later
// (so that it need not be told of each wait) and then sleeps until told.
constexpr int64_t kQuietUs = 10 * 1000 * 1000;
constexpr int64_t kNever = INT64_MAX;

uint32_t StateOf(uint32_t w) { return w & kStateMask; }
uint32_t With(uint32_t w, uint32_t state) { return (w & ~kStateMask) | state; }

struct Keeper {
  std::mutex mu;
  std::condition_variable cv;
  std::atomic<uint32_t> word{kIdle};
  std::atomic<int64_t> deadline_us{0};
  std::atomic<pid_t> tid{0};
  // When the keeper looks next; a wait due earlier tells it.
  std::atomic<int64_t> next_look_us{kNever};
  std::atomic<bool> alive{false};  // set once its thread runs
  pid_t pid = 0;
};

void KeeperLoop(Keeper* k) {
  const MonoClock& clock = RealMonoClock();
  std::unique_lock<std::mutex> lock(k->mu);
  uint32_t quiet = ~0u;  // the word of the last look that found no wait
  uint32_t fired = ~0u;  // the word of the last wait woken, and when
  int64_t fired_at = 0;
  for (;;) {
    const int64_t now = clock.now_us();
    uint32_t w = k->word.load();
    const uint32_t state = StateOf(w);
    int64_t next;
    if (state == kWaiting || state == kFired) {
      const int64_t due = With(w, 0) == fired ? fired_at + kKeeperRefireUs : k->deadline_us.load();
      if (now >= due) {
        if (k->word.compare_exchange_strong(w, With(w, kFiring))) {
          syscall(SYS_tgkill, k->pid, k->tid.load(), WakeSignal());
          k->word.store(With(w, kFired));
          fired = With(w, 0);
          fired_at = now;
        }
        continue;
      }
      next = due;
    } else {
      next = w == quiet ? kNever : now + kQuietUs;
      quiet = w;
    }
    k->next_look_us.store(next);
    if (k->word.load() != w) continue;  // a wait began meanwhile
    if (next == kNever) {
      k->cv.wait(lock);
    } else {
      k->cv.wait_for(lock, std::chrono::microseconds(next - now));
    }
  }
}

std::atomic<Keeper*> g_keeper{nullptr};
// A forked child has neither the keeper thread nor the timers, and its one
// thread has a thread id of its own. It starts no keeper (a thread made in
// the child of a threaded process is beyond some emulators the tests run
// under): its waits use the thread's timer.
std::atomic<bool> g_forked{false};

void ForgetInChild() {
  g_forked.store(true);
  g_keeper.store(nullptr);
  t_wake = ThreadWake{};
  t_timer.made = false;
  t_timer.tried = false;
}

Keeper* TheKeeper() {
  if (g_forked.load()) return nullptr;
  Keeper* k = g_keeper.load();
  if (k != nullptr) return k->alive.load() ? k : nullptr;
  static std::once_flag atfork;
  std::call_once(atfork, [] { pthread_atfork(nullptr, nullptr, ForgetInChild); });
  Keeper* fresh = new (std::nothrow) Keeper();  // never freed: the thread runs to the process's end
  if (fresh == nullptr) return nullptr;
  fresh->pid = getpid();
  if (!g_keeper.compare_exchange_strong(k, fresh)) {
    delete fresh;
    return k->alive.load() ? k : nullptr;
  }
  // The keeper takes no signal: they are for the process's other threads.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    std::thread(KeeperLoop, fresh).detach();
    fresh->alive.store(true);
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return fresh->alive.load() ? fresh : nullptr;
}

}  // namespace

KeptDeadline::KeptDeadline(int64_t deadline_us) {
  if (!t_wake.Ensure()) return;
  Keeper* k = TheKeeper();
  if (k == nullptr) return;
  uint32_t w = k->word.load();
  if (StateOf(w) != kIdle) return;
  const uint32_t claimed = With(w + kSeqStep, kClaimed);
  if (!k->word.compare_exchange_strong(w, claimed)) return;
  k->deadline_us.store(deadline_us);
  k->tid.store(t_wake.tid);
  k->word.store(With(claimed, kWaiting));
  seq_ = With(claimed, 0);
  keeper_ = k;
  armed_ = true;
  // Only a wait due before the keeper's next look wakes it.
  if (deadline_us < k->next_look_us.load()) {
    std::lock_guard<std::mutex> lock(k->mu);
    k->cv.notify_one();
  }
}

KeptDeadline::~KeptDeadline() {
  if (!armed_) return;
  Keeper* k = static_cast<Keeper*>(keeper_);
  for (;;) {
    uint32_t w = k->word.load();
    if (With(w, 0) != seq_) return;
    const uint32_t state = StateOf(w);
    if (state == kFiring) {
      sched_yield();
      continue;
    }
    if (!k->word.compare_exchange_strong(w, With(w, kIdle))) continue;
    // A wake-up sent is pending on this thread at the latest: it reaches
    // the empty handler on the way back from this call.
    if (state == kFired) sched_yield();
    return;
  }
}

namespace {

// Brings the keeper's wait forward to kKeeperRefireUs from now.
void HastenWait(Keeper* k) {
  const int64_t soon = RealMonoClock().now_us() + kKeeperRefireUs;
  if (k->deadline_us.load() <= soon) return;
  k->deadline_us.store(soon);
  std::lock_guard<std::mutex> lock(k->mu);
  k->cv.notify_one();
}

}  // namespace

void KeptDeadline::Hasten(int tid) {
  Keeper* k = g_keeper.load();
  if (k == nullptr || !k->alive.load() || tid <= 0) return;
  // A wait already woken is woken again every kKeeperRefireUs anyway.
  if (StateOf(k->word.load()) != kWaiting || k->tid.load() != tid) return;
  // Should that wait end meanwhile, the next one is brought forward instead
  // (and then woken every kKeeperRefireUs while it lasts, as after a
  // deadline): its thread looks at its own deadline and flag and waits on.
  HastenWait(k);
}

void KeptDeadline::Hasten() {
  if (!armed_) return;
  Keeper* k = static_cast<Keeper*>(keeper_);
  if (With(k->word.load(), 0) != seq_) return;
  HastenWait(k);
}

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
