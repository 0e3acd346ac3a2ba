// GPIO reads and writes of the device library against the plainest way to do
// the same on the same value file: an open/read/close loop, and posix_spawn
// of the same shell line (>= 0.9 wanted, judged on interleaved pairs of CPU
// time). Then the Vigilcore program against fwsim and
// accsim: its CPU while idle beside a plain loop reading the four input
// files every 200 ms (BENCH_IDLE_SECONDS, default 60), also per thread
// (BENCH_STRACE=FILE: the idle window's system calls by thread, to FILE),
// and key press to alarm_event at accsim over 50 presses. Runs inside testbed/devsandbox (its
// fake GPIO tree); --no-program leaves the program part out.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "accsim.h"
#include "bench_pairs.h"
#include "bench_program.h"
#include "fw_test_util.h"
#include "fwsim.h"
#include "gpio_watch.h"
#include "peer_netns.h"
#include "platform/gpio_pads.h"
#include "platform_conf.h"
#include "sandbox_guard.h"
#include "stream_service.h"

extern char** environ;

namespace {

const int kGpio = 62;
const char kValue[] = "/sys/class/gpio/gpio62/value";

int PlainRead() {
  int fd = open(kValue, O_RDONLY | O_CLOEXEC);
  char c = 0;
  int pressed = 0;
  if (fd >= 0) {
    if (read(fd, &c, 1) == 1 && c == '0') pressed = 1;
    close(fd);
  }
  return pressed;
}

void PlainSpawnEcho() {
  static std::string line = std::string("echo  1 > ") + kValue;
  char sh[] = "/bin/sh", c[] = "-c";
  char* argv[] = {sh, c, &line[0], nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) == 0) {
    int status;
    waitpid(pid, &status, 0);
  }
}

void BM_PlainRead(benchmark::State& state) {
  int pressed = 0;
  for (auto _ : state) pressed += PlainRead();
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
  for (auto _ : state) PlainSpawnEcho();
}
BENCHMARK(BM_PlainSpawnEcho)->UseRealTime();

void BM_IoOutWrite(benchmark::State& state) {
  for (auto _ : state) io_out_write(kGpio, 1, 0);
}
BENCHMARK(BM_IoOutWrite)->UseRealTime();

// The verdicts on interleaved pairs: reads on this thread's CPU time, the
// writes on this process's and its children's (the shell line's work).
void Judge() {
  benchpairs::PinHere();
  benchpairs::Pairs p;
  p.label = "GetGpioValue reads/s: ratio against the plain open/read/close";
  p.target = {true, 0.9};
  p.Run(
      [](long n) {
        while (n-- > 0) benchmark::DoNotOptimize(GetGpioValue(kGpio));
      },
      [](long n) {
        while (n-- > 0) benchmark::DoNotOptimize(PlainRead());
      });
  p.label = "io_out_write lines/s: ratio against posix_spawn of the shell line";
  p.clock = benchpairs::Clock::kProcessCpu;
  p.batchSeconds = 0.1;
  p.Run(
      [](long n) {
        while (n-- > 0) io_out_write(kGpio, 1, 0);
      },
      [](long n) {
        while (n-- > 0) PlainSpawnEcho();
      });
}

// ---------------------------------------------------------------- the program

constexpr int kPort = 1415;
const char kDevid[] = "{BENCH000-0000-0000-0000-000000000014}";
const int kInputs[] = {62, 64, 70, 69};

using benchprog::CpuSeconds;

