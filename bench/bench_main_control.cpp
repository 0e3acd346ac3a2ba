// The main-control exchange against the plainest exchange the same channel
// allows, in one run: MsgGetModuleConfig(650, XML) with a 1-KB answer versus
// a 28-byte msgsnd/msgrcv ping-pong (both blocking) whose echo process moves
// the same payload through a segment attached once, and which does what every
// such get must do besides: look up the log gate file of its one diagnostic
// line that passes the masks (level 1 here), and hand the text over in newly
// allocated memory with a NUL. The bare ping-pong is shown beside it. Then a
// raw get of id 300 from the shared configuration copy versus the copies
// every such get must make, under the request lock it must hold: the
// 5,064-byte part from the copy into the process's slot of the system segment
// (where the handler answers), then out of the slot into newly allocated
// memory with a NUL (what the caller gets). A get makes no system call
// besides. What it does on top of the copies (the range's dispatcher and the
// id's handler, two diagnostic lines held to the masks, the slot and segment
// bounds) is a fixed 50-100 ns, the copies 200 ns (0.67-0.83 over six runs
// of a loaded host): 0.6 of the copies is wanted, which one system call on
// the path (100 ns or more) takes it below. One memcpy of the part, half the
// copying a get must do, is shown beside it. Both are judged on interleaved
// pairs (Judge).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/ipc_keys.h"
#include "bench_pairs.h"
#include "config/shm_config.h"
#include "ipc/sys_msg.h"
#include "sandbox_guard.h"

namespace {

constexpr int kAnswerOffset = 65536;
constexpr size_t kAnswerSize = 1024;
constexpr long kBaselineIndex = 12;

struct Msg {
  long mtype;
  unsigned char body[28];
};

int32_t Get32(const unsigned char* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
void Put32(unsigned char* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i));
}

int g_qid = -1;
unsigned char* g_shm = nullptr;
pid_t g_echo = -1;

// The echo process: every request of type 1 gets the 1-KB text written into
// the segment and an answer naming it.
void EchoLoop() {
  std::string text = "<PlatformConfig";
  while (text.size() < kAnswerSize - 2) text += " A=\"0123456789\"";
  text.resize(kAnswerSize - 2);
  text += "/>";
  for (;;) {
    Msg m;
    if (msgrcv(g_qid, &m, sizeof m.body, 1, 0) < 0) _exit(0);
    int32_t src = Get32(m.body);
    if (src == 0) continue;
    memcpy(g_shm + kAnswerOffset, text.data(), kAnswerSize);
    Msg a;
    memset(&a, 0, sizeof a);
    a.mtype = src;
    Put32(a.body, 1);
    Put32(a.body + 4, Get32(m.body + 4));
    Put32(a.body + 8, 1);
    Put32(a.body + 20, kAnswerOffset);
    Put32(a.body + 24, static_cast<int32_t>(kAnswerSize));
    msgsnd(g_qid, &a, sizeof a.body, 0);
  }
}

// One request of type 1 and its answer; the answer's length.
size_t PingPong() {
  Msg m;
  memset(&m, 0, sizeof m);
  m.mtype = 1;
  Put32(m.body, kBaselineIndex);
  Put32(m.body + 4, 650);
  Put32(m.body + 8, 1);
  msgsnd(g_qid, &m, sizeof m.body, 0);
  msgrcv(g_qid, &m, sizeof m.body, kBaselineIndex, 0);
  return static_cast<size_t>(Get32(m.body + 24));
}

void BarePingPong() {
  char out[kAnswerSize];
  memcpy(out, g_shm + kAnswerOffset, PingPong());
  benchmark::DoNotOptimize(out);
}

void PlainPingPong() {
  const size_t n = PingPong();
  struct stat st;
  benchmark::DoNotOptimize(stat("/tmp/slog12", &st));
  char* text = static_cast<char*>(malloc(n + 1));
  memcpy(text, g_shm + kAnswerOffset, n);
  text[n] = '\0';
  benchmark::DoNotOptimize(text);
  free(text);
}

