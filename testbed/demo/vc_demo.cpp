// vc_demo: the unit at work in one sandbox. The simulated firmware (fwsim's
// services in this process), the access server (accsim in this process, on
// the network side, or any server command given with --server-cmd) and the
// Vigilcore program on the real device library. accsim opens both streams
// with PCM audio, asks for a key frame every 10 s; the aux service pushes an
// alarm every 10 s. A status view is drawn each second; Ctrl-C (or the end
// of --duration) stops Vigilcore with SIGINT, then the rest, and prints a
// summary.
//
// Exit status: 0 when Vigilcore ended with 0 (and, for a --duration run
// against accsim, frames arrived on every stream); 1 otherwise; 2 on a bad
// option; 77 outside the sandbox.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "accsim.h"
#include "fw_test_util.h"
#include "fwsim.h"
#include "peer_netns.h"
#include "platform_conf.h"
#include "sandbox_guard.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kDevid[] = "{DE300000-0000-0000-0000-000000000013}";
const char kAccessIp[] = "192.168.1.100";
constexpr int kAccessPort = 7000;  // the unit connects to this + 5
constexpr int kSess = 7;
const char kSources[] = "/tmp/demo-sources";
const char kAuxControl[] = "/tmp/demo-aux.control";
constexpr int kIdrEverySec = 10;
constexpr int kAlarmEverySec = 10;

volatile sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

struct Args {
  int duration = 0;  // seconds; 0: until Ctrl-C
  bool plain = false;
  std::string serverCmd;
  std::string out = VC_DEMO_OUT;
  std::string vigilcore = VIGILCORE_PATH;
};

void Usage() {
  fprintf(stderr,
          "usage: ./run demo [--duration S] [--plain] [--server-cmd CMD] [--out DIR]\n"
          "  --duration S    stop after S seconds (else on Ctrl-C)\n"
          "  --plain         one status line a second instead of the full view\n"
          "  --server-cmd C  run C (sh -c) on the network side in place of accsim; it must listen\n"
          "                  on %s:%d (also in $DEMO_ACCESS_ADDR and $DEMO_ACCESS_PORT)\n"
          "  --out DIR       the logs and journals (default %s)\n",
          kAccessIp, kAccessPort + 5, VC_DEMO_OUT);
}

