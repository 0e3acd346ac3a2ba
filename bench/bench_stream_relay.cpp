// The stream relay of the Vigilcore program against two yardsticks written
// here without the library's reader, run beside it in the same run on the
// same feed. fwsim's stream service (in this process) paces both videos at
// 25 fps and PCM at 25 blocks/s; Vigilcore relays main video with PCM ("av",
// stream 0) and sub video ("vd", stream 1) to accsim.
//   protocol floor (this program with --protocol-floor): per kind a loop that
//     follows the stream protocol with blocking queue calls under one request
//     lock: register; each pass one read-lock exchange, on a frame a copy
//     behind a media-frame header, the unlock exchange, the checks the
//     session makes before each frame (the socket writable, the connection
//     established) and a send on one TCP connection for all kinds (as the
//     unit's session carries them all), under one send lock; the 10-ms
//     pause. It pays what the protocol and the session ask and nothing else,
//     at Vigilcore's own priority (nice -12, set by the device library), on
//     the link Vigilcore's session crosses: eth0 to the network side, where
//     the sink listens beside accsim (a send over loopback would cost the
//     kernel less than the same send to the server).
//   copy floor (--copy-floor): the same copies and sends at the same pace and
//     mean frame sizes, with no protocol: the physical limit, for reference.
// For BENCH_RELAY_SECONDS (default 20): frames/s per stream, CPU per relayed
// frame from /proc, the ratio protocol floor / Vigilcore (over the window,
// all of Vigilcore's CPU; and judged on its ten slices, where both run side
// by side, on the relay's own CPU: Vigilcore's less the rate its other
// threads take idle with the server connected, measured for 5 s before the
// streams open), VmRSS and VmHWM of
// Vigilcore and the protocol floor; then Vigilcore's CPU over 10 s idle with
// the server connected, 10 s after it went, and 10 s of a program started
// with none (off line), with the threads that took 5 ms
// or more and the system call each was in (/proc/PID/task/TID/syscall).
// With VC_QEMU_PRODUCTS=<armhf build folder> (./run bench armhf) Vigilcore
// and both floors are that build's armhf programs under qemu-arm, while this
// program, fwsim and accsim stay host programs: the same ratio, emulated
// (printed without the targets, which are the host's). The armhf build of
// this program only runs the floors.
// Runs inside testbed/devsandbox.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "accsim.h"
#include "bench_pairs.h"
#include "bench_program.h"
#ifdef BENCH_RELAY_SELF
#include "e2e_product.h"
#endif
#include "fw_test_util.h"
#include "fwsim.h"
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

// ---------------------------------------------------------------- the yardsticks

// A media-frame header's room before the copied bytes, as a relay frames them.
constexpr size_t kFrameHead = 32;

// Sends one frame record: kind byte (plus `tag`), 4-byte length, the bytes.
void SendRecord(int sock, int kind, int tag, const unsigned char* data, size_t len) {
  unsigned char head[5] = {static_cast<unsigned char>(kind + tag)};
  const uint32_t n = static_cast<uint32_t>(len);
  memcpy(head + 1, &n, 4);
  send(sock, head, sizeof head, MSG_NOSIGNAL | MSG_MORE);
  send(sock, data, len, MSG_NOSIGNAL);
}

// The network side's address the sink listens at (accsim's).
const char kSinkAddr[] = "192.168.1.100";

int ConnectSink(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, kSinkAddr, &a.sin_addr);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// The stream service's queue and frame memory, reached directly.
struct StreamBus {
  int qid = -1;
  unsigned char* frames = nullptr;
  size_t space = 0;
  std::mutex lock;  // the one request lock of the process
  // The frames of every kind go out on one connection, as the unit's all go
  // on its one session connection: a record is sent whole under this lock.
  std::mutex send_lock;
};

struct Record {
  long mtype;
  unsigned char body[260];
};

int32_t WordAt(const unsigned char* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}

// One blocking exchange: request typed 21 from our index, reply typed with it.
int Exchange(StreamBus* bus, int cmd, int kind, int id, unsigned char reply[260]) {
  Record m{};
  m.mtype = 21;
  const int32_t words[5] = {kPlainIndex, cmd, 0, 0, 0};
  memcpy(m.body, words, sizeof words);
  const int32_t args[2] = {kind, id};
  memcpy(m.body + 20, args, sizeof args);
  std::lock_guard<std::mutex> g(bus->lock);
  if (msgsnd(bus->qid, &m, sizeof m.body, 0) != 0) return -1;
  for (;;) {
    if (msgrcv(bus->qid, &m, sizeof m.body, kPlainIndex, 0) < 0) return -1;
    if (WordAt(m.body + 4) == cmd) break;
  }
  memcpy(reply, m.body, sizeof m.body);
  return WordAt(m.body + 8);
}

