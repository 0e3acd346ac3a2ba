// GPIO reads and writes of the device library against the plainest way to do
// the same on the same value file: an open/read/close loop, and posix_spawn
// of the same shell line. Runs inside testbed/devsandbox (its fake GPIO tree).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "platform/gpio_pads.h"
#include "sandbox_guard.h"

extern char** environ;

namespace {

const int kGpio = 62;
const char kValue[] = "/sys/class/gpio/gpio62/value";

void BM_PlainRead(benchmark::State& state) {
  int pressed = 0;
  for (auto _ : state) {
    int fd = open(kValue, O_RDONLY | O_CLOEXEC);
    char c = 0;
    if (fd >= 0) {
      if (read(fd, &c, 1) == 1 && c == '0') ++pressed;
      close(fd);
    }
  }
  benchmark::DoNotOptimize(pressed);
}
BENCHMARK(BM_PlainRead);

void BM_GetGpioValue(benchmark::State& state) {
  int pressed = 0;
  for (auto _ : state) pressed += GetGpioValue(kGpio);
  benchmark::DoNotOptimize(pressed);
}
BENCHMARK(BM_GetGpioValue);

void BM_PlainSpawnEcho(benchmark::State& state) {
  std::string line = std::string("echo  1 > ") + kValue;
  char sh[] = "/bin/sh", c[] = "-c";
  char* argv[] = {sh, c, &line[0], nullptr};
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) == 0) {
      int status;
      waitpid(pid, &status, 0);
    }
  }
}
BENCHMARK(BM_PlainSpawnEcho)->UseRealTime();

void BM_IoOutWrite(benchmark::State& state) {
  for (auto _ : state) io_out_write(kGpio, 1, 0);
}
BENCHMARK(BM_IoOutWrite)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      real_[r.benchmark_name()] = r.GetAdjustedRealTime();
      cpu_[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Print() {
    Ratio("GetGpioValue reads/s", "BM_PlainRead", "BM_GetGpioValue");
    Ratio("io_out_write lines/s", "BM_PlainSpawnEcho/real_time", "BM_IoOutWrite/real_time");
  }

 private:
  void Ratio(const char* what, const std::string& plain, const std::string& ours) {
    double p = real_[plain], o = real_[ours];
    if (p > 0 && o > 0)
      printf("%s: %.0f against %.0f plain, %.2fx (target >= 0.9x); CPU of this process %.2fx\n", what, 1e9 / o,
             1e9 / p, p / o, cpu_[plain] / cpu_[ours]);
  }
  std::map<std::string, double> real_, cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  if (!vctest::InsideSandbox(&why)) {
    fprintf(stderr, "bench_io_poll runs only inside testbed/devsandbox: %s\n", why.c_str());
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Print();
  benchmark::Shutdown();
  return 0;
}
