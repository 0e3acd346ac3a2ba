// The main-control exchange against the plainest exchange the same channel
// allows, in one run: MsgGetModuleConfig(650, XML) with a 1-KB answer versus
// a 28-byte msgsnd/msgrcv ping-pong (both blocking) whose echo process moves
// the same payload through a segment attached once, and which does what every
// such get must do besides: look up the log gate file of its one diagnostic
// line that passes the masks (level 1 here), and hand the text over in newly
// allocated memory with a NUL. The bare ping-pong is shown beside it. Then a
// raw get of id 300 from the shared configuration copy versus one memcpy of
// its 5,064 bytes.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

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

void BM_BarePingPong(benchmark::State& state) {
  char out[kAnswerSize];
  for (auto _ : state) {
    memcpy(out, g_shm + kAnswerOffset, PingPong());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_BarePingPong)->UseRealTime();

void BM_PlainPingPong(benchmark::State& state) {
  for (auto _ : state) {
    const size_t n = PingPong();
    struct stat st;
    benchmark::DoNotOptimize(stat("/tmp/slog12", &st));
    char* text = static_cast<char*>(malloc(n + 1));
    memcpy(text, g_shm + kAnswerOffset, n);
    text[n] = '\0';
    benchmark::DoNotOptimize(text);
    free(text);
  }
}
BENCHMARK(BM_PlainPingPong)->UseRealTime();

void BM_MsgGetModuleConfig(benchmark::State& state) {
  for (auto _ : state) {
    char* text = nullptr;
    int len = 0;
    if (MsgGetModuleConfig(650, &text, &len, 1) != 0) {
      state.SkipWithError("exchange failed");
      break;
    }
    benchmark::DoNotOptimize(text);
    free(text);
  }
}
BENCHMARK(BM_MsgGetModuleConfig)->UseRealTime();

void BM_Memcpy5064(benchmark::State& state) {
  const unsigned char* image = reinterpret_cast<const unsigned char*>(GetShmConfigNoWait());
  for (auto _ : state) {
    char* copy = static_cast<char*>(malloc(5064));
    memcpy(copy, image + 70364, 5064);
    benchmark::DoNotOptimize(copy);
    free(copy);
  }
}
BENCHMARK(BM_Memcpy5064);

void BM_SharedCopyGet300(benchmark::State& state) {
  for (auto _ : state) {
    char* data = nullptr;
    int len = 0;
    if (MsgGetModuleConfig(300, &data, &len, 0) != 0) {
      state.SkipWithError("local get failed");
      break;
    }
    benchmark::DoNotOptimize(data);
    free(data);
  }
}
BENCHMARK(BM_SharedCopyGet300);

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
    double plain = real_["BM_PlainPingPong/real_time"], ours = real_["BM_MsgGetModuleConfig/real_time"];
    if (plain > 0 && ours > 0) {
      printf("main-control exchange: %.2fx of the plain ping-pong (target >= 0.9x); "
             "CPU %.1f us per exchange (plain %.1f us), wall %.1f us (plain %.1f us)\n",
             plain / ours, cpu_["BM_MsgGetModuleConfig/real_time"] / 1000.0,
             cpu_["BM_PlainPingPong/real_time"] / 1000.0, ours / 1000.0, plain / 1000.0);
    }
    double bare = real_["BM_BarePingPong/real_time"];
    if (bare > 0 && ours > 0) {
      printf("main-control exchange: %.2fx of the bare ping-pong (no log gate, no allocation), %.1f us\n",
             bare / ours, bare / 1000.0);
    }
    double copy = real_["BM_Memcpy5064"], get = real_["BM_SharedCopyGet300"];
    if (copy > 0 && get > 0) {
      printf("shared copy raw get of 300: %.2fx of one memcpy (target >= 0.4x); %.2f us vs %.2f us\n",
             copy / get, get / 1000.0, copy / 1000.0);
    }
  }

 private:
  std::map<std::string, double> real_, cpu_;
};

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
  if (GetShmConfigPtr() == nullptr || MarkShmConfigReady() == nullptr || SystemMsgDrvInit(11) != 0) {
    fprintf(stderr, "cannot set up the channels\n");
    kill(g_echo, SIGKILL);
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Print();
  benchmark::Shutdown();
  kill(g_echo, SIGKILL);
  waitpid(g_echo, nullptr, 0);
  SystemMsgDrvExit();
  RemoveChannels();
  return 0;
}
