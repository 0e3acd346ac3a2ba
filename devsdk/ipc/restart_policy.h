// Kill-to-restart: a client that cannot hand a request to a firmware service
// has the serving process killed by name and relies on the firmware's process
// manager to start it again; it never retries the request itself.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum IpcFailure {
  IPC_FAIL_SEND_NOWAIT,       // a send with IPC_NOWAIT failed
  IPC_FAIL_NO_ANSWER,         // no matching answer within the client's wait
  IPC_FAIL_SEND,              // a request whose failed send restarts the server
  IPC_FAIL_RECV,              // a failed receive of an answer
  IPC_FAIL_ALARM_SEND,        // an alarm, data or time-zone notice send
  IPC_FAIL_VIDEO_FORMAT_SEND  // a video-format notice send
} IpcFailure;

typedef enum IpcRestartCondition {
  IPC_WHEN_ALWAYS,
  IPC_WHEN_QUEUE_ALIVE,  // the queue's status can still be read
  IPC_WHEN_NOT_EAGAIN,   // the error is not EAGAIN (a full queue is no dead server)
  IPC_WHEN_NOT_UPDATING  // /tmp/updating_firmware does not exist
} IpcRestartCondition;

typedef enum IpcRestartAction {
  IPC_ACTION_NONE,  // no rule, or its condition did not hold
  IPC_ACTION_LOG,
  IPC_ACTION_KILL,
  IPC_ACTION_REBOOT
} IpcRestartAction;

typedef struct IpcRestartRule {
  int channel;
  IpcFailure failure;
  IpcRestartCondition when;
  IpcRestartAction action;
  const char* command;  // shell line of a kill or reboot
} IpcRestartRule;

extern const IpcRestartRule IpcRestartTable[];
extern const size_t IpcRestartTableCount;

#define IPC_UPDATING_FIRMWARE_FLAG "/tmp/updating_firmware"

// Applies the rule of (channel, failure) through the shell runner. `qid` is
// the channel's queue (for IPC_WHEN_QUEUE_ALIVE), `err` the errno of the
// failed call. Returns the action taken.
IpcRestartAction IpcRestartOnFailure(int channel, IpcFailure failure, int qid, int err);

#ifdef __cplusplus
}
#endif
