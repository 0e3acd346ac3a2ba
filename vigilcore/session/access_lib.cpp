#include "access_lib.h"

#include <errno.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>

#include "dev_sdk.h"
#include "dev_sdk_config.h"
#include "session_hooks.h"

SessionHooks g_sessionHooks;

CAccessLib::CAccessLib() : m_stopWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CAccessLib::~CAccessLib() {
  // Threads must be gone before the object goes (unload_access_info).
  unload_access_info(this);
  if (m_bSerialOpen.load() != 0) CloseSerial();
  dev_sdk_control_led(100, DEVSDK_LED_OFF);
  dev_sdk_stop_audio_file();
  dev_sdk_release();
  CloseSocket();
  SetAuthSocket(-1);
  if (g_sessionHooks.discardReceivedFiles != nullptr) g_sessionHooks.discardReceivedFiles(this);
  {
    std::lock_guard<std::mutex> lock(reqCapMutex);
    reqCapList.clear();
  }
  {
    std::lock_guard<std::mutex> lock(rs485Mutex);
    rs485List.clear();
  }
  if (m_stopWakeFd >= 0) close(m_stopWakeFd);
}

void CAccessLib::RunThread(int idx, void (*body)(CAccessLib*)) {
  m_threadDone[idx] = false;
  m_threads[idx] = std::thread([this, idx, body] {
    body(this);
    {
      std::lock_guard<std::mutex> lock(m_doneMutex);
      m_threadDone[idx] = true;
    }
    m_doneCv.notify_all();
  });
}

int CAccessLib::StartThreads() {
  RunThread(0, kv_recv_thread);
  if (g_sessionHooks.ioThread != nullptr) RunThread(1, g_sessionHooks.ioThread);
  RunThread(2, kv_keepalive_thread);
  if (g_sessionHooks.serialThread != nullptr) RunThread(3, g_sessionHooks.serialThread);
  return 0;
}

int CAccessLib::OpenSerial() {
  return g_sessionHooks.openSerial != nullptr ? g_sessionHooks.openSerial(this) : -1;
}

void CAccessLib::CloseSerial() {
  if (g_sessionHooks.closeSerial != nullptr) g_sessionHooks.closeSerial(this);
}

int CAccessLib::Start() {
  m_bRunning = 1;
  if (m_pContext != nullptr && m_pContext->needLog.load() != 0) {
    write_bug_log("Vigilcore", "start now", 0);
  }
  return 0;
}

int CAccessLib::Stop() {
  m_bRunning = 0;
  return 0;
}

int CAccessLib::IoActiveOn() {
  m_bIoActive = 1;
  return 0;
}

int CAccessLib::IoActiveOff() {
  m_bIoActive = 0;
  return 0;
}

int CAccessLib::SessionNow() const {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  const int unit = timing.secondMs > 0 ? timing.secondMs : 1000;
  return static_cast<int>((ms / unit) % (INT_MAX / 2)) + 1;
}

bool CAccessLib::SleepMs(int ms) {
  std::unique_lock<std::mutex> lock(m_sleepMutex);
  return !m_sleepCv.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                             [this] { return m_bStop.load() != 0; });
}

bool CAccessLib::SleepUntil(int ms, const std::function<bool()>& ready) {
  std::unique_lock<std::mutex> lock(m_sleepMutex);
  m_sleepCv.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                     [&] { return m_bStop.load() != 0 || ready(); });
  return m_bStop.load() == 0;
}

void CAccessLib::NotifySleepers() {
  {
    std::lock_guard<std::mutex> lock(m_sleepMutex);
  }
  m_sleepCv.notify_all();
}

void CAccessLib::WakeAll() {
  {
    std::lock_guard<std::mutex> lock(m_sleepMutex);
  }
  m_sleepCv.notify_all();
  if (m_stopWakeFd >= 0) {
    const uint64_t one = 1;
    if (write(m_stopWakeFd, &one, sizeof one) < 0) {
    }
  }
  std::lock_guard<std::mutex> lock(m_sockMutex);
  const int fd = m_nSocket.load();
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
  const int auth = m_nAuthSocket.load();
  if (auth >= 0) shutdown(auth, SHUT_RDWR);
}

void CAccessLib::SlotSet(std::atomic<int>* cur, std::vector<SocketUse>* uses, int fd) {
  const int old = cur->exchange(fd);
  if (old == fd) return;
  if (fd >= 0) uses->push_back(SocketUse{fd, 0, false});
  if (old < 0) return;
  shutdown(old, SHUT_RDWR);
  for (auto it = uses->begin(); it != uses->end(); ++it) {
    if (it->fd != old || it->retired) continue;
    if (it->leases > 0) {
      it->retired = true;  // the last lease closes it
      return;
    }
    uses->erase(it);
    break;
  }
  close(old);
}

int CAccessLib::SlotAcquire(std::atomic<int>* cur, std::vector<SocketUse>* uses) {
  const int fd = cur->load();
  if (fd < 0) return -1;
  for (SocketUse& u : *uses) {
    if (u.fd == fd && !u.retired) {
      ++u.leases;
      return fd;
    }
  }
  // Set without SetSocket (not done in this code): lease it all the same.
  uses->push_back(SocketUse{fd, 1, false});
  return fd;
}