// What the session asks before each frame it sends: the socket writable
// (waited for up to 3 s) and the connection established (its TCP state).
bool SessionReady(int sock) {
  pollfd pf = {sock, POLLOUT, 0};
  if (poll(&pf, 1, 3000) != 1 || (pf.revents & POLLOUT) == 0) return false;
  tcp_info info{};
  socklen_t n = sizeof info;
  return getsockopt(sock, IPPROTO_TCP, TCP_INFO, &info, &n) == 0 && info.tcpi_state == TCP_ESTABLISHED;
}

// Per kind: register, then each pass lock, copy behind the header, unlock,
// the session's checks and the send; the 10-ms pause.
void ProtocolKind(StreamBus* bus, int kind, int sock, const std::atomic<bool>* stop) {
  const int id = kPlainIdBase + kind;
  unsigned char reply[260];
  while (!stop->load() && Exchange(bus, 2, kind, id, reply) < 0) usleep(100000);
  // Grown to the largest frame, as a relay's buffer holds no more.
  std::vector<unsigned char> out(kFrameHead);
  while (!stop->load()) {
    if (Exchange(bus, 6, kind, id, reply) > 0) {
      const uint32_t off = static_cast<uint32_t>(WordAt(reply + 20));
      const int32_t len = WordAt(reply + 24);
      const bool inside = len > 0 && off <= bus->space && static_cast<size_t>(len) <= bus->space - off &&
                          len <= (1 << 20);
      if (inside && out.size() < kFrameHead + static_cast<size_t>(len)) out.resize(kFrameHead + len);
      if (inside) memcpy(out.data() + kFrameHead, bus->frames + off, static_cast<size_t>(len));
      Exchange(bus, 7, kind, id, reply);
      if (inside && SessionReady(sock)) {
        std::lock_guard<std::mutex> g(bus->send_lock);
        SendRecord(sock, kind, 0, out.data(), kFrameHead + static_cast<size_t>(len));
      }
    }
    usleep(10000);
  }
  Exchange(bus, 3, kind, id, reply);
}

std::atomic<bool> g_plainStop{false};
void OnPlainStop(int) { g_plainStop.store(true); }

// nice: the priority Vigilcore runs at (the device library sets it at
// start), taken before the readers start so that they run at it too.
int ProtocolFloorMain(int port, int nice) {
  signal(SIGTERM, OnPlainStop);
  if (setpriority(PRIO_PROCESS, 0, nice) != 0) {
    perror("protocol floor: setpriority");
    return 1;
  }
  StreamBus bus;
  bus.qid = msgget(ftok("/opt/ch", 21), 0);
  const int shm = shmget(ftok("/opt/ch", 17), 0, 0);
  void* base = shm >= 0 ? shmat(shm, nullptr, SHM_RDONLY) : reinterpret_cast<void*>(-1);
  if (bus.qid < 0 || base == reinterpret_cast<void*>(-1)) {
    fprintf(stderr, "protocol floor: no stream queue or frame memory\n");
    return 1;
  }
  shmid_ds ds{};
  shmctl(shm, IPC_STAT, &ds);
  const uint32_t offset = static_cast<uint32_t>(WordAt(static_cast<unsigned char*>(base) + 16));
  if (offset >= ds.shm_segsz) return 1;
  bus.frames = static_cast<unsigned char*>(base) + offset;
  bus.space = ds.shm_segsz - offset;
  std::vector<std::thread> threads;
  const int sock = ConnectSink(port);
  if (sock < 0) return 1;
  for (int kind : kKinds) threads.emplace_back(ProtocolKind, &bus, kind, sock, &g_plainStop);
  for (std::thread& t : threads) t.join();
  close(sock);
  shmdt(base);
  return 0;
}

