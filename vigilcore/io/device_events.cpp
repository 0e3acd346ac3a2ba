// The device side's event sink, capture requests and snapshot files.
#include "device_events.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "access_lib.h"
#include "access_session.h"
#include "dev_sdk.h"
#include "dev_sdk_config.h"
#include "service_context.h"
#include "session_hooks.h"

namespace {

constexpr const char* kJpegScanDir = "/tmp/oem/app/";

void CopyTimes(AlarmReportItem* dst, const AlarmReportItem& src) {
  dst->Year = src.Year;
  dst->Month = src.Month;
  dst->Day = src.Day;
  dst->WDay = src.WDay;
  dst->Hour = src.Hour;
  dst->Minute = src.Minute;
  dst->Second = src.Second;
}

// The event's data text, bounded: the device's text need not end in a NUL.
std::string EventPath(const AlarmReportItem* ev) {
  return std::string(ev->Alarm_data, strnlen(ev->Alarm_data, sizeof ev->Alarm_data));
}

// Takes the first request for `path` off the list; false when none.
bool TakeCapReq(CAccessLib* lib, const char* path, CapReq* out) {
  std::lock_guard<std::mutex> lock(lib->reqCapMutex);
  printf("reqCapList.size()=%d;", static_cast<int>(lib->reqCapList.size()));
  for (auto it = lib->reqCapList.begin(); it != lib->reqCapList.end(); ++it) {
    if (strncmp(it->path, path, sizeof it->path) != 0) continue;
    *out = *it;
    lib->reqCapList.erase(it);
    return true;
  }
  return false;
}

void FillUpload(MediaReq* m, const CapReq& r, const char* path) {
  memset(m, 0, sizeof *m);
  m->transport = 1;
  m->id = r.fetchId;
  m->session = r.session;
  m->deleteAfterSend = strcmp(r.post_evt_usr, kSendDelMark) == 0 ? 1 : 0;
  snprintf(m->path, sizeof m->path, "%s", path);
  snprintf(m->name, sizeof m->name, "%s", r.name);
}

int SendAttrs(CAccessLib* lib, const char* const* attrs, size_t n) {
  char text[512];
  const int len = BuildRootXml(text, sizeof text, attrs, n);
  if (len < 0) return -1;
  return SendXmMessage(lib, text, static_cast<size_t>(len));
}

}  // namespace

SettleResult settle_step(SettleState& st, long long size, uint32_t nowMs) {
  if (!st.started) {
    st.started = true;
    st.startMs = nowMs;
  }
  if (size < 0) size = 0;
  if (size == st.last) {
    ++st.same;
  } else {
    st.last = size;
    st.same = 1;
  }
  if (st.same >= 3) return size > 0 ? SettleResult::Ready : SettleResult::Empty;
  // A file that keeps growing is given up: it counts as empty.
  if (nowMs - st.startMs >= kSettleLimitMs) return SettleResult::Empty;
  return SettleResult::Wait;
}

long long SettleFile(CAccessLib* lib, const char* path) {
  // Only a regular file that opens for reading is polled; opening without
  // blocking, so that a FIFO at the path cannot hold the event thread.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat fsb{};
  const bool regular = fstat(fd, &fsb) == 0 && S_ISREG(fsb.st_mode);
  close(fd);
  if (!regular) return 0;
  SettleState st;
  for (;;) {
    struct stat sb{};
    const long long size = stat(path, &sb) == 0 ? static_cast<long long>(sb.st_size) : 0;
    const SettleResult r = settle_step(st, size, dev_sdk_get_run_ms());
    if (r == SettleResult::Ready) return size;
    if (r == SettleResult::Empty) {
      if (st.same < 3) printf("%s still changing after %u ms, taken as empty\n", path, kSettleLimitMs);
      return 0;
    }
    printf("waiting=50ms\n");
    if (!lib->SleepMs(kSettlePollMs)) return 0;
  }
}

void CAccessLib::QueueCapReq(const CapReq& req) {
  std::lock_guard<std::mutex> lock(reqCapMutex);
  while (reqCapList.size() >= kCapReqLimit) {
    printf("reqCapList full, dropping the request for %s\n", reqCapList.front().path);
    reqCapList.pop_front();
  }
  reqCapList.push_back(req);
}

void CAccessLib::SetLevelAlarmEvent(const AlarmReportItem& ev) {
  std::lock_guard<std::mutex> lock(m_eventMutex);
  m_levelAlarmEvent = ev;
}
AlarmReportItem CAccessLib::LevelAlarmEvent() const {
  std::lock_guard<std::mutex> lock(m_eventMutex);
  return m_levelAlarmEvent;
}
void CAccessLib::SetDevAlarmEvent(const AlarmReportItem& ev) {
  std::lock_guard<std::mutex> lock(m_eventMutex);
  m_devAlarmEvent = ev;
}
AlarmReportItem CAccessLib::DevAlarmEvent() const {
  std::lock_guard<std::mutex> lock(m_eventMutex);
  return m_devAlarmEvent;
}

int CAccessLib::UploadCapFile(const char* path) {
  CapReq r;
  if (!TakeCapReq(this, path, &r)) return 0;
  if (access(path, F_OK) != 0) return 0;
  if (SettleFile(this, path) <= 0) {
    printf("%s is empty, not uploaded\n", path);
    return 0;
  }
  printf("IO2 ready to start downloadfile\n");
  MediaReq m;
  FillUpload(&m, r, path);
  if (m_pContext->accessUtil != nullptr && g_sessionHooks.uploadFile != nullptr) {
    g_sessionHooks.uploadFile(m_pContext->accessUtil, &m);
  }
  return 0;
}