// CPU seconds (utime + stime) of each thread of `pid`, by thread id.
std::map<int, double> TaskCpuSeconds(pid_t pid) {
  std::map<int, double> out;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  if (!d) return out;
  while (dirent* e = readdir(d.get())) {
    const int tid = atoi(e->d_name);
    if (tid <= 0) continue;
    std::ifstream in(dir + "/" + e->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream f(text.substr(close + 2));
    std::vector<std::string> v;
    std::string w;
    while (f >> w) v.push_back(w);
    if (v.size() < 13) continue;
    out[tid] = (std::stod(v[11]) + std::stod(v[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return out;
}

double ThreadCpuSeconds() {
  struct rusage ru;
  getrusage(RUSAGE_THREAD, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

bool IsAlarmEvent(const accsim::Frame& f, const char* ch, const char* val) {
  std::string ord, c, v;
  return f.kind == "xm" && accsim::XmlAttr(f.Text(), "ord", &ord) && ord == "alarm_event" &&
         accsim::XmlAttr(f.Text(), "ch", &c) && c == ch && accsim::XmlAttr(f.Text(), "val", &v) && v == val;
}

int RunProgramPart() {
  fwtest::ClearBus();
  mkdir("/tmp/oem", 0755);
  mkdir("/tmp/oem/app", 0755);
  mkdir("/tmp/oem/mp3", 0755);
  std::ofstream("/tmp/product_type.txt") << "VT620M2";
  std::ofstream("/etc/flag.customize") << "_KV\n";
  for (int g : kInputs) vctest::SetGpio(g, 1);
  std::string err;
  if (fwsim::MakeStreamSources("/tmp/bench-sources", 1, false, &err) != 0) {
    fprintf(stderr, "stream sources: %s\n", err.c_str());
    return 1;
  }
  std::vector<std::unique_ptr<fwsim::Sim>> sims;
  if (!benchprog::StartFirmware("/tmp/bench-sources", &sims)) return 1;
  accsim::ServerOptions so;
  so.addr = "192.168.1.100";
  so.port = kPort + 5;
  so.sess = 9;
  so.devid = kDevid;
  accsim::AccServer srv(so);
  int rc = -1;
  if (!vctest::OnPeerSide([&] { rc = srv.Start(); }) || rc != 0) {
    fprintf(stderr, "accsim does not start\n");
    return 1;
  }
  std::ofstream(PLATFORM_CONF_PATH) << "devid=" << kDevid << "\naccessip=192.168.1.100\naccessauxip=192.168.1.101\n"
                                    << "accessport=" << kPort << "\nmodel=qf_dev\nneedLog=0\nIO2CancelEna=1\n";
  const pid_t pid = fwtest::Spawn({VIGILCORE_PATH}, "/tmp/bench-vigilcore.out");
  if (pid <= 0 || !srv.WaitFrame(
                      [](const accsim::Frame& f) {
                        std::string ord;
                        return f.kind == "xm" && accsim::XmlAttr(f.Text(), "ord", &ord) && ord == "dev_login";
                      },
                      30000)) {
    fprintf(stderr, "Vigilcore did not register\n");
    if (pid > 0) fwtest::StopChild(pid);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));

  // Idle: the program beside a plain poll of the same four files.
  const char* env = getenv("BENCH_IDLE_SECONDS");
  const int idle = env != nullptr && atoi(env) > 0 ? atoi(env) : 60;
  std::atomic<bool> stop{false};
  double plainCpu = 0;
  std::thread plain([&] {
    const double c0 = ThreadCpuSeconds();
    while (!stop.load()) {
      for (int g : kInputs) vctest::GetGpio(g);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    plainCpu = ThreadCpuSeconds() - c0;
  });
  // BENCH_STRACE=FILE: the idle window's system calls, per thread, to FILE.
  const char* traceTo = getenv("BENCH_STRACE");
  pid_t tracer = -1;
  if (traceTo != nullptr && *traceTo != '\0')
    tracer = fwtest::Spawn({"/usr/bin/strace", "-f", "-tt", "-p", std::to_string(pid), "-o", traceTo});
  const double v0 = CpuSeconds(pid);
  const std::map<int, double> task0 = TaskCpuSeconds(pid);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(idle));
  const double vcCpu = CpuSeconds(pid) - v0;
  // Per thread, the busiest first (thread ids in the order the program
  // started them).
  std::vector<std::pair<double, int>> busy;
  for (const auto& t : TaskCpuSeconds(pid)) {
    const auto before = task0.find(t.first);
    busy.emplace_back(t.second - (before == task0.end() ? 0.0 : before->second), t.first);
  }
  if (tracer > 0) {
    kill(tracer, SIGINT);
    fwtest::WaitChild(tracer, 5000);
  }
  std::sort(busy.rbegin(), busy.rend());
  printf("idle CPU per thread (%zu threads):", busy.size());
  for (const auto& b : busy)
    if (b.first > 0) printf(" tid %d (+%d) %.2f s;", b.second, b.second - pid, b.first);
  printf("\n");
  stop.store(true);
  plain.join();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  printf("idle %.0f s: Vigilcore %.3f s CPU (%.3f %% of a core), plain 4-file poll %.3f s (%.3f %%), ratio %.2f\n",
         wall, vcCpu, 100.0 * vcCpu / wall, plainCpu, 100.0 * plainCpu / wall,
         plainCpu > 0 ? vcCpu / plainCpu : 0.0);

  // Key press (input 3, a second key that reports) to alarm_event at accsim.
  std::vector<double> ms;
  for (int i = 0; i < 50; ++i) {
    const size_t from = srv.FrameCount();
    const auto p0 = std::chrono::steady_clock::now();
    vctest::SetGpio(kInputs[2], 0);
    const bool got = srv.WaitFrame([](const accsim::Frame& f) { return IsAlarmEvent(f, "2", "1"); }, 3000, nullptr, from);
    const double d = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - p0).count();
    if (got) ms.push_back(d);
    vctest::SetGpio(kInputs[2], 1);
    srv.WaitFrame([](const accsim::Frame& f) { return IsAlarmEvent(f, "2", "0"); }, 3000, nullptr, from);
    // Presses land at different points of the 200-ms pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + (i * 37) % 200));
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    printf("key press to alarm_event: %zu of 50 seen, p50 %.1f ms, p95 %.1f ms, max %.1f ms\n", ms.size(),
           ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.back());
  } else {
    printf("key press to alarm_event: none of 50 seen\n");
  }
  benchprog::StopAll(pid, &srv, &sims);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  if (!vctest::InsideSandbox(&why)) {
    fprintf(stderr, "bench_io_poll runs only inside testbed/devsandbox: %s\n", why.c_str());
    return 2;
  }
  bool program = true;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--no-program") == 0) {
      program = false;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  Judge();
  benchmark::Shutdown();
  return program ? RunProgramPart() : 0;
}
