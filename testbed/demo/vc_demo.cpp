// vc_demo: the unit at work in one sandbox. The simulated firmware (fwsim's
// services in this process), the access server (accsim in this process, on
// the network side, or any server command given with --server-cmd) and the
// supervisor Gatewarden, which plays the start prompt, starts Vigilcore (and
// the VigilcoreGB stand-in) from /tmp/oem/app, watches them and serves the
// settings port 2220. accsim opens both streams with PCM audio after each
// new Vigilcore's registration (after every login with --server-away, the
// long run's shape) and asks for a key frame every 10 s; the aux
// service pushes an alarm every 10 s. A status view is drawn each second.
// Ctrl-C (or the end of --duration) stops the unit as its shutdown would:
// the supervisor is held, Vigilcore gets SIGINT (it closes its streams and
// exits 0), then the supervisor gets SIGTERM; then the rest, and a summary.
//
// Exit status: 0 when the unit registered, Vigilcore exited with 0 on the
// SIGINT (or was not running then), the supervisor ran until the stop and,
// for a --duration run against accsim, frames arrived on every stream and
// no open stream went 60 s without one; 1
// otherwise ("demo: FAILED: reasons"); 2 on a bad option; 77 outside the
// sandbox.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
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
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tool_options.h"
#include "acc_codec.h"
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
constexpr int kSettingsPort = 2220;
const char kSources[] = "/tmp/demo-sources";
const char kAuxControl[] = "/tmp/demo-aux.control";
const char kAppDir[] = "/tmp/oem/app";
constexpr int kIdrEverySec = 10;
constexpr int kAlarmEverySec = 10;
constexpr int kStopWaitMs = 5000;
// An open stream without a frame this long is shown as such; an event says
// it at kSilentSaySec and every minute more; a --duration run fails on one
// that stayed silent kSilentFailSec.
constexpr int kSilentShowSec = 5;
constexpr int kSilentSaySec = 10;
constexpr int kSilentFailSec = 60;

volatile sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

struct Args {
  int duration = 0;  // seconds; 0: until Ctrl-C
  bool plain = false;
  // The long run's shape: accsim up 100-130 s and away 25-45 s in turn,
  // both streams opened at each login, malformed frames and a settings-port
  // request each minute.
  bool serverAway = false;
  unsigned seed = 1;
  std::string serverCmd;
  std::string out = VC_DEMO_OUT;
};

void Usage(FILE* to) {
  fprintf(to,
          "usage: vc_demo [--duration S] [--plain] [--server-away] [--seed N] [--server-cmd CMD] [--out DIR] [--help]\n"
          "  --duration S    stop after S seconds, 1 to 86400 (else on Ctrl-C)\n"
          "  --plain         one status line a second and a line per event instead of the full view\n"
          "  --server-away   accsim up 100-130 s and away 25-45 s in turn, both streams opened at\n"
          "                  each login, malformed frames and a settings-port request each minute\n"
          "  --seed N        the seed of --server-away's times (default 1)\n"
          "  --server-cmd C  run C (sh -c) on the network side in place of accsim; it must listen\n"
          "                  on %s:%d (also in $DEMO_ACCESS_ADDR and $DEMO_ACCESS_PORT)\n"
          "  --out DIR       the logs and journals (default %s)\n"
          "  --help          this text\n",
          kAccessIp, kAccessPort + 5, VC_DEMO_OUT);
}

// 0 parsed, 1 --help, -1 a bad option (named on stderr).
int ParseArgs(int argc, char** argv, Args* a) {
  enum { kDuration = 1, kPlain, kServerAway, kSeed, kServerCmd, kOut, kHelp };
  static const struct option kLong[] = {{"duration", required_argument, nullptr, kDuration},
                                        {"plain", no_argument, nullptr, kPlain},
                                        {"server-away", no_argument, nullptr, kServerAway},
                                        {"seed", required_argument, nullptr, kSeed},
                                        {"server-cmd", required_argument, nullptr, kServerCmd},
                                        {"out", required_argument, nullptr, kOut},
                                        {"help", no_argument, nullptr, kHelp},
                                        {nullptr, 0, nullptr, 0}};
  std::string err;
  int rc = testbed::ForEachOption(
      argc, argv, kLong,
      [&](int c, const std::string& v) {
        switch (c) {
          case kDuration: {
            char* end = nullptr;
            const long d = strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || d <= 0 || d > 86400) {
              err = "--duration takes seconds from 1 to 86400, not '" + v + "'";
              return -1;
            }
            a->duration = static_cast<int>(d);
            break;
          }
          case kPlain:
            a->plain = true;
            break;
          case kServerAway:
            a->serverAway = true;
            break;
          case kSeed: {
            char* end = nullptr;
            const unsigned long n = strtoul(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n > 0xFFFFFFFFul) {
              err = "--seed takes a number, not '" + v + "'";
              return -1;
            }
            a->seed = static_cast<unsigned>(n);
            break;
          }
          case kServerCmd:
            if (v.empty()) {
              err = "--server-cmd takes a command";
              return -1;
            }
            a->serverCmd = v;
            break;
          case kOut:
            a->out = v;
            break;
          case kHelp:
            return 1;
        }
        return 0;
      },
      &err);
  if (rc == 0 && a->serverAway && !a->serverCmd.empty()) {
    err = "--server-away plays accsim: not with --server-cmd";
    rc = -1;
  }
  if (rc < 0) fprintf(stderr, "vc_demo: %s\n", err.c_str());
  return rc;
}

