#include "service_watch.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/shell_cmd.h"

namespace gatewarden {
namespace {

struct Child {
  pid_t pid;
  const char* name;
};

// The programs this process started and has not reaped yet.
std::mutex g_children_mu;
std::vector<Child> g_children;

// Process name and whether the process is a zombie, from /proc/<pid>/status;
// false when the file cannot be read.
bool ReadStatus(const char* proc_dir, const char* pid, std::string* name, bool* zombie) {
  char path[300];
  snprintf(path, sizeof path, "%s/%s/status", proc_dir, pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Name, Umask and State come first; 511 bytes hold them whatever the name.
  char buf[512];
  ssize_t n;
  do {
    n = read(fd, buf, sizeof buf - 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  // The name: the first line's text after its first word and the blanks.
  const char* p = buf;
  while (*p && *p != ' ' && *p != '\t' && *p != '\n') ++p;
  while (*p == ' ' || *p == '\t') ++p;
  const char* end = p;
  while (*end && *end != '\n') ++end;
  name->assign(p, static_cast<size_t>(end - p));
  *zombie = false;
  const char* state = strstr(buf, "\nState:");
  if (state != nullptr) {
    state += 7;
    while (*state == ' ' || *state == '\t') ++state;
    *zombie = *state == 'Z' || *state == 'X';
  }
  return true;
}

void SleepMs(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Starts one program by its path, remembered for reaping; its pid or -1.
int StartOne(const char* path, const char* name) {
  const char* const argv[] = {path, nullptr};
  const int pid = SystemSpawnArgv(argv, 0);
  printf("%s & (pid %d)\n", path, pid);
  fflush(stdout);
  if (pid > 0) {
    std::lock_guard<std::mutex> lock(g_children_mu);
    g_children.push_back({static_cast<pid_t>(pid), name});
  }
  return pid;
}

}  // namespace

int ScanServices(const char* proc_dir, ServiceScan* out, bool stop_when_both) {
  DIR* dir = opendir(proc_dir);
  if (dir == nullptr) return -1;
  std::string name;
  while (struct dirent* e = readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    bool zombie = false;
    if (!ReadStatus(proc_dir, e->d_name, &name, &zombie) || zombie) continue;
    if (name == VIGILCORE_NAME) {
      out->vigilcore.push_back(atoi(e->d_name));
    } else if (name == VIGILCOREGB_NAME) {
      out->vigilcoreGB.push_back(atoi(e->d_name));
    } else {
      continue;
    }
    if (stop_when_both && !out->vigilcore.empty() && !out->vigilcoreGB.empty()) break;
  }
  closedir(dir);
  return 0;
}

}  // namespace gatewarden

using gatewarden::ServiceScan;

extern "C" int CheckServices(void) {
  ServiceScan scan;
  if (gatewarden::ScanServices("/proc", &scan, true) != 0) {
    printf("open /proc fail.\n");
    return -1;
  }
  for (int pid : scan.vigilcore) printf("-----Vigilcore run %d-----\n", pid);
  for (int pid : scan.vigilcoreGB) printf("-----VigilcoreGB run %d-----\n", pid);
  const bool core = !scan.vigilcore.empty(), gb = !scan.vigilcoreGB.empty();
  if (core && gb) return 0;
  if (core) return 1;
  if (gb) return 2;
  return -1;
}

extern "C" int StartServices(int r) {
  int started = 0;
  switch (r) {
    case 1:
      started += gatewarden::StartOne(VIGILCOREGB_PATH, VIGILCOREGB_NAME) > 0;
      break;
    case 2:
      started += gatewarden::StartOne(VIGILCORE_PATH, VIGILCORE_NAME) > 0;
      break;
    case -1:
      started += gatewarden::StartOne(VIGILCORE_PATH, VIGILCORE_NAME) > 0;
      gatewarden::SleepMs(500);
      started += gatewarden::StartOne(VIGILCOREGB_PATH, VIGILCOREGB_NAME) > 0;
      break;
    default:
      break;
  }
  return started;
}

extern "C" void ReapServices(void) {
  std::lock_guard<std::mutex> lock(gatewarden::g_children_mu);
  auto& children = gatewarden::g_children;
  for (size_t i = 0; i < children.size();) {
    int status = 0;
    const pid_t r = waitpid(children[i].pid, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) {
      ++i;
      continue;
    }
    if (r == children[i].pid) {
      if (WIFSIGNALED(status)) {
        printf("%s (pid %d) ended by signal %d\n", children[i].name, static_cast<int>(r), WTERMSIG(status));
      } else {
        printf("%s (pid %d) ended, status %d\n", children[i].name, static_cast<int>(r), WEXITSTATUS(status));
      }
    }
    // Reaped, or no longer a child of ours (ECHILD): forget it.
    children.erase(children.begin() + static_cast<long>(i));
  }
  fflush(stdout);
}

extern "C" int EndVigilcore(const char* why) {
  ServiceScan scan;
  if (gatewarden::ScanServices("/proc", &scan, false) != 0) {
    printf("open /proc fail.\n");
    return -1;
  }
  int sent = 0;
  // SIGTERM, as "killall Vigilcore" sends: the alarm service's SIGINT
  // clean-up does not run.
  for (int pid : scan.vigilcore) {
    const int rc = kill(pid, SIGTERM);
    printf("end Vigilcore (%s): SIGTERM to pid %d%s\n", why ? why : "", pid, rc == 0 ? "" : " failed");
    if (rc == 0) ++sent;
  }
  if (scan.vigilcore.empty()) printf("end Vigilcore (%s): not running\n", why ? why : "");
  fflush(stdout);
  return sent;
}
