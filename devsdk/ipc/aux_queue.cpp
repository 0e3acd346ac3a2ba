#include "ipc/aux_queue.h"

#include <errno.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "base/msg_queue.h"
#include "base/sem_lock.h"
#include "base/slog.h"
#include "base/wire_le.h"
#include "ipc/restart_policy.h"

namespace {

using devsdk::PutLeI32;

// Body offsets (the record offset less the type word).
constexpr size_t kReply = 0, kCmd = 4, kResult = 12, kPayload = 16;
constexpr int kCmdAlarm = 131, kCmdTimeZone = 1052, kCmdPtz = 120, kCmdTrans = 121, kCmdThermal = 125;

using AuxRecord = IpcMsg<AUX_MSG_BODY>;

std::atomic<int> g_index{0};
std::atomic<int> g_qid{-1};
std::mutex g_state_mu;
// Made once and kept, like every client's request lock: a request still
// running at the stop may hold it.
SemHandle g_lock = nullptr;

SemHandle Lock() {
  std::lock_guard<std::mutex> state(g_state_mu);
  return g_lock;
}

void Fill(AuxRecord* rec, int cmd, int reply) {
  memset(rec, 0, sizeof(*rec));
  rec->mtype = AUX_MSG_CHANNEL;
  PutLeI32(rec->body + kReply, reply);
  PutLeI32(rec->body + kCmd, cmd);
}

// Sends without waiting; a failure of the commands the service must take
// restarts it, the others are only logged. 0, or -1 when not sent.
int SendRecord(AuxRecord* rec, bool restart) {
  const int qid = g_qid.load();
  if (qid < 0) return -1;
  SemGuard guard(Lock());
  if (!guard.held()) return -1;
  if (MsgSendNoWait(qid, rec, AUX_MSG_BODY) < 0) {
    const int err = errno;
    if (restart) {
      SLOG(8, 7, "msgsnd to %d errno=%d, err info=%s, try to restart zembo_server", qid, err, strerror(err));
      IpcRestartOnFailure(AUX_MSG_CHANNEL, IPC_FAIL_SEND, qid, err);
    } else {
      SLOG(8, 7, "msgsnd to %d errno=%d, err info=%s", qid, err, strerror(err));
    }
    return -1;
  }
  return 0;
}

bool PtzText(AuxRecord* rec, const char* xml, int reply) {
  if (!xml) {
    SLOG(8, 7, "xml cmd = NULL!");
    return false;
  }
  const size_t n = strlen(xml);
  if (n >= MAX_AUX_MESSAGE) {
    SLOG(8, 7, "xml cmd len=%d is longer then MAX_AUX_MESSAGE=%d!", static_cast<int>(n), MAX_AUX_MESSAGE);
    return false;
  }
  Fill(rec, kCmdPtz, reply);
  memcpy(rec->body + kPayload, xml, n);
  return true;
}

}  // namespace