// ---------------------------------------------------------------- access side

// What the access side saw, per stream part: index = stream * 2 + (audio).
struct PartStat {
  uint64_t frames = 0, bytes = 0, keys = 0;
  uint64_t framesAtLastTick = 0;
  double fps = 0;
  Clock::time_point first;
  // Open: the unit answered start_av "ok" for it. `since`: its last frame,
  // or its opening or the last login when later; `silent` the seconds since
  // then while open and registered (set by Status::Copy).
  bool open = false;
  Clock::time_point since;
  int silent = 0;
};

class Status {
 public:
  void OnFrame(const accsim::Frame& f) {
    std::lock_guard<std::mutex> lock(mu_);
    if (f.kind == "vd" || f.kind == "ad") {
      const int stream = f.Stream() & 1;
      PartStat& p = parts_[stream * 2 + (f.kind == "ad" ? 1 : 0)];
      const auto now = Clock::now();
      if (p.frames == 0) p.first = now;
      p.since = now;
      p.frames++;
      p.bytes += f.body.size();
      if (f.kind == "vd" && f.FrameType() == 1) p.keys++;
      return;
    }
    if (f.kind != "xm") return;
    std::string ord, ret;
    const std::string xml = f.Text();
    if (!accsim::XmlAttr(xml, "ord", &ord)) return;
    // The unit's own requests: its login and keepalive are counted, the
    // rest (alarm_event, usr_call_req, ...) listed apart from the replies
    // to the server's commands (each ord NAME_ret).
    if (ord == "dev_login") {
      logins_++;
      registered_ = true;
      for (PartStat& p : parts_)
        if (p.open) p.since = Clock::now();
      return;
    }
    if (ord == "start_av_ret" || ord == "stop_av_ret") {
      std::string strm, ok;
      if (accsim::XmlAttr(xml, "strm", &strm) && (strm == "0" || strm == "1")) {
        accsim::XmlAttr(xml, "ret", &ok);
        const bool open = ord == "start_av_ret" && ok == "ok";
        if (ord == "start_av_ret" || ok == "ok") {
          for (int part = 0; part < 2; ++part) {
            PartStat& p = parts_[(strm == "1" ? 2 : 0) + part];
            p.open = open;
            p.since = Clock::now();
          }
        }
      }
    }
    if (ord == "period_resp") {
      keepalives_++;
      return;
    }
    std::string line = ord;
    if (accsim::XmlAttr(xml, "strm", &ret)) line += " strm=" + ret;
    if (accsim::XmlAttr(xml, "ret", &ret)) line += " ret=" + ret;
    const bool reply = ord.size() > 4 && ord.compare(ord.size() - 4, 4, "_ret") == 0;
    Remember(reply ? &replies_ : &requests_, line);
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
  void Copy(PartStat out[4], std::deque<std::string>* cmds, std::deque<std::string>* replies,
            std::deque<std::string>* requests, int* keepalives) const {
    std::lock_guard<std::mutex> lock(mu_);
    const auto now = Clock::now();
    for (int i = 0; i < 4; ++i) {
      out[i] = parts_[i];
      out[i].silent =
          registered_ && parts_[i].open
              ? static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - parts_[i].since).count())
              : 0;
    }
    *cmds = commands_;
    *replies = replies_;
    *requests = requests_;
    *keepalives = keepalives_;
  }

 private:
  static void Remember(std::deque<std::string>* q, const std::string& s) {
    q->push_back(s);
    while (q->size() > 4) q->pop_front();
  }
  mutable std::mutex mu_;
  PartStat parts_[4];
  std::deque<std::string> commands_, replies_, requests_;
  bool registered_ = false;
  int logins_ = 0, keepalives_ = 0;
};

const char* kPartNames[4] = {"main video", "main audio", "sub video", "sub audio"};

// ---------------------------------------------------------------- the unit's console

// What the supervisor's console (its own lines and those of the programs it
// starts, which share it) tells about the unit. Read on the console thread.
struct UnitState {
  bool supervising = false;  // past the start prompt, watching
  pid_t vcPid = 0;           // the Vigilcore the supervisor started last; 0 while none runs
  int vcStarts = 0, gbStarts = 0;
  int ownExits = 0;          // Vigilcore ends the supervisor reaped
  std::string lastExit;      // "pid N: status S (cause)"
  std::string why;           // the ending program's own words, until its end is reaped
  int registrations = 0;     // "Connect to Server Success" lines
  int alarms = 0;            // OnAlarmCallback lines
};