bool Exchange() {
  char* text = nullptr;
  int len = 0;
  if (MsgGetModuleConfig(650, &text, &len, 1) != 0) return false;
  benchmark::DoNotOptimize(text);
  free(text);
  return true;
}

constexpr size_t kLanOffset = 70364, kNetworkSize = 5064;
constexpr long kProcIndex = 11;

// The product copies a length it learns at run time, through the C
// library's memcpy; a constant one would be copied inline (rep movsq), at
// another speed.
size_t RunTimeSize() {
  size_t n = kNetworkSize;
  benchmark::DoNotOptimize(n);
  return n;
}

void Memcpy5064() {
  const unsigned char* image = reinterpret_cast<const unsigned char*>(GetShmConfigNoWait());
  const size_t n = RunTimeSize();
  char* copy = static_cast<char*>(malloc(n));
  memcpy(copy, image + kLanOffset, n);
  benchmark::DoNotOptimize(copy);
  free(copy);
}

pthread_mutex_t g_request_lock = PTHREAD_MUTEX_INITIALIZER;

// The two copies of a raw get, through the same segments, under a request
// lock as the get's are (the handler writes into the slot).
void SlotAndOut5064() {
  pthread_mutex_lock(&g_request_lock);
  const unsigned char* image = reinterpret_cast<const unsigned char*>(GetShmConfigNoWait());
  unsigned char* slot = g_shm + ShmSlotOffset(kProcIndex);
  const size_t n = RunTimeSize();
  memcpy(slot, image + kLanOffset, n);
  benchmark::ClobberMemory();
  char* text = static_cast<char*>(malloc(n + 1));
  memcpy(text, slot, n);
  text[n] = '\0';
  pthread_mutex_unlock(&g_request_lock);
  benchmark::DoNotOptimize(text);
  free(text);
}

bool SharedCopyGet300() {
  char* data = nullptr;
  int len = 0;
  if (MsgGetModuleConfig(300, &data, &len, 0) != 0) return false;
  benchmark::DoNotOptimize(data);
  free(data);
  return true;
}

void BM_BarePingPong(benchmark::State& state) {
  for (auto _ : state) BarePingPong();
}
BENCHMARK(BM_BarePingPong)->UseRealTime();

void BM_PlainPingPong(benchmark::State& state) {
  for (auto _ : state) PlainPingPong();
}
BENCHMARK(BM_PlainPingPong)->UseRealTime();

void BM_MsgGetModuleConfig(benchmark::State& state) {
  for (auto _ : state)
    if (!Exchange()) {
      state.SkipWithError("exchange failed");
      break;
    }
}
BENCHMARK(BM_MsgGetModuleConfig)->UseRealTime();

void BM_Memcpy5064(benchmark::State& state) {
  for (auto _ : state) Memcpy5064();
}
BENCHMARK(BM_Memcpy5064);

void BM_SlotAndOut5064(benchmark::State& state) {
  for (auto _ : state) SlotAndOut5064();
}
BENCHMARK(BM_SlotAndOut5064);

void BM_SharedCopyGet300(benchmark::State& state) {
  for (auto _ : state)
    if (!SharedCopyGet300()) {
      state.SkipWithError("local get failed");
      break;
    }
}
BENCHMARK(BM_SharedCopyGet300);

// CPU seconds of this process and of the echo process: an exchange's work is
// spread over both.
double ExchangeCpu() {
  clockid_t echo;
  double e = 0;
  if (clock_getcpuclockid(g_echo, &echo) == 0) e = benchpairs::Seconds(echo);
  return benchpairs::Seconds(CLOCK_PROCESS_CPUTIME_ID) + e;
}

