#include "ipc/stream_client.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/mono_clock.h"
#include "base/msg_queue.h"
#include "base/slog.h"
#include "base/wire_le.h"
#include "ipc/cmem.h"
#include "ipc/wake_timer.h"

namespace devsdk {
namespace {

// A request the service does not answer within this time is given up: a
// reader must not hang on a silent service, nor stop and release with it.
constexpr int kRequestLimitMs = 2000;
constexpr int kPollUs = 2000;
// How often a thread blocked on the queue looks at its limit and stop flag.
constexpr uint32_t kWakeUs = 10 * 1000;

std::atomic<int> g_qid{-1};
std::atomic<int> g_own{STREAM_CHANNEL};
std::atomic<int> g_testflag{0};
// One request at a time, from the send to its reply, so that no thread of
// the process takes another's reply. A request waiting behind one to a
// silent service can be given up as well: the lock is a flag under a mutex,
// waited for in short steps.
class RequestLock {
 public:
  template <typename GiveUp>
  bool Acquire(GiveUp give_up) {
    std::unique_lock<std::mutex> l(mu_);
    while (busy_) {
      cv_.wait_for(l, std::chrono::milliseconds(10));
      if (busy_ && give_up()) return false;
    }
    busy_ = true;
    return true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> l(mu_);
      busy_ = false;
    }
    cv_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool busy_ = false;
};

RequestLock g_request_lock;

struct HeldRequest {
  ~HeldRequest() { g_request_lock.Release(); }
};

std::atomic<StreamExchangeFn> g_exchange{nullptr};
std::atomic<void*> g_exchange_ctx{nullptr};

thread_local const std::atomic<int>* t_cancel = nullptr;
thread_local bool t_given_up = false;
// Set when a request is given up, cleared by the next reply.
std::atomic<bool> g_unanswered{false};
thread_local int t_limit_ms = 0;

using Clock = std::chrono::steady_clock;

bool GivenUp(Clock::time_point deadline) {
  if (t_cancel && t_cancel->load() == 0) return true;
  return Clock::now() >= deadline;
}

// How many replies given-up requests are still to get, per command (each
// was sent, and given up while its reply was awaited), and when the last was
// given up. The first request after a start takes what is queued for our
// index: a process before us may have left replies behind.
constexpr int kCommandSlots = 16;  // commands 1..11; any other shares slot 0
std::atomic<int> g_owed[kCommandSlots];
std::atomic<int64_t> g_given_up_us{0};
std::atomic<bool> g_fresh{true};

int Slot(int cmd) { return cmd > 0 && cmd < kCommandSlots ? cmd : 0; }
int64_t NowUs() { return RealMonoClock().now_us(); }

void Owe(int cmd) {
  g_given_up_us.store(NowUs());
  g_owed[Slot(cmd)].fetch_add(1);
}
// A reply of `cmd` that no request waits for came.
void Paid(int cmd) {
  std::atomic<int>& owed = g_owed[Slot(cmd)];
  int n = owed.load();
  while (n > 0 && !owed.compare_exchange_weak(n, n - 1)) {
  }
}
int CmdOf(const IpcMsg<STREAM_MSG_BODY_SIZE>& msg) { return GetLeI32(msg.body + STREAM_OFF_CMD); }

// Replies a process before us left for our index answer nothing we send now.
void DropLeftOver(int qid, long own) {
  // Looked at before it is taken: every request passes here, and a plain
  // read of a settled word costs no write to a line the readers share.
  if (!g_fresh.load(std::memory_order_relaxed) || !g_fresh.exchange(false)) return;
  IpcMsg<STREAM_MSG_BODY_SIZE> msg;
  for (int i = 0; i < 256; ++i) {
    if (msgrcv(qid, &msg, STREAM_MSG_BODY_SIZE, own, IPC_NOWAIT | MSG_NOERROR) < 0) return;
  }
}

// The service answers in order, so the replies still owed to given-up
// requests come before the reply to anything sent now. One of another command
// is told apart and dropped by the receive; one of the same command could
// not be (a stopped reader's late read-lock reply would hand another reader
// its frame): those are waited for and dropped before the send. Within the
// request's own time; owed replies still missing when it ends and the
// request limit after the last give-up are taken for lost (a service that
// went away with the requests) and no longer waited for. 0 when nothing of
// `cmd` is owed now; -1 when the request was stopped or its time ran out
// first (nothing was sent) or the queue failed. `block`: a wake-up of the
// thread (the keeper's or its timer's) is armed, so the receive may block.
int SettleOwed(int qid, long own, int cmd, Clock::time_point deadline, bool block) {
  IpcMsg<STREAM_MSG_BODY_SIZE> msg;
  std::atomic<int>& owed = g_owed[Slot(cmd)];
  while (owed.load() > 0) {
    ssize_t n = msgrcv(qid, &msg, STREAM_MSG_BODY_SIZE, own, MSG_NOERROR | (block ? 0 : IPC_NOWAIT));
    if (n == static_cast<ssize_t>(STREAM_MSG_BODY_SIZE)) {
      Paid(CmdOf(msg));
      continue;
    }
    if (n >= 0) continue;  // a short record is no reply
    if (errno != EINTR && errno != ENOMSG) return -1;
    if (t_cancel && t_cancel->load() == 0) return -1;
    if (Clock::now() >= deadline) {
      if (NowUs() - g_given_up_us.load() >= int64_t{kRequestLimitMs} * 1000) owed.store(0);
      return -1;
    }
    if (!block) usleep(kPollUs);
  }
  return 0;
}

// The queue is full and this request cannot go out. Whatever waits in it
// for our index answers nothing: we hold the request lock, and the replies
// owed to given-up requests of this command were settled before the send.
// They are replies of requests given up, or left by a process of our index
// that ended before it took them; the service has no room to answer us
// while they stay, so they are taken off (each owed one paid). True when
// any was there; errno is left EAGAIN.
bool TakeStale(int qid, long own) {
  IpcMsg<STREAM_MSG_BODY_SIZE> stale;
  int taken = 0;
  while (msgrcv(qid, &stale, STREAM_MSG_BODY_SIZE, own, IPC_NOWAIT | MSG_NOERROR) >= 0) {
    Paid(CmdOf(stale));
    ++taken;
  }
  if (taken > 0) {
    SLOG(8, 7, "queue %d full: took %d stale replies for index %ld off it", STREAM_CHANNEL, taken, own);
  }
  errno = EAGAIN;
  return taken > 0;
}

// A request that found no room in the queue for its whole time: said once
// every 10 s at most, so that a stream that gets nothing through is seen.
std::atomic<int64_t> g_not_sent_said_us{INT64_MIN / 2};
std::atomic<int> g_not_sent{0};
void NotSent(int cmd) {
  const int n = g_not_sent.fetch_add(1) + 1;
  const int64_t now = NowUs();
  int64_t said = g_not_sent_said_us.load();
  if (now - said < 10 * 1000 * 1000 || !g_not_sent_said_us.compare_exchange_strong(said, now)) return;
  g_not_sent.store(0);
  SLOG(8, 7, "queue %d full: request %d not sent (%d requests in all since the last report)", STREAM_CHANNEL, cmd, n);
}

// Without a wake timer the thread cannot block: it polls.
int PolledExchange(int qid, IpcMsg<STREAM_MSG_BODY_SIZE>* msg, int cmd, long own, Clock::time_point deadline) {
  for (;;) {
    if (msgsnd(qid, msg, STREAM_MSG_BODY_SIZE, IPC_NOWAIT) == 0) break;
    if (errno == EAGAIN && TakeStale(qid, own)) continue;
    if (errno != EAGAIN && errno != EINTR) return -1;
    if (GivenUp(deadline)) {
      NotSent(cmd);
      return -1;
    }
    usleep(kPollUs);
  }
  for (;;) {
    ssize_t n = msgrcv(qid, msg, STREAM_MSG_BODY_SIZE, own, IPC_NOWAIT | MSG_NOERROR);
    if (n == static_cast<ssize_t>(STREAM_MSG_BODY_SIZE)) {
      if (CmdOf(*msg) == cmd) return 0;
      Paid(CmdOf(*msg));
      continue;
    }
    if (n >= 0) continue;
    if ((errno != ENOMSG && errno != EINTR) || GivenUp(deadline)) {
      Owe(cmd);
      return -1;
    }
    usleep(kPollUs);
  }
}

// The send and the receive block until the reply, or until a wake-up (the
// deadline, a stop, or the wake timer's period) lets the thread look at its
// time limit and stop flag. 0 with the reply in `msg`, -1 when given up or
// the queue failed.
int BlockedExchange(int qid, IpcMsg<STREAM_MSG_BODY_SIZE>* msg, int cmd, long own, Clock::time_point deadline) {
  if (SettleOwed(qid, own, cmd, deadline, true) != 0) return -1;
  for (;;) {
    if (msgsnd(qid, msg, STREAM_MSG_BODY_SIZE, IPC_NOWAIT) == 0) break;
    if (errno == EAGAIN && TakeStale(qid, own)) continue;
    if (errno != EAGAIN && errno != EINTR) return -1;
    // Full of others' records: wait for room (or a wake-up), then look again.
    if (msgsnd(qid, msg, STREAM_MSG_BODY_SIZE, 0) == 0) break;
    if (errno != EINTR) return -1;
    if (GivenUp(deadline)) {
      NotSent(cmd);
      return -1;
    }
  }
  for (;;) {
    ssize_t n = msgrcv(qid, msg, STREAM_MSG_BODY_SIZE, own, MSG_NOERROR);
    if (n == static_cast<ssize_t>(STREAM_MSG_BODY_SIZE)) {
      // A reply to another command (an earlier, given-up one) is dropped.
      if (CmdOf(*msg) == cmd) return 0;
      Paid(CmdOf(*msg));
      continue;
    }
    if (n >= 0) continue;  // a short record is no reply
    if (errno != EINTR || GivenUp(deadline)) {
      Owe(cmd);
      return -1;
    }
  }
}

// 0 with the reply in `reply`, -1 when given up or the queue failed. The
// process's deadline keeper wakes the waiting thread at its deadline, and
// kKeeperRefireUs after its reader is stopped (KeptDeadline::Hasten; as the
// thread's own timer would within its period): starting and ending such a
// wait makes no system call. While the keeper serves another
// wait of the process, the thread's own timer wakes it every kWakeUs;
// without either it polls.
int QueueExchange(int qid, const unsigned char* request, unsigned char* reply, Clock::time_point deadline) {
  const long own = g_own.load();
  DropLeftOver(qid, own);
  IpcMsg<STREAM_MSG_BODY_SIZE> msg;
  msg.mtype = STREAM_CHANNEL;
  memcpy(msg.body, request, STREAM_MSG_BODY_SIZE);
  const int cmd = GetLeI32(request + STREAM_OFF_CMD);
  int rc;
  {
    // steady_clock is CLOCK_MONOTONIC, the keeper's clock: the deadline
    // needs no second reading of it.
    KeptDeadline kept(std::chrono::duration_cast<std::chrono::microseconds>(deadline.time_since_epoch()).count());
    if (kept.armed()) {
      // A stop made before the wait began hastened nobody. A stopped
      // reader's request still goes out (the unlock of a frame it holds)
      // and gets the same short time for its reply as one the stop found
      // waiting.
      if (t_cancel && t_cancel->load() == 0) kept.Hasten();
      rc = BlockedExchange(qid, &msg, cmd, own, deadline);
    } else {
      ArmedWake wake(kWakeUs);
      if (wake.armed()) {
        rc = BlockedExchange(qid, &msg, cmd, own, deadline);
      } else {
        rc = SettleOwed(qid, own, cmd, deadline, false) == 0 ? PolledExchange(qid, &msg, cmd, own, deadline) : -1;
      }
    }
  }
  if (rc == 0) memcpy(reply, msg.body, STREAM_MSG_BODY_SIZE);
  return rc;
}

// One request. `args` (args_len bytes) go into the record's arguments; the
// reply's arguments are copied to `out` (240 bytes) when it is set.
int Request(const char* name, bool via_slog, int cmd, const unsigned char* args, size_t args_len,
            unsigned char* out) {
  StreamExchangeFn hook = g_exchange.load();
  const int qid = g_qid.load();
  if (!hook && qid < 0) {
    if (via_slog) {
      SLOG(8, 7, "%s(): qid < 0 !!!", name);
    } else {
      printf("%s(): qid < 0 !!!\n", name);
      fflush(stdout);
    }
    return -1;
  }
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(t_limit_ms > 0 ? t_limit_ms : kRequestLimitMs);
  if (!g_request_lock.Acquire([&] { return GivenUp(deadline); })) {
    t_given_up = true;
    return -1;
  }
  HeldRequest held;
  unsigned char req[STREAM_MSG_BODY_SIZE] = {};
  unsigned char reply[STREAM_MSG_BODY_SIZE] = {};
  PutLeI32(req + STREAM_OFF_SRC, g_own.load());
  PutLeI32(req + STREAM_OFF_CMD, cmd);
  if (args && args_len) memcpy(req + STREAM_OFF_ARGS, args, args_len < STREAM_ARGS_SIZE ? args_len : STREAM_ARGS_SIZE);
  int rc = hook ? hook(req, reply, g_exchange_ctx.load()) : QueueExchange(qid, req, reply, deadline);
  t_given_up = rc != 0;
  // Written only when it changes: the readers share its line.
  if (g_unanswered.load(std::memory_order_relaxed) != (rc != 0)) g_unanswered.store(rc != 0);
  if (rc != 0) return -1;
  if (out) memcpy(out, reply + STREAM_OFF_ARGS, STREAM_ARGS_SIZE);
  return GetLeI32(reply + STREAM_OFF_RESULT);
}

void Words(unsigned char* args, std::initializer_list<int> words) {
  size_t i = 0;
  for (int w : words) PutLeI32(args + 4 * i++, w);
}

int Init(int index, bool wait) {
  g_own.store(index);
  SLOG(8, 7, "From thread index: %d", index);
  if (g_testflag.load() == 0) {
    int tries = wait ? 1 : 50;
    int rc = -1;
    for (int i = 0; i < tries; ++i) {
      rc = CMEM_init();
      if (rc == 0) break;
      if (i + 1 < tries) usleep(100 * 1000);
    }
    if (rc != 0) {
      g_own.store(STREAM_CHANNEL);
      return -1;
    }
    if (wait) SLOG(8, 7, "CMEM_init OK");
  }
  g_testflag.store(1);
  if (wait) SLOG(8, 7, "SemCreate OK");
  int qid = wait ? MsgInitWait(STREAM_CHANNEL) : MsgInit(STREAM_CHANNEL);
  if (qid < 0) {
    CMEM_exit();
    g_testflag.store(0);
    g_own.store(STREAM_CHANNEL);
    return -1;
  }
  if (wait) SLOG(8, 7, "MsgInitWait OK");
  // Whatever is left for our index is drained by the first request; owed
  // replies of an earlier session are among it or lost.
  for (std::atomic<int>& owed : g_owed) owed.store(0);
  g_fresh.store(true);
  g_qid.store(qid);
  return 0;
}

}  // namespace

void StreamClientSetExchange(StreamExchangeFn fn, void* ctx) {
  g_exchange_ctx.store(ctx);
  g_exchange.store(fn);
}

void StreamClientSetCancel(const std::atomic<int>* flag) { t_cancel = flag; }
void StreamClientSetLimitMs(int ms) { t_limit_ms = ms; }
int StreamClientDefaultLimitMs() { return kRequestLimitMs; }
bool StreamClientUnanswered() { return t_given_up || g_unanswered.load(); }

}  // namespace devsdk

