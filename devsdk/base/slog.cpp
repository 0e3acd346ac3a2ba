#include "base/slog.h"

#include <arpa/inet.h>
#include <ctype.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "base/decimal_text.h"
#include "base/wire_le.h"

namespace {

std::atomic<int> g_index{0};
std::atomic<int> g_level{1};
std::atomic<int> g_module{7};

// The log socket, made on the first line sent and kept; the slow path is
// serialised so that concurrent first lines share one socket.
std::atomic<int> g_sock{-1};
std::mutex g_sock_mu;

std::mutex g_init_mu;
std::mutex* g_slog_mutex = nullptr;  // made by slog_init, kept for its callers' life cycle

#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
// The supervisor takes its level mask from the gate file instead of gating on it.
constexpr uint64_t kLevelReloadMs = 10000;
std::atomic<bool> g_level_loaded{false};
std::atomic<uint64_t> g_level_loaded_ms{0};

uint64_t MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}
#endif

// "/tmp/slogN" for the index N (as "%d" writes it), cut to `size`: every
// diagnostic line that passes the masks looks its gate file up, and a main
// control request passes one, so the name is put together without printf.
void GatePath(int index, char* out, size_t size) {
  if (size == 0) return;
  char text[sizeof "/tmp/slog-2147483648"] = "/tmp/slog";
  size_t n = sizeof "/tmp/slog" - 1;
  n += devsdk::IntDecimal(index, text + n);
  const size_t take = std::min(n, size - 1);
  std::memcpy(out, text, take);
  out[take] = '\0';
}

#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
void ReloadLevelMask(int index) {
  uint64_t now = MonotonicMs();
  if (g_level_loaded.load(std::memory_order_relaxed) &&
      now - g_level_loaded_ms.load(std::memory_order_relaxed) <= kLevelReloadMs)
    return;
  g_level_loaded_ms.store(now, std::memory_order_relaxed);
  g_level_loaded.store(true, std::memory_order_relaxed);
  char path[32];
  GatePath(index, path, sizeof(path));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  unsigned char word[4];
  ssize_t n = read(fd, word, sizeof(word));
  close(fd);
  if (n == static_cast<ssize_t>(sizeof(word))) g_level.store(static_cast<int>(devsdk::GetLe32(word)));
}
#endif

// Binds to any local address and sets the send buffer; a bind or buffer
// failure is reported but the socket stays usable.
bool PrepareSocket(int fd) {
  bool ok = true;
  struct sockaddr_in local;
  std::memset(&local, 0, sizeof(local));
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = 0;
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&local), sizeof(local)) < 0) {
    printf("BIND local address error.\n");
    ok = false;
  }
  int sndbuf = 10240;
  if (setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf)) < 0) {
    printf("set send buffer error\n");
    ok = false;
  }
  return ok;
}

// The kept socket, or -1 when this call could not make it usable.
int LogSocket() {
  int fd = g_sock.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  std::lock_guard<std::mutex> lock(g_sock_mu);
  fd = g_sock.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    printf("Create Udp Send Socket error.\n");
    return -1;
  }
  bool ok = PrepareSocket(fd);
  g_sock.store(fd, std::memory_order_release);
  return ok ? fd : -1;
}

void SendDatagram(int fd, const unsigned char* dgram) {
  struct sockaddr_in to;
  std::memset(&to, 0, sizeof(to));
  to.sin_family = AF_INET;
  to.sin_port = htons(SLOG_PORT);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A full buffer or an absent collector loses the line; logging never blocks.
  (void)sendto(fd, dgram, SLOG_DATAGRAM_SIZE, MSG_DONTWAIT | MSG_NOSIGNAL,
               reinterpret_cast<struct sockaddr*>(&to), sizeof(to));
}

void BuildDatagram(unsigned char* d, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4,
                   const char* text) {
  devsdk::PutLe32(d + 0, w0);
  devsdk::PutLe32(d + 4, w1);
  devsdk::PutLe32(d + 8, w2);
  devsdk::PutLe32(d + 12, w3);
  devsdk::PutLe32(d + 16, w4);
  devsdk::PutText(d + SLOG_TEXT_OFFSET, SLOG_TEXT_SIZE, text, text ? strlen(text) : 0);
}

bool MasksPass(int level, int module) {
  if ((level & g_level.load(std::memory_order_relaxed)) == 0) return false;
  if (module > 0 && (module & g_module.load(std::memory_order_relaxed)) == 0) return false;
  return true;
}

// Cheap tests first: most lines are filtered, and they must cost neither a
// stat() nor a format.
bool WouldSend(int index, int level, int module) {
  if (!MasksPass(level, module)) return false;
  if ((module & 7) == 0) return false;  // passes the masks but is never sent
#if !(defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR)
  char gate[32];
  GatePath(index, gate, sizeof(gate));
  struct stat st;
  if (stat(gate, &st) != 0) return false;
#else
  (void)index;
#endif
  return true;
}

void SlogVPrint(int index, int level, int module, const char* fmt, va_list ap) {
#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
  ReloadLevelMask(index);
#endif
  if (!fmt || !WouldSend(index, level, module)) return;
  char line[SLOG_LINE_MAX];
  int n = vsnprintf(line, sizeof(line), fmt, ap);
  if (n <= 0) return;
  size_t len = std::min(static_cast<size_t>(n), sizeof(line) - 1);
  for (size_t off = 0; off < len; off += SLOG_PIECE_MAX) {
    size_t piece = std::min(static_cast<size_t>(SLOG_PIECE_MAX), len - off);
    char text[SLOG_PIECE_MAX + 2];
    std::memcpy(text, line + off, piece);
    if (off + piece >= len && text[piece - 1] != '\n') text[piece++] = '\n';
    text[piece] = '\0';
    slog_send(index, level, text, off == 0 ? 1 : 0);
  }
}

}  // namespace

