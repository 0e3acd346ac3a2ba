// The deadline keeper's wake-up of a thread blocked on a queue: it comes at
// the deadline and not before, it never reaches a call made after the wait
// has ended, one wait at a time is kept, and a forked child, which has no
// keeper, is woken by its own timer.
#include "ipc/wake_timer.h"

#include <gtest/gtest.h>
#include <errno.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/mono_clock.h"

namespace {

struct Msg {
  long mtype;
  char body[8];
};

class KeptWait : public testing::Test {
 protected:
  void SetUp() override { qid_ = msgget(IPC_PRIVATE, IPC_CREAT | 0600); ASSERT_GE(qid_, 0); }
  void TearDown() override { msgctl(qid_, IPC_RMID, nullptr); }
  // A blocking receive of type 1: its result and errno.
  int Receive(int* err) {
    Msg m;
    int n = static_cast<int>(msgrcv(qid_, &m, sizeof m.body, 1, 0));
    *err = errno;
    return n;
  }
  int qid_ = -1;
};

int64_t Now() { return devsdk::RealMonoClock().now_us(); }

// No real-time signal may be left pending for this thread.
bool NoneOfOursPending() {
  sigset_t set;
  sigpending(&set);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
    if (sigismember(&set, s)) return false;
  return true;
}

TEST_F(KeptWait, WakesABlockedReceiveAtItsDeadlineNotBefore) {
  // Deadlines that meet a keeper asleep (the first), one looking again soon
  // after a wait, and short ones that must tell it.
  for (int64_t span_us : {300000, 50000, 1000, 120000}) {
    const int64_t start = Now();
    devsdk::KeptDeadline kept(start + span_us);
    ASSERT_TRUE(kept.armed());
    int err = 0;
    const int n = Receive(&err);
    const int64_t took = Now() - start;
    EXPECT_EQ(-1, n);
    EXPECT_EQ(EINTR, err);
    EXPECT_GE(took, span_us);
    EXPECT_LT(took, span_us + 5000000) << "woken far too late";
  }
}

// Waits that end just as their deadline passes: the wake-up either came
// during the wait or is taken before the wait's end returns, so the next
// blocking call of the thread is not cut short.
TEST_F(KeptWait, AWaitEndingAtItsDeadlineLeavesNoWakeUpBehind) {
  for (int round = 0; round < 300; ++round) {
    const int64_t deadline = Now() + (round % 7) * 100;
    {
      devsdk::KeptDeadline kept(deadline);
      ASSERT_TRUE(kept.armed());
      while (Now() < deadline + (round % 3) * 50) {
      }
    }
    ASSERT_TRUE(NoneOfOursPending()) << "round " << round;
  }
  // A later blocking receive gets its message, sent 100 ms on.
  std::thread sender([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Msg m = {1, "late"};
    msgsnd(qid_, &m, sizeof m.body, 0);
  });
  int err = 0;
  EXPECT_EQ(static_cast<int>(sizeof(Msg::body)), Receive(&err)) << "errno " << err;
  sender.join();
}

TEST_F(KeptWait, OneWaitAtATimeThenTheNext) {
  {
    devsdk::KeptDeadline first(Now() + 1000000);
    ASSERT_TRUE(first.armed());
    bool second_armed = true;
    std::thread other([&] {
      devsdk::KeptDeadline second(Now() + 1000000);
      second_armed = second.armed();
    });
    other.join();
    EXPECT_FALSE(second_armed);
  }
  devsdk::KeptDeadline next(Now() + 1000000);
  EXPECT_TRUE(next.armed());
}

TEST_F(KeptWait, AForkedChildIsWokenByItsOwnTimer) {
  {
    devsdk::KeptDeadline warm(Now());  // the parent's keeper runs
    ASSERT_TRUE(warm.armed());
  }
  fflush(stdout);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    devsdk::KeptDeadline kept(Now() + 100000);
    if (kept.armed()) _exit(2);  // the parent's keeper is not in this process
    devsdk::ArmedWake wake(devsdk::kKeeperRefireUs);
    if (!wake.armed()) _exit(3);
    int err = 0;
    const int n = Receive(&err);
    _exit(n == -1 && err == EINTR ? 0 : 4);
  }
  // A child left blocked forever fails here instead of hanging the test.
  int status = 0;
  for (int i = 0; i < 1000 && waitpid(child, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the child's wait was never woken";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "2: kept by the parent's keeper, 3: no timer, 4: not woken";
}

}  // namespace
