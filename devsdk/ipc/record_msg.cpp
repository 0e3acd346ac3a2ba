#include "ipc/record_msg.h"

#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <atomic>

#include "base/msg_queue.h"
#include "base/sem_lock.h"
#include "base/slog.h"
#include "base/wire_le.h"
#include "dev_sdk_record.h"
#include "ipc/restart_policy.h"
#include "record/record_api.h"

namespace devsdk {
namespace {

// Answers are taken into a larger buffer with MSG_NOERROR so that one
// oversized message of our type is dropped instead of failing every receive.
constexpr size_t kRecvBodySize = RECORD_MSG_BODY_SIZE + 64;

std::atomic<int> g_our_process_id{0};
std::atomic<int> g_record_msg_id{-1};
// Created by the first start and kept: a format may hold it for 100 minutes,
// and a thread waiting on it must not find it freed by the exit.
std::atomic<SemHandle> g_lock{nullptr};
std::atomic<const MonoClock*> g_clock{&RealMonoClock()};

RecordMsgRecord Request(int cmd, bool with_src) {
  RecordMsgRecord rec;
  memset(&rec, 0, sizeof(rec));
  rec.mtype = RECORD_MSG_CHANNEL;
  rec.src = with_src ? g_our_process_id.load() : 0;
  rec.cmd = cmd;
  rec.result = 0;
  return rec;
}

int Send(int qid, const RecordMsgRecord& rec, bool nowait) {
  IpcMsg<RECORD_MSG_BODY_SIZE> msg;
  msg.mtype = rec.mtype;
  RecordMsgEncode(&rec, msg.body);
  int rc;
  do {
    rc = msgsnd(qid, &msg, RECORD_MSG_BODY_SIZE, nowait ? IPC_NOWAIT : 0);
  } while (rc < 0 && errno == EINTR && !nowait);
  return rc;
}

enum RecvOutcome { RECV_GOT, RECV_NONE, RECV_DROPPED, RECV_ERROR };

// One receive of our type; RECV_ERROR leaves errno set.
RecvOutcome RecvOne(int qid, bool nowait, RecordMsgRecord* rec) {
  IpcMsg<kRecvBodySize> msg;
  long own = g_our_process_id.load();
  ssize_t n;
  do {
    n = msgrcv(qid, &msg, kRecvBodySize, own, MSG_NOERROR | (nowait ? IPC_NOWAIT : 0));
  } while (n < 0 && errno == EINTR && !nowait);
  if (n < 0) return (errno == ENOMSG || errno == EINTR) ? RECV_NONE : RECV_ERROR;
  if (n < RECORD_MSG_PAYLOAD_OFFSET) {
    SLOG(1, 7, "dropped an answer of %d bytes", static_cast<int>(n));
    return RECV_DROPPED;
  }
  unsigned char body[RECORD_MSG_BODY_SIZE] = {0};
  memcpy(body, msg.body, static_cast<size_t>(n) < sizeof(body) ? static_cast<size_t>(n) : sizeof(body));
  RecordMsgDecode(body, msg.mtype, rec);
  return RECV_GOT;
}

// Answers already queued for us (a format answered after we gave up) answer
// nothing we are about to send.
void DropStale(int qid) {
  RecordMsgRecord stale;
  for (int i = 0; i < 1024; ++i) {
    RecvOutcome r = RecvOne(qid, true, &stale);
    if (r == RECV_NONE || r == RECV_ERROR) return;
    if (r == RECV_GOT) SLOG(8, 7, "dropped a stale answer, cmd=%d result=%d", stale.cmd, stale.result);
  }
}

void Restart(int qid, int err) { IpcRestartOnFailure(RECORD_MSG_CHANNEL, IPC_FAIL_SEND, qid, err); }

// Commands 1, 2, 3, 4 and 1052: one send without waiting, never retried; a
// lost stop (2, 4) restarts the server.
int OneWay(const RecordMsgRecord& rec) {
  int qid = g_record_msg_id.load();
  if (qid < 0) return -1;
  SemGuard lock(g_lock.load());
  if (Send(qid, rec, true) != 0) {
    int err = errno;
    if (rec.cmd == RECORD_CMD_STOP || rec.cmd == RECORD_CMD_STOP_TASKS) {
      SLOG(8, 7, "msgsnd failed, errno=%d, err info=%s, try to restart record server", err, strerror(err));
      Restart(qid, err);
    } else {
      SLOG(8, 7, "msgsnd failed, errno=%d, err info=%s", err, strerror(err));
    }
  }
  return 0;
}

// A storage path of the payload: a peer reads it as a C string, so one that
// leaves no room for its NUL is refused.
bool PutPath(RecordMsgRecord* rec, const char* path) {
  if (path == nullptr) return false;
  size_t n = strnlen(path, RECORD_MSG_PAYLOAD_SIZE);
  if (n >= RECORD_MSG_PAYLOAD_SIZE) {
    SLOG(8, 7, "storage path of %d bytes or more refused", RECORD_MSG_PAYLOAD_SIZE);
    return false;
  }
  memcpy(rec->payload, path, n);
  return true;
}

}  // namespace

bool RecordFormatGiveUp(int64_t elapsed_ms) { return elapsed_ms > RECORD_FORMAT_LIMIT_MS; }

void SetRecordMsgClock(const MonoClock* clock) { g_clock.store(clock ? clock : &RealMonoClock()); }

}  // namespace devsdk

