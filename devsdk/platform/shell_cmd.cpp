#include "platform/shell_cmd.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "ipc/slog.h"

extern char** environ;

namespace {

constexpr size_t kHistorySize = 32;
constexpr int kExecFailedStatus = 127 << 8;  // what the shell child's _exit(127) would give

std::mutex g_history_mu;
std::string g_history[kHistorySize];
size_t g_history_next = 0;
size_t g_history_count = 0;

void Remember(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_history_mu);
  g_history[g_history_next] = line;
  g_history_next = (g_history_next + 1) % kHistorySize;
  if (g_history_count < kHistorySize) ++g_history_count;
}

uint32_t RunMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void SleepMs(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// Owns the spawn attributes: descriptors from 3 up are closed in the child,
// and the child starts with no blocked signals and SIGPIPE at its default,
// whatever the calling thread had.
class SpawnSetup {
 public:
  SpawnSetup() {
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
    ok_ = posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0 &&
          posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
          posix_spawnattr_setsigdefault(&attr_, &defaults) == 0 &&
          posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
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

// Polls the child every 1 ms, killing it once it outlives timeout_ms.
int RunWithTimeout(const char* path, char* const argv[], bool search_path, const std::string& shown,
                   int timeout_ms) {
  Remember(shown);
  uint32_t start = RunMs();
  SLOGF(8, 7, "%u begin: %s\n", start, shown.c_str());
  SpawnSetup setup;
  pid_t pid = -1;
  int rc = setup.Spawn(path, argv, search_path, shown.c_str(), &pid);
  if (rc != 0) return rc;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    uint32_t now = RunMs();
    uint32_t elapsed = now - start;
    if (r == pid) {
      SLOGF(8, 7, "%u: %d normal finished. spend %d ms. cmd: %s\n", now, static_cast<int>(pid),
            static_cast<int>(elapsed), shown.c_str());
      return status;
    }
    if (r < 0 && errno != EINTR) return -1;
    if (timeout_ms > 0 && elapsed > static_cast<uint32_t>(timeout_ms)) {
      if (kill(pid, SIGKILL) == 0) {
        SLOGF(8, 7, "%u: kill %d: %s\n", now, static_cast<int>(pid), shown.c_str());
      } else {
        SLOGF(8, 7, "kill %d failed. exec kill -9\n", static_cast<int>(pid));
        SystemCmdFmt("kill -9 %d", static_cast<int>(pid));
      }
      WaitChild(pid, &status);
      return 0;
    }
    SleepMs(1);
  }
}

}  // namespace

extern "C" {

int SystemCmd(const char* cmd) {
  if (!cmd) return 1;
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
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(cmd), nullptr};
  return RunWithTimeout("/bin/sh", argv, false, cmd, timeout_ms);
}

int SystemRunArgv(const char* const argv[], int timeout_ms, unsigned secret_mask) {
  if (!argv || !argv[0]) return 1;
  std::string shown;
  for (unsigned i = 0; argv[i]; ++i) {
    if (i) shown += ' ';
    bool secret = i < 32 && (secret_mask & (1u << i)) != 0;
    shown += secret ? "***" : argv[i];
  }
  bool search = strchr(argv[0], '/') == nullptr;
  return RunWithTimeout(argv[0], const_cast<char* const*>(argv), search, shown, timeout_ms);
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
