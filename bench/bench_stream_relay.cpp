// The stream relay of the Vigilcore program against the plainest reader of
// the same feed. fwsim's stream service (in this process) paces both videos
// at 25 fps and PCM at 25 blocks/s; Vigilcore relays main video with PCM
// ("av", stream 0) and sub video ("vd", stream 1) to accsim, while a plain
// reader process (this program with --plain-reader) takes the same three
// kinds with its own reader ids: lock, copy, unlock, send on loopback. For
// BENCH_RELAY_SECONDS (default 20): frames/s per stream of both, CPU per
// frame from /proc (plain/Vigilcore), Vigilcore's VmHWM; then its CPU over
// 10 s idle, with the threads that took 5 ms or more and the system call
// each was in (/proc/PID/task/TID/syscall). Runs inside testbed/devsandbox.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "accsim.h"
#include "bench_program.h"
#include "fw_test_util.h"
#include "fwsim.h"
#include "ipc/stream_readers.h"
#include "peer_netns.h"
#include "platform_conf.h"
#include "sandbox_guard.h"

extern char** environ;

namespace {

constexpr int kPort = 1515;
const char kDevid[] = "{BENCH000-0000-0000-0000-000000000013}";
const char kSources[] = "/tmp/bench-relay-sources";
// The plain reader's kinds (main video, sub video, PCM) and its own ids.
const int kKinds[] = {0, 1, 4};
constexpr int kPlainIdBase = 1700;
constexpr int kPlainIndex = 14;

using benchprog::CpuSeconds;
using benchprog::StatusKib;

// CPU seconds per thread of `pid`, keyed "tid (name)".
std::map<std::string, double> ThreadCpu(pid_t pid) {
  std::map<std::string, double> out;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream f(text.substr(close + 2));
    std::vector<std::string> v;
    std::string w;
    while (f >> w) v.push_back(w);
    if (v.size() < 13) continue;
    out[std::string(e->d_name) + " (" + text.substr(open + 1, close - open - 1) + ")"] =
        (std::stod(v[11]) + std::stod(v[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  closedir(d);
  return out;
}

// ---------------------------------------------------------------- the plain reader

// One kind: register, then lock, copy, unlock and send each frame, with the
// same 10-ms pause between steps as the library's readers. Each frame goes
// out as its kind byte, a 4-byte length and the bytes.
void PlainKind(int kind, int sock, const std::atomic<bool>* stop, std::atomic<long>* sent) {
  const int id = kPlainIdBase + kind;
  StreamReadRecord rec;
  memset(&rec, 0, sizeof rec);
  while (!stop->load() && StreamReaderOp(2, kind, id, &rec) < 0) usleep(100000);
  std::vector<unsigned char> copy(1 << 20);
  while (!stop->load()) {
    const int r = StreamReaderOp(6, kind, id, &rec);
    if (r > 0) {
      size_t len = 0;
      if (rec.frame != nullptr && rec.length > 0) {
        len = std::min<size_t>(static_cast<size_t>(rec.length), copy.size());
        memcpy(copy.data(), rec.frame, len);
      }
      StreamReaderOp(7, kind, id, nullptr);
      if (len > 0) {
        unsigned char head[5] = {static_cast<unsigned char>(kind)};
        const uint32_t n = static_cast<uint32_t>(len);
        memcpy(head + 1, &n, 4);
        send(sock, head, sizeof head, MSG_NOSIGNAL | MSG_MORE);
        send(sock, copy.data(), len, MSG_NOSIGNAL);
        ++*sent;
      }
    }
    usleep(10000);
  }
  StreamReaderOp(3, kind, id, nullptr);
}

std::atomic<bool> g_plainStop{false};
void OnPlainStop(int) { g_plainStop.store(true); }

// The reader process: connects to the bench's sink on `port`, reads until
// SIGTERM.
int PlainReaderMain(int port) {
  signal(SIGTERM, OnPlainStop);
  if (StreamInterfaceInit(kPlainIndex) != 0) {
    fprintf(stderr, "plain reader: no stream interface\n");
    return 1;
  }
  std::vector<std::thread> threads;
  std::vector<int> socks;
  std::atomic<long> sent{0};
  for (int kind : kKinds) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 1;
    socks.push_back(s);
    threads.emplace_back(PlainKind, kind, s, &g_plainStop, &sent);
  }
  for (std::thread& t : threads) t.join();
  for (int s : socks) close(s);
  StreamInterfaceRelease();
  return 0;
}

// ---------------------------------------------------------------- the sink

// Counts the plain reader's frames per kind.
class Sink {
 public:
  int Start() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 4) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      return -1;
    port_ = ntohs(a.sin_port);
    accept_ = std::thread([this] {
      for (int i = 0; i < 3; ++i) {
        const int fd = accept(listen_, nullptr, nullptr);
        if (fd < 0) return;
        readers_.emplace_back([this, fd] { Read(fd); });
      }
    });
    return 0;
  }
  void Stop() {
    shutdown(listen_, SHUT_RDWR);
    close(listen_);
    if (accept_.joinable()) accept_.join();
    for (std::thread& t : readers_) t.join();
  }
  int port() const { return port_; }
  long Frames(int kind) const { return frames_[kind == 4 ? 2 : kind].load(); }

 private:
  void Read(int fd) {
    std::vector<unsigned char> buf(1 << 20);
    for (;;) {
      unsigned char head[5];
      if (!Full(fd, head, 5)) break;
      uint32_t n = 0;
      memcpy(&n, head + 1, 4);
      if (n > buf.size() || !Full(fd, buf.data(), n)) break;
      ++frames_[head[0] == 4 ? 2 : head[0] & 1];
    }
    close(fd);
  }
  static bool Full(int fd, unsigned char* p, size_t n) {
    while (n > 0) {
      const ssize_t r = recv(fd, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  int listen_ = -1;
  int port_ = 0;
  std::thread accept_;
  std::vector<std::thread> readers_;
  std::atomic<long> frames_[3] = {};
};

bool IsOrd(const accsim::Frame& f, const std::string& ord) {
  std::string v;
  return f.kind == "xm" && accsim::XmlAttr(f.Text(), "ord", &v) && v == ord;
}

std::string Ret(accsim::AccServer& srv, const std::string& xml, const std::string& replyOrd) {
  const size_t from = srv.FrameCount();
  accsim::Frame reply;
  if (srv.SendXml(xml) != 0) return "";
  if (!srv.WaitFrame([&](const accsim::Frame& f) { return IsOrd(f, replyOrd); }, 5000, &reply, from)) return "";
  std::string v;
  accsim::XmlAttr(reply.Text(), "ret", &v);
  return v;
}

int RunBench(const char* self) {
  fwtest::ClearBus();
  mkdir("/tmp/oem", 0755);
  mkdir("/tmp/oem/app", 0755);
  mkdir("/opt/ch", 0755);
  std::ofstream("/opt/ch/h264-h265.flag") << "";
  std::string err;
  if (fwsim::MakeStreamSources(kSources, 4, false, &err) != 0) {
    fprintf(stderr, "stream sources: %s\n", err.c_str());
    return 1;
  }
  std::vector<std::unique_ptr<fwsim::Sim>> sims;
  if (!benchprog::StartFirmware(kSources, &sims)) return 1;
  // Vigilcore's frames counted as they come: main video, sub video, PCM.
  std::atomic<long> relayed[3] = {};
  std::atomic<bool> counting{false};
  accsim::ServerOptions so;
  so.addr = "192.168.1.100";
  so.port = kPort + 5;
  so.sess = 9;
  so.devid = kDevid;
  so.onFrame = [&](const accsim::Frame& f) {
    if (!counting.load()) return;
    if (f.kind == "vd" && (f.Stream() == 0 || f.Stream() == 1)) ++relayed[f.Stream()];
    if (f.kind == "ad" && f.Stream() == 0) ++relayed[2];
  };
  accsim::AccServer srv(so);
  int rc = -1;
  if (!vctest::OnPeerSide([&] { rc = srv.Start(); }) || rc != 0) {
    fprintf(stderr, "accsim does not start\n");
    return 1;
  }
  std::ofstream(PLATFORM_CONF_PATH) << "devid=" << kDevid << "\naccessip=192.168.1.100\naccessauxip=192.168.1.101\n"
                                    << "accessport=" << kPort << "\nmodel=qf_dev\nneedLog=0\n";
  const pid_t pid = fwtest::Spawn({VIGILCORE_PATH}, "/tmp/bench-relay-vigilcore.out");
  if (pid <= 0 || !srv.WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "dev_login"); }, 30000)) {
    fprintf(stderr, "Vigilcore did not register\n");
    if (pid > 0) fwtest::StopChild(pid);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));

