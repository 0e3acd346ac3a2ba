#include "sdk/timezone.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

#include "base/msg_queue.h"
#include "base/slog.h"
#include "base/wire_le.h"
#include "ipc/adapter_queues.h"
#include "ipc/aux_queue.h"
#include "ipc/media_client.h"
#include "ipc/record_msg.h"

extern "C" {

const TimeZoneEntry TimeZoneTable[TIME_ZONE_ROWS] = {
    {0, "Pacific/Kwajalein", "/usr/share/zoneinfo/Etc/GMT+12"},
    {60, "Pacific/Midway", "/usr/share/zoneinfo/Etc/GMT+11"},
    {120, "Pacific/Tahiti", "/usr/share/zoneinfo/Etc/GMT+10"},
    {180, "America/Anchorage", "/usr/share/zoneinfo/Etc/GMT+9"},
    {240, "America/Whitehorse", "/usr/share/zoneinfo/Etc/GMT+8"},
    {300, "America/Edmonton", "/usr/share/zoneinfo/Etc/GMT+7"},
    {360, "America/Belize", "/usr/share/zoneinfo/Etc/GMT+6"},
    {420, "America/Bogota", "/usr/share/zoneinfo/Etc/GMT+5"},
    {450, "America/Caracas", "/usr/share/zoneinfo/America/Caracas"},
    {480, "America/Halifax", "/usr/share/zoneinfo/Etc/GMT+4"},
    {510, "Canada/Newfoundland", "/usr/share/zoneinfo/Canada/Newfoundland"},
    {540, "America/Argentina/Jujuy", "/usr/share/zoneinfo/Etc/GMT+3"},
    {600, "Atlantic/South_Georgia", "/usr/share/zoneinfo/Etc/GMT+2"},
    {660, "Atlantic/Cape_Verde", "/usr/share/zoneinfo/Etc/GMT+1"},
    {720, "Europe/London", "/usr/share/zoneinfo/Etc/GMT+0"},
    {780, "Europe/Tirane", "/usr/share/zoneinfo/Etc/GMT-1"},
    {840, "Africa/Bujumbura", "/usr/share/zoneinfo/Etc/GMT-2"},
    {900, "Africa/Addis_Ababa", "/usr/share/zoneinfo/Etc/GMT-3"},
    {930, "Asia/Tehran", "/usr/share/zoneinfo/Asia/Tehran"},
    {960, "Asia/Muscat", "/usr/share/zoneinfo/Etc/GMT-4"},
    {990, "Asia/Kabul", "/usr/share/zoneinfo/Asia/Kabul"},
    {1020, "Asia/Dushanbe", "/usr/share/zoneinfo/Etc/GMT-5"},
    {1050, "Asia/Calcutta", "/usr/share/zoneinfo/Asia/Calcutta"},
    {1065, "Asia/Katmandu", "/usr/share/zoneinfo/Asia/Katmandu"},
    {1080, "Asia/Thimphu", "/usr/share/zoneinfo/Etc/GMT-6"},
    {1110, "Asia/Rangoon", "/usr/share/zoneinfo/Asia/Rangoon"},
    {1140, "Indian/Christmas", "/usr/share/zoneinfo/Etc/GMT-7"},
    {1200, "Asia/Shanghai", "/usr/share/zoneinfo/Etc/GMT-8"},
    {1260, "Asia/Tokyo", "/usr/share/zoneinfo/Etc/GMT-9"},
    {1290, "Australia/Darwin", "/usr/share/zoneinfo/Australia/Darwin"},
    {1320, "Australia/Lindeman", "/usr/share/zoneinfo/Etc/GMT-10"},
    {1380, "Asia/Magadan", "/usr/share/zoneinfo/Etc/GMT-11"},
    {1440, "Pacific/Funafuti", "/usr/share/zoneinfo/Etc/GMT-12"},
    {1500, "Pacific/Tongatapu", "/usr/share/zoneinfo/Etc/GMT-13"},
};

}  // extern "C"

namespace {

// The services told of a new zone, in this order.
using TzNotice = int (*)(const char* tz);
const TzNotice kTzNotices[] = {
    P2pMsgNotifyTimeZoneChange,
    AuxMsgNotifyTimeZoneChange,
    MediaMsgNotifyTimeZoneChange,
    RecordMsgNotifyTimeZoneChange,
    slog_notify_timezone,
    WebMsgNotifyTimeZoneChange,
};

// SetTimeZone and LoadTimeZone change TZ and the files together.
std::mutex g_tzMutex;
int g_lastApplied = -1;

// Writes the code's 4 bytes (little-endian) through a temporary and a rename.
void WriteCodeFile(const char* path, int code) {
  char tmp[64];
  snprintf(tmp, sizeof tmp, "%s.tmp%d", path, static_cast<int>(getpid()));
  int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  unsigned char b[4];
  devsdk::PutLe32(b, static_cast<uint32_t>(code));
  bool ok = write(fd, b, 4) == 4;
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp, path) != 0) {
    SLOG(8, 7, "write %s failed, err = %s", path, strerror(errno));
    unlink(tmp);
  }
}

