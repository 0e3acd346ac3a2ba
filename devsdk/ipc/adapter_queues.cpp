#include "ipc/adapter_queues.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <atomic>

#include "base/msg_queue.h"
#include "base/sem_lock.h"
#include "base/slog.h"
#include "base/wire_le.h"
#include "ipc/restart_policy.h"

namespace devsdk {
namespace {

// One driver per queue; the P2P driver decides which adapters are enabled.
struct AdapterDriver {
  const char* name;
  int queue;
  const char* markers[3];  // any one present enables the adapter
  std::atomic<int> own{0};
  std::atomic<int> qid{-1};
  // Created by the first start and kept: a sender holding it must not find
  // it freed by a stop.
  std::atomic<SemHandle> lock{nullptr};
  std::atomic<bool> enabled{false};
};

AdapterDriver g_p2p{"P2P", P2P_MSG_CHANNEL, {nullptr, nullptr, nullptr}};
AdapterDriver g_ry4{"Ry4", 12, {"/opt/ch/pelk_adaptor", "/opt/ch/vusk_server", "/opt/ch/mirdel_server"}};
AdapterDriver g_ju{"Ju", 8, {"/opt/ch/velmor", nullptr, nullptr}};
AdapterDriver g_hik{"Hik", 7, {"/opt/ch/tarnel_server", nullptr, nullptr}};
AdapterDriver g_nx{"Nx", 16, {"/opt/ch/nx_server", nullptr, nullptr}};
AdapterDriver g_gb{"Gb", 15, {"/opt/ch/sonvik_server", nullptr, nullptr}};

// Start and stop order of the adapters behind the P2P driver.
AdapterDriver* const kStartOrder[] = {&g_ry4, &g_ju, &g_hik, &g_nx, &g_gb};

using Body = unsigned char[ADAPTER_MSG_BODY];

int DrvInit(AdapterDriver* d, int own_id) {
  d->own.store(own_id);
  if (!SemEnsure(&d->lock)) {
    SLOG(8, 7, "Create semaphore failed!");
    return -1;
  }
  int qid = MsgInit(d->queue);
  if (qid < 0) {
    SLOG(8, 7, "Msg_Init fail");
    return -1;
  }
  d->qid.store(qid);
  return 0;
}

// The queue is closed for further sends; the lock stays for the next start.
int DrvExit(AdapterDriver* d) {
  d->qid.store(-1);
  return 0;
}

void Header(Body body, int src, int cmd) {
  memset(body, 0, ADAPTER_MSG_BODY);
  PutLeI32(body + 0, src);
  PutLeI32(body + 4, cmd);
}

void AlarmBody(Body body, const AuxAlarmTime* t, int a, int b, int c, const char* text) {
  Header(body, 0, ADAPTER_CMD_ALARM);
  unsigned char* p = body + ADAPTER_PAYLOAD_OFFSET;
  if (t != nullptr) {
    const int words[6] = {t->year, t->month, t->day, t->hour, t->minute, t->second};
    for (int i = 0; i < 6; ++i) PutLeI32(p + 4 * i, words[i]);
  }
  PutLeI32(p + 24, a);
  PutLeI32(p + 28, b);
  PutLeI32(p + 32, c);
  PutText(p + 36, ADAPTER_ALARM_TEXT, text, text ? strnlen(text, ADAPTER_ALARM_TEXT) : 0);
}

// One send without waiting under the driver's lock; a failure is dropped
// after the restart rule of (queue, kind): a kill of brevon_caster unless the
// queue was only full, or a log line for the adapters that only log.
int OneWay(AdapterDriver* d, const Body body, IpcFailure kind) {
  int qid = d->qid.load();
  if (qid < 0) return -1;
  IpcMsg<ADAPTER_MSG_BODY> msg;
  msg.mtype = d->queue;
  memcpy(msg.body, body, ADAPTER_MSG_BODY);
  int rc, err = 0;
  {
    SemGuard lock(d->lock.load());
    rc = MsgSendNoWait(qid, &msg, ADAPTER_MSG_BODY);
    err = errno;
  }
  if (rc == 0) return 0;
  bool kills = false;
  for (size_t i = 0; i < IpcRestartTableCount; ++i) {
    const IpcRestartRule& r = IpcRestartTable[i];
    if (r.channel == d->queue && r.failure == kind) kills = r.action == IPC_ACTION_KILL;
  }
  if (kills) {
    if (err == EAGAIN) {
      SLOG(8, 7, "msgsnd failed, errno=%d, err info=%s, try again", err, strerror(err));
      return 0;
    }
    SLOG(8, 7, "msgsnd failed, errno=%d, err info=%s, try to restart brevon_caster", err, strerror(err));
  }
  IpcRestartOnFailure(d->queue, kind, qid, err);
  return 0;
}

int ReportAlarm(AdapterDriver* d, const AuxAlarmTime* t, int a, int b, int c, const char* text) {
  Body body;
  AlarmBody(body, t, a, b, c, text);
  return OneWay(d, body, IPC_FAIL_ALARM_SEND);
}

int ChangeVideoFormat(AdapterDriver* d) {
  Body body;
  Header(body, 0, ADAPTER_CMD_VIDEO_FORMAT);
  return OneWay(d, body, IPC_FAIL_VIDEO_FORMAT_SEND);
}

bool Present(const char* path) { return path != nullptr && access(path, F_OK) == 0; }

// Takes one message of the own index without waiting; false when none.
bool TakeOwn(int qid, long own, IpcMsg<ADAPTER_MSG_BODY + 64>* msg, ssize_t* n) {
  do {
    *n = msgrcv(qid, msg, ADAPTER_MSG_BODY + 64, own, IPC_NOWAIT | MSG_NOERROR);
  } while (*n < 0 && errno == EINTR);
  return *n >= 0;
}

int LoginState(void* state) {
  AdapterDriver* d = &g_ry4;
  int qid = d->qid.load();
  if (qid < 0 || state == nullptr) return -1;
  const long own = d->own.load();
  SemGuard lock(d->lock.load());
  // An answer that came after an earlier request gave up belongs to that
  // request, not to this one.
  IpcMsg<ADAPTER_MSG_BODY + 64> in;
  ssize_t n;
  for (int i = 0; i < 1024 && TakeOwn(qid, own, &in, &n); ++i)
    SLOG(8, 7, "dropped a late login-state answer, cmd=%d", n >= 8 ? GetLeI32(in.body + 4) : -1);

  IpcMsg<ADAPTER_MSG_BODY> req;
  req.mtype = d->queue;
  Header(req.body, static_cast<int>(own), ADAPTER_CMD_LOGIN_STATE);
  if (MsgSendNoWait(qid, &req, ADAPTER_MSG_BODY) != 0) {
    struct msqid_ds ds;
    if (msgctl(qid, IPC_STAT, &ds) != 0) {
      int e = errno;
      SLOG(8, 7, "msgctl return %d, errno=%d, err=%s", -1, e, strerror(e));
    } else {
      SLOG(8, 7, "t[s msg count=%d, size=%d, max=%d", static_cast<int>(ds.msg_qnum),
           static_cast<int>(ds.__msg_cbytes), static_cast<int>(ds.msg_qbytes));
    }
    return -1;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (TakeOwn(qid, own, &in, &n)) {
      int cmd = n >= 8 ? GetLeI32(in.body + 4) : -1;
      if (cmd == ADAPTER_CMD_LOGIN_STATE) {
        unsigned char block[ADAPTER_LOGIN_STATE_SIZE] = {0};
        size_t have = n > ADAPTER_PAYLOAD_OFFSET ? static_cast<size_t>(n) - ADAPTER_PAYLOAD_OFFSET : 0;
        memcpy(block, in.body + ADAPTER_PAYLOAD_OFFSET,
               have < sizeof block ? have : sizeof block);
        memcpy(state, block, sizeof block);
        return n >= 16 ? GetLeI32(in.body + 12) : -1;
      }
      SLOG(8, 7, "got invalid msg response, cmd=%d", cmd);
    }
    sleep(1);
  }
  SLOG(8, 7, "got tps msg response timeout");
  return -1;
}

}  // namespace
}  // namespace devsdk

