// Client of the unit's log service on queue channel 19: clear, clear all,
// back up and remove a log file. Each request blocks for its answer.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define LOG_MSG_CHANNEL 19
#define LOG_MSG_TYPE 0x77777777L
#define LOG_MSG_REQUEST_SIZE 2008  // bytes after the type word
#define LOG_MSG_REPLY_SIZE 1012    // bytes after the type word
// Offsets in the body (after the type word).
#define LOG_MSG_CMD_OFFSET 0
#define LOG_MSG_CLIENT_OFFSET 4
#define LOG_MSG_PAYLOAD_OFFSET 8
#define LOG_MSG_RET_OFFSET 8  // byte 12 of the reply counting the unit's 4-byte type word
#define LOG_CONDITION_SIZE 88
#define LOG_FILE_NAME_SIZE 256

enum {
  LOG_CMD_CLEAR = 2,
  LOG_CMD_CLEAR_ALL = 3,
  LOG_CMD_BACKUP = 4,
  LOG_CMD_REMOVE_FILE = 5,
};

int LogMsgDrvInit(int client_id);
// Destroys the request lock; not to be called while a request is in flight.
int LogMsgDrvExit(void);

// The service's result, or -1 when the client is not started or the queue fails.
int MsgLogClear(const void* condition);  // the log service's 88-byte condition record
int MsgLogClearAll(void);
int MsgLogBackup(void);
int MsgLogRemoveFile(const char* name);  // at most 255 characters are sent

#ifdef __cplusplus
}
#endif
