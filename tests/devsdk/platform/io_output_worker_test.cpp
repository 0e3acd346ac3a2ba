// The IO-output worker on the fake GPIO tree: pulse length, refusal of a
// second pulse, blinking in antiphase, stop times, and many threads starting
// and stopping it at once (run under TSan in CI). Times are those of the
// worker's decisions (its log lines): each write then runs a shell line,
// whose start-up takes from milliseconds to half a second on a loaded host.
#include "platform/io_output_worker.h"

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <cstring>

#include "gpio_test_util.h"
#include "platform/shell_cmd.h"

namespace {

using Clock = std::chrono::steady_clock;
using gpiotest::Intervals;
using gpiotest::kSlack;
using gpiotest::SetValue;
using gpiotest::Value;
using gpiotest::WriteLog;

// Polls the value file every millisecond until it shows `want`; the time
// it took in ms, or -1 after `limit_ms`.
double WaitValue(int gpio, char want, double limit_ms) {
  Clock::time_point start = Clock::now();
  for (;;) {
    double t = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (Value(gpio) == want) return t;
    if (t > limit_ms) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Waits until no child process of this one runs (the worker's shell lines
// have ended); false after `limit_ms`.
bool WaitNoChildren(double limit_ms) {
  const std::string me = std::to_string(getpid());
  Clock::time_point start = Clock::now();
  for (;;) {
    bool any = false;
    if (DIR* d = opendir("/proc")) {
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // pid (comm) state ppid: the name may hold spaces, so read after its ')'.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        char ppid[16] = "";
        if (sscanf(stat.c_str() + close + 1, " %c %15s", &state, ppid) == 2 && me == ppid && state != 'Z') {
          any = true;
          break;
        }
      }
      closedir(d);
    }
    if (!any) return true;
    if (std::chrono::duration<double, std::milli>(Clock::now() - start).count() > limit_ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Waits until `gpio` has had `n` writes logged; false after `limit_ms`.
bool WaitWrites(WriteLog& log, int gpio, size_t n, double limit_ms) {
  double end = log.Now() + limit_ms;
  while (log.Writes(gpio).size() < n) {
    if (log.Now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class IoOutputWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    io_output_stop();
    for (int g : {5, 6, 7}) SetValue(g, "0");
    ASSERT_TRUE(log_.bound());
    ASSERT_TRUE(log_.Sync()) << "the log's marker never came";  // the last test's lines are in
    log_.Clear();
    late_ = gpiotest::HostLateness();
  }
  void TearDown() override { io_output_stop(); }
  WriteLog log_;
  double late_ = 0;  // added to every timing bound
};

TEST_F(IoOutputWorker, PulseEndsOnTimeAndRefusesASecondStart) {
  const double called = log_.Now();
  ASSERT_EQ(0, io_output_start(5, 1, 2000));
  ASSERT_GE(WaitValue(5, '1', 3000), 0) << "the pulse starts at once";
  double high = log_.Now();  // the worker notes its start once the write is done
  EXPECT_EQ(0, io_output_start(6, 1, 500)) << "refused, not an error";
  ASSERT_TRUE(WaitWrites(log_, 5, 2, 3000)) << "the pulse ends";
  const double end = log_.Writes(5)[1].ms;
  EXPECT_EQ(0, log_.Writes(5)[1].level);
  // Not shorter than asked, counted from the call: this thread's own look at
  // the value file may come late on a loaded host, and a late `high` would
  // make a pulse of full length look short.
  EXPECT_GE(end - called, 1995);
  EXPECT_LE(end - high, 2000 + 30 * kSlack + late_) << "one 10-ms poll past the duration";
  EXPECT_TRUE(log_.Writes(6).empty()) << "a second pulse does not start while one runs";
  // The worker ends by itself: a next start is taken (once its last log
  // line is out, which a loaded host may delay).
  ASSERT_GE(WaitValue(5, '0', 3000), 0);
  for (int i = 0; i < 60 && log_.Writes(6).empty(); ++i) {
    ASSERT_EQ(0, io_output_start(6, 1, 100));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GE(WaitValue(6, '1', 3000), 0);
  EXPECT_GE(WaitValue(6, '0', 3000), 0);
}

TEST_F(IoOutputWorker, StartWithoutDurationStopsTheWorkerAndSetsTheLevel) {
  ASSERT_EQ(0, io_output_start(5, 0, 5000));  // 0 now, 1 when it ends
  // The worker's own line of its first write (a value file set to a mark
  // after the start could be written before the mark on a loaded host).
  ASSERT_TRUE(WaitWrites(log_, 5, 1, 3000)) << "the pulse starts at once";
  EXPECT_EQ(0, log_.Writes(5)[0].level);
  ASSERT_EQ(0, io_output_start(7, 1, 0));
  EXPECT_EQ('1', Value(5)) << "the stopped pulse wrote its inverse level";
  EXPECT_EQ('1', Value(7));
  // Nothing runs any more: a new pulse is taken at once.
  ASSERT_EQ(0, io_output_start(6, 1, 50));
  EXPECT_GE(WaitValue(6, '1', 3000), 0);
}

TEST_F(IoOutputWorker, Flicker2SwapsInAntiphaseAndKeepsLevelsWhenStopped) {
  ASSERT_EQ(0, io_output_flicker2(5, 6, 1, 500));
  ASSERT_TRUE(WaitWrites(log_, 5, 3, 4000));
  ASSERT_TRUE(WaitWrites(log_, 6, 3, 4000));
  // Stop between polls, the last toggle's shell lines ended: a toggle whose
  // lines take long on a loaded host leaves the worker too near the next
  // one, so a later toggle is taken.
  std::vector<WriteLog::Write> w5 = log_.Writes(5), w6 = log_.Writes(6);
  for (int round = 0; round < 4; ++round) {
    ASSERT_GE(WaitValue(6, w6.back().level ? '1' : '0', 3000), 0);
    ASSERT_TRUE(WaitNoChildren(3000)) << "the worker's shell lines end";
    if (log_.Now() - w6.back().ms < 250) break;
    ASSERT_TRUE(WaitWrites(log_, 6, w6.size() + 1, 4000));
    w6 = log_.Writes(6);
  }
  Clock::time_point t = Clock::now();
  ASSERT_EQ(0, io_output_stop());
  double stop_ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  ASSERT_TRUE(log_.Sync()) << "the log's marker never came";  // every write before the stop is in
  w5 = log_.Writes(5);
  w6 = log_.Writes(6);
  ASSERT_EQ(w5.size(), w6.size());
  for (size_t i = 0; i < w5.size(); ++i) {
    EXPECT_EQ(i % 2 == 0 ? 1 : 0, w5[i].level) << "write " << i;
    EXPECT_EQ(1 - w5[i].level, w6[i].level) << "write " << i << ": antiphase";
  }
  EXPECT_NEAR(500, gpiotest::MeanInterval(Intervals(w5)), 20 * kSlack + late_);
  // The stop waits for the worker's shell line still running (its value is
  // written, its end may not be): a host loaded after the set-up's look
  // stretches that too, so the bound takes the later look when it is worse.
  const double late_now = std::max(late_, gpiotest::HostLateness());
  EXPECT_LE(stop_ms, 30 * kSlack + late_now) << "a stop waits one poll at most (set-up's lateness "
                                             << late_ << " ms)";
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(w5.size(), log_.Writes(5).size()) << "nothing written after the stop";
  EXPECT_EQ(w5.back().level ? '1' : '0', Value(5)) << "levels kept after the stop";
  EXPECT_EQ(w6.back().level ? '1' : '0', Value(6));
}

TEST_F(IoOutputWorker, FlickerTogglesWithItsPeriod) {
  ASSERT_EQ(0, io_output_flicker(5, 400));
  ASSERT_TRUE(WaitWrites(log_, 5, 4, 5000));
  std::vector<WriteLog::Write> w = log_.Writes(5);
  EXPECT_EQ(0, w[0].level) << "blinking starts low";
  EXPECT_NEAR(400, gpiotest::MeanInterval(Intervals(w)), 20 * kSlack + late_);
  EXPECT_EQ(0, io_output_flicker(5, 0)) << "period 0 leaves the worker alone";
  size_t n = log_.Writes(5).size();
  EXPECT_TRUE(WaitWrites(log_, 5, n + 1, 3000)) << "still blinking";
}

TEST_F(IoOutputWorker, Write2StopsTheWorkerAndSetsBothLines) {
  ASSERT_EQ(0, io_output_flicker2(5, 6, 0, 100));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(0, io_output_write2(5, 0, 1));
  EXPECT_EQ('1', Value(5));
  ASSERT_EQ(0, io_output_flicker2(5, 6, 1, 0)) << "period 0 sets both";
  EXPECT_EQ('1', Value(5));
  EXPECT_EQ('1', Value(6));
  // The log's lines come over the log socket: its last two are the settings
  // just made (5 then 6 high) once they have come; what follows is a blink.
  auto settled = [this] {
    std::vector<WriteLog::Write> w = log_.Writes();
    return w.size() >= 2 && w[w.size() - 2].gpio == 5 && w[w.size() - 2].level == 1 && w.back().gpio == 6 &&
           w.back().level == 1;
  };
  for (double end = log_.Now() + 3000; !settled() && log_.Now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(settled()) << "both settings logged";
  size_t n = log_.Writes().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(n, log_.Writes().size()) << "no worker blinks them";
}

// The value writes of the many-threads case done in-process: qemu-arm's
// emulation of a spawn from a guest with many threads now and then leaves
// the child hung inside the emulator (seen in the cross build's runs), and
// this case is about the worker's state, not the runner.
#if defined(__arm__)
int WriteValueInProcess(const char* api, const char* line, int, int* result) {
  int level = 0, gpio = 0;
  if (strcmp(api, "SystemCmd") != 0 || sscanf(line, "echo  %d > /sys/class/gpio/gpio%d/value", &level, &gpio) != 2)
    return 0;
  SetValue(gpio, level ? "1" : "0");
  *result = 0;
  return 1;
}
#endif

TEST_F(IoOutputWorker, EightThreadsStartingAndStopping) {
#if defined(__arm__)
  SetShellRecorder(WriteValueInProcess);
#endif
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
  EXPECT_EQ(0, io_output_stop());
  SetShellRecorder(nullptr);
  // Afterwards the worker is usable as ever.
  log_.Clear();
  ASSERT_EQ(0, io_output_start(5, 1, 40));
  ASSERT_TRUE(WaitWrites(log_, 5, 2, 3000));
  EXPECT_EQ(1, log_.Writes(5)[0].level);
  EXPECT_EQ(0, log_.Writes(5)[1].level);
}

}  // namespace