// Per kind: a copy of `size` bytes from the frame memory behind the header
// and its send, 25 times a second, nothing else.
int CopyFloorMain(int port, const std::vector<size_t>& sizes) {
  signal(SIGTERM, OnPlainStop);
  const int shm = shmget(ftok("/opt/ch", 17), 0, 0);
  void* base = shm >= 0 ? shmat(shm, nullptr, SHM_RDONLY) : reinterpret_cast<void*>(-1);
  if (base == reinterpret_cast<void*>(-1)) return 1;
  const unsigned char* frames = static_cast<unsigned char*>(base) + 1024;
  std::vector<std::thread> threads;
  std::vector<int> socks;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const int s = ConnectSink(port);
    if (s < 0) return 1;
    socks.push_back(s);
    threads.emplace_back([s, i, frames, &sizes] {
      std::vector<unsigned char> out(kFrameHead + sizes[i]);
      auto next = std::chrono::steady_clock::now();
      while (!g_plainStop.load()) {
        memcpy(out.data() + kFrameHead, frames, sizes[i]);
        SendRecord(s, kKinds[i], 8, out.data(), out.size());
        next += std::chrono::milliseconds(40);
        std::this_thread::sleep_until(next);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int s : socks) close(s);
  shmdt(base);
  return 0;
}

#ifdef BENCH_RELAY_SELF
// CPU seconds of a child process at the clock's resolution (the /proc figure,
// in ticks, when its clock cannot be read).
double ProcCpu(pid_t pid) {
  clockid_t id;
  if (clock_getcpuclockid(pid, &id) == 0) {
    timespec ts{};
    if (clock_gettime(id, &ts) == 0) return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }
  return CpuSeconds(pid);
}

// The argument vector that starts the program built at `hostPath`: itself,
// or the armhf build's under qemu-arm (empty, with *why, when missing).
std::vector<std::string> Launch(const std::string& hostPath, std::string* why) {
  return e2e::product::Command(hostPath, why);
}
bool Emulated() { return e2e::product::Qemu(); }
int StartupMs(int hostMs) { return e2e::product::StartupMs(hostMs); }

// ---------------------------------------------------------------- the sink

// Counts the yardsticks' frames and bytes per kind: slots 0-2 the protocol
// floor's main video, sub video and PCM, 3-5 the copy floor's.
class Sink {
 public:
  int Start() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, kSinkAddr, &a.sin_addr);
    socklen_t n = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 4) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      return -1;
    port_ = ntohs(a.sin_port);
    accept_ = std::thread([this] {
      for (int i = 0; i < 6; ++i) {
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
  static int Slot(int kind, int tag) { return (tag ? 3 : 0) + (kind == 4 ? 2 : kind & 1); }
  long Frames(int slot) const { return frames_[slot].load(); }
  long Bytes(int slot) const { return bytes_[slot].load(); }

 private:
  void Read(int fd) {
    std::vector<unsigned char> buf(1 << 20);
    for (;;) {
      unsigned char head[5];
      if (!Full(fd, head, 5)) break;
      uint32_t n = 0;
      memcpy(&n, head + 1, 4);
      if (n > buf.size() || !Full(fd, buf.data(), n)) break;
      const int slot = Slot(head[0] & 7, head[0] & 8);
      bytes_[slot] += n;
      ++frames_[slot];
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
  std::atomic<long> frames_[6] = {};
  std::atomic<long> bytes_[6] = {};
};

// Where a process's resident memory lies: /proc/PID/smaps_rollup's Rss and
// Pss, then Rss summed per mapped file ([heap], [stack] and the anonymous
// mappings, thread stacks among them, by their own names), largest first.
void RssAccount(pid_t pid, const char* who) {
  std::ifstream roll("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  printf("  %s smaps_rollup:", who);
  while (std::getline(roll, line)) {
    for (const char* key : {"Rss:", "Pss:", "Anonymous:", "Private_Dirty:"})
      if (line.compare(0, strlen(key), key) == 0) printf(" %s", line.c_str());
  }
  printf("\n");
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, long> rss;
  std::map<std::string, int> count;
  std::string name;
  while (std::getline(in, line)) {
    if (!line.empty() && isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16 &&
        line.find(':') != 0) {
      std::istringstream f(line);
      std::string range, perms, off, dev, inode, path;
      f >> range >> perms >> off >> dev >> inode;
      std::getline(f, path);
      const size_t b = path.find_first_not_of(' ');
      path = b == std::string::npos ? "" : path.substr(b);
      if (path.empty()) {
        // Anonymous: glibc's default thread stack is a mapping of 8 MiB.
        const size_t dash = range.find('-');
        const unsigned long long lo = strtoull(range.substr(0, dash).c_str(), nullptr, 16),
                                 hi = strtoull(range.substr(dash + 1).c_str(), nullptr, 16);
        path = hi - lo == 8ull << 20 ? "[thread stacks of 8 MiB]"
                                     : "[anon " + perms + " of " + std::to_string((hi - lo) >> 10) + " KiB]";
      }
      name = path;
      ++count[name];
    } else if (line.compare(0, 4, "Rss:") == 0) {
      rss[name] += atol(line.c_str() + 4);
    }
  }
  std::vector<std::pair<long, std::string>> order;
  for (const auto& r : rss) order.push_back({r.second, r.first});
  std::sort(order.rbegin(), order.rend());
  for (const auto& o : order) {
    if (o.first < 64) break;
    printf("    %6ld KiB  %s (%d mappings)\n", o.first, o.second.c_str(), count[o.second]);
  }
}

// strace attached to `pid` with `mode` ("-c": counts) writing to the file
// named by the environment variable `var`; -1 when it is not set.
pid_t StartTrace(pid_t pid, const char* var, const char* mode) {
  const char* out = getenv(var);
  if (out == nullptr) return -1;
  const std::string pidText = std::to_string(pid);
  char* targv[] = {const_cast<char*>("strace"), const_cast<char*>(mode), const_cast<char*>("-f"),
                   const_cast<char*>("-o"), const_cast<char*>(out), const_cast<char*>("-p"),
                   const_cast<char*>(pidText.c_str()), nullptr};
  pid_t tracer = -1;
  if (posix_spawnp(&tracer, "strace", nullptr, nullptr, targv, environ) != 0) return -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return tracer;
}

void StopTrace(pid_t tracer) {
  if (tracer <= 0) return;
  kill(tracer, SIGINT);
  int st = 0;
  waitpid(tracer, &st, 0);
}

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

// Vigilcore's CPU over 10 s without relaying, and the threads that took 5 ms
// or more with the system call each was in.
void IdleCpu(pid_t pid, const char* what) {
  const double i0 = CpuSeconds(pid);
  const std::map<std::string, double> t0s = ThreadCpu(pid);
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const double ms10 = (CpuSeconds(pid) - i0) * 1000;
  printf("  Vigilcore CPU over 10 s idle, %s: %.0f ms (%.2f %% of a core)\n", what, ms10, ms10 / 100);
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
}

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

// Starts `args` after the program's own command (Launch of `hostPath`).
pid_t SpawnWith(const std::string& hostPath, const std::vector<std::string>& args) {
  std::string why;
  std::vector<std::string> all = Launch(hostPath, &why);
  if (all.empty()) {
    fprintf(stderr, "%s\n", why.c_str());
    return -1;
  }
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid = -1;
  return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

pid_t StartVigilcore(const char* out) {
  std::string why;
  const std::vector<std::string> argv = Launch(VIGILCORE_PATH, &why);
  if (argv.empty()) {
    fprintf(stderr, "%s\n", why.c_str());
    return -1;
  }
  return fwtest::Spawn(argv, out);
}

int RunBench() {
  const bool emulated = Emulated();
  const char* const where = emulated ? " under qemu-arm" : "";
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
  // A unit's start-up leaves its product type here; without it each IO pass
  // of Vigilcore looks for it again (four opens five times a second).
  std::ofstream("/tmp/product_type.txt") << "VT620M2";
  pid_t pid = StartVigilcore("/tmp/bench-relay-vigilcore.out");
  if (pid <= 0 ||
      !srv.WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "dev_login"); }, StartupMs(30000))) {
    fprintf(stderr, "Vigilcore did not register\n");
    if (pid > 0) fwtest::StopChild(pid);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // What Vigilcore's other threads (keepalive, IO inputs, timers) take with
  // the server connected and no stream open: the relay's own CPU is what it
  // takes over that. Those threads have their own rows (bench_io_poll).
  const double idle0 = ProcCpu(pid);
  const auto idleT0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const double idleRate =
      (ProcCpu(pid) - idle0) / std::chrono::duration<double>(std::chrono::steady_clock::now() - idleT0).count();

  Sink sink;
  // The sink listens on the network side, beside accsim.
  rc = -1;
  if (!vctest::OnPeerSide([&] { rc = sink.Start(); }) || rc != 0) return 1;
  const std::string portText = std::to_string(sink.port());
  pid_t copyPid = -1;
  // The floor runs at Vigilcore's priority: a reader at nice -12 preempts
  // more and is preempted less, which costs CPU per frame the floor would
  // not pay at nice 0.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, pid);
  if (nice == -1 && errno != 0) return 1;
  const pid_t floorPid = SpawnWith(BENCH_RELAY_SELF, {"--protocol-floor", portText, std::to_string(nice)});
  if (floorPid <= 0) return 1;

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
  // Both readers are past their first frames before the count starts; the
  // copy floor copies the protocol floor's mean frame sizes.
  std::this_thread::sleep_for(std::chrono::seconds(emulated ? 4 : 2));
  {
    std::vector<std::string> args = {"--copy-floor", portText};
    for (int i = 0; i < 3; ++i) {
      const long n = sink.Frames(i);
      const long mean = n > 0 ? sink.Bytes(i) / n - static_cast<long>(kFrameHead) : 1024;
      args.push_back(std::to_string(mean > 0 ? mean : 1));
    }
    copyPid = SpawnWith(BENCH_RELAY_SELF, args);
    if (copyPid <= 0) return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const char* env = getenv("BENCH_RELAY_SECONDS");
  const int secs = env != nullptr && atoi(env) > 0 ? atoi(env) : 20;
  long sink0[6];
  for (int i = 0; i < 6; ++i) sink0[i] = sink.Frames(i);
  // BENCH_RELAY_STRACE=FILE: Vigilcore's system calls over the window
  // (strace -c -f), to count them per relayed frame.
  const pid_t tracer = StartTrace(pid, "BENCH_RELAY_STRACE", "-c");
  const double v0 = CpuSeconds(pid), f0 = CpuSeconds(floorPid), c0 = CpuSeconds(copyPid);
  const auto t0 = std::chrono::steady_clock::now();
  counting.store(true);
  // The window in slices: both run side by side, so each slice is a pair
  // whose ratio the load of the machine moves alike on both sides.
  constexpr int kSlices = 10;
  std::vector<double> sliceRatios;
  double vs = ProcCpu(pid), fs = ProcCpu(floorPid);
  auto ts = std::chrono::steady_clock::now();
  long vn = 0, fn = sink.Frames(0) + sink.Frames(1) + sink.Frames(2);
  for (int i = 0; i < kSlices; ++i) {
    std::this_thread::sleep_until(t0 + std::chrono::milliseconds(1000L * secs * (i + 1) / kSlices));
    const double ve = ProcCpu(pid), fe = ProcCpu(floorPid);
    const auto te = std::chrono::steady_clock::now();
    const long vm = relayed[0].load() + relayed[1].load() + relayed[2].load(),
               fm = sink.Frames(0) + sink.Frames(1) + sink.Frames(2);
    const double vRelay = ve - vs - idleRate * std::chrono::duration<double>(te - ts).count();
    if (vm > vn && fm > fn && vRelay > 0 && fe > fs)
      sliceRatios.push_back(((fe - fs) / static_cast<double>(fm - fn)) / (vRelay / static_cast<double>(vm - vn)));
    vs = ve, fs = fe, vn = vm, fn = fm, ts = te;
  }
  counting.store(false);
  StopTrace(tracer);
  const double vCpu = CpuSeconds(pid) - v0, fCpu = CpuSeconds(floorPid) - f0, cCpu = CpuSeconds(copyPid) - c0;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long vRss = StatusKib(pid, "VmRSS"), fRss = StatusKib(floorPid, "VmRSS");
  const long vHwm = StatusKib(pid, "VmHWM"), fHwm = StatusKib(floorPid, "VmHWM");
  long sinkN[6], vcN[3], fAll = 0, cAll = 0, vcAll = 0;
  for (int i = 0; i < 6; ++i) sinkN[i] = sink.Frames(i) - sink0[i];
  for (int i = 0; i < 3; ++i) {
    vcN[i] = relayed[i].load();
    vcAll += vcN[i];
    fAll += sinkN[i];
    cAll += sinkN[3 + i];
  }
  const char* names[] = {"main video", "sub video", "PCM"};
  printf("relay%s %.1f s (frames/s):\n", where, wall);
  for (int i = 0; i < 3; ++i)
    printf("  %-10s Vigilcore %6.2f (%ld)  protocol floor %6.2f (%ld)  copy floor %6.2f (%ld)\n", names[i],
           vcN[i] / wall, vcN[i], sinkN[i] / wall, sinkN[i], sinkN[3 + i] / wall, sinkN[3 + i]);
  const double vPer = vcAll > 0 ? vCpu / vcAll : 0, fPer = fAll > 0 ? fCpu / fAll : 0,
               cPer = cAll > 0 ? cCpu / cAll : 0;
  printf("  CPU per relayed frame: Vigilcore %.1f us (%.3f s), protocol floor %.1f us (%.3f s), copy floor %.1f us "
         "(%.3f s)\n",
         vPer * 1e6, vCpu, fPer * 1e6, fCpu, cPer * 1e6, cCpu);
  if (emulated) {
    printf("ratio protocol floor / Vigilcore = %.2f (CPU per frame, all three armhf under qemu-arm)\n",
           vPer > 0 ? fPer / vPer : 0.0);
  } else {
    printf("ratio protocol floor / Vigilcore over the window: %.2f (CPU per frame, all of Vigilcore's)\n",
           vPer > 0 ? fPer / vPer : 0.0);
    printf("  Vigilcore idle with the server connected, before the window: %.2f ms of CPU a second\n", idleRate * 1000);
    benchpairs::Pairs p;
    p.label = "ratio protocol floor / Vigilcore's relay";
    p.note = "CPU per frame in slices of the window, Vigilcore's less its idle rate";
    p.target = {true, 0.8};
    p.Report(sliceRatios);
  }
  printf("ratio copy floor / Vigilcore = %.2f (CPU per frame, for reference)\n", vPer > 0 ? cPer / vPer : 0.0);
  printf("  RSS while relaying: Vigilcore VmRSS %ld KiB, VmHWM %ld KiB; protocol floor VmRSS %ld KiB, VmHWM %ld KiB\n",
         vRss, vHwm, fRss, fHwm);
  // Under qemu-arm the figures hold the emulator's own memory too.
  if (!emulated) printf("Vigilcore VmHWM = %.2f MiB (<= 8 wanted)\n", vHwm / 1024.0);
  RssAccount(pid, "Vigilcore");
  RssAccount(floorPid, "protocol floor");

  for (pid_t p : {floorPid, copyPid}) {
    kill(p, SIGTERM);
    int st = 0;
    waitpid(p, &st, 0);
  }
  sink.Stop();
  Ret(srv, "<root ord=\"stop_av\" sess=\"9\" ch=\"0\" strm=\"0\" tp=\"av\"/>", "stop_av_ret");
  Ret(srv, "<root ord=\"stop_av\" sess=\"9\" ch=\"0\" strm=\"1\" tp=\"vd\"/>", "stop_av_ret");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  IdleCpu(pid, "server connected");
  srv.Stop();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // The session has not noticed yet: its receive thread reads the closed
  // socket at its 10-ms pace until a keepalive fails.
  IdleCpu(pid, "server gone, session not yet lost");
  // A program that never reached a server: off line, in its connect loop.
  kill(pid, SIGINT);
  if (fwtest::WaitChild(pid, 5000) == -1) fwtest::StopChild(pid);
  pid = StartVigilcore("/tmp/bench-relay-vigilcore-offline.out");
  if (pid <= 0) {
    fprintf(stderr, "Vigilcore did not start again\n");
  } else {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    // BENCH_RELAY_IDLE_STRACE=FILE: every system call of the idle program
    // without a server (strace -f -tt), to see what wakes it.
    const pid_t idleTracer = StartTrace(pid, "BENCH_RELAY_IDLE_STRACE", "-tt");
    IdleCpu(pid, "no server, off line");
    StopTrace(idleTracer);
  }

  if (pid > 0) {
    kill(pid, SIGINT);
    if (fwtest::WaitChild(pid, 5000) == -1) fwtest::StopChild(pid);
  }
  for (auto& sim : sims) sim->Stop();
  fwtest::ClearBus();
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  if (!vctest::InsideSandbox(&why)) {
    fprintf(stderr, "bench_stream_relay runs only inside testbed/devsandbox: %s\n", why.c_str());
    return 2;
  }
  if (argc == 4 && strcmp(argv[1], "--protocol-floor") == 0) return ProtocolFloorMain(atoi(argv[2]), atoi(argv[3]));
  if (argc >= 4 && strcmp(argv[1], "--copy-floor") == 0) {
    std::vector<size_t> sizes;
    for (int i = 3; i < argc && i < 6; ++i) sizes.push_back(static_cast<size_t>(atol(argv[i])));
    return CopyFloorMain(atoi(argv[2]), sizes);
  }
#ifdef BENCH_RELAY_SELF
  return RunBench();
#else
  fprintf(stderr,
          "this build of bench_stream_relay only runs the floors: the host build's runs the bench, with "
          "VC_QEMU_PRODUCTS naming this build folder for the armhf programs under qemu-arm\n");
  return 2;
#endif
}
