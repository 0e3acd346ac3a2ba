// The system client: requests to the main-control service on channel 1. A
// request is one small record on queue 1; its payload travels in the
// requester's slot of the system segment and the answer's payload wherever
// the answer record says.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define SYS_MSG_CHANNEL 1
#define SYS_MSG_BODY_SIZE 28     // bytes after the type word
#define SYS_MSG_MAX_PAYLOAD 32768  // one slot of the system segment

// Body offsets (after the type word).
#define SYS_MSG_SRC_OFFSET 0
#define SYS_MSG_CMD_OFFSET 4
#define SYS_MSG_FLAG_OFFSET 8
#define SYS_MSG_RESULT_OFFSET 12
#define SYS_MSG_RESERVED_OFFSET 16
#define SYS_MSG_PAYLOAD_OFFSET 20
#define SYS_MSG_LENGTH_OFFSET 24

#ifdef __cplusplus
extern "C" {
#endif

// The record in memory; on the queue it is written field by field.
typedef struct SysMsgRecord {
  long mtype;  // 1 in a request; the requester's index in an answer
  int32_t src;
  int32_t cmd;
  int32_t flag;
  int32_t result;
  int32_t reserved;
  int32_t offset;
  int32_t length;
} SysMsgRecord;

void SysMsgEncode(const SysMsgRecord* rec, unsigned char body[SYS_MSG_BODY_SIZE]);
void SysMsgDecode(const unsigned char body[SYS_MSG_BODY_SIZE], long mtype, SysMsgRecord* rec);

int SystemMsgDrvInit(int prockey);
// Stops the client: later requests return -1. The request lock itself is
// kept for the next start, so no thread ever waits on a destroyed lock.
int SystemMsgDrvExit(void);

// The timed exchange. The caller holds the request lock and has written the
// payload into its slot. Wait count 0: 10 s; n > 0: n polls 1 s apart;
// negative: -1 at once (no reboot). The answer's result, or -1.
int SysMsg_SendRecv(SysMsgRecord* rec, int wait);

// 0 with *text a malloc()ed copy of the answer (length bytes and a NUL after
// them, whatever the answer's flag says) and *length set; else the failing
// result, *text and *length untouched.
int MsgGetModuleConfig(int id, char** text, int* length, int flag);
// The answer's result, or -1. The log line leaves out secrets.
int MsgSetModuleConfig(int id, const char* xml);

#ifdef __cplusplus
}

#include <string>

#include "base/mono_clock.h"

namespace devsdk {

// The wait for an answer as a step function of the time since the send.
constexpr int64_t kSysWaitLimitUs = 10 * 1000 * 1000;
constexpr int64_t kSysSpinUs = 200;  // back-to-back polls first (pause 0: a yield)
constexpr uint32_t kSysFirstPollUs = 20;
constexpr uint32_t kSysMaxPollUs = 10 * 1000;
// elapsed_us since the send, the caller's wait count, the previous pause (0
// before the first). A negative wait count times out at once.
WaitStep SysMsgWaitNext(int64_t elapsed_us, int wait, uint32_t last_sleep_us);
// The whole wait of a count: 10 s for 0, that many seconds otherwise. On the
// real clock the receive blocks and is woken at the limit by the process's
// deadline keeper, or, when the keeper cannot take the wait, by the thread's
// wake timer this often.
int64_t SysMsgWaitLimitUs(int wait);
constexpr uint32_t kSysWakeUs = 10 * 1000;

enum SysExchangeKind {
  SYS_EXCHANGE_TIMED,          // IPC_NOWAIT send, polled answer, kill and reboot rules
  SYS_EXCHANGE_BLOCKING,       // blocking send and receive, no time-out
  SYS_EXCHANGE_NO_ANSWER,      // one blocking send, nothing received
  SYS_EXCHANGE_NO_ANSWER_NOWAIT,  // one IPC_NOWAIT send, nothing received
};

// One request as the commands describe it.
struct SysRequest {
  int cmd = 0;
  int flag = 0;
  bool src_own = true;  // false: src 0, no answer wanted
  SysExchangeKind kind = SYS_EXCHANGE_TIMED;
  const void* payload = nullptr;
  int payload_len = 0;
};

// Where the answer's payload goes: at most `cap` bytes of a valid answer are
// copied when the result is 0; `got` is what was copied.
struct SysAnswer {
  void* buf = nullptr;
  int cap = 0;
  int got = 0;
  SysMsgRecord rec{};
};

// Runs one request under the request lock; the answer's result, or -1 (not
// started, payload over a slot, send or receive failed, answer outside the
// segment). `answer` may be NULL.
int SysMsgExchange(const SysRequest& req, SysAnswer* answer);

// The client's process index, or 0 when not started.
int SysMsgOwnIndex();
bool SysMsgStarted();

// The XML text with every secret attribute value or element text replaced
// by "***" (Password, KeyValue, hcPwd, lcPwd, rtmp_streamid and any name
// holding "pass" or "pwd" in any case).
std::string MaskConfigSecrets(const char* xml);
bool IsSecretName(const char* name, size_t len);

// For tests: the clock the timed wait reads (NULL: the real one).
void SetSysMsgClock(const MonoClock* clock);

}  // namespace devsdk
#endif