int ParseArgs(int argc, char** argv, Args* a) {
  for (int i = 1; i < argc; ++i) {
    const std::string s = argv[i];
    auto value = [&](std::string* v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (s == "--plain") {
      a->plain = true;
    } else if (s == "--duration" && value(&v)) {
      char* end = nullptr;
      long d = strtol(v.c_str(), &end, 10);
      if (end == v.c_str() || *end != '\0' || d <= 0 || d > 86400) return -1;
      a->duration = static_cast<int>(d);
    } else if (s == "--server-cmd" && value(&v)) {
      if (v.empty()) return -1;
      a->serverCmd = v;
    } else if (s == "--out" && value(&v)) {
      a->out = v;
    } else {
      return -1;
    }
  }
  return 0;
}

// What the access side saw, per stream part: index = stream * 2 + (audio).
struct PartStat {
  uint64_t frames = 0, bytes = 0, keys = 0;
  uint64_t framesAtLastTick = 0;
  double fps = 0;
};

class Status {
 public:
  void OnFrame(const accsim::Frame& f) {
    std::lock_guard<std::mutex> lock(mu_);
    if (f.kind == "vd" || f.kind == "ad") {
      const int stream = f.Stream() & 1;
      PartStat& p = parts_[stream * 2 + (f.kind == "ad" ? 1 : 0)];
      p.frames++;
      p.bytes += f.body.size();
      if (f.kind == "vd" && f.FrameType() == 1) p.keys++;
      return;
    }
    if (f.kind != "xm") return;
    std::string ord, ret;
    const std::string xml = f.Text();
    if (!accsim::XmlAttr(xml, "ord", &ord)) return;
    if (ord == "dev_login") {
      logins_++;
      registered_ = true;
    }
    if (ord == "period_resp") {
      keepalives_++;
      return;
    }
    std::string line = ord;
    if (accsim::XmlAttr(xml, "strm", &ret)) line += " strm=" + ret;
    if (accsim::XmlAttr(xml, "ret", &ret)) line += " ret=" + ret;
    Remember(&replies_, line);
  }
  void Sent(const std::string& what) {
    std::lock_guard<std::mutex> lock(mu_);
    Remember(&commands_, what);
  }
  void Disconnected() {
    std::lock_guard<std::mutex> lock(mu_);
    registered_ = false;
  }
  // Once a second: frames/s of the last second.
  void Tick(double seconds) {
    std::lock_guard<std::mutex> lock(mu_);
    for (PartStat& p : parts_) {
      p.fps = seconds > 0 ? (p.frames - p.framesAtLastTick) / seconds : 0;
      p.framesAtLastTick = p.frames;
    }
  }
  bool Registered() const {
    std::lock_guard<std::mutex> lock(mu_);
    return registered_;
  }
  int Logins() const {
    std::lock_guard<std::mutex> lock(mu_);
    return logins_;
  }
  void Copy(PartStat out[4], std::deque<std::string>* cmds, std::deque<std::string>* replies, int* keepalives) const {
    std::lock_guard<std::mutex> lock(mu_);
    for (int i = 0; i < 4; ++i) out[i] = parts_[i];
    *cmds = commands_;
    *replies = replies_;
    *keepalives = keepalives_;
  }

 private:
  static void Remember(std::deque<std::string>* q, const std::string& s) {
    q->push_back(s);
    while (q->size() > 4) q->pop_front();
  }
  mutable std::mutex mu_;
  PartStat parts_[4];
  std::deque<std::string> commands_, replies_;
  bool registered_ = false;
  int logins_ = 0, keepalives_ = 0;
};

const char* kPartNames[4] = {"main video", "main audio", "sub video", "sub audio"};

// Vigilcore runs on a pseudo-terminal (its prints come line by line, as on
// a console); a thread copies them to the log and counts the alarm lines.
class Program {
 public:
  int Start(const std::string& path, const std::string& log) {
    log_ = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log_ < 0) return -1;
    struct termios tio;
    memset(&tio, 0, sizeof tio);
    cfmakeraw(&tio);
    int master = -1;
    pid_ = forkpty(&master, nullptr, &tio, nullptr);
    if (pid_ < 0) return -1;
    if (pid_ == 0) {
      // A session of its own: the terminal's Ctrl-C reaches the demo, which
      // passes it on once.
      execl(path.c_str(), "Vigilcore", static_cast<char*>(nullptr));
      _exit(127);
    }
    master_ = master;
    reader_ = std::thread([this] { Read(); });
    return 0;
  }
  // SIGINT, then waits up to `ms`; the wait status or -1 (then killed).
  int Interrupt(int ms, int64_t* tookMs) {
    if (pid_ <= 0) return -1;
    const auto t0 = Clock::now();
    kill(pid_, SIGINT);
    int status = fwtest::WaitChild(pid_, ms);
    *tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    if (status == -1) fwtest::StopChild(pid_);
    pid_ = -1;
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
    if (log_ >= 0) close(log_);
    return status;
  }
  // The wait status when it ended on its own, else -1.
  int Ended() {
    if (pid_ <= 0) return -1;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      ended_ = status;
      return status;
    }
    return -1;
  }
  pid_t pid() const { return pid_; }
  int EndedStatus() const { return ended_; }
  int Alarms() const { return alarms_.load(); }
  // CPU seconds (user + system) and resident KiB of the running program.
  bool Usage(double* cpu, long* rssKib, long* hwmKib) const {
    if (pid_ <= 0) return false;
    std::ifstream st("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(st)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long ut = 0, stt = 0;
    for (int i = 3; i <= 15 && (rest >> field); ++i) {
      if (i == 14) ut = strtoull(field.c_str(), nullptr, 10);
      if (i == 15) stt = strtoull(field.c_str(), nullptr, 10);
    }
    *cpu = static_cast<double>(ut + stt) / sysconf(_SC_CLK_TCK);
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.compare(0, 6, "VmRSS:") == 0) *rssKib = atol(line.c_str() + 6);
      if (line.compare(0, 6, "VmHWM:") == 0) *hwmKib = atol(line.c_str() + 6);
    }
    return true;
  }

 private:
  void Read() {
    std::string line;
    char buf[4096];
    while (!stop_) {
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) {
        // The program is gone (EIO once the last slave closes).
        if (!stop_) usleep(50 * 1000);
        continue;
      }
      if (write(log_, buf, static_cast<size_t>(n)) < 0) {
        // The log is only for reading afterwards.
      }
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] != '\n') {
          if (line.size() < 4096) line += buf[i];
          continue;
        }
        if (line.compare(0, 15, "OnAlarmCallback") == 0 && line.find("ret[") == std::string::npos) alarms_++;
        line.clear();
      }
    }
  }

  pid_t pid_ = -1;
  int master_ = -1, log_ = -1;
  int ended_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> alarms_{0};
  std::thread reader_;
};