  Sink sink;
  if (sink.Start() != 0) return 1;
  const std::string portText = std::to_string(sink.port());
  char* argv[] = {const_cast<char*>(self), const_cast<char*>("--plain-reader"), const_cast<char*>(portText.c_str()),
                  nullptr};
  pid_t plain = -1;
  if (posix_spawn(&plain, self, nullptr, nullptr, argv, environ) != 0) return 1;

  const std::string a = Ret(srv,
                            "<root ord=\"start_av\" sess=\"9\" ch=\"0\" strm=\"0\" tp=\"av\" tsk_guid=\"b0\" "
                            "vid_enc=\"h264\" aud_enc=\"pcm\"/>",
                            "start_av_ret");
  const std::string b = Ret(srv,
                            "<root ord=\"start_av\" sess=\"9\" ch=\"0\" strm=\"1\" tp=\"vd\" tsk_guid=\"b1\" "
                            "vid_enc=\"h264\" aud_enc=\"pcm\"/>",
                            "start_av_ret");
  if (a != "ok" || b != "ok") {
    fprintf(stderr, "start_av: %s %s\n", a.c_str(), b.c_str());
    return 1;
  }
  // Both readers are past their first frames before the count starts.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const char* env = getenv("BENCH_RELAY_SECONDS");
  const int secs = env != nullptr && atoi(env) > 0 ? atoi(env) : 20;
  long plain0[3];
  for (int i = 0; i < 3; ++i) plain0[i] = sink.Frames(kKinds[i]);
  const double v0 = CpuSeconds(pid), p0 = CpuSeconds(plain);
  const auto t0 = std::chrono::steady_clock::now();
  counting.store(true);
  std::this_thread::sleep_for(std::chrono::seconds(secs));
  counting.store(false);
  const double vCpu = CpuSeconds(pid) - v0, pCpu = CpuSeconds(plain) - p0;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  long plainN[3], vcN[3], plainAll = 0, vcAll = 0;
  for (int i = 0; i < 3; ++i) {
    plainN[i] = sink.Frames(kKinds[i]) - plain0[i];
    vcN[i] = relayed[i].load();
    plainAll += plainN[i];
    vcAll += vcN[i];
  }
  const char* names[] = {"main video", "sub video", "PCM"};
  printf("relay %.1f s:\n", wall);
  for (int i = 0; i < 3; ++i)
    printf("  %-10s Vigilcore %6.2f frames/s (%ld)  plain %6.2f frames/s (%ld)\n", names[i], vcN[i] / wall, vcN[i],
           plainN[i] / wall, plainN[i]);
  const double vPer = vcAll > 0 ? vCpu / vcAll : 0, pPer = plainAll > 0 ? pCpu / plainAll : 0;
  printf("  CPU per frame: Vigilcore %.1f us (%.3f s), plain %.1f us (%.3f s), plain/Vigilcore %.2f (target >= 0.9)\n",
         vPer * 1e6, vCpu, pPer * 1e6, pCpu, vPer > 0 ? pPer / vPer : 0.0);