extern "C" {

int slog_init(int index) {
  g_index.store(index);
  std::lock_guard<std::mutex> lock(g_init_mu);
  if (!g_slog_mutex) {
    g_slog_mutex = new (std::nothrow) std::mutex;
    if (!g_slog_mutex) {
      printf("Create semaphore failed!\n");
      return -1;
    }
  }
  return 0;
}

int slog_exit(void) {
  std::lock_guard<std::mutex> lock(g_init_mu);
  delete g_slog_mutex;
  g_slog_mutex = nullptr;
  return 0;
}

void slog_set_level(int mask) { g_level.store(mask); }
int slog_get_level(void) { return g_level.load(); }
void slog_set_module(int mask) { g_module.store(mask); }
int slog_get_module(void) { return g_module.load(); }

int slog_would_print(int level, int module) {
  int index = g_index.load(std::memory_order_relaxed);
#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
  ReloadLevelMask(index);
#endif
  return WouldSend(index, level, module) ? 1 : 0;
}

void* slog_print(int level, int module, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  SlogVPrint(g_index.load(std::memory_order_relaxed), level, module, fmt, ap);
  va_end(ap);
  return nullptr;
}

void* slog_print_id(int index, int level, int module, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  SlogVPrint(index, level, module, fmt, ap);
  va_end(ap);
  return nullptr;
}

int slog_send(int index, int level, const char* text, int first) {
  if (!text) return -1;
  if (index == 0) {
    printf("%s", text);
    return -1;
  }
  int fd = LogSocket();
  if (fd < 0) return -1;
  unsigned char d[SLOG_DATAGRAM_SIZE];
  uint32_t now = first ? static_cast<uint32_t>(time(nullptr)) : 0u;
  BuildDatagram(d, SLOG_MAGIC, now, static_cast<uint32_t>(index), static_cast<uint32_t>(level),
                static_cast<uint32_t>(g_module.load(std::memory_order_relaxed)), text);
  SendDatagram(fd, d);
  return 0;
}

int slog_notify_timezone(const char* tz) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    printf("Create Udp Send Socket error.\n");
    return -1;
  }
  if (!PrepareSocket(fd)) {
    close(fd);
    return -1;
  }
  unsigned char d[SLOG_DATAGRAM_SIZE];
  BuildDatagram(d, SLOG_TZ_MAGIC, 0, static_cast<uint32_t>(g_index.load()), 0,
                static_cast<uint32_t>(g_module.load()), tz ? tz : "");
  SendDatagram(fd, d);
  close(fd);
  return 0;
}

const char* slog_time_string(void) {
  static thread_local char buf[32];
  std::memset(buf, 0, sizeof(buf));
  time_t now = time(nullptr);
  struct tm tmv;
  if (!localtime_r(&now, &tmv)) return buf;
  int n = snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d", tmv.tm_year + 1900, tmv.tm_mon + 1,
                   tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  if (n < 0 || static_cast<size_t>(n) >= sizeof(buf)) std::memset(buf, 0, sizeof(buf));
  return buf;
}

void slog_show(const char* name, int mode, const char* text) {
  if (!text) text = "";
  bool named = name && *name;
  if (mode == 0) {
    if (named)
      printf("[%s] %s\n", name, text);
    else
      printf("%s\n", text);
  } else if (mode == 1) {
    if (named)
      slog_print(8, 7, "[%s] %s\n", name, text);
    else
      slog_print(8, 7, "%s\n", text);
  }
}

void deubug_show_data_hex(const void* addr, int len, int mode) {
  static const char kName[] = "deubug_show_data_hex";
  char line[128];
  snprintf(line, sizeof(line), "buffer address: %#x, length %d:\n",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(addr)), len);
  slog_show(kName, mode, line);
  if (!addr) return;
  const unsigned char* data = static_cast<const unsigned char*>(addr);
  for (int off = 0; off < len; off += 16) {
    const unsigned char* p = data + off;
    int n = std::min(16, len - off);
    // Filler lines (zeros, then only 0xCC) carry nothing worth reading.
    int i = 0;
    while (i < n && p[i] == 0) ++i;
    while (i < n && p[i] == 0xCC) ++i;
    if (i == n) continue;
    size_t w = static_cast<size_t>(snprintf(line, sizeof(line), "%#5x: ", static_cast<unsigned>(off)));
    for (int j = 0; j < 16; ++j) {
      if (j < n)
        w += static_cast<size_t>(snprintf(line + w, sizeof(line) - w, "%02X ", p[j]));
      else
        w += static_cast<size_t>(snprintf(line + w, sizeof(line) - w, "   "));
    }
    line[w++] = '\t';
    for (int j = 0; j < n; ++j) line[w++] = isprint(p[j]) ? static_cast<char>(p[j]) : '.';
    line[w] = '\0';
    slog_show(kName, mode, line);
  }
}

void SysLogWrite(const char* fmt, ...) { (void)fmt; }

}  // extern "C"