// -1 when the file does not open or is short.
int ReadCodeFile(const char* path, bool* opened) {
  *opened = false;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  *opened = true;
  unsigned char b[4];
  ssize_t n = read(fd, b, 4);
  close(fd);
  return n == 4 ? static_cast<int>(devsdk::GetLe32(b)) : -1;
}

// Points /tmp/localtime at the zone file in one step: a link of a
// temporary name renamed over the old one, so readers never find it missing.
void LinkLocaltime(const char* file) {
  SLOG(8, 7, "cmd: ln -s %s " TZ_LINK_PATH, file);
  char tmp[64];
  snprintf(tmp, sizeof tmp, TZ_LINK_PATH ".tmp%d", static_cast<int>(getpid()));
  unlink(tmp);
  if (symlink(file, tmp) != 0 || rename(tmp, TZ_LINK_PATH) != 0) {
    SLOG(8, 7, "link %s failed, err = %s", TZ_LINK_PATH, strerror(errno));
    unlink(tmp);
  }
}

}  // namespace

extern "C" {

const TimeZoneEntry* TimeZoneFind(int code) {
  for (const TimeZoneEntry& e : TimeZoneTable) {
    if (e.code == code) return &e;
  }
  return &TimeZoneTable[TIME_ZONE_DEFAULT_ROW];
}

void TimeZoneText(int code, char* out, size_t size) {
  const TimeZoneEntry* row = TimeZoneFind(code);
  const int c = row->code;
  if (c % 60 > 0) {
    snprintf(out, size, "%s", row->name);
    return;
  }
  const int h = c / 60 - 12;
  if (h <= 0) {
    snprintf(out, size, "GMT+%d", -h);
  } else {
    snprintf(out, size, "GMT-%d", h);
  }
}

int SetTimeZone(int code) {
  std::lock_guard<std::mutex> lock(g_tzMutex);
  if (code == g_lastApplied) return 0;
  const TimeZoneEntry* row = TimeZoneFind(code);
  const int effective = row->code;
  g_lastApplied = code;
  SLOG(8, 7, "##################tzName :%s", row->name);
  char tz[TZ_WEB_TEXT_SIZE];
  TimeZoneText(effective, tz, sizeof tz);
  setenv("TZ", tz, 1);
  tzset();
  for (TzNotice notice : kTzNotices) notice(tz);
  LinkLocaltime(row->file);
  SLOG(8, 7, "save zone = %d to " TZ_ACTIVE_PATH, effective);
  WriteCodeFile(TZ_ACTIVE_PATH, effective);
  bool opened = false;
  const int saved = ReadCodeFile(TZ_SAVED_PATH, &opened);
  if (opened) SLOG(8, 7, "saved timezone  is %d ", saved);
  if (saved != code) WriteCodeFile(TZ_SAVED_PATH, code);
  return 0;
}

int LoadTimeZone(void) {
  std::lock_guard<std::mutex> lock(g_tzMutex);
  bool opened = false;
  const int code = ReadCodeFile(TZ_SAVED_PATH, &opened);
  if (!opened) return 0;
  printf("load timezone %d \n", code);
  char tz[TZ_WEB_TEXT_SIZE];
  TimeZoneText(code, tz, sizeof tz);
  const char* cur = getenv("TZ");
  if (cur != nullptr && strcmp(cur, tz) == 0) {
    printf("Env timezone the same");
  } else {
    setenv("TZ", tz, 1);
    tzset();
    printf("Env Timezone set %s ", tz);
  }
  return 0;
}

int WebMsgNotifyTimeZoneChange(const char* tz) {
  if (tz == nullptr) tz = "";
  printf("WebMsgNotifyTimeZoneChange tzName=%s", tz);
  const int q = MsgInit(TZ_WEB_CHANNEL);
  if (q < 0) return 0;
  IpcMsg<TZ_WEB_BODY_SIZE> m{};
  m.mtype = TZ_WEB_CHANNEL;
  const size_t len = strnlen(tz, TZ_WEB_TEXT_SIZE - 1);
  devsdk::PutLe32(m.body, TZ_NOTICE_CMD);
  devsdk::PutLe32(m.body + 4, static_cast<uint32_t>(len));
  memcpy(m.body + 8, tz, len);
  if (MsgSendNoWait(q, &m, TZ_WEB_BODY_SIZE) < 0) {
    const int e = errno;
    SLOG(8, 7, "msgsnd to %d errno=%d, err info=%s", TZ_WEB_CHANNEL, e, strerror(e));
  }
  return 0;
}

}  // extern "C"
