// Messages the unit sends to the access server on its own.
#include <string.h>

#include <string>
#include <vector>

#include "access_lib.h"
#include "access_session.h"

namespace {

// The XML text of an xm message is built in a 512-byte area.
constexpr size_t kMessageArea = 512;

int SendRoot(CAccessLib* lib, std::initializer_list<const char*> attrs) {
  if (lib->m_pContext->bDeviceOnline.load() == 0) return -1;
  std::vector<const char*> a(attrs);
  char text[kMessageArea];
  const int len = BuildRootXml(text, sizeof text, a.data(), a.size() / 2);
  if (len < 0) return -1;
  return SendXmMessage(lib, text, static_cast<size_t>(len));
}

const char* OrEmpty(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

int SendXmMessage(CAccessLib* lib, const char* text, size_t len) {
  if (lib->m_pContext->bDeviceOnline.load() == 0) return -1;
  uint8_t frame[kFrameLenSize + kFrameHeaderSize + kMessageArea];
  const int n = BuildXmFrame(frame, sizeof frame, lib->m_pContext->devid, text, len);
  if (n < 0) return -1;
  SocketLease lease(lib);
  const int sock = lease.fd();
  if (SocketWaitWritable(sock, lib->timing.writableWaitSec, 0) != 0) return -1;
  return SocketSend(sock, frame, static_cast<size_t>(n)) == n ? 0 : -1;
}

int CAccessLib::SendKeyAlarmEvent(const AlarmReportItem* ev, int channel) {
  const bool pressed = ev->Alarm_flag > 0;
  const std::string ch = std::to_string(channel);
  const std::string guid = pressed ? std::string() : TaskGuid();
  const bool snap = channel == 1 && m_pContext->IOSnapEna.load() == 1;
  return SendRoot(this, {"ord", "alarm_event", "tp", "2", "ch", ch.c_str(), "val", pressed ? "1" : "0",
                         "tsk_guid", guid.c_str(), "post_evt_usr", snap ? "cap_pic_upload_ftp" : ""});
}

int CAccessLib::SendLevelAlarmEvent(const AlarmReportItem* ev) {
  const std::string val = ev->Alarm_flag == 1 ? std::to_string(ev->Alarm_level) : "0";
  return SendRoot(this,
                  {"ord", "alarm_event", "tp", "3", "ch", "0", "val", val.c_str(), "tsk_guid", ""});
}

int CAccessLib::SendDevAlarmEvent(const AlarmReportItem* ev) {
  return SendRoot(this, {"ord", "alarm_event", "tp", "1", "ch", "0", "val",
                         ev->Alarm_flag == 1 ? "1" : "0", "tsk_guid", ""});
}

int CAccessLib::SendSyncFrm(const char* taskGuid, int success) {
  return SendRoot(this, {"ord", "sync_frm", "tsk_guid", OrEmpty(taskGuid), "ret",
                         success != 0 ? "ok" : "failed"});
}

int CAccessLib::SendStopTask(const char* taskGuid) {
  return SendRoot(this, {"ord", "stop_task", "tsk_guid", OrEmpty(taskGuid)});
}

int CAccessLib::SendStopTaskOrEmpty(const char* taskGuid) {
  return SendRoot(this, {"ord", "stop_task", "tsk_guid", OrEmpty(taskGuid)});
}

int CAccessLib::SendUsrCallReq(const char* calleeGuid, const char* type) {
  return SendRoot(this, {"ord", "usr_call_req", "callee_guid", OrEmpty(calleeGuid), "ch", "0", "strm",
                         "0", "tp", OrEmpty(type), "proto", "tcp"});
}

int CAccessLib::SendUsrCallReqCancel(const char* taskGuid) {
  return SendRoot(this, {"ord", "usr_call_req_cancel", "tsk_guid", OrEmpty(taskGuid)});
}

int CAccessLib::SendStartMonitor(const char* calleeGuid, const char* type, const char* proto) {
  return SendRoot(this, {"ord", "start_monitor", "callee_guid", OrEmpty(calleeGuid), "ch", "0", "strm",
                         "0", "tp", OrEmpty(type), "proto", OrEmpty(proto)});
}

int CAccessLib::SendAudPlayStatus(int value) {
  const std::string val = std::to_string(value);
  return SendRoot(this, {"ord", "aud_play_status", "val", val.c_str()});
}

int CAccessLib::SendTransparent(const uint8_t* data, size_t len, int port) {
  if (m_pContext->bDeviceOnline.load() == 0) return -1;
  const std::string p = std::to_string(port);
  const char* attrs[] = {"ord", "transparent", "serialport", p.c_str()};
  char text[kMessageArea];
  const int tl = BuildRootXml(text, sizeof text, attrs, 2);
  if (tl < 0) return -1;
  std::vector<uint8_t> frame(kFrameLenSize + kFrameHeaderSize + kFrameXmlLenSize +
                             static_cast<size_t>(tl) + len);
  const int n = BuildDataFrame(frame.data(), frame.size(), "xd", m_pContext->devid, text,
                               static_cast<size_t>(tl), data, len);
  if (n < 0) return -1;
  SocketLease lease(this);
  const int sock = lease.fd();
  if (SocketWaitWritable(sock, timing.writableWaitSec, 0) != 0) return -1;
  return SocketSend(sock, frame.data(), static_cast<size_t>(n)) == n ? 0 : -1;
}
