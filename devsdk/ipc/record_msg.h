// Client of the recording service on channel 5 (`quorl_server`): start and
// stop recording, event notices, storage maintenance and time-zone notices.
//
// The queue record is `{ long mtype; body[1036]; }`; the body holds src at 0,
// cmd at 4, result at 8 and a 1024-byte payload at 12 (little-endian words).
#pragma once

#include <stddef.h>
#include <stdint.h>

#define RECORD_MSG_CHANNEL 5
#define RECORD_MSG_BODY_SIZE 1036
#define RECORD_MSG_PAYLOAD_OFFSET 12
#define RECORD_MSG_PAYLOAD_SIZE 1024
#define RECORD_EVENT_DATA_MAX 512

#define RECORD_CMD_START 1
#define RECORD_CMD_STOP 2
#define RECORD_CMD_EVENT 3
#define RECORD_CMD_STOP_TASKS 4
#define RECORD_CMD_FORMAT 5
#define RECORD_CMD_UMOUNT 6
#define RECORD_CMD_TIMEZONE 1052

// A format is waited for this long at most.
#define RECORD_FORMAT_LIMIT_MS 6000000

#ifdef __cplusplus
extern "C" {
#endif

struct REPLAY_QUERY_CONDITION;
struct REPLAY_QUERY_RESULT;

typedef struct RecordMsgRecord {
  long mtype;
  int32_t src;
  int32_t cmd;
  int32_t result;
  unsigned char payload[RECORD_MSG_PAYLOAD_SIZE];
} RecordMsgRecord;

void RecordMsgEncode(const RecordMsgRecord* rec, unsigned char* body);
void RecordMsgDecode(const unsigned char* body, long mtype, RecordMsgRecord* rec);

int RecordMsgDrvInit(int own_id);
int RecordMsgDrvExit(void);
int RecordMsgStartRecord(void);
int RecordMsgStopRecord(void);
int RecordMsgNotifyEvent(int a, int b, int c, const void* data, int length);
int RecordMsgStopTaskOnStorage(const char* path);
int RecordMsgFormatStorage(const char* path);
int RecordMsgUmountStorage(const char* path);
int RecordMsgNotifyTimeZoneChange(const char* zone);
int ReplayQueryFiles(const struct REPLAY_QUERY_CONDITION* cond, struct REPLAY_QUERY_RESULT* result, int skip);

#ifdef __cplusplus
}

#include "base/mono_clock.h"

namespace devsdk {

// After a poll of the format's answer found none (or a wrong one) at
// `elapsed_ms` since the request: true to give up.
bool RecordFormatGiveUp(int64_t elapsed_ms);
// The clock of the format wait (null: the real one), for tests.
void SetRecordMsgClock(const MonoClock* clock);

}  // namespace devsdk
#endif