extern "C" {

int AuxMsgDrvInit(int index) {
  std::lock_guard<std::mutex> state(g_state_mu);
  g_index.store(index);
  if (!g_lock) {
    g_lock = SemCreate();
    if (!g_lock) {
      SLOG(8, 7, "Create semaphore failed!");
      return -1;
    }
  }
  int qid = MsgInit(AUX_MSG_CHANNEL);
  if (qid < 0) {
    SLOG(8, 7, "Msg_Init fail");
    return -1;
  }
  g_qid.store(qid);
  return 0;
}

int AuxMsgDrvExit(void) {
  g_qid.store(-1);
  return 0;
}

int AuxMsgReportAlarm(const AuxAlarmTime* time, int code, int flag, int level, const char* text) {
  if (g_qid.load() < 0) return -1;
  AuxRecord rec;
  Fill(&rec, kCmdAlarm, 0);
  unsigned char* p = rec.body + kPayload;
  if (time) {
    const int w[6] = {time->year, time->month, time->day, time->hour, time->minute, time->second};
    for (int i = 0; i < 6; ++i) PutLeI32(p + 4 * i, w[i]);
  }
  PutLeI32(p + 24, code);
  PutLeI32(p + 28, flag);
  PutLeI32(p + 32, level);
  if (text) devsdk::PutText(p + 36, AUX_ALARM_TEXT, text, strlen(text));
  return SendRecord(&rec, true);
}

int AuxMsgNotifyTimeZoneChange(const char* tz) {
  if (!tz || g_qid.load() < 0) return -1;
  const size_t n = strlen(tz);
  // A cut zone text would set another zone.
  if (n >= MAX_AUX_MESSAGE) return -1;
  AuxRecord rec;
  Fill(&rec, kCmdTimeZone, 0);
  memcpy(rec.body + kPayload, tz, n);
  return SendRecord(&rec, true);
}

int AuxMsgPTZCmd(const char* xml) {
  AuxRecord rec;
  if (!PtzText(&rec, xml, 0)) return -1;
  return SendRecord(&rec, true);
}

int AuxMsgPTZCmdWait(const char* xml) {
  AuxRecord rec;
  const int index = g_index.load();
  if (!PtzText(&rec, xml, index)) return -1;
  if (SendRecord(&rec, true) != 0) return -1;
  const int qid = g_qid.load();
  if (qid < 0 || MsgRecv(qid, index, &rec, AUX_MSG_BODY) < 0) return -1;
  return 0;
}

int AuxMsgPTPCmdWaitRsp(const char* xml, char* out) {
  AuxRecord rec;
  const int index = g_index.load();
  if (!PtzText(&rec, xml, index)) return -1;
  const int qid = g_qid.load();
  if (qid < 0) return -1;
  SemGuard guard(Lock());
  if (!guard.held()) return -1;
  if (MsgSendNoWait(qid, &rec, AUX_MSG_BODY) < 0) {
    struct msqid_ds ds;
    if (msgctl(qid, IPC_STAT, &ds) == 0) {
      SLOG(8, 7, "aux msg count=%d, size=%d, max=%d", static_cast<int>(ds.msg_qnum), static_cast<int>(ds.__msg_cbytes),
           static_cast<int>(ds.msg_qbytes));
    } else {
      SLOG(8, 7, "msgctl return %d, errno=%d, err=%s", -1, errno, strerror(errno));
    }
    return -1;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) sleep(1);
    ssize_t n = msgrcv(qid, &rec, AUX_MSG_BODY, index, IPC_NOWAIT);
    if (n < static_cast<ssize_t>(kPayload)) continue;
    const int cmd = devsdk::GetLeI32(rec.body + kCmd);
    if (cmd != kCmdPtz) {
      SLOG(8, 7, "got invalid msg response, cmd=%d", cmd);
      continue;
    }
    if (out) {
      memcpy(out, rec.body + kPayload, MAX_AUX_MESSAGE);
      out[MAX_AUX_MESSAGE - 1] = '\0';
    }
    return devsdk::GetLeI32(rec.body + kResult);
  }
  SLOG(8, 7, "got ptz msg response timeout");
  return -1;
}

int AuxMsgPTZCmdTransData(const void* record24) {
  if (!record24 || g_qid.load() < 0) return -1;
  AuxRecord rec;
  Fill(&rec, kCmdTrans, 0);
  memcpy(rec.body + kPayload, record24, 24);
  int length = devsdk::GetLeI32(rec.body + kPayload);
  if (length < 0) length = 0;
  if (length > AUX_TRANS_MAX) length = AUX_TRANS_MAX;
  PutLeI32(rec.body + kPayload, length);
  memset(rec.body + kPayload + 4 + length, 0, static_cast<size_t>(20 - length));
  SendRecord(&rec, false);
  return 0;
}

int AuxMsgThermalImagerCmd(const void* data, int length) {
  if (length > AUX_TRANS_MAX || length < 0 || g_qid.load() < 0) return -1;
  if (!data && length > 0) return -1;
  AuxRecord rec;
  Fill(&rec, kCmdThermal, 0);
  PutLeI32(rec.body + kPayload, length);
  if (length > 0) memcpy(rec.body + kPayload + 4, data, static_cast<size_t>(length));
  SendRecord(&rec, false);
  return 0;
}

}  // extern "C"