using namespace devsdk;

extern "C" {

int P2pMsgDrvInit(int own_id) {
  for (AdapterDriver* d : kStartOrder)
    for (const char* m : d->markers)
      if (Present(m)) d->enabled.store(true);
  g_p2p.own.store(own_id);
  if (!SemEnsure(&g_p2p.lock)) {
    SLOG(8, 7, "Create semaphore failed!");
    return -1;
  }
  int qid = MsgInit(P2P_MSG_CHANNEL);
  if (qid < 0) {
    SLOG(8, 7, "Msg_Init fail");
    return -1;
  }
  g_p2p.qid.store(qid);
  for (AdapterDriver* d : kStartOrder)
    if (d->enabled.load()) DrvInit(d, own_id);
  return 0;
}

int P2pMsgDrvExit(void) {
  DrvExit(&g_p2p);
  for (AdapterDriver* d : kStartOrder)
    if (d->enabled.load()) DrvExit(d);
  return 0;
}

int P2pMsgReportAlarm(const AuxAlarmTime* time, int a, int b, int c, const char* text) {
  if (ReportAlarm(&g_p2p, time, a, b, c, text) != 0) return -1;
  // The forwarding order differs from the start order.
  AdapterDriver* const order[] = {&g_ju, &g_ry4, &g_hik, &g_nx, &g_gb};
  for (AdapterDriver* d : order)
    if (d->enabled.load()) ReportAlarm(d, time, a, b, c, text);
  return 0;
}

int P2pMsgNotifyTimeZoneChange(const char* tz) {
  if (tz == nullptr) return -1;
  size_t len = strnlen(tz, ADAPTER_ZONE_TEXT);
  if (len >= ADAPTER_ZONE_TEXT) {
    SLOG(8, 7, "zone text of %d characters or more refused", ADAPTER_ZONE_TEXT);
    return -1;
  }
  Body body;
  Header(body, 0, ADAPTER_CMD_TIMEZONE);
  memcpy(body + ADAPTER_PAYLOAD_OFFSET, tz, len);
  return OneWay(&g_p2p, body, IPC_FAIL_ALARM_SEND);
}

int P2pMsgGetLoginState(void* state) {
  if (state == nullptr) return 0;
  memset(state, 0, ADAPTER_LOGIN_STATE_SIZE);
  int fd = open(P2P_LOGIN_STATE_PATH, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SLOG(8, 7, "open %s failed.", P2P_LOGIN_STATE_PATH);
    return 0;
  }
  ssize_t n;
  do {
    n = read(fd, state, ADAPTER_LOGIN_STATE_SIZE);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) SLOG(8, 7, "read failed.");
  return 0;
}

int P2pMsgReserved1(void) { return -1; }
int P2pMsgReserved2(void) { return -1; }
int P2pMsgReserved3(void) { return -1; }

int Ry4MsgDrvInit(int own_id) { return DrvInit(&g_ry4, own_id); }
int Ry4MsgDrvExit(void) { return DrvExit(&g_ry4); }
int Ry4MsgReportAlarm(const AuxAlarmTime* time, int a, int b, int c, const char* text) {
  return ReportAlarm(&g_ry4, time, a, b, c, text);
}
int Ry4MsgChangeVideoFormat(void) { return ChangeVideoFormat(&g_ry4); }
int Ry4MsgGetP2pLoginState(void* state) { return LoginState(state); }

int JuMsgDrvInit(int own_id) { return DrvInit(&g_ju, own_id); }
int JuMsgDrvExit(void) { return DrvExit(&g_ju); }
int JuMsgReportAlarm(const AuxAlarmTime* time, int a, int b, int c, const char* text) {
  return ReportAlarm(&g_ju, time, a, b, c, text);
}

int HikMsgDrvInit(int own_id) { return DrvInit(&g_hik, own_id); }
int HikMsgDrvExit(void) { return DrvExit(&g_hik); }
int HikMsgReportAlarm(const AuxAlarmTime* time, int a, int b, int c, const char* text) {
  return ReportAlarm(&g_hik, time, a, b, c, text);
}
int HikMsgChangeVideoFormat(void) { return ChangeVideoFormat(&g_hik); }

int NxMsgDrvInit(int own_id) { return DrvInit(&g_nx, own_id); }
int NxMsgDrvExit(void) { return DrvExit(&g_nx); }
int NxMsgReportAlarm(const AuxAlarmTime* time, int a, int b, int c, const char* text) {
  return ReportAlarm(&g_nx, time, a, b, c, text);
}
int NxMsgChangeVideoFormat(void) { return ChangeVideoFormat(&g_nx); }
int NxMsgSendTransData(const void* data, int length) {
  Body body;
  Header(body, 0, ADAPTER_CMD_TRANS_DATA);
  int n = length < 0 ? 0 : length > ADAPTER_TRANS_MAX ? ADAPTER_TRANS_MAX : length;
  if (data == nullptr) n = 0;
  if (n > 0) memcpy(body + ADAPTER_PAYLOAD_OFFSET, data, static_cast<size_t>(n));
  PutLeI32(body + ADAPTER_TRANS_LENGTH_OFFSET, n);
  return OneWay(&g_nx, body, IPC_FAIL_ALARM_SEND);
}

int GbMsgDrvInit(int own_id) { return DrvInit(&g_gb, own_id); }
int GbMsgDrvExit(void) { return DrvExit(&g_gb); }
int GbMsgReportAlarm(const AuxAlarmTime* time, int a, int b, int c, const char* text) {
  return ReportAlarm(&g_gb, time, a, b, c, text);
}
int GbMsgChangeVideoFormat(void) { return ChangeVideoFormat(&g_gb); }

}  // extern "C"