// Lines of interest, each with what it means; the words are the programs'.
void TakeLine(const std::string& line, UnitState* u, std::deque<std::string>* events) {
  auto pidAfter = [&](const char* key) { return atoi(line.c_str() + line.find(key) + strlen(key)); };
  auto note = [&](const std::string& e) { events->push_back(e); };
  if (line.find("/tmp/oem/app/Vigilcore & (pid ") != std::string::npos) {
    u->vcPid = pidAfter("(pid ");
    u->vcStarts++;
    note("supervisor started Vigilcore (pid " + std::to_string(u->vcPid) + ", start " + std::to_string(u->vcStarts) +
         ")");
  } else if (line.find("/tmp/oem/app/VigilcoreGB & (pid ") != std::string::npos) {
    u->gbStarts++;
  } else if (line.compare(0, 15, "Vigilcore (pid ") == 0 && line.find(") ended") != std::string::npos) {
    const pid_t pid = pidAfter("(pid ");
    // "... ended, status 0" or "... ended by signal 15"
    std::string how = line.substr(line.find(") ended") + 7);
    how.erase(0, how.find_first_not_of(", "));
    u->lastExit = "pid " + std::to_string(pid) + ": " + how + (u->why.empty() ? "" : " (" + u->why + ")");
    u->why.clear();
    u->ownExits++;
    if (u->vcPid == pid) u->vcPid = 0;
    note("Vigilcore ended on its own: " + u->lastExit);
  } else if (line.compare(0, 15, "Vigilcore exit(") == 0) {
    // "Vigilcore exit(0): access server silent"
    const size_t colon = line.find("): ");
    if (colon != std::string::npos) u->why = line.substr(colon + 3) + (u->why.empty() ? "" : ", " + u->why);
  } else if (line.compare(0, 15, "end Vigilcore (") == 0) {
    // The supervisor's own end of it: "end Vigilcore (daily restart): SIGTERM to pid N".
    u->why = line;
  } else if (line.find("timeBetween[") != std::string::npos) {
    // The silence rule's own line, before the exit's.
    u->why = line;
  } else if (line.find("-----Gatewarden server begin-----") != std::string::npos) {
    u->supervising = true;
  } else if (line.compare(0, 25, "Connect to Server Success") == 0) {
    u->registrations++;
    note("the unit registered (registration " + std::to_string(u->registrations) + ")");
  } else if (line.compare(0, 15, "OnAlarmCallback") == 0 && line.find("ret[") == std::string::npos) {
    u->alarms++;
  }
}

// A program on a pseudo-terminal (its prints and its children's come line
// by line, as on the unit's console); a thread copies them to the log and
// passes each line to TakeLine.
class Console {
 public:
  ~Console() { Finish(); }
  int Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log) {
    log_ = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log_ < 0) return -1;
    struct termios tio;
    memset(&tio, 0, sizeof tio);
    cfmakeraw(&tio);
    int master = -1;
    pid_ = forkpty(&master, nullptr, &tio, nullptr);
    if (pid_ < 0) return -1;
    if (pid_ == 0) {
      // A session of its own: the terminal's Ctrl-C reaches the demo only.
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    master_ = master;
    reader_ = std::thread([this] { Read(); });
    return 0;
  }
  // The wait status once it has ended, else -1 (reaped once).
  int Ended() {
    if (pid_ > 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = status;
        pid_ = -1;
      }
    }
    return ended_;
  }
  // Ends it with `sig` (after SIGCONT, so a held one takes it), waits up to
  // `ms`, then kills it; the wait status.
  int Stop(int sig, int ms) {
    if (Ended() != -1 || pid_ <= 0) return ended_;
    kill(pid_, sig);
    kill(pid_, SIGCONT);
    int status = fwtest::WaitChild(pid_, ms);
    if (status == -1) {
      fwtest::StopChild(pid_);
      status = W_EXITCODE(0, SIGKILL);
    }
    ended_ = status;
    pid_ = -1;
    return status;
  }
  // The console thread ends; the log is closed. Whatever still holds the
  // terminal's other end no longer reaches the log.
  void Finish() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
    if (log_ >= 0) close(log_);
    master_ = log_ = -1;
  }
  pid_t pid() const { return pid_; }
  UnitState State(std::deque<std::string>* events) {
    std::lock_guard<std::mutex> lock(mu_);
    if (events != nullptr) {
      *events = events_;
      events_.clear();
    }
    return state_;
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
        // Nothing holds the terminal now (EIO once the last slave closes).
        usleep(50 * 1000);
        continue;
      }
      if (write(log_, buf, static_cast<size_t>(n)) < 0) {
        // The log is only for reading afterwards.
      }
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == '\r') continue;
        if (buf[i] != '\n') {
          if (line.size() < 4096) line += buf[i];
          continue;
        }
        std::lock_guard<std::mutex> lock(mu_);
        TakeLine(line, &state_, &events_);
        line.clear();
      }
    }
  }

  pid_t pid_ = -1;
  int master_ = -1, log_ = -1;
  int ended_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mu_;
  UnitState state_;
  std::deque<std::string> events_;
};

// ---------------------------------------------------------------- processes

std::string ReadSmall(const std::string& path) { return vctest::ReadFile(path); }

