// The request lock.
#include "base/sem_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/slog.h"
#include "slog_listener.h"

namespace {

TEST(SemLock, NullHandleIsRefusedAndLogged) {
  vctest::SlogListener listener;
  ASSERT_TRUE(listener.bound());
  slog_init(11);
  slog_set_level(8);
  FILE* gate = fopen("/tmp/slog11", "w");
  ASSERT_TRUE(gate);
  fclose(gate);

  EXPECT_EQ(-1, SemWait(nullptr));
  EXPECT_EQ(-1, SemRelease(nullptr));
  EXPECT_EQ(-1, SemDestroy(nullptr));
  for (int i = 0; i < 3; ++i) {
    vctest::SlogDatagram d;
    ASSERT_TRUE(listener.Next(&d));
    EXPECT_NE(std::string::npos, d.text.find("]Invalid Semaphore handler\n\n")) << d.text;
  }
  unlink("/tmp/slog11");
  slog_set_level(1);
}

TEST(SemLock, HoldsOffAnotherThreadUntilReleased) {
  SemHandle sem = SemCreate();
  ASSERT_NE(nullptr, sem);
  ASSERT_EQ(0, SemWait(sem));
  std::atomic<bool> entered{false};
  std::thread other([&] {
    SemGuard guard(sem);
    entered.store(guard.held());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(entered.load());
  EXPECT_EQ(0, SemRelease(sem));
  other.join();
  EXPECT_TRUE(entered.load());
  EXPECT_EQ(0, SemDestroy(sem));
}

}  // namespace