void CAccessLib::SlotRelease(std::vector<SocketUse>* uses, int fd) {
  if (fd < 0) return;
  for (auto it = uses->begin(); it != uses->end(); ++it) {
    if (it->fd != fd || it->leases == 0) continue;
    // A retired entry and a new socket with the same number cannot both
    // exist: the number is free only after the retired one is closed.
    if (--it->leases == 0 && it->retired) {
      uses->erase(it);
      close(fd);
    }
    return;
  }
}

void CAccessLib::SetSocket(int fd) {
  std::lock_guard<std::mutex> lock(m_sockMutex);
  if (m_nSocket.load() != fd) m_nGivenUpSocket = -1;  // a new connection starts whole
  SlotSet(&m_nSocket, &m_sockUses, fd);
}

int CAccessLib::AcquireSocket() {
  std::lock_guard<std::mutex> lock(m_sockMutex);
  return SlotAcquire(&m_nSocket, &m_sockUses);
}

void CAccessLib::ReleaseSocket(int fd) {
  if (fd < 0) return;
  std::lock_guard<std::mutex> lock(m_sockMutex);
  SlotRelease(&m_sockUses, fd);
}

void CAccessLib::SetAuthSocket(int fd) {
  std::lock_guard<std::mutex> lock(m_sockMutex);
  SlotSet(&m_nAuthSocket, &m_authSockUses, fd);
}

int CAccessLib::AcquireAuthSocket() {
  std::lock_guard<std::mutex> lock(m_sockMutex);
  return SlotAcquire(&m_nAuthSocket, &m_authSockUses);
}

void CAccessLib::ReleaseAuthSocket(int fd) {
  if (fd < 0) return;
  std::lock_guard<std::mutex> lock(m_sockMutex);
  SlotRelease(&m_authSockUses, fd);
}

void CAccessLib::CloseSocket() { SetSocket(-1); }

void CAccessLib::GiveUpSocket(int fd) {
  if (fd < 0) return;
  std::lock_guard<std::mutex> lock(m_sockMutex);
  shutdown(fd, SHUT_RDWR);
  if (fd == m_nSocket.load()) m_nGivenUpSocket = fd;
}

bool CAccessLib::SocketGivenUp(int fd) const {
  return fd >= 0 && fd == m_nGivenUpSocket.load() && fd == m_nSocket.load();
}

sockaddr_in CAccessLib::ServerAddr() const {
  std::lock_guard<std::mutex> lock(m_addrMutex);
  return m_serverAddr;
}

void CAccessLib::SetServerAddr(const sockaddr_in& a) {
  std::lock_guard<std::mutex> lock(m_addrMutex);
  m_serverAddr = a;
}

std::string CAccessLib::TaskGuid() const {
  std::lock_guard<std::mutex> lock(m_guidMutex);
  return m_szTaskGuid;
}

void CAccessLib::SetTaskGuid(const char* guid) {
  std::lock_guard<std::mutex> lock(m_guidMutex);
  CopyField(m_szTaskGuid, sizeof m_szTaskGuid, guid);
}

std::string CAccessLib::SyncGuid() const {
  std::lock_guard<std::mutex> lock(m_guidMutex);
  return m_szSyncGuid;
}

void CAccessLib::SetSyncGuid(const char* guid) {
  std::lock_guard<std::mutex> lock(m_guidMutex);
  CopyField(m_szSyncGuid, sizeof m_szSyncGuid, guid);
}

int unload_access_info(CAccessLib* lib) {
  if (lib == nullptr) return -1;
  if (lib->m_pContext != nullptr) lib->m_pContext->authListener = 0;
  lib->m_bRunning = 0;
  lib->m_bStop = 1;
  printf("func[%s] line[%d]\n", "unload_access_info", __LINE__);
  lib->WakeAll();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(lib->timing.joinLimitMs);
  int left = 0;
  for (int i = 0; i < CAccessLib::kThreadCount; ++i) {
    std::thread& t = lib->m_threads[i];
    if (!t.joinable()) continue;
    std::unique_lock<std::mutex> lock(lib->m_doneMutex);
    const bool done =
        lib->m_doneCv.wait_until(lock, deadline, [lib, i] { return lib->m_threadDone[i].load(); });
    lock.unlock();
    if (done) {
      t.join();
    } else {
      // A thread stuck in a device call: leave it rather than hang the stop.
      printf("func[%s] thread %d did not stop, left running\n", "unload_access_info", i);
      t.detach();
      ++left;
    }
  }
  lib->m_threadsLeft += left;
  return lib->m_threadsLeft;
}

// ---------------------------------------------------------------- bug.log

