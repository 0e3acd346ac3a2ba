#include "base/msg_queue.h"

#include <errno.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <atomic>

#include "base/ipc_keys.h"
#include "base/mono_clock.h"
#include "base/slog.h"

namespace {

// A queue the firmware creates is waited for 10 s in all, tried every 10 ms.
// The limit is on the monotonic clock: counting 1000 pauses stretches the
// wait well past 10 s on a loaded unit.
constexpr int64_t kWaitLimitUs = 10 * 1000 * 1000;
constexpr useconds_t kWaitPauseUs = 10 * 1000;
// 32 bits: lock-free on the unit's 32-bit ARM as well.
std::atomic<int32_t> g_wait_limit_us{static_cast<int32_t>(kWaitLimitUs)};

bool ChannelKey(int id, key_t* key) {
  *key = IpcChannelKey(id);
  if (*key == static_cast<key_t>(-1)) {
    SLOG(8, 7, "ftok %s get msg key failed, err=%s", IPC_KEY_PATH, strerror(errno));
    return false;
  }
  return true;
}

int SendFlags(int qid, const void* msg, size_t body_size, int flags) {
  if (qid < 0 || !msg) return -1;
  int rc;
  // A signal must not drop the request: the answer would stay queued and be
  // taken by the next request of the same type.
  do {
    rc = msgsnd(qid, msg, body_size, flags);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

}  // namespace

extern "C" {

int MsgInit(int id) {
  key_t key;
  if (!ChannelKey(id, &key)) return -1;
  int qid = msgget(key, 0);
  if (qid >= 0) {
    SLOG(8, 7, "open existed queue, qid=%d, msgkey=%d, key=%#x", qid, id, static_cast<unsigned>(key));
    return qid;
  }
  qid = msgget(key, IPC_CREAT | 0666);
  if (qid < 0) return -1;
  SLOG(8, 7, "create msg queue, qid=%d, msgkey=%d, key=%#x", qid, id, static_cast<unsigned>(key));
  return qid;
}

int MsgInitWait(int id) {
  key_t key;
  if (!ChannelKey(id, &key)) return -1;
  int qid = -1;
  const devsdk::MonoClock& clock = devsdk::RealMonoClock();
  const int64_t start = clock.now_us();
  const int64_t limit = g_wait_limit_us.load();
  for (;;) {
    qid = msgget(key, 0);
    if (qid >= 0 || clock.now_us() - start >= limit) break;
    usleep(kWaitPauseUs);
  }
  SLOG(8, 7, "qid=%d, msgkey=%d, key=%#x", qid, id, static_cast<unsigned>(key));
  return qid < 0 ? -1 : qid;
}

int MsgSend(int qid, const void* msg, size_t body_size) { return SendFlags(qid, msg, body_size, 0); }

int MsgSendNoWait(int qid, const void* msg, size_t body_size) {
  return SendFlags(qid, msg, body_size, IPC_NOWAIT);
}

int MsgRecv(int qid, long type, void* msg, size_t body_size) {
  if (qid < 0 || !msg) return -1;
  ssize_t n;
  do {
    n = msgrcv(qid, msg, body_size, type, 0);
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

int MsgSendRecv(int qid, long type, void* msg, size_t body_size) {
  int rc = MsgSend(qid, msg, body_size);
  if (rc < 0) return rc;
  return MsgRecv(qid, type, msg, body_size);
}

int MsgKill(int qid) {
  msgctl(qid, IPC_RMID, nullptr);
  SLOG(1, 7, "Kill queue id:%d", qid);
  return 0;
}

}  // extern "C"

namespace devsdk {
void SetMsgInitWaitLimitUs(int64_t us) {
  g_wait_limit_us.store(static_cast<int32_t>(us > 0 && us <= INT32_MAX ? us : kWaitLimitUs));
}
int64_t MsgInitWaitLimitUs() { return g_wait_limit_us.load(); }
}  // namespace devsdk
