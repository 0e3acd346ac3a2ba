// The message ring, the status table and the semaphore sets on the sandbox's
// own IPC namespace: keys, modes, the ring's rules, two processes side by
// side, a holder killed with the lock, the semaphore time-outs.
#include "base/sysv_ring.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Msg = std::array<unsigned char, kRingSlotSize>;

Msg Numbered(uint32_t n) {
  Msg m{};
  memcpy(m.data(), &n, sizeof n);
  m[kRingSlotSize - 1] = static_cast<unsigned char>(n * 7);
  return m;
}

uint32_t NumberOf(const Msg& m) {
  uint32_t n;
  memcpy(&n, m.data(), sizeof n);
  return n;
}

unsigned Header(int i) { return shmmsgqueue[2 * i] | (shmmsgqueue[2 * i + 1] << 8); }

class RingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CommSemInit(kMsgqSemKey, 0), 0);
    ASSERT_EQ(MsgQueueShmInit(0), 0);
  }
};

TEST_F(RingTest, ObjectsHaveTheirKeysModeAndOwner) {
  ASSERT_EQ(CommSemInit(kMstatSemKey, 0), 0);
  ASSERT_EQ(MStatusTableInit(0), 0);
  struct {
    int key, size;
  } segs[] = {{kRingKey, kRingSize}, {kStatusKey, kStatusTableSize}};
  for (const auto& s : segs) {
    const int id = shmget(s.key, 0, 0);
    ASSERT_GE(id, 0) << s.key;
    struct shmid_ds ds{};
    ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
    EXPECT_EQ(static_cast<int>(ds.shm_segsz), s.size);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0660u);
    EXPECT_EQ(ds.shm_perm.uid, getuid());
    EXPECT_EQ(ds.shm_perm.gid, getgid());
  }
  for (int key : {kMsgqSemKey, kMstatSemKey}) {
    const int id = semget(key, 0, 0);
    ASSERT_GE(id, 0) << key;
    EXPECT_EQ(sem_getval(id, 0), 1);
    EXPECT_EQ(sem_getval(id, 1), 1);
  }
  EXPECT_EQ(MSGQ_SEM, semget(kMsgqSemKey, 0, 0));
  EXPECT_EQ(MSTAT_SEM, semget(kMstatSemKey, 0, 0));
  // Another key is handed back and nothing is made.
  EXPECT_EQ(CommSemInit(300, 0), 300);
  EXPECT_LT(semget(300, 0, 0), 0);
}

TEST_F(RingTest, FillsAtAHundredAndWraps) {
  Msg out{};
  EXPECT_EQ(MsgQueueTake(out.data()), 1);
  EXPECT_EQ(Header(1), 0u);
  EXPECT_EQ(Header(2), 0u);
  for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(MsgQueuePut(Numbered(i).data()), 0) << i;
  EXPECT_EQ(MsgQueuePut(Numbered(100).data()), -1);
  EXPECT_EQ(Header(0), 100u);
  ASSERT_EQ(MsgQueueTake(out.data()), 0);
  EXPECT_EQ(out, Numbered(0));
  ASSERT_EQ(MsgQueuePut(Numbered(100).data()), 0);
  EXPECT_EQ(Header(2), 1u);  // tail wrapped past slot 99 to 0, then 1
  for (uint32_t i = 1; i <= 100; ++i) {
    ASSERT_EQ(MsgQueueTake(out.data()), 0);
    EXPECT_EQ(out, Numbered(i));
  }
  EXPECT_EQ(MsgQueueTake(out.data()), 1);
}

TEST_F(RingTest, ADamagedHeaderIsReportedAndLeftAsItIs) {
  struct {
    unsigned len, head, tail;
  } damaged[] = {{101, 0, 0}, {5, 100, 0}, {5, 0, 100}, {0xffff, 0xffff, 0xffff}};
  for (const auto& d : damaged) {
    const unsigned char hdr[6] = {static_cast<unsigned char>(d.len), static_cast<unsigned char>(d.len >> 8),
                                  static_cast<unsigned char>(d.head), static_cast<unsigned char>(d.head >> 8),
                                  static_cast<unsigned char>(d.tail), static_cast<unsigned char>(d.tail >> 8)};
    memcpy(shmmsgqueue, hdr, 6);
    std::vector<unsigned char> before(shmmsgqueue, shmmsgqueue + kRingSize);
    Msg out{};
    EXPECT_EQ(MsgQueuePut(Numbered(1).data()), -1) << d.len << "/" << d.head << "/" << d.tail;
    EXPECT_EQ(MsgQueueTake(out.data()), -1) << d.len << "/" << d.head << "/" << d.tail;
    EXPECT_EQ(std::vector<unsigned char>(shmmsgqueue, shmmsgqueue + kRingSize), before);
  }
}

