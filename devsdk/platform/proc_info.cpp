#include "platform/proc_info.h"

#include <assert.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/slog.h"
#include "platform/shell_cmd.h"

namespace {

constexpr int kCommandMs = 10000;

std::string Text(const char* text, size_t len) { return text ? std::string(text, strnlen(text, len)) : std::string(); }

// Up to max bytes of a file; false when it cannot be opened.
bool ReadSome(const char* path, size_t max, std::string* out) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out->clear();
  char buf[4096];
  while (out->size() < max) {
    size_t want = max - out->size() < sizeof(buf) ? max - out->size() : sizeof(buf);
    ssize_t n = read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// Leading decimal number (after blanks) of s; false without digits.
bool LeadingNumber(const char* s, long* v) {
  while (*s == ' ' || *s == '\t' || *s == ':') ++s;
  if (!isdigit(static_cast<unsigned char>(*s))) return false;
  // Digits past what a long holds (32 bits on the unit) saturate.
  long long n = 0;
  while (isdigit(static_cast<unsigned char>(*s))) {
    const long long d = *s - '0';
    n = n <= (LONG_MAX - d) / 10 ? n * 10 + d : static_cast<long long>(LONG_MAX);
    ++s;
  }
  *v = n > LONG_MAX ? LONG_MAX : static_cast<long>(n);
  return true;
}

void SleepMs(int ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::string ProcPath(int pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

}  // namespace

extern "C" {

int ParsePidofOutput(const char* text, size_t len) {
  std::string t = Text(text, len);
  long v = 0;
  if (!LeadingNumber(t.c_str(), &v)) return 0;
  long long wide = v;
  return wide > INT_MAX ? 0 : static_cast<int>(wide);
}

long ParseStatusNumber(const char* text, size_t len, const char* field, int max_lines) {
  std::string t = Text(text, len);
  size_t flen = field ? strlen(field) : 0;
  size_t pos = 0;
  for (int line = 0; line < max_lines && pos < t.size(); ++line) {
    size_t eol = t.find('\n', pos);
    if (eol == std::string::npos) eol = t.size();
    if (flen && t.compare(pos, flen, field) == 0) {
      long v = 0;
      std::string rest = t.substr(pos + flen, eol - pos - flen);
      return LeadingNumber(rest.c_str(), &v) ? v : -1;
    }
    pos = eol + 1;
  }
  return -1;
}

int ParseMeminfoFirstLine(const char* text, size_t len, char* name, size_t name_size, long* value) {
  std::string t = Text(text, len);
  std::string line = t.substr(0, t.find('\n'));
  size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return -1;
  long v = 0;
  if (!LeadingNumber(line.c_str() + colon + 1, &v)) return -1;
  if (name && name_size) snprintf(name, name_size, "%s", line.substr(0, colon).c_str());
  if (value) *value = v;
  return 0;
}

int ParseMeminfoKb(const char* text, size_t len, const char* field, long* kb) {
  std::string t = Text(text, len);
  size_t at = field ? t.find(field) : std::string::npos;
  if (at == std::string::npos) return -1;
  at += strlen(field);
  size_t unit = t.find("kB", at);
  if (unit == std::string::npos) return -2;
  long v = 0;
  std::string num = t.substr(at, unit - at);
  if (!LeadingNumber(num.c_str(), &v)) v = 0;
  if (kb) *kb = v;
  return 0;
}

uint32_t ParseProcStatCpuTotal(const char* text, size_t len) {
  std::string t = Text(text, len);
  std::string line = t.substr(0, t.find('\n'));
  if (line.compare(0, 3, "cpu") != 0) return 0;
  const char* p = line.c_str() + 3;
  uint32_t sum = 0;
  for (int i = 0; i < 4; ++i) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!isdigit(static_cast<unsigned char>(*p))) break;
    sum += static_cast<uint32_t>(strtoull(p, const_cast<char**>(&p), 10));
  }
  return sum;
}

}  // extern "C"

namespace {
// The fields after the last ")" of a stat text, blank-separated.
std::string AfterCommand(const char* text, size_t len) {
  std::string t = Text(text, len);
  size_t paren = t.rfind(')');
  return paren == std::string::npos ? std::string() : t.substr(paren + 1);
}
}  // namespace

extern "C" {

char ParsePidStatState(const char* text, size_t len) {
  std::string rest = AfterCommand(text, len);
  for (char c : rest) {
    if (c != ' ') return isalpha(static_cast<unsigned char>(c)) ? c : 0;
  }
  return 0;
}

uint32_t ParsePidStatTicks(const char* text, size_t len) {
  std::string rest = AfterCommand(text, len);
  // rest: " S ppid pgrp ... utime stime cutime cstime ...": field 3 first.
  const char* p = rest.c_str();
  uint32_t sum = 0;
  for (int field = 3; field <= 17 && *p; ++field) {
    while (*p == ' ') ++p;
    if (!*p) break;
    const char* end = p;
    while (*end && *end != ' ') ++end;
    if (field >= 14) sum += static_cast<uint32_t>(strtoull(std::string(p, end).c_str(), nullptr, 10));
    p = end;
  }
  return sum;
}

int ParseNetstatListenQueue(const char* text, size_t len, int port) {
  std::string t = Text(text, len);
  std::string local = "0.0.0.0:" + std::to_string(port) + " ";
  size_t pos = 0;
  while (pos < t.size()) {
    size_t eol = t.find('\n', pos);
    if (eol == std::string::npos) eol = t.size();
    std::string line = t.substr(pos, eol - pos);
    pos = eol + 1;
    if (line.find("tcp") == std::string::npos || line.find("LISTEN") == std::string::npos ||
        line.find(local) == std::string::npos) {
      continue;
    }
    char proto[32];
    long recv_q = 0;
    if (sscanf(line.c_str(), "%31s %ld", proto, &recv_q) == 2) return static_cast<int>(recv_q);
    return -1;
  }
  return -1;
}

int GetPidByName(const char* name) {
  if (!name || !*name) return 0;
  const char* argv[] = {"pidof", name, nullptr};
  char out[257];
  if (SystemRunArgvCapture(argv, out, sizeof(out), kCommandMs, 0) < 0) return 0;
  return ParsePidofOutput(out, sizeof(out));
}

int GetProcessThreadCount(const char* name) {
  int pid = GetPidByName(name);
  if (pid <= 0) return 0;
  std::string path = ProcPath(pid, "status"), text;
  if (!ReadSome(path.c_str(), 1024, &text)) {
    printf("fopen: %s return NULL.\n", path.c_str());
    return 0;
  }
  long n = ParseStatusNumber(text.data(), text.size(), "Threads:", 1 << 30);
  return n < 0 ? 0 : static_cast<int>(n);
}

int GetProcessFdCount(int pid) {
  std::string path = ProcPath(pid, "fd");
  DIR* d = opendir(path.c_str());
  if (!d) return 0;
  int n = 0;
  while (struct dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    std::string entry = path + "/" + e->d_name;
    if (e->d_type == DT_LNK || (e->d_type == DT_UNKNOWN && lstat(entry.c_str(), &st) == 0 && S_ISLNK(st.st_mode))) ++n;
  }
  closedir(d);
  return n;
}

int SetOomAdj(int value, int pid) {
  std::string path = ProcPath(pid, "oom_adj");
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  char text[16];
  int len = snprintf(text, sizeof(text), "%d", value);
  if (fd < 0 || write(fd, text, static_cast<size_t>(len)) != len) {
    int err = errno;
    printf("set oom_adj failed, pid = %d, err = %d(%s)\n", pid, err, strerror(err));
    if (fd >= 0) close(fd);
    return -1;
  }
  close(fd);
  return 0;
}

int GetListenQueue(int port) {
  if (port == 0) return 0;
  static const int kMax = 256 * 1024;
  std::string out(kMax, '\0');
  if (SystemCmdCapture("netstat -an", &out[0], kMax, kCommandMs) < 0) return -1;
  return ParseNetstatListenQueue(out.data(), out.size(), port);
}

int GetProcessRssKb(int pid) {
  fprintf(stderr, "current pid:%d\n", pid);
  std::string text;
  if (!ReadSome(ProcPath(pid, "status").c_str(), 64 * 1024, &text)) return 0;
  long kb = ParseStatusNumber(text.data(), text.size(), "VmRSS", 100);
  return kb < 0 ? 0 : static_cast<int>(kb);
}

int GetProcessRssKb2(int pid) { return GetProcessRssKb(pid); }

int GetMemTotalKb(void) {
  std::string text;
  if (!ReadSome("/proc/meminfo", 4096, &text)) return 0;
  char name[64];
  long kb = 0;
  if (ParseMeminfoFirstLine(text.data(), text.size(), name, sizeof(name), &kb) != 0) return 0;
  fprintf(stderr, "====%s\243\272%d====\n", name, static_cast<int>(kb));
  return static_cast<int>(kb);
}

float GetProcessMemRatio(int pid) {
  int total = GetMemTotalKb();
  if (total <= 0) return 0.0f;
  return static_cast<float>(GetProcessRssKb(pid)) / static_cast<float>(total);
}

uint32_t GetCpuTotalTicks(void) {
  std::string text;
  if (!ReadSome("/proc/stat", 4096, &text)) return 0;
  return ParseProcStatCpuTotal(text.data(), text.size());
}

uint32_t GetProcessCpuTicks(int pid) {
  std::string text;
  if (!ReadSome(ProcPath(pid, "stat").c_str(), 4096, &text)) return 0;
  return ParsePidStatTicks(text.data(), text.size());
}

char* get_items(char* line, int n) {
  assert(line != nullptr);
  if (n < 2 || *line == '\0') return line;
  int blanks = 0;
  for (char* p = line; *p; ++p) {
    if (*p == ' ' && ++blanks == n - 1) return p + 1;
  }
  return line + strlen(line);
}

float GetProcessCpuUsage(int pid, int interval_ms) {
  uint32_t total0 = GetCpuTotalTicks(), proc0 = GetProcessCpuTicks(pid);
  SleepMs(interval_ms > 0 ? interval_ms : 0);
  uint32_t total1 = GetCpuTotalTicks(), proc1 = GetProcessCpuTicks(pid);
  uint32_t total = total1 - total0;
  // No tick passed (a short interval): no usage to report.
  if (total == 0) return 0.0f;
  return static_cast<float>(proc1 - proc0) * 100.0f / static_cast<float>(total);
}

char* GetExeDir(char* buf, int size) {
  if (!buf || size <= 0) return nullptr;
  char link[256];
  ssize_t n = readlink("/proc/self/exe", link, sizeof(link));
  if (n < 0 || n >= static_cast<ssize_t>(sizeof(link)) - 1) {
    printf("readlink return: %d, error %d (%s)\n", static_cast<int>(n), errno, strerror(errno));
    return nullptr;
  }
  link[n] = '\0';
  char* slash = strrchr(link, '/');
  if (slash) slash[1] = '\0';
  if (strlen(link) >= static_cast<size_t>(size)) {
    buf[0] = '\0';
  } else {
    snprintf(buf, static_cast<size_t>(size), "%s", link);
  }
  return buf;
}

}  // extern "C"

namespace {
int MeminfoKb(const char* line, const char* field, bool log_missing_field) {
  char out[257];
  int st = SystemCmdCapture(line, out, sizeof(out), kCommandMs);
  if (st < 0) {
    SLOG(8, 7, "popen return NULL.");
    return 1;
  }
  size_t n = strlen(out);
  if (n == 0) {
    SLOG(8, 7, "fread return %d", 0);
    return 1;
  }
  long kb = 0;
  int rc = ParseMeminfoKb(out, n, field, &kb);
  if (rc == -1) {
    if (log_missing_field) SLOG(8, 7, "%s not found.", field);
    return 0;
  }
  if (rc == -2) {
    SLOG(8, 7, "kB not found.");
    return 0;
  }
  return static_cast<int>(kb);
}
}  // namespace

extern "C" {

int get_system_totalmem(void) { return MeminfoKb("cat /proc/meminfo | grep MemTotal", "MemTotal:", false); }

int get_system_freemem(void) { return MeminfoKb("cat /proc/meminfo | grep MemFree", "MemFree:", true); }

}  // extern "C"
