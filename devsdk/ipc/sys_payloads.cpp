// Account commands, the alarm notice and the configuration part commands:
// binary getters and XML setters expanded from their lists, raw-record setters.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "base/slog.h"
#include "base/wire_le.h"
#include "ipc/sys_commands.h"

namespace devsdk {

#define SYS_GETTER_ROW(fn, id, T) {#fn, id, sizeof(T)},
const SysBinaryGetterRow kSysBinaryGetters[] = {SYS_BINARY_GETTERS(SYS_GETTER_ROW)};
#undef SYS_GETTER_ROW
const size_t kSysBinaryGetterCount = sizeof(kSysBinaryGetters) / sizeof(kSysBinaryGetters[0]);

#define SYS_SETTER_ROW(fn, id, T, writer) {#fn, id},
const SysXmlSetterRow kSysXmlSetters[] = {SYS_XML_SETTERS(SYS_SETTER_ROW)};
#undef SYS_SETTER_ROW
const size_t kSysXmlSetterCount = sizeof(kSysXmlSetters) / sizeof(kSysXmlSetters[0]);

namespace {

const SysBinaryGetterRow* GetterRow(const char* name) {
  for (const SysBinaryGetterRow& r : kSysBinaryGetters) {
    if (strcmp(r.name, name) == 0) return &r;
  }
  return nullptr;
}

const SysXmlSetterRow* SetterRow(const char* name) {
  for (const SysXmlSetterRow& r : kSysXmlSetters) {
    if (strcmp(r.name, name) == 0) return &r;
  }
  return nullptr;
}

// The record cleared, then the raw part copied in (at most the record's size).
int GetBinary(const char* name, void* record) {
  const SysBinaryGetterRow* row = GetterRow(name);
  if (row == nullptr || record == nullptr) return -1;
  memset(record, 0, row->size);
  char* data = nullptr;
  int len = 0;
  // The record section answers 0 even when it could not be fetched.
  int failed = row->id == 700 ? 0 : -1;
  if (MsgGetModuleConfig(row->id, &data, &len, 0) != 0) return failed;
  size_t n = static_cast<size_t>(len) < row->size ? static_cast<size_t>(len) : row->size;
  memcpy(record, data, n);
  free(data);
  return 0;
}

int SetXml(const char* name, char* xml) {
  const SysXmlSetterRow* row = SetterRow(name);
  if (row == nullptr) {
    free(xml);
    return -1;
  }
  if (xml == nullptr) {
    slog_print(8, 7, SLOG_PREFIX_FMT "get config xml failed.\n\n", name, SLOG_PREFIX_LINE);
    return -1;
  }
  int rc = MsgSetModuleConfig(row->id, xml);
  free(xml);
  if (rc != 0) {
    slog_print(8, 7, SLOG_PREFIX_FMT "MsgSetModuleConfig fail(%d)\n\n", name, SLOG_PREFIX_LINE, rc);
    return -1;
  }
  slog_print(8, 7, SLOG_PREFIX_FMT "MsgSetModuleConfig success\n\n", name, SLOG_PREFIX_LINE);
  return 0;
}

void LogBeforeSet(const void*) {}
// The time setter names the mode and NTP server it stores.
void LogBeforeSet(const TimeConfig* t) {
  char mode[sizeof t->TimeMode + 1] = {};
  char server[sizeof t->ServerIP + 1] = {};
  memcpy(mode, t->TimeMode, sizeof t->TimeMode);
  memcpy(server, t->ServerIP, sizeof t->ServerIP);
  slog_print(1, 7, SLOG_PREFIX_FMT "mod:%s, serverip:%s\n\n", "MsgSetTimeConfig", SLOG_PREFIX_LINE, mode, server);
}

bool PutAccount(unsigned char p[120], const char* user, const char* password, const char* group,
                const void* value8) {
  if (!PutTextField(p, 40, user) || !PutTextField(p + 40, 40, password) || !PutTextField(p + 80, 32, group))
    return false;
  if (value8 != nullptr) memcpy(p + 112, value8, 8);
  return true;
}

int AccountRequest(const char* name, const char* user, const char* password, const char* group, const void* value8) {
  unsigned char p[120] = {};
  if (!PutAccount(p, user, password, group, value8)) return -1;
  return RunSysCommand(name, p, sizeof p, 0, nullptr);
}

int UserName(const char* name, const char* user) {
  unsigned char p[40] = {};
  if (!PutTextField(p, 40, user)) return -1;
  return RunSysCommand(name, p, sizeof p, 0, nullptr);
}

// The answer's group and session id, each ending inside the caller's field.
int Login(const char* name, const unsigned char* p, int len, char group[32], char session[40]) {
  unsigned char answer[72] = {};
  int rc = RunSysCommand(name, p, len, 0, answer);
  if (rc != 0) return rc;
  if (group != nullptr) {
    memcpy(group, answer, 32);
    group[31] = '\0';
  }
  if (session != nullptr) {
    memcpy(session, answer + 32, 40);
    session[39] = '\0';
  }
  char g[32];
  memcpy(g, answer, 32);
  g[31] = '\0';
  SLOG(1, 7, "got sessionid = %s, group = %s", "***", g);
  return 0;
}

}  // namespace
}  // namespace devsdk

