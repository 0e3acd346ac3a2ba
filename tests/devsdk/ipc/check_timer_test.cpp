// Periodic timers: the table's rules as passes at given times, the date
// conversion against the C library, and the thread once for real.
#include "ipc/check_timer.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

std::vector<int> g_calls;
template <int N>
void Record(int arg) {
  EXPECT_EQ(arg, 0);
  g_calls.push_back(N);
}
TimerCallback kCallbacks[11] = {Record<0>, Record<1>, Record<2>, Record<3>, Record<4>, Record<5>,
                                Record<6>, Record<7>, Record<8>, Record<9>, Record<10>};

class TimerTableTest : public ::testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
  TimerTable t{};
};

TEST_F(TimerTableTest, EleventhIsRefusedAndReAddingChangesOnlyThatEntry) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(timer_table_add(&t, 10 + i, kCallbacks[i], 100, 0), 0);
  EXPECT_EQ(timer_table_add(&t, 5, kCallbacks[10], 100, 0), -1);
  EXPECT_EQ(t.count, 10);
  ASSERT_EQ(timer_table_add(&t, 3, kCallbacks[4], 200, 7), 0);
  EXPECT_EQ(t.count, 10);
  for (int i = 0; i < 10; ++i) {
    if (i == 4) {
      EXPECT_EQ(t.items[i].interval, 3);
      EXPECT_EQ(t.items[i].next_sec, 203);
      EXPECT_EQ(t.items[i].next_usec, 7);
    } else {
      EXPECT_EQ(t.items[i].interval, 10 + i);
      EXPECT_EQ(t.items[i].next_sec, 110 + i);
    }
  }
}

TEST_F(TimerTableTest, DeletingKeepsOrderAndAnUnknownCallbackKeepsTheCount) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(timer_table_add(&t, 5, kCallbacks[i], 0, 0), 0);
  timer_table_del(&t, kCallbacks[7]);
  EXPECT_EQ(t.count, 3);
  timer_table_del(&t, kCallbacks[0]);
  ASSERT_EQ(t.count, 2);
  EXPECT_EQ(t.items[0].callback, kCallbacks[1]);
  EXPECT_EQ(t.items[1].callback, kCallbacks[2]);
  EXPECT_EQ(t.items[2].callback, nullptr);
  timer_table_del(&t, kCallbacks[2]);
  timer_table_del(&t, kCallbacks[1]);
  EXPECT_EQ(t.count, 0);
  timer_table_del(&t, kCallbacks[1]);
  EXPECT_EQ(t.count, 0);
}

// With the 5-s check a 7-s timer fires about every 10 s, measured from the
// pass that fired it.
TEST_F(TimerTableTest, PassesFireAtTheFirstCheckAtOrAfterTheDeadline) {
  ASSERT_EQ(timer_table_add(&t, 7, kCallbacks[0], 0, 0), 0);
  ASSERT_EQ(timer_table_add(&t, 5, kCallbacks[1], 0, 500), 0);
  struct {
    int sec, usec;
    std::vector<int> fired;
  } passes[] = {
      {0, 0, {}}, {5, 0, {}}, {5, 500, {1}}, {7, 0, {0}}, {10, 499, {}}, {10, 500, {1}}, {14, 0, {0}},
  };
  for (const auto& p : passes) {
    g_calls.clear();
    EXPECT_EQ(timer_pass(&t, p.sec, p.usec), static_cast<int>(p.fired.size())) << p.sec << "." << p.usec;
    EXPECT_EQ(g_calls, p.fired) << p.sec << "." << p.usec;
  }
  EXPECT_EQ(t.items[0].next_sec, 21);
}

TEST(TimeReached, ComparesSecondsThenMicroseconds) {
  struct {
    int ns, nu, ds, du, want;
  } rows[] = {{10, 5, 10, 5, 0}, {10, 6, 10, 5, 1}, {9, 999999, 10, 0, -1}, {11, 0, 10, 999999, 1}, {10, 4, 10, 5, -1}};
  for (const auto& r : rows) EXPECT_EQ(TimeReached(r.ns, r.nu, r.ds, r.du), r.want);
}

TEST(DateToEpochSeconds, KnownInstants) {
  EXPECT_EQ(DateToEpochSeconds(1970, 1, 1, 0, 0, 0, 720), 0);
  EXPECT_EQ(DateToEpochSeconds(2000, 3, 1, 0, 0, 0, 720), 951868800);
  EXPECT_EQ(DateToEpochSeconds(2020, 2, 29, 12, 0, 0, 720), 1582977600);
  EXPECT_EQ(DateToEpochSeconds(2019, 8, 30, 18, 12, 48, 1200), 1567159968);
  // Past 2100 (no leap day) and 2038 in 64 bits.
  EXPECT_EQ(DateToEpochSeconds(2100, 3, 1, 0, 0, 0, 720), 4107542400LL);
  EXPECT_EQ(DateToEpochSeconds(2038, 1, 19, 3, 14, 8, 720), 2147483648LL);
}

TEST(DateToEpochSeconds, EveryDayTo2199AgainstTimegm) {
  const int zones[] = {0, 450, 720, 1200, 1500};
  struct tm tm{};
  tm.tm_year = 70;
  tm.tm_mon = 0;
  tm.tm_mday = 1;
  tm.tm_hour = 13;
  tm.tm_min = 7;
  tm.tm_sec = 9;
  int days = 0;
  for (;;) {
    struct tm day = tm;
    const int64_t utc = static_cast<int64_t>(timegm(&day));
    if (day.tm_year + 1900 > 2199) break;
    for (int z : zones) {
      ASSERT_EQ(DateToEpochSeconds(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, 13, 7, 9, z),
                utc - static_cast<int64_t>(z - 720) * 60)
          << day.tm_year + 1900 << "-" << day.tm_mon + 1 << "-" << day.tm_mday << " zone " << z;
    }
    tm = day;
    ++tm.tm_mday;  // timegm normalises it
    ++days;
  }
  EXPECT_EQ(days, 84006);  // 1970-01-01 .. 2199-12-31
}

std::atomic<int> g_fired{0};
void CountFire(int) { ++g_fired; }

// The thread checks every 5 s; a 1-s timer fires at the first check after it
// was added, and the table goes away with the thread stopped, without
// waiting out a sleep.
TEST(CheckTimeThr, FiresOnTheThreadAndStopsAtOnce) {
  volatile int stop = 0;
  EXPECT_EQ(AddTimer(1, CountFire), -1);  // no lock yet
  ASSERT_EQ(CreateCheckTimeThr(&stop), 0);
  ASSERT_EQ(AddTimer(1, CountFire), 0);
  const auto start = std::chrono::steady_clock::now();
  while (g_fired.load() == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(12))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(g_fired.load(), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(DelTimer(CountFire), 0);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(DestroyCheckTimeThr(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  EXPECT_EQ(DelTimer(CountFire), -1);
}

}  // namespace