// The fields of /proc/PID/stat after the name; empty when it is gone.
std::vector<std::string> StatFields(pid_t pid) {
  const std::string text = ReadSmall("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = text.rfind(')');
  std::vector<std::string> out;
  if (close == std::string::npos || close + 2 > text.size()) return out;
  std::istringstream rest(text.substr(close + 2));
  std::string f;
  while (rest >> f) out.push_back(f);
  return out;  // out[0] is field 3 (state)
}

struct ProcUsage {
  double cpu = 0;  // seconds, user + system
  long rss = 0, hwm = 0;
};

bool ReadUsage(pid_t pid, ProcUsage* u) {
  const std::vector<std::string> f = StatFields(pid);
  if (f.size() < 13 || f[0] == "Z") return false;
  u->cpu = static_cast<double>(strtoull(f[11].c_str(), nullptr, 10) + strtoull(f[12].c_str(), nullptr, 10)) /
           sysconf(_SC_CLK_TCK);
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmRSS:") == 0) u->rss = atol(line.c_str() + 6);
    if (line.compare(0, 6, "VmHWM:") == 0) u->hwm = atol(line.c_str() + 6);
  }
  return true;
}

// The pids whose process name is exactly `name` (zombies left out).
std::vector<pid_t> PidsNamed(const std::string& name) {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (d == nullptr) return out;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const pid_t pid = atoi(e->d_name);
    const std::string st = ReadSmall(std::string("/proc/") + e->d_name + "/status");
    if (st.compare(0, 6 + name.size() + 1, "Name:\t" + name + "\n") != 0) continue;
    if (st.find("\nState:\tZ") != std::string::npos) continue;
    out.push_back(pid);
  }
  closedir(d);
  return out;
}

