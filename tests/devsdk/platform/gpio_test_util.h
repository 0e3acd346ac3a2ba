// The sandbox's fake GPIO tree: value files tests set and read.
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../base/slog_listener.h"
#include "base/slog.h"
#include "platform/shell_cmd.h"
#include "tsan_build.h"

namespace gpiotest {

// Under TSan every step runs several times slower: the overheads (a poll, a
// shell line) get more room, the durations themselves none.
constexpr double kSlack = vctest::kTsanBuild ? 4 : 1;

inline std::string ValuePath(int gpio) { return "/sys/class/gpio/gpio" + std::to_string(gpio) + "/value"; }

inline void SetValue(int gpio, const std::string& text) {
  std::ofstream(ValuePath(gpio), std::ios::trunc) << text;
}

// The first byte of the value file ('?' when it cannot be read or is empty).
inline char Value(int gpio) {
  std::ifstream in(ValuePath(gpio));
  char c = '?';
  if (!in.get(c)) return '?';
  return c;
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::trunc) << text;
}

// The `back`-th most recent shell line of the runner ("" when none).
inline std::string RecentLine(int back = 0) {
  char line[512];
  return SystemCmdRecent(back, line, sizeof(line)) < 0 ? "" : line;
}

// How late this process wakes from a short sleep right now (the worst of
// 40 tries, in ms): on a loaded host every timing bound gets this much more.
inline double WakeLateness() {
  double worst = 0;
  for (int i = 0; i < 40; ++i) {
    auto t = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    double late = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count() - 2;
    if (late > worst) worst = late;
  }
  return worst;
}

// The longest of three shell lines like the library's writes, in ms: a
// worker busy in one shell line decides its next write that much later.
inline double ShellLateness() {
  double worst = 0;
  for (int i = 0; i < 3; ++i) {
    auto t = std::chrono::steady_clock::now();
    SystemCmd("echo  0 > /sys/class/gpio/gpio9/value");
    double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    if (took > worst) worst = took;
  }
  return worst;
}

// The slack every timing bound of these tests gets on this host now.
inline double HostLateness() { return 2 * WakeLateness() + 2 * ShellLateness(); }

// The mean of the intervals (0 for fewer than two times).
inline double MeanInterval(const std::vector<double>& intervals) {
  double sum = 0;
  for (double v : intervals) sum += v;
  return intervals.empty() ? 0 : sum / static_cast<double>(intervals.size());
}

// Every write the library decides on ("IO %d output %d" log lines), stamped
// when it arrives: the moments the worker chose, before each shell line
// starts, whose start-up time varies a lot on a loaded machine.
class WriteLog {
 public:
  struct Write {
    double ms;  // since the log started
    int gpio, level;
  };
  WriteLog() : start_(std::chrono::steady_clock::now()) {
    slog_init(11);
    slog_set_level(8);
    if (FILE* gate = fopen("/tmp/slog11", "w")) fclose(gate);
    thread_ = std::thread([this] { Run(); });
  }
  ~WriteLog() {
    stop_ = true;
    thread_.join();
    unlink("/tmp/slog11");
  }
  bool bound() const { return listener_.bound(); }
  double Now() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
  }
  // The writes to `gpio` logged so far (all lines when gpio is 0).
  std::vector<Write> Writes(int gpio = 0) {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Write> out;
    for (const Write& w : writes_)
      if (gpio == 0 || w.gpio == gpio) out.push_back(w);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    writes_.clear();
  }
  // Every line the library sent before this call has been taken in: the
  // lines come over the log socket, and a loaded host may hold one back past
  // a Clear(). A marker sent after them (datagrams on loopback keep their
  // order) is waited for, up to `ms`; false when it never came.
  bool Sync(int ms = 5000) {
    const int n = ++marks_sent_;
    slog_print(8, 7, "writelog-sync-%d\n", n);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (marks_seen_.load() < n) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

 private:
  void Run() {
    vctest::SlogDatagram d;
    while (!stop_) {
      if (!listener_.Next(&d, 20)) continue;
      int mark;
      if (sscanf(d.text.c_str(), "writelog-sync-%d", &mark) == 1) {
        marks_seen_.store(mark);
        continue;
      }
      size_t at = d.text.find("IO ");
      int gpio, level;
      if (at == std::string::npos || sscanf(d.text.c_str() + at, "IO %d output %d", &gpio, &level) != 2) continue;
      std::lock_guard<std::mutex> lock(mu_);
      writes_.push_back({Now(), gpio, level});
    }
  }
  vctest::SlogListener listener_;
  std::chrono::steady_clock::time_point start_;
  std::atomic<bool> stop_{false};
  int marks_sent_ = 0;
  std::atomic<int> marks_seen_{0};
  std::mutex mu_;
  std::vector<Write> writes_;
  std::thread thread_;
};

// Intervals between successive writes.
inline std::vector<double> Intervals(const std::vector<WriteLog::Write>& w) {
  std::vector<double> out;
  for (size_t i = 1; i < w.size(); ++i) out.push_back(w[i].ms - w[i - 1].ms);
  return out;
}

}  // namespace gpiotest
