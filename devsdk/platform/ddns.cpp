// The DDNS client: settings files, the update clients under /opt/ch and the
// DIDER client's progress through the machine status table.
#include "platform/ddns.h"

#include <arpa/inet.h>
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/slog.h"
#include "base/sysv_ring.h"
#include "platform/proc_info.h"
#include "platform/product_table.h"
#include "platform/shell_cmd.h"

// Every provider's addresses are settings of the build. The standard services
// take their public update domains; the OEM providers stay empty until a
// build names them.
#ifndef VC_DDNS_3322_DOMAIN
#define VC_DDNS_3322_DOMAIN "members.3322.org"
#endif
#ifndef VC_DDNS_3322_DOMAIN2
#define VC_DDNS_3322_DOMAIN2 ""
#endif
#ifndef VC_DDNS_3322_HOME
#define VC_DDNS_3322_HOME "www.3322.org"
#endif
#ifndef VC_DDNS_DYNDNS_DOMAIN
#define VC_DDNS_DYNDNS_DOMAIN "members.dyndns.org"
#endif
#ifndef VC_DDNS_DYNDNS_HOME
#define VC_DDNS_DYNDNS_HOME "www.dyndns.com"
#endif
#ifndef VC_DDNS_OEM1_NAME
#define VC_DDNS_OEM1_NAME ""
#define VC_DDNS_OEM1_DOMAIN ""
#define VC_DDNS_OEM1_HOME ""
#endif
#ifndef VC_DDNS_OEM2_NAME
#define VC_DDNS_OEM2_NAME ""
#define VC_DDNS_OEM2_DOMAIN ""
#define VC_DDNS_OEM2_HOME ""
#endif

extern "C" const DdnsTypeEntry gDdnsTypeList[] = {
    {"3322", VC_DDNS_3322_DOMAIN, 0, VC_DDNS_3322_HOME, 1},
    {"DYNDNS", VC_DDNS_DYNDNS_DOMAIN, 0, VC_DDNS_DYNDNS_HOME, 1},
    {"", "", 0, "", 0},
};

namespace {

// An OEM provider: lower-case name (marker file /tmp/www/ddns_<name>.txt),
// home page and domain.
struct OemProvider {
  const char* name;
  const char* home;
  const char* domain;
};
const OemProvider kOem[] = {{VC_DDNS_OEM1_NAME, VC_DDNS_OEM1_HOME, VC_DDNS_OEM1_DOMAIN},
                            {VC_DDNS_OEM2_NAME, VC_DDNS_OEM2_HOME, VC_DDNS_OEM2_DOMAIN}};

constexpr const char* kUpdater = "/opt/ch/updatednsip";
constexpr const char* kIniFile = "/tmp/DDNSClient.ini";
constexpr const char* kOrayCfg = "/tmp/oray_ddns.cfg";
constexpr int kResultOffset = 100;

std::atomic<int> g_poll_ms{100};
std::atomic<int> g_polls{200};

// The DIDER clients this process started and has not reaped yet: one that
// ignores a stop still runs when the next is started.
constexpr int kChildSlots = 8;
std::mutex g_children_mu;
int g_children[kChildSlots] = {0};

void SleepMs(int ms) {
  struct timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Reaps the started clients that have ended; the pids of those still
// running go to running (when given).
void ReapChildren(std::vector<int>* running) {
  std::lock_guard<std::mutex> lock(g_children_mu);
  for (int& pid : g_children) {
    if (pid <= 0) continue;
    const int r = waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) {
      pid = 0;
    } else if (running != nullptr) {
      running->push_back(pid);
    }
  }
}

void KeepChild(int pid) {
  std::lock_guard<std::mutex> lock(g_children_mu);
  int* slot = &g_children[0];
  for (int& p : g_children) {
    if (p <= 0) {
      slot = &p;
      break;
    }
  }
  if (*slot > 0) SLOG(1, 7, "started clients all still run: %d is no longer reaped", *slot);
  *slot = pid;
}

// Whether the started client has ended: reaped here, or already elsewhere.
bool ChildEnded(int pid) {
  std::lock_guard<std::mutex> lock(g_children_mu);
  const int r = waitpid(pid, nullptr, WNOHANG);
  if (r != pid && !(r < 0 && errno == ECHILD)) return false;
  for (int& p : g_children)
    if (p == pid) p = 0;
  return true;
}

std::string Upper(const char* s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return u;
}

// Copies at most size - 1 characters.
void CopyOut(char* out, size_t size, const char* text) {
  if (out == nullptr || size == 0) return;
  const size_t n = text != nullptr ? strnlen(text, size - 1) : 0;
  if (n > 0) memcpy(out, text, n);
  out[n] = '\0';
}

// A value for a settings file: no CR, LF or other control character (each
// would start a key of its own, such as szLog).
bool CleanValue(const char* v) {
  if (v == nullptr) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(v); *p; ++p)
    if (*p < 0x20 || *p == 0x7f) return false;
  return true;
}