int CAccessLib::AnswerCapReq(const char* path) {
  if (m_pContext->bDeviceOnline.load() == 0) return -1;
  CapReq r;
  if (!TakeCapReq(this, path, &r)) return 0;
  const long long size = SettleFile(this, path);
  const bool ready = size > 0;
  printf("path=1.%d\n", ready ? 1 : 2);
  const std::string sizeText = std::to_string(static_cast<unsigned long>(size));
  const std::string fetch = std::to_string(r.fetchId);
  const char* ret[] = {"ord", "req_send_write_file_ret", "val", r.name, "size", sizeText.c_str(),
                       "fetch_id", fetch.c_str(), "post_evt_svr", r.post_evt_svr,
                       "post_evt_usr", r.post_evt_usr, "ret", ready ? "ok" : "empty_file"};
  if (SendAttrs(this, ret, sizeof ret / sizeof ret[0] / 2) != 0) return -1;
  printf("path=2.retState=%d\n", ready ? 1 : 2);
  if (!ready) return 0;
  const std::string sess = std::to_string(r.session);
  const char* start[] = {"ord", "send_start", "sess", sess.c_str(), "ret", "ok",
                         "send_id", fetch.c_str(), "name", r.name};
  if (SendAttrs(this, start, sizeof start / sizeof start[0] / 2) != 0) return -1;
  printf("ready to start downloadfile\n");
  MediaReq m;
  FillUpload(&m, r, path);
  const sockaddr_in addr = ServerAddr();
  if (m_pContext->accessUtil != nullptr && g_sessionHooks.sendFile != nullptr) {
    g_sessionHooks.sendFile(m_pContext->accessUtil, &m, &addr, Socket());
  }
  return 0;
}

int CAccessLib::SendJpegData(const char* path, const char* name) {
  printf("SendJpegData To FTPServer First=%s\n", path);
  MediaReq m;
  memset(&m, 0, sizeof m);
  m.transport = 1;
  m.deleteAfterSend = 1;
  m.id = static_cast<int32_t>(kOwnUploadId);
  m.session = static_cast<int32_t>(kOwnUploadSession);
  snprintf(m.path, sizeof m.path, "%s", path);
  snprintf(m.name, sizeof m.name, "%s", name);
  if (m_pContext->accessUtil == nullptr || g_sessionHooks.uploadFile == nullptr) return -1;
  return g_sessionHooks.uploadFile(m_pContext->accessUtil, &m);
}

int CAccessLib::ScanJpegFiles() {
  dirent** list = nullptr;
  const int n = scandir(kJpegScanDir, &list, nullptr, alphasort);
  if (n <= 0) {
    perror("not found\n");
    free(list);
    return 0;
  }
  for (int i = 0; i < n; ++i) {
    const char* name = list[i]->d_name;
    char path[320];
    snprintf(path, sizeof path, "%s%s", kJpegScanDir, name);
    struct stat sb{};
    const bool dir = stat(path, &sb) == 0 && S_ISDIR(sb.st_mode);
    if (!dir && strstr(name, ".jpeg") != nullptr && strstr(name, ".jpeg.ok") == nullptr) {
      SendJpegData(path, name);
    }
    free(list[i]);
  }
  free(list);
  return 1;
}

int OnDeviceEvent(AlarmReportItem* ev, void* user) {
  CAccessLib* lib = static_cast<CAccessLib*>(user);
  if (ev == nullptr || lib == nullptr) return -1;
  const int code = ev->Alarm_code;
  const bool online = lib->m_pContext->bDeviceOnline.load() != 0;
  if (code == kEventSnapshot) {
    const std::string path = EventPath(ev);
    if (lib->m_bCapAnswerMode.load() == 1) {
      lib->AnswerCapReq(path.c_str());
    } else {
      lib->UploadCapFile(path.c_str());
    }
    return 0;
  }
  if (!online) {
    dev_sdk_stop_audio_file();
    dev_sdk_play_audio_file(kOfflineEventPrompt, 5, 0);
    dev_sdk_control_led(100, DEVSDK_LED_FLASH_1000MS);
    return -1;
  }
  if (code == kEventSyncReached) {
    lib->SendSyncFrm(lib->SyncGuid().c_str(), 1);
    return 0;
  }
  if (lib->m_bIoActive.load() == 0) return -1;
  if (code == kEventLevelAlarm) {
    AlarmReportItem rec = lib->LevelAlarmEvent();
    CopyTimes(&rec, *ev);
    rec.Alarm_flag = ev->Alarm_flag;
    rec.Alarm_level = ev->Alarm_level;
    lib->SetLevelAlarmEvent(rec);
    lib->m_nLevelAlarmValue = ev->Alarm_level;
    if (ev->Alarm_flag == 1) {
      lib->m_bLevelAlarmStart = 1;
    } else {
      lib->m_bLevelAlarmEnd = 1;
    }
    return 0;
  }
  if (code == kEventDevAlarmStart || code == kEventDevAlarmEnd) {
    AlarmReportItem rec = lib->DevAlarmEvent();
    CopyTimes(&rec, *ev);
    lib->SetDevAlarmEvent(rec);
    if (code == kEventDevAlarmStart) {
      lib->m_bDevAlarmStart = 1;
    } else {
      lib->m_bDevAlarmEnd = 1;
    }
  }
  return 0;
}