// Ends a program that is not our child: `sig`, then waits until it is gone
// or a zombie; its wait status from /proc when it could still be read, 0
// when it was already reaped, -1 when it had to be killed.
int EndOther(pid_t pid, int sig, int ms, int64_t* tookMs) {
  const auto t0 = Clock::now();
  kill(pid, sig);
  for (;;) {
    const std::vector<std::string> f = StatFields(pid);
    if (f.empty()) break;
    if (f[0] == "Z") {
      // Field 52: the exit status as waitpid reports it.
      *tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
      return f.size() >= 50 ? atoi(f[49].c_str()) : 0;
    }
    if (Clock::now() - t0 > std::chrono::milliseconds(ms)) {
      kill(pid, SIGKILL);
      *tookMs = ms;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  *tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  return 0;
}

std::string HowEnded(int status) {
  if (status == -1) return "still running";
  if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  return "wait status " + std::to_string(status);
}

bool CopyProgram(const std::string& from, const std::string& to) {
  const std::string body = vctest::ReadFile(from);
  if (body.empty()) return false;
  unlink(to.c_str());
  std::ofstream(to, std::ios::binary | std::ios::trunc) << body;
  return chmod(to.c_str(), 0755) == 0;
}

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

void StopServerCmd(pid_t pid, bool reaped) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  if (reaped) return;
  if (fwtest::WaitChild(pid, 2000) == -1) {
    kill(-pid, SIGKILL);
    fwtest::WaitChild(pid, 2000);
  }
}

// One request on the settings port (loopback); the reply's text, or "".
std::string PortRequest(const std::string& xml) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return "";
  struct timeval tv = {2, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kSettingsPort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const uint32_t n = htonl(static_cast<uint32_t>(xml.size()));
    std::string frame(reinterpret_cast<const char*>(&n), 4);
    frame += xml;
    if (send(s, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size())) {
      char buf[4096];
      ssize_t r;
      while ((r = recv(s, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(r));
    }
  }
  close(s);
  if (got.size() < 4) return "";
  uint32_t n;
  memcpy(&n, got.data(), 4);
  return got.substr(4, ntohl(n));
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

// ---------------------------------------------------------------- the view

// CPU of one program over the run, across its instances (pid -> last seen).
struct ProgramLoad {
  std::map<pid_t, double> cpuOf;
  double percent = 0, lastTotal = 0;
  long rss = 0, hwm = 0;
  void Sample(pid_t pid, double dt) {
    ProcUsage u;
    if (pid <= 0 || !ReadUsage(pid, &u)) {
      rss = 0;
      percent = 0;
      lastTotal = Total();
      return;
    }
    cpuOf[pid] = u.cpu;
    const double total = Total();
    percent = dt > 0 ? 100.0 * (total - lastTotal) / dt : 0;
    lastTotal = total;
    rss = u.rss;
    if (u.hwm > hwm) hwm = u.hwm;
  }
  double Total() const {
    double t = 0;
    for (const auto& p : cpuOf) t += p.second;
    return t;
  }
};

struct View {
  int elapsed = 0;
  bool connected = false, registered = false;
  int logins = 0, keepalives = 0;
  PartStat parts[4];
  std::deque<std::string> commands, replies, requests;  // the server's, the unit's replies, the unit's own
  std::deque<std::string> events, recent;  // this second's; the last few for the full view
  int pushed = 0;
  UnitState unit;
  pid_t gwPid = 0;
  ProgramLoad vc, gw;
  int portAsked = 0, portAnswered = 0;
  std::string portReply;
  std::string server;  // the server command's state
  bool accsim = true;
};

const char* RegText(const View& v) {
  if (v.accsim) return v.registered ? "registered" : v.connected ? "connecting" : "not connected";
  return v.connected ? "connected" : "not connected";
}

std::string SupervisorText(const View& v) {
  std::string s = v.unit.supervising ? "watching" : "starting (start prompt)";
  s += v.unit.vcPid > 0 ? ", Vigilcore pid " + std::to_string(v.unit.vcPid) : ", Vigilcore not running";
  s += ", started " + std::to_string(v.unit.vcStarts) + "x";
  return s;
}

// Keepalives are counted from accsim's side; a server command's are its own
// to show.
std::string KeepaliveText(bool accsim, int keepalives) {
  return accsim ? "keepalives " + std::to_string(keepalives) : "keepalives: the server's own to show";
}

void Draw(const View& v, bool plain) {
  char b[512];
  if (plain) {
    std::string line = "demo " + std::to_string(v.elapsed) + "s " + RegText(v) + " | supervisor " + SupervisorText(v);
    if (v.accsim) {
      for (int i = 0; i < 4; ++i) {
        snprintf(b, sizeof b, " | %s %.0f/s %llu key", kPartNames[i], v.parts[i].fps,
                 static_cast<unsigned long long>(v.parts[i].keys));
        line += b;
        if (v.parts[i].silent >= kSilentShowSec) line += " NO FRAMES " + std::to_string(v.parts[i].silent) + "s";
      }
    }
    snprintf(b, sizeof b, " | alarms %d/%d | Vigilcore cpu %.1f%% rss %ld KiB | Gatewarden cpu %.1f%% rss %ld KiB",
             v.pushed, v.unit.alarms, v.vc.percent, v.vc.rss, v.gw.percent, v.gw.rss);
    for (const std::string& e : v.events) printf("demo: %s\n", e.c_str());
    printf("%s%s\n", line.c_str(), b);
    fflush(stdout);
    return;
  }
  std::string s = "\033[H\033[2J";
  snprintf(b, sizeof b, "the unit at work  %d s   (Ctrl-C stops)\n\n", v.elapsed);
  s += b;
  snprintf(b, sizeof b, "access server   %s:%d  %s  (registrations %d, %s)\n", kAccessIp, kAccessPort + 5, RegText(v),
           v.unit.registrations, KeepaliveText(v.accsim, v.keepalives).c_str());
  s += b;
  if (!v.accsim) s += "server command  " + v.server + "\n";
  s += "supervisor      Gatewarden pid " + std::to_string(v.gwPid) + ", " + SupervisorText(v) + "\n";
  s += "last exit       " + (v.unit.lastExit.empty() ? std::string("none") : "Vigilcore " + v.unit.lastExit) + "\n";
  snprintf(b, sizeof b, "settings port   %d: %d asked, %d answered", kSettingsPort, v.portAsked, v.portAnswered);
  s += b;
  s += v.portReply.empty() ? "\n" : "\n                < " + v.portReply + "\n";
  s += "\n";
  if (v.accsim) {
    s += "stream          frames/s     frames        bytes   key frames\n";
    for (int i = 0; i < 4; ++i) {
      const PartStat& p = v.parts[i];
      snprintf(b, sizeof b, "%-12s %10.1f %10llu %12s %12s", kPartNames[i], p.fps,
               static_cast<unsigned long long>(p.frames), Human(p.bytes).c_str(),
               i % 2 == 0 ? std::to_string(p.keys).c_str() : "-");
      s += b;
      s += p.silent >= kSilentShowSec ? "   NO FRAMES for " + std::to_string(p.silent) + " s (open)\n" : "\n";
    }
    s += "\nlast commands:\n";
    for (const std::string& c : v.commands) s += "  > " + c + "\n";
    s += "last replies:\n";
    for (const std::string& r : v.replies) s += "  < " + r + "\n";
    s += "last requests of the unit:\n";
    for (const std::string& r : v.requests) s += "  < " + r + "\n";
  } else {
    s += "(the server's own view: see its output)\n";
  }
  snprintf(b, sizeof b, "\nalarms          pushed %d, delivered to OnAlarmCallback %d\n", v.pushed, v.unit.alarms);
  s += b;
  snprintf(b, sizeof b, "Vigilcore       cpu %.1f%% (%.2f s in all), rss %ld KiB (peak %ld KiB)\n", v.vc.percent,
           v.vc.Total(), v.vc.rss, v.vc.hwm);
  s += b;
  snprintf(b, sizeof b, "Gatewarden      cpu %.1f%% (%.2f s in all), rss %ld KiB (peak %ld KiB)\n", v.gw.percent,
           v.gw.Total(), v.gw.rss, v.gw.hwm);
  s += b;
  s += "\nevents:\n";
  for (const std::string& e : v.recent) s += "  " + e + "\n";
  fputs(s.c_str(), stdout);
  fflush(stdout);
}

std::string StartAv(int strm) {
  return "<root ord=\"start_av\" sess=\"" + std::to_string(kSess) + "\" ch=\"0\" strm=\"" + std::to_string(strm) +
         "\" tp=\"av\" tsk_guid=\"demo" + std::to_string(strm) + "\" vid_enc=\"h264\" aud_enc=\"pcm\"/>";
}

int Between(std::mt19937* rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(*rng); }

void PushAlarm(int n) {
  // Code 15: the callback only prints it (no output, no upload).
  fwsim::AppendControl(kAuxControl, "alarm 15:1:demo" + std::to_string(n) + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  const int parsed = ParseArgs(argc, argv, &args);
  if (parsed != 0) {
    Usage(parsed > 0 ? stdout : stderr);
    return parsed > 0 ? 0 : 2;
  }
  if (int rc = vctest::RefuseOutsideSandbox(argv[0])) return rc;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnStop;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  mkdir(args.out.c_str(), 0755);

  // The unit's settings, product marker (the sub stream may be H.265), the
  // start prompt and the two programs the supervisor starts.
  for (const char* d : {"/tmp/oem", kAppDir, "/tmp/oem/mp3", "/opt/ch"}) mkdir(d, 0755);
  std::ofstream(PLATFORM_CONF_PATH) << "devid=" << kDevid << "\naccessip=" << kAccessIp << "\naccessauxip=192.168.1.101\n"
                                    << "accessport=" << kAccessPort << "\nmodel=qf_dev\nneedLog=0\n";
  std::ofstream("/opt/ch/h264-h265.flag") << "";
  std::ofstream("/tmp/oem/mp3/tcalling.mp3") << "ID3";
  std::ofstream(kAuxControl, std::ios::trunc) << "";
  if (!CopyProgram(VIGILCORE_PATH, std::string(kAppDir) + "/Vigilcore") ||
      !CopyProgram(SERVICE_STUB_PATH, std::string(kAppDir) + "/VigilcoreGB")) {
    fprintf(stderr, "demo: cannot place Vigilcore and VigilcoreGB in %s\n", kAppDir);
    return 1;
  }

  // The sources live in the sandbox's own /tmp, so each start makes them
  // anew; on a slow machine that is the longest wait before the view.
  printf("demo: making the media sources (ffmpeg, on each start: about a second, up to 30 s on a slow machine)...\n");
  fflush(stdout);
  const auto madeFrom = Clock::now();
  std::string err;
  if (fwsim::MakeStreamSources(kSources, 4, false, &err) != 0) {
    fprintf(stderr, "demo: %s\n", err.c_str());
    return 1;
  }
  printf("demo: media sources made in %.1f s\n", std::chrono::duration<double>(Clock::now() - madeFrom).count());
  fflush(stdout);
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
  int serverEnded = -1;
  const bool useAccsim = args.serverCmd.empty();
  accsim::ServerOptions so;
  if (useAccsim) {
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

  Console gw;
  const std::string stubJournal = "SERVICE_STUB_JOURNAL=" + args.out + "/service_stub.jsonl";
  if (gw.Start({GATEWARDEN_PATH}, {stubJournal}, args.out + "/unit.out") != 0) {
    fprintf(stderr, "demo: cannot start %s\n", GATEWARDEN_PATH);
    return 1;
  }
  const pid_t gwPid = gw.pid();
  printf("demo: Gatewarden started (pid %d); its output and the programs' it starts in %s/unit.out\n",
         static_cast<int>(gwPid), args.out.c_str());
  fflush(stdout);

  const auto t0 = Clock::now();
  auto last = t0;
  int pushed = 0, streamsAt = -1, wasConnected = 0, seenLogins = 0;
  pid_t streamsFor = 0;
  std::vector<std::string> failures;
  bool serverFailed = false;
  View v;
  v.accsim = useAccsim;
  v.gwPid = gwPid;
  v.server = "running (pid " + std::to_string(serverPid) + ")";
  std::mt19937 rng(args.seed);
  int awayAt = args.serverAway ? Between(&rng, 100, 130) : -1, backAt = -1;
  if (args.serverAway) printf("demo: server away and back in turn (seed %u), first away at %d s\n", args.seed, awayAt);
  // Per stream part: the longest time open without a frame, this time's,
  // and the time last said.
  int longest[4] = {0, 0, 0, 0}, episode[4] = {0, 0, 0, 0}, said[4] = {0, 0, 0, 0};
  for (int sec = 1; !g_stop; ++sec) {
    // A second in small steps, so Ctrl-C is taken at once.
    const auto due = t0 + std::chrono::seconds(sec);
    while (!g_stop && Clock::now() < due) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (g_stop) break;
    const auto now = Clock::now();
    const double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    status.Tick(dt);
    v.events.clear();
    v.unit = gw.State(&v.events);
    if (gw.Ended() != -1) {
      failures.push_back("Gatewarden ended on its own: " + HowEnded(gw.Ended()));
      break;
    }
    if (serverPid > 0 && serverEnded == -1) {
      int st = 0;
      if (waitpid(serverPid, &st, WNOHANG) == serverPid) {
        serverEnded = st;
        v.server = "ended: " + HowEnded(st);
        v.events.push_back("server command ended: " + HowEnded(st));
      }
    }
    const bool connected = UnitConnected();
    if (useAccsim) {
      if (!connected && wasConnected) status.Disconnected();
      // A new registration of a new Vigilcore: the streams are asked for a
      // second later (a registration again of the same process keeps its
      // slots).
      const int logins = status.Logins();
      if (logins > seenLogins) {
        seenLogins = logins;
        if (v.unit.vcPid != streamsFor || args.serverAway) {
          streamsFor = v.unit.vcPid;
          streamsAt = sec + 1;
        }
      }
      if (sec == streamsAt && srv) {
        for (int strm = 0; strm < 2; ++strm) {
          srv->SendXml(StartAv(strm));
          status.Sent("start_av strm=" + std::to_string(strm) + " tp=av aud_enc=pcm");
        }
      }
      if (srv && streamsAt > 0 && sec > streamsAt && (sec - streamsAt) % kIdrEverySec == 0) {
        for (int strm = 0; strm < 2; ++strm) {
          srv->SendXml("<root ord=\"req_idr\" ch=\"0\" strm=\"" + std::to_string(strm) + "\"/>");
          status.Sent("req_idr strm=" + std::to_string(strm));
        }
      }
    }
    wasConnected = connected;
    if (useAccsim && args.serverAway) {
      // The server goes away (its listener too: the unit's connects are
      // refused) and comes back; while it is up, each minute a frame whose
      // XML does not parse, one with a wrong magic, and a settings-port round.
      if (sec == awayAt && srv) {
        srv->Stop();
        srv.reset();
        backAt = sec + Between(&rng, 25, 45);
        v.events.push_back("access server away for " + std::to_string(backAt - sec) + " s");
      } else if (sec == backAt && !srv) {
        srv.reset(new accsim::AccServer(so));
        int rc = -1;
        if (!vctest::OnPeerSide([&] { rc = srv->Start(); }) || rc != 0) {
          failures.push_back("accsim cannot listen again");
          break;
        }
        awayAt = sec + Between(&rng, 100, 130);
        v.events.push_back("access server back, away again in " + std::to_string(awayAt - sec) + " s");
      }
      if (sec % 60 == 30) {
        if (srv && connected) {
          srv->SendXml("<root ord=\"start_av\" sess=\"7\" ch=");
          srv->Send(accsim::EncodeRaw(92, accsim::Bytes(92, 0x5A)));
          status.Sent("malformed: unparsable XML, wrong magic");
        }
        if (v.unit.supervising) {
          v.portAsked++;
          if (!PortRequest("<root ord=\"requestKeyParam\" ip=\"127.0.0.1\" sn=\"demo\"/>").empty()) v.portAnswered++;
        }
      }
    }
    if (sec % kAlarmEverySec == 5) PushAlarm(++pushed);
    // The settings port, once the supervisor watches: one requestKeyParam,
    // asked again each second until it is answered.
    if (v.unit.supervising && v.portAnswered == 0) {
      v.portAsked++;
      const std::string reply = PortRequest("<root ord=\"requestKeyParam\" ip=\"127.0.0.1\" sn=\"demo\"/>");
      if (!reply.empty()) {
        v.portAnswered++;
        v.portReply = reply;
        v.events.push_back("settings port answered: " + reply);
      }
    }

    for (const std::string& e : v.events) {
      v.recent.push_back(e);
      if (v.recent.size() > 5) v.recent.pop_front();
    }
    v.elapsed = sec;
    v.connected = connected;
    v.registered = status.Registered();
    v.logins = status.Logins();
    status.Copy(v.parts, &v.commands, &v.replies, &v.requests, &v.keepalives);
    for (int i = 0; i < 4; ++i) {
      // An open stream without frames is said, again each minute it lasts,
      // and so is its end.
      const int quiet = v.parts[i].silent;
      longest[i] = std::max(longest[i], quiet);
      episode[i] = std::max(episode[i], quiet);
      std::string e;
      if (quiet >= kSilentSaySec && quiet >= said[i] + (said[i] ? 60 : 0)) {
        e = std::string(kPartNames[i]) + ": no frames for " + std::to_string(quiet) + " s, the stream is open";
        said[i] = quiet;
      } else if (quiet < kSilentSaySec && said[i] > 0) {
        e = std::string(kPartNames[i]) + ": " +
            (v.parts[i].open && v.registered ? "frames again" : "no longer waited for") + " after " +
            std::to_string(episode[i]) + " s without";
        said[i] = 0;
      }
      if (quiet == 0) episode[i] = 0;
      if (!e.empty()) {
        v.events.push_back(e);
        v.recent.push_back(e);
        if (v.recent.size() > 5) v.recent.pop_front();
      }
    }
    v.pushed = pushed;
    v.vc.Sample(v.unit.vcPid, dt);
    v.gw.Sample(gwPid, dt);
    Draw(v, args.plain);
    if (args.duration > 0 && sec >= args.duration) break;
    // A server command that failed before the unit ever registered: nothing
    // will come to listen.
    if (serverEnded != -1 && serverEnded != 0 && v.unit.registrations == 0) {
      serverFailed = true;
      failures.push_back("the server command ended (" + HowEnded(serverEnded) + ") before the unit registered");
      break;
    }
  }
  const auto stoppedAt = Clock::now();

  // The unit's shutdown: the supervisor held (it would start Vigilcore
  // again), Vigilcore's SIGINT path (it closes its streams), then the
  // supervisor; the stand-in last.
  const bool gwRan = gw.Ended() == -1;
  if (gwRan) kill(gwPid, SIGSTOP);
  UnitState unit = gw.State(nullptr);
  int vcStatus = -2;  // -2: not running at the stop
  int64_t tookMs = 0;
  for (pid_t pid : PidsNamed("Vigilcore")) {
    int64_t ms = 0;
    const int st = EndOther(pid, SIGINT, kStopWaitMs, &ms);
    if (pid == unit.vcPid || vcStatus == -2) {
      vcStatus = st;
      tookMs = ms;
    }
  }
  const int gwStatus = gwRan ? gw.Stop(SIGTERM, 3000) : gw.Ended();
  // One started while the supervisor was being held or ended.
  for (pid_t pid : PidsNamed("Vigilcore")) {
    int64_t ms = 0;
    EndOther(pid, SIGKILL, 1000, &ms);
  }
  for (pid_t pid : PidsNamed("VigilcoreGB")) {
    int64_t ms = 0;
    EndOther(pid, SIGTERM, 2000, &ms);
  }
  gw.Finish();
  unit = gw.State(nullptr);
  if (srv) srv->Stop();
  StopServerCmd(serverPid, serverEnded != -1);
  for (auto& s : sims) s->Stop();
  sims.clear();
  fwtest::ClearBus();

  printf("\n== demo summary (%d s)\n", v.elapsed);
  if (!gwRan) {
    printf("Gatewarden ended on its own: %s\n", HowEnded(gwStatus).c_str());
  } else {
    printf("Gatewarden ended on SIGTERM: %s\n", HowEnded(gwStatus).c_str());
  }
  if (vcStatus == -2) {
    printf("Vigilcore was not running at the stop\n");
  } else if (vcStatus == -1) {
    printf("Vigilcore did not end within %d s of SIGINT: killed\n", kStopWaitMs / 1000);
    failures.push_back("Vigilcore did not end on SIGINT");
  } else {
    printf("Vigilcore exited on SIGINT: %s, %lld ms after it\n", HowEnded(vcStatus).c_str(),
           static_cast<long long>(tookMs));
    if (!WIFEXITED(vcStatus) || WEXITSTATUS(vcStatus) != 0) failures.push_back("Vigilcore's SIGINT exit was not 0");
  }
  printf("Vigilcore starts %d, ended on its own %d, last: %s\n", unit.vcStarts, unit.ownExits,
         unit.lastExit.empty() ? "none" : unit.lastExit.c_str());
  printf("Vigilcore cpu %.2f s, peak rss %ld KiB\n", v.vc.Total(), v.vc.hwm);
  printf("Gatewarden cpu %.2f s, peak rss %ld KiB\n", v.gw.Total(), v.gw.hwm);
  printf("registrations %d, %s\n", unit.registrations, KeepaliveText(useAccsim, v.keepalives).c_str());
  if (unit.registrations == 0 && !serverFailed) failures.push_back("the unit never registered");
  if (useAccsim) {
    for (int i = 0; i < 4; ++i) {
      const PartStat& p = v.parts[i];
      const double span = p.frames > 0 ? std::chrono::duration<double>(stoppedAt - p.first).count() : 0;
      printf("%-12s %8llu frames  %10s  %.1f frames/s", kPartNames[i], static_cast<unsigned long long>(p.frames),
             Human(p.bytes).c_str(), span > 0 ? static_cast<double>(p.frames) / span : 0.0);
      if (i % 2 == 0) printf("  %llu key frames", static_cast<unsigned long long>(p.keys));
      printf("\n");
      if (args.duration > 0 && p.frames == 0) failures.push_back(std::string("no frame on the ") + kPartNames[i] + " stream");
      if (args.duration > 0 && longest[i] >= kSilentFailSec) {
        failures.push_back(std::string("the ") + kPartNames[i] + " stream was open " + std::to_string(longest[i]) +
                           " s without a frame");
      }
    }
  } else {
    printf("server command: %s\n", serverEnded == -1 ? "running at the stop" : ("ended: " + HowEnded(serverEnded)).c_str());
  }
  if (useAccsim) {
    int most = 0;
    for (int i = 1; i < 4; ++i)
      if (longest[i] > longest[most]) most = i;
    printf("longest an open stream went without a frame: %d s (%s)\n", longest[most], kPartNames[most]);
  }
  printf("alarms pushed %d, delivered to OnAlarmCallback %d\n", v.pushed, unit.alarms);
  printf("settings port requests %d, answered %d\n", v.portAsked, v.portAnswered);
  printf("logs and journals in %s\n", args.out.c_str());
  if (failures.empty()) {
    printf("demo: ok\n");
    return 0;
  }
  std::string why;
  for (const std::string& f : failures) why += (why.empty() ? "" : "; ") + f;
  printf("demo: FAILED: %s\n", why.c_str());
  return 1;
}
