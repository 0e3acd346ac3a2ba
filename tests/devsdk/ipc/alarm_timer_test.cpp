// One-shot alarm timers: ids, order, cancelling, and callbacks on the
// module's thread whatever SIGALRMs arrive.
#include "ipc/alarm_timer.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex g_mu;
std::vector<std::string> g_fired;
pthread_t g_main;
bool g_on_main = false;

void Record(int id, const char* text) {
  std::lock_guard<std::mutex> lk(g_mu);
  if (pthread_equal(pthread_self(), g_main)) g_on_main = true;
  g_fired.push_back(std::to_string(id) + ":" + (text != nullptr ? text : "(none)"));
}

std::vector<std::string> WaitFired(size_t n, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    {
      std::lock_guard<std::mutex> lk(g_mu);
      if (g_fired.size() >= n || std::chrono::steady_clock::now() > until) return g_fired;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class AlarmTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_main = pthread_self();
    g_on_main = false;
    g_fired.clear();
    alarm_timer_init();
  }
  void TearDown() override { alarm_timer_clear(); }
};

TEST_F(AlarmTimerTest, IdsRunTo256AndWrap) {
  for (int i = 0; i <= 256; ++i) ASSERT_EQ(alarm_timer_add(100, Record, nullptr), i);
  EXPECT_EQ(alarm_timer_add(100, Record, nullptr), 0);
  EXPECT_EQ(alarm_timer_add(0, Record, nullptr), -1);
  EXPECT_EQ(alarm_timer_add(-3, Record, nullptr), -1);
  EXPECT_EQ(alarm_timer_add(100, Record, nullptr), 1);
}

// Equal deadlines fire in the order added, earlier ones first; a cancelled
// one never fires, cancelling an unknown id leaves the rest armed, and long
// texts are cut to 127 characters.
TEST_F(AlarmTimerTest, OrderCancelAndText) {
  const std::string longtext(200, 'x');
  const int a = alarm_timer_add(2, Record, "a");
  const int b = alarm_timer_add(1, Record, nullptr);
  const int c = alarm_timer_add(2, Record, longtext.c_str());
  const int d = alarm_timer_add(2, Record, "d");
  const int e = alarm_timer_add(1, Record, "e");
  alarm_timer_cancel(d);
  alarm_timer_cancel(999);
  const std::vector<std::string> want = {std::to_string(b) + ":(none)", std::to_string(e) + ":e",
                                         std::to_string(a) + ":a", std::to_string(c) + ":" + std::string(127, 'x')};
  EXPECT_EQ(WaitFired(4, 5), want);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(WaitFired(5, 0).size(), 4u);
  EXPECT_FALSE(g_on_main);
}

// A storm of SIGALRM only notes the signal; the timers still fire on time,
// on the module's thread.
TEST_F(AlarmTimerTest, SigalrmStormOnlyNotes) {
  set_sig_received(0);
  const auto t0 = std::chrono::steady_clock::now();
  alarm_timer_add(1, Record, "t");
  std::atomic<bool> stop{false};
  std::thread storm([&stop] {
    while (!stop) {
      kill(getpid(), SIGALRM);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const auto fired = WaitFired(1, 5);
  stop = true;
  storm.join();
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500));
  EXPECT_EQ(sig_received.load(), SIGALRM);
  EXPECT_FALSE(g_on_main);
  check_alarm_signal(0, nullptr);
  EXPECT_EQ(sig_received.load(), SIGALRM);
}

}  // namespace