// A producer process and this one: every number arrives once, in order.
TEST_F(RingTest, TwoProcessesLoseAndDoubleNothing) {
  constexpr uint32_t kCount = 100000;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (MsgQueueShmInit(1) != 0) _exit(2);
    for (uint32_t i = 0; i < kCount;) {
      if (MsgQueuePut(Numbered(i).data()) == 0) {
        ++i;
      } else {
        usleep(200);  // full: let the reader drain
      }
    }
    _exit(0);
  }
  Msg out{};
  uint32_t next = 0;
  const auto start = std::chrono::steady_clock::now();
  while (next < kCount && std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
    const int r = MsgQueueTake(out.data());
    ASSERT_NE(r, -1);
    if (r == 1) {
      usleep(200);  // empty
      continue;
    }
    ASSERT_EQ(NumberOf(out), next);
    ASSERT_EQ(out, Numbered(next));
    ++next;
  }
  EXPECT_EQ(next, kCount);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Header(0), 0u);
}

// A writer killed at any moment, also while it holds the ring's lock, leaves
// the ring usable at once: the kernel gives the lock back.
TEST_F(RingTest, AHolderKilledWithTheLockDoesNotBlockTheRing) {
  for (int round = 0; round < 20; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Msg out{};
      for (;;) {
        MsgQueuePut(Numbered(1).data());
        MsgQueueTake(out.data());
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + round));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const auto t0 = std::chrono::steady_clock::now();
    Msg out{};
    EXPECT_NE(MsgQueueTake(out.data()), -1) << round;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << round;
    EXPECT_EQ(sem_getval(MSGQ_SEM, 0), 1) << round;
  }
}

// Semaphore operations on a set of this test's own.
class SemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set = sem_create(4242, 2);
    ASSERT_GE(set, 0);
    ASSERT_EQ(sem_init(set, 2, 1), 1);
  }
  void TearDown() override { sem_remove(set); }
  int set = -1;
};

TEST_F(SemTest, TakeGiveAndBusy) {
  EXPECT_EQ(sem_v(set, 0), 1);  // already 1: stays 1
  EXPECT_EQ(sem_getval(set, 0), 1);
  EXPECT_EQ(sem_p(set, 0, 0), 1);
  EXPECT_EQ(sem_p(set, 0, 0), 0);  // busy, no wait
  EXPECT_EQ(sem_getval(set, 0), 0);
  EXPECT_EQ(sem_v(set, 0), 1);
  EXPECT_EQ(sem_getval(set, 0), 1);
  EXPECT_EQ(sem_p(-1, 0, 0), -1);
  EXPECT_EQ(sem_v(-1, 0), -1);
}

// The time-out needs no signal: it ends on time however many threads the
// process runs.
TEST_F(SemTest, OneSecondTimeOutAmongEightThreads) {
  ASSERT_EQ(sem_p(set, 1, 0), 1);
  std::atomic<bool> stop{false};
  std::vector<std::thread> others;
  for (int i = 0; i < 8; ++i)
    others.emplace_back([&stop] {
      while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(sem_p(set, 1, 1), 0);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, std::chrono::milliseconds(950));
  EXPECT_LT(took, std::chrono::seconds(3));
  stop = true;
  for (auto& t : others) t.join();
}

TEST_F(SemTest, ReleasesSideBySideLeaveOne) {
  for (int round = 0; round < 200; ++round) {
    ASSERT_EQ(sem_p(set, 0, 0), 1);
    std::vector<std::thread> givers;
    for (int i = 0; i < 4; ++i) givers.emplace_back([this] { sem_v(set, 0); });
    for (auto& t : givers) t.join();
    ASSERT_EQ(sem_getval(set, 0), 1) << round;
  }
}

// The library's sem_init is not the C library's: nothing named plain
// "sem_init" (or "debug") is defined by the device library.
TEST(SemNames, NoGlobalCSemInit) {
#ifdef VC_DEVSDK_ARCHIVE
  const std::string cmd = std::string("nm -g --defined-only ") + VC_DEVSDK_ARCHIVE + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[512];
  int symbols = 0;
  while (fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    const size_t sp = s.rfind(' ');
    if (sp == std::string::npos) continue;
    ++symbols;
    const std::string name = s.substr(sp + 1);
    EXPECT_NE(name, "sem_init");
    EXPECT_NE(name, "debug");
  }
  pclose(p);
  EXPECT_GT(symbols, 100);
#else
  GTEST_SKIP() << "no archive path";
#endif
}

}  // namespace
