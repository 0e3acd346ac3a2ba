#include "fw_test_util.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace fwtest {

namespace {

using Clock = std::chrono::steady_clock;

struct Msg {
  long mtype;
  uint8_t body[65536];
};

void Put(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}
int32_t Get(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

constexpr size_t kSegment = 0x88000;

}  // namespace

std::string FwsimPath() { return FWSIM_PATH; }
std::string FixturesDir() { return FWSIM_FIXTURES; }

pid_t Spawn(const std::vector<std::string>& argv, const std::string& out) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (strncmp(*e, "QEMU_", 5) == 0 || strncmp(*e, "LD_", 3) == 0) continue;
    env.push_back(*e);
  }
  std::vector<char*> cargv, cenv;
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const std::string& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!out.empty()) {
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
      }
    }
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  return pid;
}

int WaitChild(pid_t pid, int ms) {
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int status = 0;
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) return status;
    if (w < 0) return -1;
    if (Clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void StopChild(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (WaitChild(pid, 3000) == -1) {
    kill(pid, SIGKILL);
    WaitChild(pid, 3000);
  }
}

pid_t StartFwsim(const std::vector<std::string>& args, const std::string& journal, const std::string& ready) {
  std::vector<std::string> argv = {FwsimPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("--journal");
  argv.push_back(journal);
  size_t before = JournalLines(journal).size();
  pid_t pid = Spawn(argv);
  if (pid <= 0) return -1;
  if (WaitLine(journal, {"\"event\":\"" + ready + "\""}, 5000, before).empty()) {
    StopChild(pid);
    return -1;
  }
  return pid;
}

std::vector<std::string> JournalLines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

bool Has(const std::string& line, const std::vector<std::string>& parts) {
  for (const std::string& p : parts)
    if (line.find(p) == std::string::npos) return false;
  return true;
}

std::string WaitLine(const std::string& path, const std::vector<std::string>& parts, int ms, size_t from) {
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    std::vector<std::string> lines = JournalLines(path);
    for (size_t i = from; i < lines.size(); ++i)
      if (Has(lines[i], parts)) return lines[i];
    if (Clock::now() >= until) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

long long JsonInt(const std::string& line, const std::string& name) {
  std::string key = "\"" + name + "\":";
  size_t p = line.find(key);
  if (p == std::string::npos) return LLONG_MIN;
  return strtoll(line.c_str() + p + key.size(), nullptr, 10);
}

void ClearBus() {
  for (int id : {1, 2, 21, 22}) {
    key_t k = ftok("/opt/ch", id);
    if (k == -1) continue;
    int q = msgget(k, 0);
    if (q >= 0) msgctl(q, IPC_RMID, nullptr);
    int s = shmget(k, 0, 0);
    if (s >= 0) shmctl(s, IPC_RMID, nullptr);
  }
}

SysClient::SysClient(int index) : index_(index) {}

SysClient::~SysClient() { Close(); }

void SysClient::Close() {
  if (shm_) shmdt(shm_);
  shm_ = nullptr;
  qid_ = -1;
}

bool SysClient::Open(int waitMs) {
  key_t k = ftok("/opt/ch", 1);
  auto until = Clock::now() + std::chrono::milliseconds(waitMs);
  while ((qid_ = msgget(k, 0)) < 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  int s = shmget(k, 0, 0);
  if (qid_ < 0 || s < 0) return false;
  void* a = shmat(s, nullptr, 0);
  if (a == reinterpret_cast<void*>(-1)) return false;
  shm_ = static_cast<uint8_t*>(a);
  return true;
}

int SysClient::Send(int cmd, int flag, const Bytes& payload, int src, int nowait) {
  if (!payload.empty()) memcpy(shm_ + slot(), payload.data(), payload.size());
  Msg m;
  m.mtype = 1;
  memset(m.body, 0, 28);
  Put(m.body + 0, src < 0 ? index_ : src);
  Put(m.body + 4, cmd);
  Put(m.body + 8, flag);
  Put(m.body + 12, 0);
  Put(m.body + 20, static_cast<int32_t>(slot()));
  Put(m.body + 24, static_cast<int32_t>(payload.size()));
  return msgsnd(qid_, &m, 28, nowait ? IPC_NOWAIT : 0);
}

Answer SysClient::Receive(int ms) {
  Answer a;
  static thread_local Msg m;
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    ssize_t n = msgrcv(qid_, &m, sizeof(m.body), index_, IPC_NOWAIT | MSG_NOERROR);
    if (n >= 0) {
      a.got = true;
      a.size = static_cast<size_t>(n);
      a.src = Get(m.body);
      a.cmd = Get(m.body + 4);
      a.flag = Get(m.body + 8);
      a.result = Get(m.body + 12);
      a.reserved = Get(m.body + 16);
      a.offset = Get(m.body + 20);
      a.length = Get(m.body + 24);
      if (a.offset >= 0 && a.length >= 0 && static_cast<size_t>(a.offset) + static_cast<size_t>(a.length) <= kSegment)
        a.payload.assign(shm_ + a.offset, shm_ + a.offset + a.length);
      return a;
    }
    if (Clock::now() >= until) return a;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

Answer SysClient::Call(int cmd, int flag, const Bytes& payload, int ms) {
  if (Send(cmd, flag, payload) != 0) return Answer();
  return Receive(ms);
}

const uint8_t* AttachConfigCopy() {
  int s = shmget(ftok("/opt/ch", 22), 0, 0);
  if (s < 0) return nullptr;
  void* a = shmat(s, nullptr, SHM_RDONLY);
  return a == reinterpret_cast<void*>(-1) ? nullptr : static_cast<const uint8_t*>(a);
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace fwtest