// The verdicts on interleaved pairs: the exchange on wall time with both
// processes on this thread's core (so the time is their work; their CPU time
// beside it, for reference), the raw get on this thread's CPU time.
void Judge() {
  // The echo process shares this thread's core: each exchange is then the
  // same two switches on one core, whatever runs on the others.
  const int cpu = benchpairs::PinHere();
  if (cpu >= 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(g_echo, sizeof set, &set);
  }
  benchpairs::Pairs p;
  p.label = "main-control exchange: ratio plain ping-pong / MsgGetModuleConfig";
  p.note = "both processes on one core";
  p.clock = benchpairs::Clock::kWall;
  p.target = {true, 0.9};
  std::vector<double> cpuOurs, cpuPlain;
  auto side = [&](void (*work)(), std::vector<double>* cpu) {
    return [work, cpu] {
      const long n = 10000;
      const double w0 = benchpairs::Now(benchpairs::Clock::kWall), c0 = ExchangeCpu();
      for (long i = 0; i < n; ++i) work();
      cpu->push_back((ExchangeCpu() - c0) / n);
      return (benchpairs::Now(benchpairs::Clock::kWall) - w0) / n;
    };
  };
  p.Run(side([] { Exchange(); }, &cpuOurs), side(PlainPingPong, &cpuPlain));
  std::sort(cpuOurs.begin(), cpuOurs.end());
  std::sort(cpuPlain.begin(), cpuPlain.end());
  if (!cpuOurs.empty() && !cpuPlain.empty())
    printf("main-control exchange CPU of both processes, median of the pairs: %.2f us (plain ping-pong %.2f us)\n",
           cpuOurs[cpuOurs.size() / 2] * 1e6, cpuPlain[cpuPlain.size() / 2] * 1e6);
  p.label = "shared copy raw get of 300: ratio its two copies / MsgGetModuleConfig(300)";
  p.note = "into the slot, out with a NUL, under a lock";
  p.target = {true, 0.6};
  p.clock = benchpairs::Clock::kThreadCpu;
  const auto get = [](long n) {
    while (n-- > 0) SharedCopyGet300();
  };
  const auto copies = [](long n) {
    while (n-- > 0) SlotAndOut5064();
  };
  const auto memcpy_once = [](long n) {
    while (n-- > 0) Memcpy5064();
  };
  p.Run(get, copies);
  // Beside it, not judged.
  const benchpairs::Verdict one = benchpairs::Judge(p.Ratios(get, memcpy_once), p.target);
  printf("shared copy raw get of 300 beside one memcpy of the part: %.2f (median of %d pairs, band %.2f-%.2f)\n",
         one.median, one.pairs, one.lo, one.hi);
}

void RemoveChannels() {
  int q = msgget(ftok("/opt/ch", 1), 0);
  if (q >= 0) msgctl(q, IPC_RMID, nullptr);
  for (int id : {1, 22}) {
    int s = shmget(ftok("/opt/ch", id), 0, 0);
    if (s >= 0) shmctl(s, IPC_RMID, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  if (!vctest::InsideSandbox(&why)) {
    fprintf(stderr, "bench_main_control runs only inside testbed/devsandbox: %s\n", why.c_str());
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RemoveChannels();
  g_qid = msgget(ftok("/opt/ch", 1), IPC_CREAT | 0666);
  int shmid = shmget(ftok("/opt/ch", 1), 0x88000, IPC_CREAT | 0660);
  g_shm = static_cast<unsigned char*>(shmat(shmid, nullptr, 0));
  g_echo = fork();
  if (g_echo == 0) EchoLoop();
  // A filled shared copy, DHCP off.
  if (GetShmConfigPtr() == nullptr || MarkShmConfigReady() == nullptr || SystemMsgDrvInit(kProcIndex) != 0) {
    fprintf(stderr, "cannot set up the channels\n");
    kill(g_echo, SIGKILL);
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  Judge();
  benchmark::Shutdown();
  kill(g_echo, SIGKILL);
  waitpid(g_echo, nullptr, 0);
  SystemMsgDrvExit();
  RemoveChannels();
  return 0;
}
