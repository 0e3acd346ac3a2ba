#include "platform/shell_cmd.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <atomic>
#include <mutex>
#include <string>

#include "base/slog.h"
#include "platform/clock_util.h"

extern char** environ;

namespace {

constexpr size_t kHistorySize = 32;
constexpr int kExecFailedStatus = 127 << 8;  // what the shell child's _exit(127) would give
constexpr int kTimedOut = -2;

std::mutex g_history_mu;
// Never destroyed: a detached thread (a delayed reboot) may run a command
// while the process exits.
std::string* const g_history = new std::string[kHistorySize];
size_t g_history_next = 0;
size_t g_history_count = 0;

void Remember(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_history_mu);
  g_history[g_history_next] = line;
  g_history_next = (g_history_next + 1) % kHistorySize;
  if (g_history_count < kHistorySize) ++g_history_count;
}

void SleepMs(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// Owns the spawn attributes: descriptors from 3 up are closed in the child
// (standard output first moved onto stdout_fd when one is given), the child
// leads a process group of its own, so that a time-out kill reaches whatever
// it started too, and it starts with no blocked signals and SIGPIPE at its
// default, whatever the calling thread had.
class SpawnSetup {
 public:
  explicit SpawnSetup(int stdout_fd = -1) {
    ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    if (!ok_) return;
    attr_ok_ = posix_spawnattr_init(&attr_) == 0;
    if (!attr_ok_) {
      ok_ = false;
      return;
    }
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ok_ = (stdout_fd < 0 || posix_spawn_file_actions_adddup2(&actions_, stdout_fd, 1) == 0) &&
          posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0 &&
          posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
          posix_spawnattr_setsigdefault(&attr_, &defaults) == 0 &&
          posix_spawnattr_setpgroup(&attr_, 0) == 0 &&
          posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                               POSIX_SPAWN_SETPGROUP) == 0;
  }
  ~SpawnSetup() {
    if (attr_ok_) posix_spawnattr_destroy(&attr_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // 0 with *pid set; -1 when no child could be made; kExecFailedStatus when
  // the program could not be executed (the child is already reaped).
  int Spawn(const char* path, char* const argv[], bool search_path, const char* what, pid_t* pid) {
    if (!ok_) return -1;
    int rc = search_path ? posix_spawnp(pid, path, &actions_, &attr_, argv, environ)
                         : posix_spawn(pid, path, &actions_, &attr_, argv, environ);
    if (rc == 0) return 0;
    if (rc == EAGAIN || rc == ENOMEM) return -1;
    printf("failed execl: %s errno:%d\n", what, rc);
    return kExecFailedStatus;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  bool ok_ = false;
  bool attr_ok_ = false;
};

// Waits for the child; an interrupted wait is retried after 1 ms.
int WaitChild(pid_t pid, int* status) {
  for (;;) {
    pid_t r = waitpid(pid, status, 0);
    if (r == pid) return 0;
    if (r < 0 && errno == EINTR) {
      SleepMs(1);
      continue;
    }
    return -1;
  }
}

// Bounded capture of a child's standard output: the first size - 1 bytes
// are kept, the rest is read and dropped so the child never blocks on a full
// pipe.
class Capture {
 public:
  Capture(char* out, int size) : out_(out), size_(out && size > 0 ? static_cast<size_t>(size) : 0) {
    if (size_) out_[0] = '\0';
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read_fd_ = fds[0];
      write_fd_ = fds[1];
      fcntl(read_fd_, F_SETFL, O_NONBLOCK);
    }
  }
  ~Capture() {
    CloseWrite();
    if (read_fd_ >= 0) close(read_fd_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  bool ok() const { return read_fd_ >= 0; }
  int write_fd() const { return write_fd_; }
  void CloseWrite() {
    if (write_fd_ >= 0) close(write_fd_);
    write_fd_ = -1;
  }
  // Waits up to wait_ms for output and takes what is there.
  void Pump(int wait_ms) {
    if (read_fd_ < 0) return;
    pollfd p{read_fd_, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return;
    Drain();
  }
  // Takes what the pipe holds now, without waiting.
  void Drain() {
    char buf[4096];
    for (;;) {
      ssize_t n = read(read_fd_, buf, sizeof(buf));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      size_t room = size_ > used_ + 1 ? size_ - 1 - used_ : 0;
      size_t take = static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
      if (take > 0) memcpy(out_ + used_, buf, take);  // out_ may be null (output dropped)
      used_ += take;
      if (size_) out_[used_] = '\0';
    }
  }

 private:
  char* out_;
  size_t size_;
  size_t used_ = 0;
  int read_fd_ = -1;
  int write_fd_ = -1;
};

// Polls the child every 1 ms, killing its process group once it outlives
// timeout_ms (0: no limit).
int RunWithTimeout(const char* path, char* const argv[], bool search_path, const std::string& shown,
                   int timeout_ms, Capture* capture = nullptr) {
  Remember(shown);
  uint32_t start = SystemGetTimeofRunMs();
  SLOGF(8, 7, "%u begin: %s\n", start, shown.c_str());
  if (capture && !capture->ok()) return -1;
  SpawnSetup setup(capture ? capture->write_fd() : -1);
  pid_t pid = -1;
  int rc = setup.Spawn(path, argv, search_path, shown.c_str(), &pid);
  if (capture) capture->CloseWrite();
  if (rc != 0) return rc;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    uint32_t now = SystemGetTimeofRunMs();
    uint32_t elapsed = now - start;
    if (r == pid) {
      if (capture) capture->Drain();
      SLOGF(8, 7, "%u: %d normal finished. spend %d ms. cmd: %s\n", now, static_cast<int>(pid),
            static_cast<int>(elapsed), shown.c_str());
      return status;
    }
    if (r < 0 && errno != EINTR) return -1;
    if (timeout_ms > 0 && elapsed > static_cast<uint32_t>(timeout_ms)) {
      if (kill(-pid, SIGKILL) == 0) {
        SLOGF(8, 7, "%u: kill %d: %s\n", now, static_cast<int>(pid), shown.c_str());
      } else {
        SLOGF(8, 7, "kill %d failed. exec kill -9\n", static_cast<int>(pid));
        SystemCmdFmt("kill -9 %d", static_cast<int>(pid));
      }
      WaitChild(pid, &status);
      if (capture) capture->Drain();
      return kTimedOut;
    }
    if (capture) {
      capture->Pump(1);
    } else {
      SleepMs(1);
    }
  }
}

std::atomic<ShellRecorder> g_recorder{nullptr};

// True when the recorder took the call (its result in *rc).
bool Recorded(const char* api, const std::string& line, int timeout_ms, int* rc) {
  const ShellRecorder r = g_recorder.load();
  if (r == nullptr) return false;
  int result = 0;
  if (r(api, line.c_str(), timeout_ms, &result) == 0) return false;
  Remember(line);
  *rc = result;
  return true;
}

std::string ShownArgv(const char* const argv[], unsigned secret_mask) {
  std::string shown;
  for (unsigned i = 0; argv[i]; ++i) {
    if (i) shown += ' ';
    bool secret = i < 32 && (secret_mask & (1u << i)) != 0;
    shown += secret ? "***" : argv[i];
  }
  return shown;
}

}  // namespace

extern "C" {

void SetShellRecorder(ShellRecorder recorder) { g_recorder.store(recorder); }

int SystemCmd(const char* cmd) {
  if (!cmd) return 1;
  int recorded = 0;
  if (Recorded("SystemCmd", cmd, 0, &recorded)) return recorded;
  Remember(cmd);
  SLOG(8, 7, "SystemCmd: %s", cmd);
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(cmd), nullptr};
  SpawnSetup setup;
  pid_t pid = -1;
  int rc = setup.Spawn("/bin/sh", argv, false, cmd, &pid);
  if (rc != 0) return rc;
  int status = 0;
  if (WaitChild(pid, &status) != 0) return -1;
  return status;
}

int SystemCmdFmt(const char* fmt, ...) {
  if (!fmt) return 1;
  char cmd[256];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(cmd, sizeof(cmd), fmt, ap);
  va_end(ap);
  if (n < 0) return -1;
  return SystemCmd(cmd);
}

int sh_with_timeout(const char* cmd, int timeout_ms) {
  if (!cmd) return 1;
  int recorded = 0;
  if (Recorded("sh_with_timeout", cmd, timeout_ms, &recorded)) return recorded;
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(cmd), nullptr};
  return RunWithTimeout("/bin/sh", argv, false, cmd, timeout_ms);
}

int SystemRunArgv(const char* const argv[], int timeout_ms, unsigned secret_mask) {
  if (!argv || !argv[0]) return 1;
  int recorded = 0;
  if (Recorded("SystemRunArgv", ShownArgv(argv, secret_mask), timeout_ms, &recorded)) return recorded;
  bool search = strchr(argv[0], '/') == nullptr;
  return RunWithTimeout(argv[0], const_cast<char* const*>(argv), search, ShownArgv(argv, secret_mask),
                        timeout_ms);
}

int SystemSpawnArgv(const char* const argv[], unsigned secret_mask) {
  if (argv == nullptr || argv[0] == nullptr) return -1;
  const std::string shown = ShownArgv(argv, secret_mask);
  int recorded = 0;
  if (Recorded("SystemSpawnArgv", shown, 0, &recorded)) return recorded;
  Remember(shown);
  SLOGF(8, 7, "%u begin: %s\n", SystemGetTimeofRunMs(), shown.c_str());
  SpawnSetup setup;
  pid_t pid = -1;
  const int rc = setup.Spawn(argv[0], const_cast<char* const*>(argv), false, shown.c_str(), &pid);
  return rc == 0 ? static_cast<int>(pid) : -1;
}

int SystemCmdCapture(const char* cmd, char* out, int out_size, int timeout_ms) {
  if (out && out_size > 0) out[0] = '\0';
  if (!cmd) return 1;
  int recorded = 0;
  if (Recorded("SystemCmdCapture", cmd, timeout_ms, &recorded)) return recorded;
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(cmd), nullptr};
  Capture capture(out, out_size);
  return RunWithTimeout("/bin/sh", argv, false, cmd, timeout_ms, &capture);
}

int SystemRunArgvCapture(const char* const argv[], char* out, int out_size, int timeout_ms,
                         unsigned secret_mask) {
  if (out && out_size > 0) out[0] = '\0';
  if (!argv || !argv[0]) return 1;
  int recorded = 0;
  if (Recorded("SystemRunArgvCapture", ShownArgv(argv, secret_mask), timeout_ms, &recorded)) return recorded;
  bool search = strchr(argv[0], '/') == nullptr;
  Capture capture(out, out_size);
  return RunWithTimeout(argv[0], const_cast<char* const*>(argv), search, ShownArgv(argv, secret_mask),
                        timeout_ms, &capture);
}

int SystemCmdRecent(int back, char* out, int out_size) {
  std::lock_guard<std::mutex> lock(g_history_mu);
  if (back < 0 || static_cast<size_t>(back) >= g_history_count || !out || out_size <= 0) return -1;
  size_t at = (g_history_next + kHistorySize - 1 - static_cast<size_t>(back)) % kHistorySize;
  const std::string& line = g_history[at];
  size_t n = line.size() < static_cast<size_t>(out_size - 1) ? line.size() : static_cast<size_t>(out_size - 1);
  memcpy(out, line.data(), n);
  out[n] = '\0';
  return static_cast<int>(n);
}

}  // extern "C"