// The server command: a shell on the network side, in a process group of
// its own so that its children end with it.
pid_t StartServerCmd(const std::string& cmd, const std::string& log) {
  pid_t pid = -1;
  const bool entered = vctest::OnPeerSide([&] {
    pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
      }
      setenv("DEMO_ACCESS_ADDR", kAccessIp, 1);
      setenv("DEMO_ACCESS_PORT", std::to_string(kAccessPort + 5).c_str(), 1);
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  });
  return entered ? pid : -1;
}

void StopServerCmd(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  if (fwtest::WaitChild(pid, 2000) == -1) {
    kill(-pid, SIGKILL);
    fwtest::WaitChild(pid, 2000);
  }
}

// Whether the unit holds a TCP connection to the access server (its own
// network namespace: this process's /proc/net/tcp).
bool UnitConnected() {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  char want[32];
  // 192.168.1.100 in the kernel's byte order, and the port.
  snprintf(want, sizeof want, "6401A8C0:%04X", kAccessPort + 5);
  while (std::getline(tcp, line)) {
    std::istringstream f(line);
    std::string sl, local, remote, st;
    if (!(f >> sl >> local >> remote >> st)) continue;
    if (remote == want && st == "01") return true;
  }
  return false;
}

std::string Human(uint64_t bytes) {
  char b[32];
  if (bytes >= 10ull * 1024 * 1024) {
    snprintf(b, sizeof b, "%.1f MiB", bytes / 1048576.0);
  } else if (bytes >= 10 * 1024) {
    snprintf(b, sizeof b, "%.1f KiB", bytes / 1024.0);
  } else {
    snprintf(b, sizeof b, "%llu B", static_cast<unsigned long long>(bytes));
  }
  return b;
}

struct View {
  int elapsed = 0;
  bool connected = false, registered = false;
  int logins = 0, keepalives = 0;
  PartStat parts[4];
  std::deque<std::string> commands, replies;
  int pushed = 0, delivered = 0;
  double cpuPercent = 0, cpuTotal = 0;
  long rss = 0, hwm = 0;
  bool accsim = true;
};

void Draw(const View& v, bool plain) {
  const char* reg = v.accsim ? (v.registered ? "registered" : v.connected ? "connecting" : "not connected")
                             : (v.connected ? "connected" : "not connected");
  if (plain) {
    std::string line = "demo " + std::to_string(v.elapsed) + "s " + reg;
    if (v.accsim) {
      for (int i = 0; i < 4; ++i) {
        char b[96];
        snprintf(b, sizeof b, " | %s %.0f/s %llu key", kPartNames[i], v.parts[i].fps,
                 static_cast<unsigned long long>(v.parts[i].keys));
        line += b;
      }
    }
    char b[128];
    snprintf(b, sizeof b, " | alarms %d/%d | cpu %.1f%% rss %ld KiB", v.pushed, v.delivered, v.cpuPercent, v.rss);
    printf("%s%s\n", line.c_str(), b);
    fflush(stdout);
    return;
  }
  std::string s = "\033[H\033[2J";
  char b[256];
  snprintf(b, sizeof b, "Vigilcore demo  %d s   (Ctrl-C stops)\n\n", v.elapsed);
  s += b;
  snprintf(b, sizeof b, "access server   %s:%d  %s  (logins %d, keepalives %d)\n\n", kAccessIp, kAccessPort + 5, reg,
           v.logins, v.keepalives);
  s += b;
  if (v.accsim) {
    s += "stream          frames/s     frames        bytes   key frames\n";
    for (int i = 0; i < 4; ++i) {
      const PartStat& p = v.parts[i];
      snprintf(b, sizeof b, "%-12s %10.1f %10llu %12s %12s\n", kPartNames[i], p.fps,
               static_cast<unsigned long long>(p.frames), Human(p.bytes).c_str(),
               i % 2 == 0 ? std::to_string(p.keys).c_str() : "-");
      s += b;
    }
    s += "\nlast commands:\n";
    for (const std::string& c : v.commands) s += "  > " + c + "\n";
    s += "last replies:\n";
    for (const std::string& r : v.replies) s += "  < " + r + "\n";
  } else {
    s += "(the server's own view: see its output)\n";
  }
  snprintf(b, sizeof b, "\nalarms          pushed %d, delivered to OnAlarmCallback %d\n", v.pushed, v.delivered);
  s += b;
  snprintf(b, sizeof b, "Vigilcore       cpu %.1f%% (%.2f s in all), rss %ld KiB (peak %ld KiB)\n", v.cpuPercent,
           v.cpuTotal, v.rss, v.hwm);
  s += b;
  fputs(s.c_str(), stdout);
  fflush(stdout);
}

