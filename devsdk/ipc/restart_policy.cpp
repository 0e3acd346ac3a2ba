#include "ipc/restart_policy.h"

#include <errno.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include "base/slog.h"
#include "platform/shell_cmd.h"

extern "C" {

const IpcRestartRule IpcRestartTable[] = {
    {1, IPC_FAIL_SEND_NOWAIT, IPC_WHEN_QUEUE_ALIVE, IPC_ACTION_KILL, "killall yarvel"},
    {1, IPC_FAIL_NO_ANSWER, IPC_WHEN_NOT_UPDATING, IPC_ACTION_REBOOT, "reboot -f"},
    {5, IPC_FAIL_SEND, IPC_WHEN_ALWAYS, IPC_ACTION_KILL, "killall quorl_server"},
    {5, IPC_FAIL_RECV, IPC_WHEN_ALWAYS, IPC_ACTION_KILL, "killall quorl_server"},
    {6, IPC_FAIL_SEND, IPC_WHEN_ALWAYS, IPC_ACTION_KILL, "killall zembo_server"},
    {7, IPC_FAIL_ALARM_SEND, IPC_WHEN_NOT_EAGAIN, IPC_ACTION_KILL, "killall brevon_caster"},
    {8, IPC_FAIL_ALARM_SEND, IPC_WHEN_NOT_EAGAIN, IPC_ACTION_KILL, "killall brevon_caster"},
    {9, IPC_FAIL_ALARM_SEND, IPC_WHEN_NOT_EAGAIN, IPC_ACTION_KILL, "killall brevon_caster"},
    {7, IPC_FAIL_VIDEO_FORMAT_SEND, IPC_WHEN_NOT_EAGAIN, IPC_ACTION_KILL, "killall brevon_caster"},
    {12, IPC_FAIL_VIDEO_FORMAT_SEND, IPC_WHEN_NOT_EAGAIN, IPC_ACTION_KILL, "killall brevon_caster"},
    {15, IPC_FAIL_VIDEO_FORMAT_SEND, IPC_WHEN_NOT_EAGAIN, IPC_ACTION_KILL, "killall brevon_caster"},
    {16, IPC_FAIL_VIDEO_FORMAT_SEND, IPC_WHEN_NOT_EAGAIN, IPC_ACTION_KILL, "killall brevon_caster"},
    {12, IPC_FAIL_ALARM_SEND, IPC_WHEN_ALWAYS, IPC_ACTION_LOG, nullptr},
    {15, IPC_FAIL_ALARM_SEND, IPC_WHEN_ALWAYS, IPC_ACTION_LOG, nullptr},
    {16, IPC_FAIL_ALARM_SEND, IPC_WHEN_ALWAYS, IPC_ACTION_LOG, nullptr},
};
const size_t IpcRestartTableCount = sizeof(IpcRestartTable) / sizeof(IpcRestartTable[0]);

static bool ConditionHolds(IpcRestartCondition when, int qid, int err) {
  switch (when) {
    case IPC_WHEN_ALWAYS:
      return true;
    case IPC_WHEN_QUEUE_ALIVE: {
      struct msqid_ds ds;
      return qid >= 0 && msgctl(qid, IPC_STAT, &ds) == 0;
    }
    case IPC_WHEN_NOT_EAGAIN:
      return err != EAGAIN;
    case IPC_WHEN_NOT_UPDATING:
      return access(IPC_UPDATING_FIRMWARE_FLAG, F_OK) != 0;
  }
  return false;
}

IpcRestartAction IpcRestartOnFailure(int channel, IpcFailure failure, int qid, int err) {
  for (size_t i = 0; i < IpcRestartTableCount; ++i) {
    const IpcRestartRule& rule = IpcRestartTable[i];
    if (rule.channel != channel || rule.failure != failure) continue;
    if (!ConditionHolds(rule.when, qid, err)) return IPC_ACTION_NONE;
    if (rule.action == IPC_ACTION_LOG) {
      SLOG(8, 7, "msgsnd to %d errno=%d, err info=%s, try to restart Pelk", channel, err, strerror(err));
      return IPC_ACTION_LOG;
    }
    SLOG(8, 7, "channel %d: request failed (errno=%d), %s", channel, err, rule.command);
    SystemCmd(rule.command);
    return rule.action;
  }
  return IPC_ACTION_NONE;
}

}  // extern "C"