using namespace devsdk;

extern "C" {

#define SYS_DEFINE_GETTER(fn, id, T) \
  int fn(T* cfg) { return GetBinary(#fn, cfg); }
SYS_BINARY_GETTERS(SYS_DEFINE_GETTER)
#undef SYS_DEFINE_GETTER

#define SYS_DEFINE_SETTER(fn, id, T, writer) \
  int fn(T* cfg) {                             \
    if (cfg == nullptr) return -1;             \
    LogBeforeSet(cfg);                         \
    return SetXml(#fn, writer(cfg));           \
  }
SYS_XML_SETTERS(SYS_DEFINE_SETTER)
#undef SYS_DEFINE_SETTER

int MsgSetPlatformConfig(const PlatformConfig* cfg) {
  if (cfg == nullptr) return -1;
  return RunSysCommand("MsgSetPlatformConfigRaw", cfg, static_cast<int>(sizeof *cfg), 0, nullptr);
}

int MsgSetGB28181Config(const GB28181Config* cfg) {
  if (cfg == nullptr) return -1;
  return RunSysCommand("MsgSetGB28181ConfigRaw", cfg, static_cast<int>(sizeof *cfg), 0, nullptr);
}

int MsgUserLogin(const char* user, const char* password, char group[32], char session[40]) {
  unsigned char p[80] = {};
  if (!PutTextField(p, 40, user) || !PutTextField(p + 40, 40, password)) return -1;
  SLOG(1, 7, "username=%s ", user);
  return Login(__func__, p, sizeof p, group, session);
}

int MsgUserLoginEx(int value, const char* text, const char* user, const char* password, char group[32],
                   char session[40]) {
  unsigned char p[124] = {};
  if (!PutTextField(p, 40, user) || !PutTextField(p + 40, 40, password) || !PutTextField(p + 80, 40, text))
    return -1;
  PutLeI32(p + 120, value);
  SLOG(1, 7, "username=%s ", user);
  return Login(__func__, p, sizeof p, group, session);
}

int MsgUserGetPassword(const char* user, char password[40]) {
  unsigned char p[40] = {};
  if (!PutTextField(p, 40, user)) return -1;
  SLOG(1, 7, "username=%s ", user);
  unsigned char answer[40] = {};
  int rc = RunSysCommand(__func__, p, sizeof p, 0, answer);
  if (rc == 0 && password != nullptr) {
    memcpy(password, answer, 40);
    password[39] = '\0';
  }
  return rc;
}

int MsgUserNameRequest102(const char* name) { return UserName(__func__, name); }
int MsgUserNameRequest103(const char* name) { return UserName(__func__, name); }
int MsgUserNameRequest104(const char* name) { return UserName(__func__, name); }
int MsgUserAccountRequest105(const char* u, const char* p, const char* g, const void* v) {
  return AccountRequest(__func__, u, p, g, v);
}
int MsgUserAccountRequest106(const char* u, const char* p, const char* g, const void* v) {
  return AccountRequest(__func__, u, p, g, v);
}
int MsgUserAccountRequest109(const char* u, const char* p, const char* g, const void* v) {
  return AccountRequest(__func__, u, p, g, v);
}
int MsgUserGroupRequest107(const void* record32) {
  if (record32 == nullptr) return -1;
  return RunSysCommand(__func__, record32, 32, 0, nullptr);
}

int MsgNotifyAlarm(int a, int b, int c, const void* data220) {
  unsigned char p[256] = {};
  time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  const int words[9] = {lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, a, b, c};
  for (int i = 0; i < 9; ++i) PutLeI32(p + 4 * i, words[i]);
  if (data220 != nullptr) memcpy(p + 36, data220, 220);
  return RunSysCommand(__func__, p, sizeof p, 0, nullptr);
}

}  // extern "C"
