// The IO-output worker on the fake GPIO tree: pulse length, refusal of a
// second pulse, blinking in antiphase, stop times, and many threads starting
// and stopping it at once (run under TSan in CI).
#include "platform/io_output_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "gpio_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;
using gpiotest::SetValue;
using gpiotest::Value;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Polls the value file every millisecond until it shows `want`; the time
// it took in ms, or -1 after `limit_ms`.
double WaitValue(int gpio, char want, double limit_ms) {
  Clock::time_point start = Clock::now();
  while (MsSince(start) < limit_ms) {
    if (Value(gpio) == want) return MsSince(start);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

class IoOutputWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    io_output_stop();
    for (int g : {5, 6, 7}) SetValue(g, "0");
  }
  void TearDown() override { io_output_stop(); }
};

TEST_F(IoOutputWorker, PulseEndsOnTimeAndRefusesASecondStart) {
  ASSERT_EQ(0, io_output_start(5, 1, 2000));
  ASSERT_GE(WaitValue(5, '1', 500), 0) << "the pulse starts at once";
  Clock::time_point high = Clock::now();
  EXPECT_EQ(0, io_output_start(6, 1, 500)) << "refused, not an error";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ('0', Value(6)) << "a second pulse does not start while one runs";
  double low = WaitValue(5, '0', 2500);
  ASSERT_GE(low, 0) << "the pulse ends";
  double length = MsSince(high) - 0.5;
  EXPECT_GE(length, 1990);
  // One 10-ms poll and one shell line past the duration.
  EXPECT_LE(length, 2060);
  // The worker has ended by itself: the next start is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_EQ(0, io_output_start(6, 1, 100));
  EXPECT_GE(WaitValue(6, '1', 500), 0);
  EXPECT_GE(WaitValue(6, '0', 500), 0);
}

TEST_F(IoOutputWorker, StartWithoutDurationStopsTheWorkerAndSetsTheLevel) {
  ASSERT_EQ(0, io_output_start(5, 0, 5000));  // 0 now, 1 when it ends
  SetValue(5, "x");
  ASSERT_GE(WaitValue(5, '0', 500), 0);
  ASSERT_EQ(0, io_output_start(7, 1, 0));
  EXPECT_EQ('1', Value(5)) << "the stopped pulse wrote its inverse level";
  EXPECT_EQ('1', Value(7));
  // Nothing runs any more: a new pulse is taken at once.
  ASSERT_EQ(0, io_output_start(6, 1, 50));
  EXPECT_GE(WaitValue(6, '1', 500), 0);
}

TEST_F(IoOutputWorker, Flicker2SwapsInAntiphaseAndKeepsLevelsWhenStopped) {
  ASSERT_EQ(0, io_output_flicker2(5, 6, 1, 500));
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ('1', Value(5));
  EXPECT_EQ('0', Value(6));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ('0', Value(5));
  EXPECT_EQ('1', Value(6));
  Clock::time_point t = Clock::now();
  ASSERT_EQ(0, io_output_stop());
  EXPECT_LE(MsSince(t), 30) << "a stop waits one poll at most";
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ('0', Value(5)) << "levels kept after the stop";
  EXPECT_EQ('1', Value(6));
}

TEST_F(IoOutputWorker, FlickerTogglesWithItsPeriod) {
  ASSERT_EQ(0, io_output_flicker(5, 200));
  ASSERT_GE(WaitValue(5, '0', 200), 0);
  double up = WaitValue(5, '1', 400);
  ASSERT_GE(up, 0);
  Clock::time_point edge = Clock::now();
  ASSERT_GE(WaitValue(5, '0', 400), 0);
  EXPECT_NEAR(MsSince(edge), 200, 30);
  EXPECT_EQ(0, io_output_flicker(5, 0)) << "period 0 leaves the worker alone";
  edge = Clock::now();
  ASSERT_GE(WaitValue(5, '1', 400), 0) << "still blinking";
}

TEST_F(IoOutputWorker, Write2StopsTheWorkerAndSetsBothLines) {
  ASSERT_EQ(0, io_output_flicker2(5, 6, 0, 100));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(0, io_output_write2(5, 0, 1));
  EXPECT_EQ('1', Value(5));
  ASSERT_EQ(0, io_output_flicker2(5, 6, 1, 0)) << "period 0 sets both";
  EXPECT_EQ('1', Value(5));
  EXPECT_EQ('1', Value(6));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ('1', Value(5)) << "no worker blinks them";
}

TEST_F(IoOutputWorker, EightThreadsStartingAndStopping) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  const std::vector<std::function<void(int)>> ops = {
      [](int g) { io_output_start(g, 1, 30); },
      [](int g) { io_output_start(g, 1, 0); },
      [](int g) { io_output_flicker(g, 20); },
      [](int g) { io_output_flicker2(g, 7, 1, 20); },
      [](int g) { io_output_write2(g, 7, 0); },
      [](int) { io_output_stop(); },
  };
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rnd(static_cast<unsigned>(t));
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 12; ++i) {
        ops[rnd() % ops.size()](5 + (t & 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(rnd() % 15));
      }
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
  Clock::time_point t = Clock::now();
  EXPECT_EQ(0, io_output_stop());
  EXPECT_LE(MsSince(t), 100);
  // Afterwards the worker is usable as ever.
  ASSERT_EQ(0, io_output_start(5, 1, 40));
  EXPECT_GE(WaitValue(5, '1', 500), 0);
  EXPECT_GE(WaitValue(5, '0', 500), 0);
}

}  // namespace