int format_bug_log_line(char* out, size_t cap, const struct tm& t, uint32_t ms, const char* name,
                        const char* msg, int num) {
  int n = snprintf(out, cap, "%04d-%02d-%02d %02d:%02d:%02d-->%u, %s:%s(%d)\n", t.tm_year + 1900,
                   t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms,
                   name != nullptr ? name : "", msg != nullptr ? msg : "", num);
  if (n < 0) return -1;
  if (static_cast<size_t>(n) >= cap) {
    if (cap < 2) return 0;  // no room for a line at all
    // Cut, but the line still ends with its line feed.
    out[cap - 2] = '\n';
    return static_cast<int>(cap - 1);
  }
  return n;
}

int write_bug_log(const char* name, const char* msg, int num) {
  struct stat st{};
  if (stat(kBugLogPath, &st) == 0 && access(kBugLogPath, R_OK) == 0 && st.st_size > kBugLogLimit) {
    remove(kBugLogPath);
  }
  time_t now = time(nullptr);
  struct tm local{};
  localtime_r(&now, &local);
  char line[1024];
  const int n = format_bug_log_line(line, sizeof line, local, dev_sdk_get_run_ms(), name, msg, num);
  FILE* f = fopen(kBugLogPath, "a");
  if (f == nullptr) {
    perror(kBugLogPath);
    return -1;
  }
  if (n > 0) fwrite(line, 1, static_cast<size_t>(n), f);
  fclose(f);
  return 0;
}

int write_bug_log_if(const char* name, const char* msg, int flag, int num) {
  if (flag == 0) return flag;
  return write_bug_log(name, msg, num);
}

// ---------------------------------------------------------------- utilities

int format_build_time(const char* date, const char* time, char* buf, size_t cap) {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  char mon[8] = {};
  int day = 0, year = 0, h = 0, m = 0, s = 0;
  if (sscanf(date, "%3s %d %d", mon, &day, &year) != 3) return 0;
  sscanf(time, "%d:%d:%d", &h, &m, &s);
  const char* p = strstr(kMonths, mon);
  const int month = p != nullptr && mon[0] != '\0' ? static_cast<int>(p - kMonths) / 3 + 1 : 0;
  snprintf(buf, cap, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, h, m, s);
  return 1;
}

int get_build_time(char* buf, size_t cap) { return format_build_time(__DATE__, __TIME__, buf, cap); }

int get_now_time(char* buf, size_t cap) {
  time_t now = time(nullptr);
  struct tm t{};
  localtime_r(&now, &t);
  char text[32];
  const int n = snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900,
                         t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  if (buf == nullptr) return n;
  CopyField(buf, cap, text);
  return n;
}

size_t padded_copy(char* dst, size_t cap, const char* src, size_t len) {
  if (dst == nullptr || cap == 0) return 0;
  size_t zero = len + len / 4 + 2;
  if (zero > cap) zero = cap;
  memset(dst, 0, zero);
  size_t n = len < cap - 1 ? len : cap - 1;
  if (src == nullptr) n = 0;
  if (n > 0) memcpy(dst, src, n);
  dst[n] = '\0';
  return n;
}

long long get_file_size(const char* path) {
  struct stat st{};
  if (path == nullptr || stat(path, &st) != 0) return 0;
  return static_cast<long long>(st.st_size);
}

int is_mounted_in(const char* mountsPath, const char* text) {
  FILE* f = fopen(mountsPath, "r");
  if (f == nullptr) {
    printf("open /proc/mounts failed. err=%s\n", strerror(errno));
    return 0;
  }
  // A mount point counts only as the second field of a line, a device path
  // ("/dev/...") also as the first: "/mnt/sd" must not match "/mnt/sdcard",
  // nor a device or option text. Every line counts, not only the first
  // 2048 bytes: a unit with many mounts lists storage late.
  const bool device = strncmp(text, "/dev/", 5) == 0;
  int found = 0;
  char* line = nullptr;
  size_t cap = 0;
  while (!found && getline(&line, &cap, f) > 0) {
    char* save = nullptr;
    const char* source = strtok_r(line, " \t\n", &save);
    if (source == nullptr) continue;
    const char* point = strtok_r(nullptr, " \t\n", &save);
    if (point != nullptr && strcmp(point, text) == 0) found = 1;
    if (device && strcmp(source, text) == 0) found = 1;
  }
  free(line);
  fclose(f);
  return found;
}

int is_mounted(const char* text) {
  if (text == nullptr || text[0] == '\0') return 0;
  return is_mounted_in("/proc/mounts", text);
}

void utf8_3byte_to_ucs2(uint8_t out[2], const uint8_t in[3]) {
  const unsigned v = (in[0] & 0x0Fu) << 12 | (in[1] & 0x3Fu) << 6 | (in[2] & 0x3Fu);
  out[0] = static_cast<uint8_t>(v & 0xFF);
  out[1] = static_cast<uint8_t>(v >> 8);
}

int wide_char_to_mb(char* out, wchar_t wc) {
  mbstate_t st{};
  char tmp[MB_LEN_MAX];
  size_t n = wcrtomb(tmp, wc, &st);
  if (n == static_cast<size_t>(-1) || n > 4) return -1;
  memcpy(out, tmp, n);
  return static_cast<int>(n);
}