// Writes the whole text to path through a temporary, mode 0600.
bool WritePrivateFile(const char* path, const std::string& text) {
  const std::string tmp = std::string(path) + ".tmp";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  fchmod(fd, 0600);
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (close(fd) != 0 || !ok || rename(tmp.c_str(), path) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

// What the status table says, its texts copied bounded under semaphore 0 of
// the status set.
struct Status {
  int32_t pid = 0;
  int16_t status_id = 0;
  uint32_t addr = 0;  // network order
  char domain[33] = {0};
  char user[33] = {0};
  char password[21] = {0};
  int32_t result = 0;
};

int32_t Le32(const unsigned char* p) {
  return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

bool ReadStatus(Status* st) {
  if (shmstatustb == nullptr) return false;
  const bool locked = MSTAT_SEM >= 0 && sem_p(MSTAT_SEM, 0, 1) == 1;
  if (!locked) return false;
  const unsigned char* t = shmstatustb;
  st->pid = Le32(t + kStatusPid);
  st->status_id = static_cast<int16_t>(t[kStatusId] | (t[kStatusId + 1] << 8));
  memcpy(&st->addr, t + kStatusAddr, 4);
  memcpy(st->domain, t + kStatusDomain, 32);
  memcpy(st->user, t + kStatusUser, 32);
  memcpy(st->password, t + kStatusPassword, 20);
  st->result = Le32(t + kResultOffset);
  sem_v(MSTAT_SEM, 0);
  return true;
}

// Step 5 of the DIDER operations.
bool OpenStatusTable() {
  if (CommSemInit(kMstatSemKey, 0) != 0) {
    SLOG(1, 7, "Initialize MSTATUSSEMID semaphore error.");
    return false;
  }
  SLOG(1, 7, "Initialize MSTATUSSEMID semaphore succeed.");
  if (shmstatustb == nullptr && MStatusTableInit(1) != 0) {
    SLOG(1, 7, "App module initialize MStatus table shared memory error.");
    return false;
  }
  SLOG(1, 7, "App module initialize MStatus table shared memory ok.");
  return true;
}

// The command name and state of a process, from /proc/<pid>/stat; false when
// there is no such process.
bool ProcStat(int32_t pid, std::string* comm, char* state) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = fopen(path, "re");
  if (f == nullptr) return false;
  char buf[256];
  const size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = '\0';
  const char* open = strchr(buf, '(');
  const char* close = strrchr(buf, ')');
  if (open == nullptr || close == nullptr || close < open) return false;
  comm->assign(open + 1, static_cast<size_t>(close - open - 1));
  *state = ParsePidStatState(buf, n);
  return *state != 0;
}

// Only the updater itself is signalled: a pid above 1 whose command name is
// updatednsip (the table is written by another process and may name anyone).
bool IsUpdater(int32_t pid, bool* running = nullptr) {
  std::string comm;
  char state = 0;
  if (pid <= 1 || !ProcStat(pid, &comm, &state) || comm != "updatednsip") return false;
  if (running != nullptr) *running = state != 'Z' && state != 'X';
  return true;
}

// An updater that can still write the table (not one that has ended).
bool UpdaterRuns(int32_t pid) {
  bool running = false;
  return IsUpdater(pid, &running) && running;
}

void TermUpdater(int32_t pid) {
  if (IsUpdater(pid)) {
    kill(pid, SIGTERM);
  } else {
    SLOG(1, 7, "status table pid %d is not the updater: not signalled", static_cast<int>(pid));
  }
}

// Clears the status id and the result under semaphore 0 of the status set
// and gives the pid the table names then; false when the semaphore could not
// be taken (the last answers stay).
bool ClearAnswers(int32_t* pid) {
  if (shmstatustb == nullptr || MSTAT_SEM < 0 || sem_p(MSTAT_SEM, 0, 1) != 1) {
    SLOG(1, 7, "status table busy: the last answers stay");
    return false;
  }
  *pid = Le32(shmstatustb + kStatusPid);
  memset(shmstatustb + kStatusId, 0, 2);
  memset(shmstatustb + kResultOffset, 0, 4);
  sem_v(MSTAT_SEM, 0);
  return true;
}

// Which words in the table answer the call that starts a client. A stopped
// client, like one killed in the middle of its work, leaves its pid, status
// id and result behind, and one that ignores the stop may still answer. The
// started client may answer under its own pid, clear its pid and exit with
// its answer left in the table, or put itself in the background and answer
// under its child's pid. So the status id and the result are cleared before
// the start, and an answer counts
// - under the started client's pid;
// - under another pid that is neither the one the table named at the start
//   nor that of an earlier client still running then (a descendant);
// - under a pid of 0 once the started client has ended, when the result
//   differs from what the table held once every earlier client still running
//   at the start had ended (with none such: any result).
// An answer that cannot be told from an earlier client's does not count.
class AnswerRule {
 public:
  // Clears the answers and starts the client; false when it could not start.
  bool Start(const char* const argv[], unsigned secret_mask) {
    std::vector<int> running;
    ReapChildren(&running);
    cleared_ = ClearAnswers(&before_);
    earlier_.assign(running.begin(), running.end());
    if (cleared_ && UpdaterRuns(before_) && std::find(earlier_.begin(), earlier_.end(), before_) == earlier_.end())
      earlier_.push_back(before_);
    earlier_settled_ = earlier_.empty();
    const int pid = SystemSpawnArgv(argv, secret_mask);
    if (pid <= 0) return false;
    child_ = pid;
    KeepChild(pid);
    return true;
  }

  // One poll of the table: whether the started client and the earlier ones
  // have ended is looked at before the read, so the read holds every word
  // they wrote.
  bool Poll(Status* st) {
    if (!ended_) ended_ = ChildEnded(child_);
    const bool earlier_gone = earlier_settled_ || std::none_of(earlier_.begin(), earlier_.end(), UpdaterRuns);
    if (!ReadStatus(st)) return false;
    if (!earlier_settled_ && earlier_gone) {
      earlier_settled_ = true;
      earlier_result_ = st->result;
    }
    return true;
  }

  // A non-zero pid of the table.
  bool OwnPid(int32_t pid) const {
    if (pid == child_) return true;
    if (!cleared_ || pid == 0 || pid == before_) return false;
    return std::find(earlier_.begin(), earlier_.end(), pid) == earlier_.end();
  }

  bool OwnResult(const Status& st) const {
    if (st.result == 0) return false;
    if (st.pid != 0) return OwnPid(st.pid);
    return cleared_ && ended_ && earlier_settled_ && st.result != earlier_result_;
  }

 private:
  int child_ = -1;
  bool cleared_ = false;
  int32_t before_ = 0;            // the table's pid at the start
  std::vector<int32_t> earlier_;  // earlier clients running at the start
  bool ended_ = false;            // the started client has ended
  bool earlier_settled_ = false;  // every earlier one has ended since
  int32_t earlier_result_ = 0;    // the result the table held then
};

std::string LoginIni(const char* dvrid, const char* domain, const char* user, const char* password) {
  std::string s = "[DVRInfo]\r\nDVRID=" + std::string(dvrid) + "\r\n";
  if (domain != nullptr)
    s += "[LoginInfo]\r\nDomain=" + std::string(domain) + "\r\nUserID=" + user + "\r\nUserPwd=" + password + "\r\n";
  return s;
}

// The start path shared by update and login: DVRID, ini file, client start
// and the 20-s wait. 0 with the table's address and status when the started
// client (or its descendant) runs and is registered; 0 when it runs but the
// service is offline; -1 when the client exited; -4 on a local failure.
int StartAndWait(const char* domain, const char* user, const char* password, Status* out) {
  char dvrid[16];
  if (DdnsReadSerialNumber(dvrid) != 0) {
    SLOG(1, 7, "DdnsReadSerialNumber failed!!!");
    return -4;
  }
  if (!WritePrivateFile(kIniFile, LoginIni(dvrid, domain, user, password))) {
    SLOG(1, 7, "create /tmp/DDNSClient.ini failed!!!");
    return -4;
  }
  const char* argv[] = {kUpdater, domain, user, password, nullptr};
  AnswerRule rule;
  if (!rule.Start(argv, 1u << 3)) return -4;
  SLOG(1, 7, "Run update login %s.", domain);
  Status st;
  for (int i = 0; i < g_polls.load(); ++i) {
    SleepMs(g_poll_ms.load());
    if (!rule.Poll(&st)) continue;
    if (st.pid != 0 && st.status_id != 0 && rule.OwnPid(st.pid)) {
      SLOG(1, 7, "updatednsip run ok. pid:%d, domain:%s, user:%s, status:%d", static_cast<int>(st.pid), st.domain,
           st.user, st.status_id);
      if (out != nullptr) *out = st;
      return 0;
    }
    if (st.pid == 0 && i >= 2) break;
  }
  ReapChildren(nullptr);
  if (st.pid == 0 && st.status_id == 0) {
    SLOG(1, 7, "the domain is not registered: updatednsip exited");
    return -1;
  }
  if (st.pid == 0) {
    SLOG(1, 7, "wrong password: updatednsip exited");
    return -1;
  }
  SLOG(1, 7, "updatednsip runs but the service is offline (network time-out)");
  return 0;
}

}  // namespace

void DdnsSetPollMs(int ms) { g_poll_ms.store(ms > 0 ? ms : 100); }
void DdnsSetPolls(int n) { g_polls.store(n > 2 ? n : 200); }
int DdnsPollMs() { return g_poll_ms.load(); }
int DdnsPolls() { return g_polls.load(); }

extern "C" {

int CheckDomain(const char* domain) {
  const size_t len = domain != nullptr ? strlen(domain) : 0;
  if (len <= 10 || len > 32) {
    SLOG(1, 7, "CheckDomain(): bad len ");
    return 0;
  }
  for (size_t i = 0; i < len; ++i) {
    const unsigned char c = static_cast<unsigned char>(domain[i]);
    if (isalnum(c) || c == '.' || c == '-' || c == '_') continue;
    SLOG(1, 7, "CheckDomain(); %d invalid exit ", static_cast<int>(c));
    return 0;
  }
  return 1;
}

int DdnsReadSerialNumber(char* out) {
  char sn[32];
  if (out == nullptr || GetDeviceSerialStr(sn) != 0 || strlen(sn) != 16) return -1;
  SLOG(1, 7, "sn_buf: %s", sn);
  const uint32_t low = static_cast<uint32_t>(strtoul(sn + 8, nullptr, 16));
  snprintf(out, 16, "%u", low);
  SLOG(1, 7, "low 4 bytes of sn_buf: %s", out);
  return 0;
}

int GetDdnsTypeList(char* buf, int size) {
  if (buf == nullptr || size <= 0) return 0;
  std::string s;
  auto row = [&s](const std::string& type, int number, const char* home, const char* domain) {
    s += type + "," + std::to_string(number) + "," + home + "," + domain + ";";
  };
  for (const DdnsTypeEntry* e = gDdnsTypeList; e->type_name[0] != '\0'; ++e)
    row(e->type_name, e->number, e->home_page, e->domain);
  for (const OemProvider& p : kOem) {
    if (p.name[0] == '\0') continue;
    const std::string marker = std::string("/tmp/www/ddns_") + p.name + ".txt";
    if (access(marker.c_str(), F_OK) == 0) row(Upper(p.name), 0, p.home, p.domain);
  }
  CopyOut(buf, static_cast<size_t>(size), s.c_str());
  return 0;
}

int GetDdnsInfo(const char* text, char* type_name, char* server_addr, int* provider) {
  if (text == nullptr || type_name == nullptr || server_addr == nullptr || provider == nullptr) return -1;
  const DdnsTypeEntry& k3322 = gDdnsTypeList[0];
  const DdnsTypeEntry& kDyn = gDdnsTypeList[1];
  const char* colon = strchr(text, ':');
  if (colon != nullptr) {
    SLOG(1, 7, "ddns_server: %s, str = %s", colon + 1, text);
    std::string type(text, static_cast<size_t>(colon - text));
    std::string addr(colon + 1);
    SLOG(1, 7, "str: [%s], type_name: [%s], server_addr: [%s]", text, type.c_str(), addr.c_str());
    if (type == kDyn.type_name) addr = kDyn.domain;
    if (addr == k3322.domain || (VC_DDNS_3322_DOMAIN2[0] != '\0' && addr == VC_DDNS_3322_DOMAIN2))
      type = k3322.type_name;
    else if (addr == kDyn.domain)
      type = kDyn.type_name;
    SLOG(1, 7, "after check str: [%s], type_name: [%s], server_addr: [%s]", text, type.c_str(), addr.c_str());
    CopyOut(type_name, 256, type.c_str());
    CopyOut(server_addr, 256, addr.c_str());
    *provider = 0;
    for (const DdnsTypeEntry* e = gDdnsTypeList; e->type_name[0] != '\0'; ++e) {
      if (type == e->type_name) {
        *provider = e->provider;
        break;
      }
    }
    return 0;
  }
  const DdnsTypeEntry* found = nullptr;
  if (strstr(text, k3322.domain) != nullptr) found = &k3322;
  else if (strstr(text, kDyn.domain) != nullptr) found = &kDyn;
  if (found != nullptr) {
    CopyOut(type_name, 256, found->type_name);
    CopyOut(server_addr, 256, found->domain);
    *provider = 1;
    return 0;
  }
  for (const OemProvider& p : kOem) {
    if (p.name[0] == '\0' || strstr(text, p.name) == nullptr) continue;
    CopyOut(type_name, 256, Upper(p.name).c_str());
    CopyOut(server_addr, 256, p.domain);
    *provider = 1;
    return 0;
  }
  return -1;
}

int UpdateDdnsDomain(const char* service, const char* host, const char* prefix, const char* user,
                     const char* password, char* addr, int* status_id) {
  if (service == nullptr || strcmp(service, "DIDER") != 0) return -1;
  const std::string domain = std::string(prefix != nullptr ? prefix : "") + "." + (host != nullptr ? host : "");
  if (!CheckDomain(domain.c_str())) {
    SLOG(1, 7, "invalid domain: %s", domain.c_str());
    return -2;
  }
  if (!CleanValue(user) || !CleanValue(password)) return -4;
  if (!OpenStatusTable()) return -4;
  Status st;
  if (ReadStatus(&st) && st.pid > 0) {
    char dotted[INET_ADDRSTRLEN] = "0.0.0.0";
    inet_ntop(AF_INET, &st.addr, dotted, sizeof dotted);
    SLOG(1, 7, "Updatednsip has already run. pid:%d.", static_cast<int>(st.pid));
    SLOG(1, 7, "pid:%d, domain:%s, user:%s, status:%d, addr:%s", static_cast<int>(st.pid), st.domain, st.user,
         st.status_id, dotted);
    CopyOut(addr, 16, dotted);
    if (status_id != nullptr) *status_id = st.status_id;
    SLOG(1, 7, "%s UpdateDdnsDomain ret = %d", service, 0);
    return 0;
  }
  SLOG(1, 7, "updatednsip not running ,start it...");
  Status got;
  const int rc = StartAndWait(domain.c_str(), user, password, &got);
  if (rc == 0 && got.pid != 0) {
    char dotted[INET_ADDRSTRLEN] = "0.0.0.0";
    inet_ntop(AF_INET, &got.addr, dotted, sizeof dotted);
    CopyOut(addr, 16, dotted);
    if (status_id != nullptr) *status_id = got.status_id;
  }
  SLOG(1, 7, "%s UpdateDdnsDomain ret = %d", service, rc);
  return rc;
}

int LoginDdnsDomain(const char* service, const char* host, const char* prefix, const char* user,
                    const char* password) {
  if (service == nullptr) return -4;
  if (strcmp(service, "ORAY") == 0) {
    if (!CheckDomain(host)) return -2;
    if (!CleanValue(user) || !CleanValue(password)) return -4;
    char cfg[512];
    snprintf(cfg, sizeof cfg,
             "[settings]\r\nszHost = %s\r\nszUserID = %s\r\nszUserPWD = %s\r\nnicName = eth0\r\nszLog = "
             "/tmp/oray_log.txt\r\n",
             host, user, password);
    if (!WritePrivateFile(kOrayCfg, cfg)) return -4;
    const int rc = SystemCmd("/opt/ch/phddns -c /tmp/oray_ddns.cfg -d");
    SLOG(1, 7, "%s LoginDdnsDomain ret = %d", service, rc);
    return 0;
  }
  if (strcmp(service, "DIDER") != 0) return -4;
  if (!OpenStatusTable()) return -4;
  Status st;
  if (ReadStatus(&st) && st.pid > 0) {
    SLOG(1, 7, "Send SIGTERM signal to COMM Module.");
    TermUpdater(st.pid);
    SleepMs(200);
  } else {
    SLOG(1, 7, "updatednsip not running");
  }
  const std::string domain = std::string(prefix != nullptr ? prefix : "") + "." + (host != nullptr ? host : "");
  if (!CheckDomain(domain.c_str())) {
    SLOG(1, 7, "invalid domain: %s", domain.c_str());
    return -2;
  }
  if (!CleanValue(user) || !CleanValue(password)) return -4;
  const int rc = StartAndWait(domain.c_str(), user, password, nullptr);
  SLOG(1, 7, "%s LoginDdnsDomain ret = %d", service, rc);
  return rc;
}

int RegisterDdnsDomain(const char* service, const char* host, const char* prefix, char* user, char* password) {
  if (service == nullptr || strcmp(service, "DIDER") != 0) return -4;
  const std::string domain = std::string(prefix != nullptr ? prefix : "") + "." + (host != nullptr ? host : "");
  if (!CheckDomain(domain.c_str())) {
    SLOG(1, 7, "invalid domain: %s", domain.c_str());
    return -2;
  }
  char dvrid[16];
  if (DdnsReadSerialNumber(dvrid) != 0) {
    SLOG(1, 7, "DdnsReadSerialNumber failed!!!");
    return -4;
  }
  if (!WritePrivateFile(kIniFile, LoginIni(dvrid, nullptr, nullptr, nullptr))) {
    SLOG(1, 7, "create /tmp/DDNSClient.ini failed!!!");
    return -4;
  }
  if (!OpenStatusTable()) return -4;
  Status st;
  if (ReadStatus(&st) && st.pid > 0) {
    SLOG(1, 7, "updatednsip running, kill it..");
    TermUpdater(st.pid);
    SleepMs(200);
    SLOG(1, 7, "restart updatednsip...");
  } else {
    SLOG(1, 7, "updatednsip not running ,start it...");
  }
  const char* argv[] = {kUpdater, domain.c_str(), nullptr};
  AnswerRule rule;
  if (!rule.Start(argv, 0)) return -4;
  SLOG(1, 7, "Run update register %s.", domain.c_str());
  int result = 0;
  int32_t passed = 0;  // the last result seen that was not this call's
  for (int i = 0; i < g_polls.load() && result == 0; ++i) {
    SleepMs(g_poll_ms.load());
    if (!rule.Poll(&st)) continue;
    if (rule.OwnResult(st)) {
      result = st.result;
    } else if (st.result != 0 && st.result != passed) {
      passed = st.result;
      SLOG(1, 7, "result %d (pid %d) is not from the client this call started", static_cast<int>(st.result),
           static_cast<int>(st.pid));
    }
  }
  ReapChildren(nullptr);
  int rc;
  if (result == 212) {
    SLOG(1, 7, "Register succeed. domain:%s, user:%s", domain.c_str(), st.user);
    CopyOut(user, 32, st.user);
    CopyOut(password, 20, st.password);
    rc = 0;
  } else {
    SLOG(1, 7, "Register failed rc:%d.", static_cast<int>(result));
    rc = result == 214 ? -2 : (result == 213 ? -3 : -1);
  }
  SLOG(1, 7, "%s RegisterDdnsDomain ret = %d", service, rc);
  return rc;
}

int StopDdns(const char* service) {
  if (service == nullptr) return -1;
  if (strcmp(service, "ORAY") == 0) return SystemCmd("killall -9 \t/opt/ch/phddns");
  if (strcmp(service, "DIDER") != 0) return -1;
  if (!OpenStatusTable()) return -4;
  Status st;
  if (ReadStatus(&st) && st.pid > 0) {
    SLOG(1, 7, "Send SIGTERM signal to COMM Module.");
    TermUpdater(st.pid);
  } else {
    SLOG(1, 7, "updatednsip not running");
  }
  ReapChildren(nullptr);
  return 0;
}

}  // extern "C"