using devsdk::GetLeI32;
using devsdk::PutLeI32;

extern "C" {

int StreamMsgInit(int index) { return devsdk::Init(index, false); }
int StreamMsgInitWait(int index) { return devsdk::Init(index, true); }

int StreamMsgExit(void) {
  SLOG(8, 7, "index: %d", devsdk::g_own.load());
  devsdk::g_own.store(STREAM_CHANNEL);
  devsdk::g_qid.store(-1);
  if (devsdk::g_testflag.exchange(0) != 0) CMEM_exit();
  return 0;
}

int GetStreamMemInfo(unsigned* phys, unsigned* size) {
  unsigned char out[STREAM_ARGS_SIZE];
  int r = devsdk::Request("GetStreamMemInfo", false, STREAM_CMD_MEM_INFO, nullptr, 0, out);
  if (r < 0) return r;
  if (phys) *phys = devsdk::GetLe32(out);
  if (size) *size = devsdk::GetLe32(out + 4);
  return r;
}

int RegisterStreamReader(int kind, int reader_id, unsigned char value[8]) {
  unsigned char args[16] = {};
  devsdk::Words(args, {kind, reader_id});
  if (value) memcpy(args + 8, value, 8);
  unsigned char out[STREAM_ARGS_SIZE];
  int r = devsdk::Request("RegisterStreamReader", true, STREAM_CMD_REGISTER, args, sizeof args, out);
  if (r >= 0 && value) memcpy(value, out + 8, 8);
  return r;
}

int UnRegisterStreamReader(int kind, int reader_id) {
  unsigned char args[8];
  devsdk::Words(args, {kind, reader_id});
  return devsdk::Request("UnRegisterStreamReader", false, STREAM_CMD_UNREGISTER, args, sizeof args, nullptr);
}

int GetStreamVol(int kind, unsigned char out[STREAM_VOL_TAKEN]) {
  unsigned char args[4];
  devsdk::Words(args, {kind});
  unsigned char reply[STREAM_ARGS_SIZE];
  int r = devsdk::Request("GetStreamVol", false, STREAM_CMD_VOL, args, sizeof args, reply);
  if (r >= 0 && out) memcpy(out, reply, STREAM_VOL_TAKEN);
  return r;
}

int StreamGetEntryinfo(int kind, int reader_id, int words[4]) {
  unsigned char args[8];
  devsdk::Words(args, {kind, reader_id});
  unsigned char out[STREAM_ARGS_SIZE];
  int r = devsdk::Request("StreamGetEntryinfo", false, STREAM_CMD_ENTRY_INFO, args, sizeof args, out);
  if (r > 0 && words) {
    for (int i = 0; i < 4; ++i) words[i] = GetLeI32(out + 4 * i);
  }
  return r;
}

int StreamReadLock(int kind, int reader_id, unsigned char out[32]) {
  unsigned char args[8];
  devsdk::Words(args, {kind, reader_id});
  unsigned char reply[STREAM_ARGS_SIZE];
  int r = devsdk::Request("StreamReadLock", false, STREAM_CMD_READ_LOCK, args, sizeof args, reply);
  if (r > 0 && out) memcpy(out, reply, 32);
  return r;
}

int StreamReadUnlock(int kind, int reader_id) {
  unsigned char args[8];
  devsdk::Words(args, {kind, reader_id});
  return devsdk::Request("StreamReadUnlock", false, STREAM_CMD_READ_UNLOCK, args, sizeof args, nullptr);
}

int StreamMsgRequest8(int a, int b, int c, int out[2]) {
  unsigned char args[12];
  devsdk::Words(args, {a, b, c});
  unsigned char reply[STREAM_ARGS_SIZE];
  int r = devsdk::Request("StreamReadLock", false, STREAM_CMD_8, args, sizeof args, reply);
  if (r > 0 && out) {
    out[0] = GetLeI32(reply);
    out[1] = GetLeI32(reply + 4);
  }
  return r;
}

int StreamMsgRequest9(int a, int b, int c, double value) {
  unsigned char args[24] = {};
  devsdk::Words(args, {a, b, c});
  memcpy(args + 16, &value, 8);
  return devsdk::Request("StreamReadUnlock", false, STREAM_CMD_9, args, sizeof args, nullptr);
}

int StreamMsgRequest10(int word0, int length, const void* data) {
  unsigned char args[STREAM_ARGS_SIZE] = {};
  if (length < 0) length = 0;
  if (length > STREAM_ARGS_SIZE - 8) length = STREAM_ARGS_SIZE - 8;
  if (!data) length = 0;
  devsdk::Words(args, {word0, length});
  if (length > 0) memcpy(args + 8, data, static_cast<size_t>(length));
  return devsdk::Request("StreamReadUnlock", false, STREAM_CMD_10, args, sizeof args, nullptr);
}

int StreamMsgRequest11(void) {
  return devsdk::Request("StreamReadUnlock", false, STREAM_CMD_11, nullptr, 0, nullptr);
}

}  // extern "C"