std::string StartAv(int strm) {
  return "<root ord=\"start_av\" sess=\"" + std::to_string(kSess) + "\" ch=\"0\" strm=\"" + std::to_string(strm) +
         "\" tp=\"av\" tsk_guid=\"demo" + std::to_string(strm) + "\" vid_enc=\"h264\" aud_enc=\"pcm\"/>";
}

void PushAlarm(int n) {
  // Code 15: the callback only prints it (no output, no upload).
  std::ofstream(kAuxControl, std::ios::app) << "alarm 15:1:demo" << n << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (int rc = vctest::RefuseOutsideSandbox(argv[0])) return rc;
  Args args;
  if (ParseArgs(argc, argv, &args) != 0) {
    Usage();
    return 2;
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnStop;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  mkdir(args.out.c_str(), 0755);

  // The unit's settings and product marker (the sub stream may be H.265).
  mkdir("/tmp/oem", 0755);
  mkdir("/tmp/oem/app", 0755);
  std::ofstream(PLATFORM_CONF_PATH) << "devid=" << kDevid << "\naccessip=" << kAccessIp << "\naccessauxip=192.168.1.101\n"
                                    << "accessport=" << kAccessPort << "\nmodel=qf_dev\nneedLog=0\n";
  mkdir("/opt/ch", 0755);
  std::ofstream("/opt/ch/h264-h265.flag") << "";
  std::ofstream(kAuxControl, std::ios::trunc) << "";

  printf("demo: making the media sources (ffmpeg)...\n");
  fflush(stdout);
  std::string err;
  if (fwsim::MakeStreamSources(kSources, 4, false, &err) != 0) {
    fprintf(stderr, "demo: %s\n", err.c_str());
    return 1;
  }
  fwtest::ClearBus();
  std::vector<std::unique_ptr<fwsim::Sim>> sims;
  const fwsim::Service services[] = {fwsim::Service::kLog, fwsim::Service::kMain, fwsim::Service::kMedia,
                                     fwsim::Service::kStream, fwsim::Service::kAux};
  for (fwsim::Service s : services) {
    fwsim::Options o;
    o.service = s;
    o.fixtures = fwtest::FixturesDir();
    o.sources = kSources;
    o.journal = args.out + "/fwsim-" + fwsim::ServiceName(s) + ".jsonl";
    remove(o.journal.c_str());
    if (s == fwsim::Service::kStream) o.streamFaults.push_back("key-on-request");
    if (s == fwsim::Service::kAux) o.control = kAuxControl;
    sims.emplace_back(new fwsim::Sim(o));
    if (sims.back()->Start() != 0) {
      fprintf(stderr, "demo: fwsim %s does not start\n", fwsim::ServiceName(s));
      return 1;
    }
  }

  Status status;
  std::unique_ptr<accsim::AccServer> srv;
  pid_t serverPid = -1;
  const bool useAccsim = args.serverCmd.empty();
  if (useAccsim) {
    accsim::ServerOptions so;
    so.addr = kAccessIp;
    so.port = kAccessPort + 5;
    so.sess = kSess;
    so.devid = kDevid;
    so.keepFrames = false;
    so.recordPath = "";
    so.onFrame = [&status](const accsim::Frame& f) { status.OnFrame(f); };
    srv.reset(new accsim::AccServer(so));
    int rc = -1;
    if (!vctest::OnPeerSide([&] { rc = srv->Start(); }) || rc != 0) {
      fprintf(stderr, "demo: accsim cannot listen on %s:%d\n", kAccessIp, kAccessPort + 5);
      return 1;
    }
  } else {
    serverPid = StartServerCmd(args.serverCmd, args.out + "/server.out");
    if (serverPid <= 0) {
      fprintf(stderr, "demo: cannot start the server command\n");
      return 1;
    }
    printf("demo: server command started (pid %d), output in %s/server.out\n", static_cast<int>(serverPid),
           args.out.c_str());
  }

  Program vc;
  if (vc.Start(args.vigilcore, args.out + "/vigilcore.out") != 0) {
    fprintf(stderr, "demo: cannot start %s\n", args.vigilcore.c_str());
    return 1;
  }
  printf("demo: Vigilcore started (pid %d), its output in %s/vigilcore.out\n", static_cast<int>(vc.pid()),
         args.out.c_str());
  fflush(stdout);

  const auto t0 = Clock::now();
  auto last = t0;
  double lastCpu = 0;
  int seenLogins = 0, pushed = 0, streamsAt = -1, wasConnected = 0;
  bool vcDied = false;
  View v;
  v.accsim = useAccsim;
  for (int sec = 1; !g_stop; ++sec) {
    // A second in small steps, so Ctrl-C is taken at once.
    const auto due = t0 + std::chrono::seconds(sec);
    while (!g_stop && Clock::now() < due) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (g_stop) break;
    if (vc.Ended() != -1) {
      vcDied = true;
      break;
    }
    const auto now = Clock::now();
    const double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    status.Tick(dt);
    const bool connected = UnitConnected();
    if (useAccsim) {
      if (!connected && wasConnected) status.Disconnected();
      // A new registration: the unit's slots follow it by themselves; the
      // streams are asked for once, a second after the first login.
      const int logins = status.Logins();
      if (logins > seenLogins) {
        seenLogins = logins;
        if (streamsAt < 0) streamsAt = sec + 1;
      }
      if (sec == streamsAt) {
        for (int strm = 0; strm < 2; ++strm) {
          srv->SendXml(StartAv(strm));
          status.Sent("start_av strm=" + std::to_string(strm) + " tp=av aud_enc=pcm");
        }
      }
      if (streamsAt > 0 && sec > streamsAt && (sec - streamsAt) % kIdrEverySec == 0) {
        for (int strm = 0; strm < 2; ++strm) {
          srv->SendXml("<root ord=\"req_idr\" ch=\"0\" strm=\"" + std::to_string(strm) + "\"/>");
          status.Sent("req_idr strm=" + std::to_string(strm));
        }
      }
    }
    wasConnected = connected;
    if (sec % kAlarmEverySec == 5) PushAlarm(++pushed);

    v.elapsed = sec;
    v.connected = connected;
    v.registered = status.Registered();
    v.logins = status.Logins();
    status.Copy(v.parts, &v.commands, &v.replies, &v.keepalives);
    v.pushed = pushed;
    v.delivered = vc.Alarms();
    double cpu = 0;
    if (vc.Usage(&cpu, &v.rss, &v.hwm)) {
      v.cpuPercent = dt > 0 ? 100.0 * (cpu - lastCpu) / dt : 0;
      lastCpu = cpu;
      v.cpuTotal = cpu;
    }
    Draw(v, args.plain);
    if (args.duration > 0 && sec >= args.duration) break;
  }

  // Vigilcore first (it closes its streams), then the server and firmware.
  int64_t tookMs = 0;
  const int vcStatus = vcDied ? vc.EndedStatus() : vc.Interrupt(5000, &tookMs);
  if (srv) srv->Stop();
  StopServerCmd(serverPid);
  for (auto& s : sims) s->Stop();
  sims.clear();
  fwtest::ClearBus();

  bool ok = vcStatus != -1 && WIFEXITED(vcStatus) && WEXITSTATUS(vcStatus) == 0;
  printf("\n== demo summary (%d s)\n", v.elapsed);
  if (vcDied) {
    printf("Vigilcore ended on its own: status %d\n", vcStatus);
  } else if (vcStatus == -1) {
    printf("Vigilcore did not end within 5 s of SIGINT: killed\n");
  } else if (WIFEXITED(vcStatus)) {
    printf("Vigilcore exited with %d, %lld ms after SIGINT\n", WEXITSTATUS(vcStatus), static_cast<long long>(tookMs));
  } else {
    printf("Vigilcore died of signal %d\n", WTERMSIG(vcStatus));
  }
  printf("Vigilcore cpu %.2f s, peak rss %ld KiB\n", v.cpuTotal, v.hwm);
  if (useAccsim) {
    printf("registrations %d, keepalives %d\n", v.logins, v.keepalives);
    for (int i = 0; i < 4; ++i) {
      const PartStat& p = v.parts[i];
      printf("%-12s %8llu frames  %10s  %.1f frames/s", kPartNames[i], static_cast<unsigned long long>(p.frames),
             Human(p.bytes).c_str(), v.elapsed > 0 ? static_cast<double>(p.frames) / v.elapsed : 0.0);
      if (i % 2 == 0) printf("  %llu key frames", static_cast<unsigned long long>(p.keys));
      printf("\n");
      if (args.duration > 0 && p.frames == 0) {
        printf("demo: no frame on the %s stream\n", kPartNames[i]);
        ok = false;
      }
    }
  }
  printf("alarms pushed %d, delivered to OnAlarmCallback %d\n", v.pushed, vc.Alarms());
  printf("logs and journals in %s\n", args.out.c_str());
  printf("demo: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