  kill(plain, SIGTERM);
  int st = 0;
  waitpid(plain, &st, 0);
  sink.Stop();
  Ret(srv, "<root ord=\"stop_av\" sess=\"9\" ch=\"0\" strm=\"0\" tp=\"av\"/>", "stop_av_ret");
  Ret(srv, "<root ord=\"stop_av\" sess=\"9\" ch=\"0\" strm=\"1\" tp=\"vd\"/>", "stop_av_ret");
  const long hwm = StatusKib(pid, "VmHWM");
  printf("  Vigilcore VmHWM %ld KiB (%.2f MiB, target <= 8)\n", hwm, hwm / 1024.0);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double i0 = CpuSeconds(pid);
  const std::map<std::string, double> t0s = ThreadCpu(pid);
  std::this_thread::sleep_for(std::chrono::seconds(10));
  printf("  Vigilcore CPU over 10 s idle: %.0f ms (target <= 50)\n", (CpuSeconds(pid) - i0) * 1000);
  // Where it goes: the threads that took 5 ms or more.
  for (const auto& t : ThreadCpu(pid)) {
    auto before = t0s.find(t.first);
    const double ms = (t.second - (before != t0s.end() ? before->second : 0)) * 1000;
    if (ms >= 5) {
      const std::string tid = t.first.substr(0, t.first.find(' '));
      std::ifstream sc("/proc/" + std::to_string(pid) + "/task/" + tid + "/syscall");
      std::string line;
      std::getline(sc, line);
      printf("    thread %s: %.0f ms  [%s]\n", t.first.c_str(), ms, line.c_str());
    }
  }

  benchprog::StopAll(pid, &srv, &sims);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  if (!vctest::InsideSandbox(&why)) {
    fprintf(stderr, "bench_stream_relay runs only inside testbed/devsandbox: %s\n", why.c_str());
    return 2;
  }
  if (argc == 3 && strcmp(argv[1], "--plain-reader") == 0) return PlainReaderMain(atoi(argv[2]));
  return RunBench("/proc/self/exe");
}
