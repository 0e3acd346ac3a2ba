#include "ipc/sys_msg.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>

#include "base/ipc_keys.h"
#include "base/mono_clock.h"
#include "base/msg_queue.h"
#include "base/sem_lock.h"
#include "base/shm_segment.h"
#include "base/slog.h"
#include "base/wire_le.h"
#include "ipc/config_requests.h"
#include "ipc/restart_policy.h"
#include "ipc/wake_timer.h"

namespace devsdk {
namespace {

// Answers are received into a larger buffer with MSG_NOERROR, so that one
// oversized message of our type (the queue is open to every user) is taken
// off the queue and dropped instead of failing every poll with E2BIG.
constexpr size_t kRecvBodySize = 64;

std::atomic<int> g_qid{-1};
std::atomic<int> g_own{0};
std::atomic<int> g_our_offset{-1};
std::atomic<bool> g_slot_ready{false};  // segment open, own slot known
std::atomic<bool> g_started{false};     // queue 1 open as well
// Created by the first start and kept: a thread blocked in a request may
// still hold it when the client stops.
std::atomic<SemHandle> g_lock{nullptr};

std::atomic<const MonoClock*> g_clock{&RealMonoClock()};

enum RecvOutcome { RECV_GOT, RECV_NONE, RECV_DROPPED, RECV_ERROR };

enum RecvMode {
  RECV_NOWAIT,
  RECV_BLOCK,          // until an answer comes
  RECV_INTERRUPTIBLE,  // until an answer comes or a signal (RECV_NONE)
};

// One receive of our type. RECV_ERROR leaves errno set.
RecvOutcome RecvOne(int qid, long type, RecvMode mode, SysMsgRecord* rec) {
  IpcMsg<kRecvBodySize> msg;
  ssize_t n;
  do {
    n = msgrcv(qid, &msg, kRecvBodySize, type, MSG_NOERROR | (mode == RECV_NOWAIT ? IPC_NOWAIT : 0));
  } while (n < 0 && errno == EINTR && mode == RECV_BLOCK);
  if (n < 0) return (errno == ENOMSG || errno == EINTR) ? RECV_NONE : RECV_ERROR;
  if (n != SYS_MSG_BODY_SIZE) {
    SLOG(1, 7, "dropped an answer of %d bytes", static_cast<int>(n));
    return RECV_DROPPED;
  }
  SysMsgDecode(msg.body, msg.mtype, rec);
  return RECV_GOT;
}

// Answers that requests given up may still get; while there may be some,
// each request first takes what is queued for us (they answer nothing we are
// about to send). The first request after a start does so too: a process
// before us may have left answers of our index behind. Otherwise nothing can
// be queued for us, and the look is spared.
std::atomic<bool> g_may_be_stale{true};

void DropStale(int qid, long own) {
  if (!g_may_be_stale.exchange(false)) return;
  SysMsgRecord stale;
  for (int i = 0; i < 1024; ++i) {
    RecvOutcome r = RecvOne(qid, own, RECV_NOWAIT, &stale);
    if (r == RECV_NONE || r == RECV_ERROR) return;
    if (r == RECV_GOT) SLOG(1, 7, "dropped a stale answer, cmd=%d", stale.cmd);
  }
}

int SendRecord(int qid, const SysMsgRecord* rec, bool nowait) {
  IpcMsg<SYS_MSG_BODY_SIZE> msg;
  msg.mtype = rec->mtype;
  SysMsgEncode(rec, msg.body);
  int rc;
  do {
    rc = msgsnd(qid, &msg, SYS_MSG_BODY_SIZE, nowait ? IPC_NOWAIT : 0);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

void LogQueueStatus(int qid) {
  struct msqid_ds ds;
  int rc = msgctl(qid, IPC_STAT, &ds);
  if (rc != 0) {
    SLOG(8, 7, "msgctl return %d, errno=%d, err=%s", rc, errno, strerror(errno));
    return;
  }
  SLOG(8, 7, "system msg count=%d, size=%d, max=%d", static_cast<int>(ds.msg_qnum),
       static_cast<int>(ds.__msg_cbytes), static_cast<int>(ds.msg_qbytes));
}

void Fail(SysMsgRecord* rec) {
  rec->length = 0;
  rec->flag = 0;
  rec->result = -1;
}

int BlockingExchange(int qid, SysMsgRecord* rec) {
  int cmd = rec->cmd;
  long own = g_own.load();
  DropStale(qid, own);
  if (SendRecord(qid, rec, false) != 0) {
    SLOG(8, 7, "msgsnd of cmd %d failed, err=%s", cmd, strerror(errno));
    Fail(rec);
    return -1;
  }
  for (;;) {
    SysMsgRecord ans;
    RecvOutcome r = RecvOne(qid, own, RECV_BLOCK, &ans);
    if (r == RECV_ERROR) {
      SLOG(8, 7, "msgrcv of cmd %d failed, err=%s", cmd, strerror(errno));
      g_may_be_stale.store(true);
      Fail(rec);
      return -1;
    }
    if (r == RECV_GOT && ans.cmd == cmd) {
      *rec = ans;
      return rec->result;
    }
  }
}

// The answer's payload must lie inside the segment before anything is read
// or allocated for it.
bool AnswerInside(const SysMsgRecord& rec) {
  long long size = ShmSystemSize();
  if (rec.offset < 0 || rec.length < 0 ||
      static_cast<long long>(rec.offset) + static_cast<long long>(rec.length) > size) {
    SLOG(8, 7, "answer of cmd %d refused: offset %d, length %d", rec.cmd, rec.offset, rec.length);
    return false;
  }
  return true;
}

// What arrived for the timed wait: 1 the answer (in *rec), 0 none, 2 the
// queue failed (logged).
int TakeAnswer(RecvOutcome r, int cmd, const SysMsgRecord& ans, SysMsgRecord* rec) {
  if (r == RECV_GOT) {
    if (ans.cmd == cmd) {
      *rec = ans;
      return 1;
    }
    SLOG(1, 7, "got invalid msg response, cmd=%d", ans.cmd);
    return 0;
  }
  if (r == RECV_ERROR) {
    // The queue is gone: nobody can answer, and nothing is to be killed.
    SLOG(8, 7, "msgrcv for cmd %d failed, err=%s", cmd, strerror(errno));
    return 2;
  }
  return 0;
}

// The timed wait on the real clock: the receive blocks until an answer
// comes; the process's deadline keeper (or else the thread's wake timer,
// every kSysWakeUs) interrupts it so that a silent service still ends the
// wait at its limit; one last look is taken there. Returns as TakeAnswer, 0
// once the limit has passed.
int BlockingTimedWait(int qid, long own, int cmd, int64_t start, int64_t limit_us, SysMsgRecord* rec) {
  const MonoClock& clock = RealMonoClock();
  for (;;) {
    bool late = clock.now_us() - start >= limit_us;
    SysMsgRecord ans;
    RecvOutcome r = RecvOne(qid, own, late ? RECV_NOWAIT : RECV_INTERRUPTIBLE, &ans);
    int got = TakeAnswer(r, cmd, ans, rec);
    if (got != 0) return got;
    if (late && r == RECV_NONE) return 0;
  }
}

// The same wait polled without blocking, on an injected clock (tests) or
// for a thread without a wake timer.
int PolledTimedWait(int qid, long own, int cmd, const MonoClock* clock, int64_t start, int wait,
                    SysMsgRecord* rec) {
  uint32_t last = 0;
  for (;;) {
    SysMsgRecord ans;
    RecvOutcome r = RecvOne(qid, own, RECV_NOWAIT, &ans);
    int got = TakeAnswer(r, cmd, ans, rec);
    if (got != 0) return got;
    if (r != RECV_NONE) continue;
    WaitStep step = SysMsgWaitNext(clock->now_us() - start, wait, last);
    if (step.timed_out) return 0;
    clock->sleep_us(step.sleep_us);
    if (step.sleep_us != 0) last = step.sleep_us;
  }
}

SysMsgRecord Request(int cmd, int flag, bool src_own, int length) {
  SysMsgRecord rec{};
  rec.mtype = SYS_MSG_CHANNEL;
  rec.src = src_own ? g_own.load() : 0;
  rec.cmd = cmd;
  rec.flag = flag;
  rec.result = 0;
  rec.offset = g_our_offset.load();
  rec.length = length;
  return rec;
}

bool NameHas(const char* name, size_t len, const char* part) {
  size_t plen = strlen(part);
  for (size_t i = 0; i + plen <= len; ++i) {
    size_t k = 0;
    while (k < plen && tolower(static_cast<unsigned char>(name[i + k])) == part[k]) ++k;
    if (k == plen) return true;
  }
  return false;
}

bool NameChar(char c) {
  return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' || c == '.';
}

}  // namespace

WaitStep SysMsgWaitNext(int64_t elapsed_us, int wait, uint32_t last_sleep_us) {
  if (wait < 0) return {true, 0};
  if (wait == 0) {
    // A working service answers within tens of microseconds: poll back to
    // back (yielding) for a short while before pausing at all, since even
    // the shortest sleep costs more than the whole exchange.
    if (elapsed_us < kSysSpinUs) return {false, 0};
    return BackoffNext(elapsed_us, kSysWaitLimitUs, kSysFirstPollUs, kSysMaxPollUs, last_sleep_us);
  }
  // A count of n: n polls a second apart.
  return BackoffNext(elapsed_us, static_cast<int64_t>(wait) * 1000000, 1000000, 1000000, last_sleep_us);
}

int64_t SysMsgWaitLimitUs(int wait) {
  if (wait < 0) return 0;
  return wait == 0 ? kSysWaitLimitUs : static_cast<int64_t>(wait) * 1000000;
}

int SysMsgOwnIndex() { return g_slot_ready.load() ? g_own.load() : 0; }
bool SysMsgStarted() { return g_started.load(); }

void SetSysMsgClock(const MonoClock* clock) { g_clock.store(clock ? clock : &RealMonoClock()); }

bool IsSecretName(const char* name, size_t len) {
  static const char* const kExact[] = {"keyvalue", "rtmp_streamid"};
  for (const char* e : kExact) {
    if (strlen(e) == len && NameHas(name, len, e)) return true;
  }
  return NameHas(name, len, "pass") || NameHas(name, len, "pwd");
}

std::string MaskConfigSecrets(const char* xml) {
  std::string out;
  if (xml == nullptr) return out;
  size_t n = strlen(xml);
  out.reserve(n);
  bool in_tag = false;
  std::string tag;  // name of the element whose start tag is open
  size_t i = 0;
  while (i < n) {
    char c = xml[i];
    if (c == '<' && i + 1 < n && xml[i + 1] != '/' && xml[i + 1] != '!' && xml[i + 1] != '?') {
      size_t j = i + 1;
      while (j < n && NameChar(xml[j])) ++j;
      tag.assign(xml + i + 1, j - i - 1);
      in_tag = true;
      out.append(xml + i, j - i);
      i = j;
      continue;
    }
    if (in_tag && c == '=') {
      // The attribute's name ends the text copied so far.
      size_t e = out.size();
      while (e > 0 && (out[e - 1] == ' ' || out[e - 1] == '\t')) --e;
      size_t b = e;
      while (b > 0 && NameChar(out[b - 1])) --b;
      size_t j = i + 1;
      while (j < n && (xml[j] == ' ' || xml[j] == '\t')) ++j;
      if (j < n && (xml[j] == '"' || xml[j] == '\'') && IsSecretName(out.data() + b, e - b)) {
        char q = xml[j];
        const char* close = strchr(xml + j + 1, q);
        out.append(xml + i, j + 1 - i);
        out += "***";
        out += q;
        i = close ? static_cast<size_t>(close - xml) + 1 : n;
        continue;
      }
    }
    if (in_tag && c == '>') {
      in_tag = false;
      out += c;
      ++i;
      bool self_closed = out.size() >= 2 && out[out.size() - 2] == '/';
      if (!self_closed && IsSecretName(tag.data(), tag.size())) {
        size_t j = i;
        while (j < n && xml[j] != '<') ++j;
        if (j > i) out += "***";
        i = j;
      }
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

int SysMsgExchange(const SysRequest& req, SysAnswer* answer) {
  if (!g_started.load()) return -1;
  if (req.payload_len < 0 || req.payload_len > SYS_MSG_MAX_PAYLOAD ||
      (req.payload_len > 0 && req.payload == nullptr)) {
    SLOG(8, 7, "cmd %d: payload of %d bytes refused", req.cmd, req.payload_len);
    return -1;
  }
  SemGuard lock(g_lock.load());
  if (!lock.held() || !g_started.load()) return -1;
  int qid = g_qid.load();
  SysMsgRecord rec = Request(req.cmd, req.flag, req.src_own, req.payload_len);
  if (req.payload_len > 0 && ShmWrite(rec.offset, req.payload, req.payload_len) != 0) return -1;
  int result;
  switch (req.kind) {
    case SYS_EXCHANGE_TIMED:
      result = SysMsg_SendRecv(&rec, 0);
      break;
    case SYS_EXCHANGE_BLOCKING:
      result = BlockingExchange(qid, &rec);
      break;
    case SYS_EXCHANGE_NO_ANSWER:
    case SYS_EXCHANGE_NO_ANSWER_NOWAIT: {
      bool nowait = req.kind == SYS_EXCHANGE_NO_ANSWER_NOWAIT;
      if (SendRecord(qid, &rec, nowait) != 0) {
        int err = errno;
        SLOG(8, 7, "msgsnd return %d, errno=%d, err=%s", -1, err, strerror(err));
        LogQueueStatus(qid);
      }
      if (answer) answer->rec = rec;
      return rec.result;
    }
    default:
      return -1;
  }
  if (answer == nullptr) return result;
  answer->rec = rec;
  answer->got = 0;
  if (result != 0 || answer->buf == nullptr || answer->cap <= 0) return result;
  if (!AnswerInside(rec)) return -1;
  int n = std::min(rec.length, answer->cap);
  if (n > 0 && ShmRead(rec.offset, answer->buf, n) != 0) return -1;
  answer->got = n;
  return result;
}

}  // namespace devsdk

using namespace devsdk;

extern "C" {

void SysMsgEncode(const SysMsgRecord* rec, unsigned char body[SYS_MSG_BODY_SIZE]) {
  PutLeI32(body + SYS_MSG_SRC_OFFSET, rec->src);
  PutLeI32(body + SYS_MSG_CMD_OFFSET, rec->cmd);
  PutLeI32(body + SYS_MSG_FLAG_OFFSET, rec->flag);
  PutLeI32(body + SYS_MSG_RESULT_OFFSET, rec->result);
  PutLeI32(body + SYS_MSG_RESERVED_OFFSET, rec->reserved);
  PutLeI32(body + SYS_MSG_PAYLOAD_OFFSET, rec->offset);
  PutLeI32(body + SYS_MSG_LENGTH_OFFSET, rec->length);
}

void SysMsgDecode(const unsigned char body[SYS_MSG_BODY_SIZE], long mtype, SysMsgRecord* rec) {
  rec->mtype = mtype;
  rec->src = GetLeI32(body + SYS_MSG_SRC_OFFSET);
  rec->cmd = GetLeI32(body + SYS_MSG_CMD_OFFSET);
  rec->flag = GetLeI32(body + SYS_MSG_FLAG_OFFSET);
  rec->result = GetLeI32(body + SYS_MSG_RESULT_OFFSET);
  rec->reserved = GetLeI32(body + SYS_MSG_RESERVED_OFFSET);
  rec->offset = GetLeI32(body + SYS_MSG_PAYLOAD_OFFSET);
  rec->length = GetLeI32(body + SYS_MSG_LENGTH_OFFSET);
}

int SystemMsgDrvInit(int prockey) {
  int offset = ShmSlotOffset(prockey);
  if (offset < 0) {
    SLOG(8, 7, "process index %d has no slot in the system segment", prockey);
    return -1;
  }
  g_started.store(false);
  g_slot_ready.store(false);
  g_own.store(prockey);
  g_our_offset.store(offset);
  if (ShmInit(SYS_MSG_CHANNEL) < 0) {
    SLOG(8, 7, "Share Memory init fail");
    return -1;
  }
  SLOG(8, 7, "Share Memory init OK, g_our_offset = %d", offset);
  if (!SemEnsure(&g_lock)) {
    SLOG(8, 7, "Create semaphore failed!");
    return -1;
  }
  g_slot_ready.store(true);
  int qid = MsgInitWait(SYS_MSG_CHANNEL);
  if (qid < 0) {
    SLOG(8, 7, "Msg_Init fail");
    return -1;
  }
  g_qid.store(qid);
  g_may_be_stale.store(true);
  g_started.store(true);
  return 0;
}

int SystemMsgDrvExit(void) {
  g_started.store(false);
  g_slot_ready.store(false);
  return 0;
}

int SysMsg_SendRecv(SysMsgRecord* rec, int wait) {
  if (rec == nullptr) return -1;
  int qid = g_qid.load();
  if (!g_started.load() || qid < 0) {
    Fail(rec);
    return -1;
  }
  if (wait < 0) {
    SLOG(8, 7, "cmd %d: negative wait %d refused", rec->cmd, wait);
    Fail(rec);
    return -1;
  }
  int cmd = rec->cmd;
  long own = g_own.load();
  DropStale(qid, own);
  if (SendRecord(qid, rec, true) != 0) {
    int err = errno;
    LogQueueStatus(qid);
    IpcRestartOnFailure(SYS_MSG_CHANNEL, IPC_FAIL_SEND_NOWAIT, qid, err);
    Fail(rec);
    return -1;
  }
  const MonoClock* clock = g_clock.load();
  int64_t start = clock->now_us();
  int got = -1;
  if (clock == &RealMonoClock()) {
    const int64_t limit = SysMsgWaitLimitUs(wait);
    KeptDeadline kept(start + limit);
    if (kept.armed()) {
      got = BlockingTimedWait(qid, own, cmd, start, limit, rec);
    } else {
      ArmedWake wake(kSysWakeUs);
      if (wake.armed()) got = BlockingTimedWait(qid, own, cmd, start, limit, rec);
    }
  }
  if (got < 0) got = PolledTimedWait(qid, own, cmd, clock, start, wait, rec);
  if (got != 1) g_may_be_stale.store(true);  // its answer may still come
  if (got == 1) return rec->result;
  if (got == 2) {
    Fail(rec);
    return -1;
  }
  SLOG(8, 7, "wait reponse of cmd: %d time out.", cmd);
  FILE* flag = fopen(IPC_UPDATING_FIRMWARE_FLAG, "r");
  if (flag != nullptr) {
    fclose(flag);
    SLOG(8, 7, "updating firmware, don't reboot!!!");
  } else {
    SLOG(8, 7, "yarvel should  be restarted!!!");
    printf("%s: reboot. cmd %d \n", "SysMsg_SendRecv", cmd);
    fflush(stdout);
    IpcRestartOnFailure(SYS_MSG_CHANNEL, IPC_FAIL_NO_ANSWER, qid, 0);
  }
  Fail(rec);
  return -1;
}

int MsgGetModuleConfig(int id, char** text, int* length, int flag) {
  if (text == nullptr || length == nullptr || !g_slot_ready.load()) return -1;
  SemGuard lock(g_lock.load());
  if (!lock.held() || !g_slot_ready.load()) return -1;
  SysMsgRecord rec = Request(id, flag, true, 0);
  SLOG(8, 7, "msgbuf.cmd=%d", rec.cmd);
  int result = -1;
  bool served = flag == 0 && ConfigRequestDispatch(&rec) == 0;
  if (served) {
    result = rec.result;
  } else {
    if (!g_started.load()) return -1;
    rec = Request(id, flag, true, 0);
    result = SysMsg_SendRecv(&rec, 0);
    if (result < 0) SLOG(8, 7, "SysMsg_SendRecv failed! ret = %d", result);
    SLOG(1, 7, "msgbuf.length=%d, msgbuf.flag=%d", rec.length, rec.flag);
  }
  if (result != 0) return result;
  if (!AnswerInside(rec)) return -1;
  // Always one byte more with a NUL: a caller that asked for text gets a
  // terminated one even when the answer calls its payload binary.
  char* buf = static_cast<char*>(malloc(static_cast<size_t>(rec.length) + 1));
  if (buf == nullptr) return -1;
  if (rec.length > 0 && ShmRead(rec.offset, buf, rec.length) != 0) {
    free(buf);
    return -1;
  }
  buf[rec.length] = '\0';
  *text = buf;
  *length = rec.length;
  return 0;
}

int MsgSetModuleConfig(int id, const char* xml) {
  if (xml == nullptr) return -1;
  size_t len = strlen(xml);
  if (len > SYS_MSG_MAX_PAYLOAD) {
    SLOG(8, 7, "config %d: text of %zu bytes does not fit the slot", id, len);
    return -1;
  }
  SLOG(8, 7, "nmsgbuf.cmd=%d xmlconfig=\n%s", id, MaskConfigSecrets(xml).c_str());
  SysRequest req;
  req.cmd = id;
  req.flag = 1;
  req.payload = xml;
  req.payload_len = static_cast<int>(len);
  SysAnswer ans;
  int rc = SysMsgExchange(req, &ans);
  return rc < 0 ? -1 : ans.rec.result;
}

}  // extern "C"