using namespace devsdk;

extern "C" {

void RecordMsgEncode(const RecordMsgRecord* rec, unsigned char* body) {
  PutLeI32(body + 0, rec->src);
  PutLeI32(body + 4, rec->cmd);
  PutLeI32(body + 8, rec->result);
  memcpy(body + RECORD_MSG_PAYLOAD_OFFSET, rec->payload, RECORD_MSG_PAYLOAD_SIZE);
}

void RecordMsgDecode(const unsigned char* body, long mtype, RecordMsgRecord* rec) {
  rec->mtype = mtype;
  rec->src = GetLeI32(body + 0);
  rec->cmd = GetLeI32(body + 4);
  rec->result = GetLeI32(body + 8);
  memcpy(rec->payload, body + RECORD_MSG_PAYLOAD_OFFSET, RECORD_MSG_PAYLOAD_SIZE);
}

int RecordMsgDrvInit(int own_id) {
  g_our_process_id.store(own_id);
  if (!SemEnsure(&g_lock)) {
    SLOG(8, 7, "Create semaphore failed!");
    return -1;
  }
  int qid = MsgInit(RECORD_MSG_CHANNEL);
  if (qid < 0) {
    SLOG(8, 7, "Msg_Init fail");
    return -1;
  }
  g_record_msg_id.store(qid);
  return 0;
}

// The queue id is kept; the lock stays for a request still in flight.
int RecordMsgDrvExit(void) { return 0; }

int RecordMsgStartRecord(void) {
  SLOG(1, 7, "g_record_msg_id=%d, g_our_process_id=%d", g_record_msg_id.load(), g_our_process_id.load());
  return OneWay(Request(RECORD_CMD_START, false));
}

int RecordMsgStopRecord(void) { return OneWay(Request(RECORD_CMD_STOP, false)); }

int RecordMsgNotifyEvent(int a, int b, int c, const void* data, int length) {
  RecordMsgRecord rec = Request(RECORD_CMD_EVENT, false);
  PutLeI32(rec.payload + 0, a);
  PutLeI32(rec.payload + 4, b);
  PutLeI32(rec.payload + 8, c);
  if (data != nullptr && length >= 1 && length <= RECORD_EVENT_DATA_MAX) {
    PutLeI32(rec.payload + 12, length);
    memcpy(rec.payload + 16, data, static_cast<size_t>(length));
  }
  return OneWay(rec);
}

int RecordMsgStopTaskOnStorage(const char* path) {
  if (g_record_msg_id.load() < 0) return -1;
  RecordMsgRecord rec = Request(RECORD_CMD_STOP_TASKS, false);
  if (!PutPath(&rec, path)) return -1;
  return OneWay(rec);
}

int RecordMsgNotifyTimeZoneChange(const char* zone) {
  if (g_record_msg_id.load() < 0) return -1;
  RecordMsgRecord rec = Request(RECORD_CMD_TIMEZONE, false);
  if (zone == nullptr || strnlen(zone, RECORD_MSG_PAYLOAD_SIZE) >= RECORD_MSG_PAYLOAD_SIZE) {
    SLOG(8, 7, "zone text refused: none, or longer than %d", RECORD_MSG_PAYLOAD_SIZE - 1);
    return -1;
  }
  memcpy(rec.payload, zone, strlen(zone));
  return OneWay(rec);
}

int RecordMsgFormatStorage(const char* path) {
  int qid = g_record_msg_id.load();
  if (qid < 0) return -1;
  RecordMsgRecord rec = Request(RECORD_CMD_FORMAT, true);
  if (!PutPath(&rec, path)) return -1;
  SLOG(8, 7, "%s.", path);
  SemGuard lock(g_lock.load());
  if (Send(qid, rec, true) != 0) {
    int err = errno;
    SLOG(8, 7, "msgsnd failed, errno=%d, err info=%s, try to restart record server", err, strerror(err));
    Restart(qid, err);
    return -1;
  }
  const MonoClock* clock = g_clock.load();
  int64_t start_us = clock->now_us();
  for (;;) {
    clock->sleep_us(1000000);
    int64_t elapsed_ms = (clock->now_us() - start_us) / 1000;
    RecordMsgRecord ans;
    RecvOutcome r = RecvOne(qid, true, &ans);
    if (r == RECV_GOT && ans.cmd == RECORD_CMD_FORMAT) {
      SLOG(8, 7, "%s result %d.", path, ans.result);
      return ans.result;
    }
    if (RecordFormatGiveUp(elapsed_ms)) break;
    if (r == RECV_GOT) {
      SLOG(8, 7, "cmd %d not correct. already wait %d msec.", ans.cmd, static_cast<int>(elapsed_ms));
    } else {
      SLOG(8, 7, "wait format %s %d msec.", path, static_cast<int>(elapsed_ms));
    }
  }
  SLOG(8, 7, "wait format %s %d msec. timeout.", path,
       static_cast<int>((clock->now_us() - start_us) / 1000));
  return -1;
}

int RecordMsgUmountStorage(const char* path) {
  int qid = g_record_msg_id.load();
  if (qid < 0) return -1;
  RecordMsgRecord rec = Request(RECORD_CMD_UMOUNT, true);
  if (!PutPath(&rec, path)) return -1;
  SemGuard lock(g_lock.load());
  DropStale(qid);
  if (Send(qid, rec, false) != 0) {
    int err = errno;
    SLOG(8, 7, "msgsnd failed, errno=%d, err info=%s, try to restart record server", err, strerror(err));
    Restart(qid, err);
    return -1;
  }
  for (;;) {
    RecordMsgRecord ans;
    RecvOutcome r = RecvOne(qid, false, &ans);
    if (r == RECV_ERROR) {
      int err = errno;
      SLOG(8, 7, "msgrcv failed, errno=%d, err info=%s, try to restart record server", err, strerror(err));
      IpcRestartOnFailure(RECORD_MSG_CHANNEL, IPC_FAIL_RECV, qid, err);
      return -1;
    }
    if (r != RECV_GOT) continue;
    if (ans.cmd == RECORD_CMD_UMOUNT) return ans.result;
    SLOG(8, 7, "cmd %d not correct, dropped.", ans.cmd);
  }
}

int ReplayQueryFiles(const REPLAY_QUERY_CONDITION* cond, REPLAY_QUERY_RESULT* result, int skip) {
  int total = 0;
  ReplayLockGuard lock;
  ReplayQuery(cond, result, skip, 0, &total);
  return 0;
}

}  // extern "C"
