// Calls, tasks and notifications: the server's task replies and status
// words, call requests, the user-status check and the simulated key.
#include <stdio.h>
#include <string.h>

#include <string>

#include "access_lib.h"
#include "call_rules.h"
#include "command_handlers.h"
#include "dev_sdk_config.h"
#include "service_context.h"

namespace {

// Task status words of tk_tsk_status and card_vid_tsk_status.
constexpr int kStatusStop = 0;
constexpr int kStatusRinging = 2;
constexpr int kStatusTalking = 4;
constexpr int kStatusEnded = 5;

bool IsCurrentTask(const CommandCall& call, const char* guid) { return call.lib->TaskGuid() == guid; }

}  // namespace

bool CmdRequire(const CommandCall& call, const char* const* names, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (CmdAttr(call, names[i]) == nullptr) return false;
  }
  return true;
}

void ClearCall(CAccessLib* lib) {
  lib->m_bCallReport = 0;
  lib->m_bCallReported = 0;
  lib->m_bCallCancel = 0;
  lib->m_nAlarmState = 0;
  lib->m_nAlarmTimeout = -1;
  dev_sdk_stop_audio_file();
  lib->SetTaskGuid("");
}

int cmd_alarm_event_ret(CommandCall& call) {
  static const char* const kNeed[] = {"sess", "tp", "ch", "tsk_guid", "stp", "ret"};
  if (!CmdRequire(call, kNeed, 6)) return -1;
  const char* ret = CmdAttr(call, "ret");
  const char* guid = CmdAttr(call, "tsk_guid");
  if (strcmp(ret, "tsk_stop") == 0) {
    if (IsCurrentTask(call, guid)) ClearCall(call.lib);
  } else if (strcmp(ret, "tsk_start_ok") == 0) {
    call.lib->SetTaskGuid(guid);
  }
  // The usrs/usr entries carry nothing the unit uses.
  return 1;
}

int cmd_usr_call_req_ret(CommandCall& call) {
  static const char* const kNeed[] = {"tsk_guid", "callee_guid", "status"};
  return CmdRequire(call, kNeed, 3) ? 1 : -1;
}

int cmd_usr_call_req_cancel(CommandCall& call) {
  static const char* const kNeed[] = {"sess", "ret", "tsk_guid", "caller_guid", "caller_name"};
  if (!CmdRequire(call, kNeed, 5)) return -1;
  call.lib->SetTaskGuid("");
  return 0;
}

int cmd_tk_tsk_status(CommandCall& call) {
  static const char* const kNeed[] = {"sess", "ret", "tsk_guid", "callee_guid", "ch", "strm", "proto", "tp", "wnd", "status"};
  if (!CmdRequire(call, kNeed, 10)) return -1;
  const char* guid = CmdAttr(call, "tsk_guid");
  const char* tp = CmdAttr(call, "tp");
  CAccessLib* lib = call.lib;
  switch (TextToInt(CmdAttr(call, "status"))) {
    case kStatusStop:
      if (IsCurrentTask(call, guid)) ClearCall(lib);
      break;
    case kStatusRinging:
      lib->m_nAlarmState = 1;
      lib->SetTaskGuid(guid);
      break;
    case kStatusTalking:
      lib->m_nAlarmState = strcmp(tp, "ad") == 0 ? 3 : strcmp(tp, "vd") == 0 ? 4 : 2;
      dev_sdk_stop_audio_file();
      if (IsCurrentTask(call, guid)) {
        lib->m_bCallReport = 0;
        lib->m_bCallCancel = 0;
        lib->m_nAlarmTimeout = -1;
        // The explicit call, as the unit has always made it: mode 1 blinks.
        dev_sdk_control_led(100, 1);
      } else {
        lib->SetTaskGuid(guid);
      }
      break;
    case kStatusEnded:
      if (IsCurrentTask(call, guid)) {
        lib->m_bCallReport = 0;
        lib->m_bCallReported = 0;
        lib->m_bCallCancel = 0;
        lib->m_nAlarmTimeout = -1;
        if (lib->m_nAlarmState.load() == 1) lib->m_nAlarmState = 0;
        dev_sdk_stop_audio_file();
        lib->SetTaskGuid("");
      }
      break;
    default:
      break;
  }
  return 1;
}

int cmd_card_vid_tsk_status(CommandCall& call) {
  static const char* const kNeed[] = {"sess", "ret", "tsk_guid", "callee_guid", "ch", "strm", "proto", "tp", "wnd", "status"};
  if (!CmdRequire(call, kNeed, 10)) return -1;
  const char* guid = CmdAttr(call, "tsk_guid");
  const int status = TextToInt(CmdAttr(call, "status"));
  if (status == kStatusStop) {
    if (IsCurrentTask(call, guid)) ClearCall(call.lib);
  } else if (status == kStatusRinging) {
    call.lib->m_nAlarmState = 3;
    call.lib->SetTaskGuid(guid);
  }
  return 1;
}

int cmd_usr_call_req(CommandCall& call) {
  static const char* const kNeed[] = {"tsk_guid", "caller_guid", "caller_name", "ch", "strm", "tp", "proto"};
  if (!CmdRequire(call, kNeed, 7)) return -1;
  return ReplyAttrs("usr_call_req_ret")
      .Add("tsk_guid", CmdAttr(call, "tsk_guid"))
      .Add("status", "2")
      .Write(call.reply1);
}

int cmd_usr_call_req_ret_fb(CommandCall& call) {
  static const char* const kNeed[] = {"tsk_guid", "caller_guid", "ret"};
  return CmdRequire(call, kNeed, 3) ? 0 : -1;
}

int cmd_start_monitor_ret(CommandCall& call) {
  static const char* const kNeed[] = {"callee_guid", "status"};
  return CmdRequire(call, kNeed, 2) ? 1 : -1;
}

int cmd_stop_task_ret(CommandCall& call) {
  static const char* const kNeed[] = {"tsk_guid", "status"};
  return CmdRequire(call, kNeed, 2) ? 1 : -1;
}

int cmd_update_rel_rtsp(CommandCall& call) {
  static const char* const kNeed[] = {"sess", "ret"};
  if (!CmdRequire(call, kNeed, 2)) return -1;
  return strcmp(CmdAttr(call, "ret"), "ok") == 0 ? 1 : -1;
}

int cmd_usr_status(CommandCall& call) {
  const ServiceContext* ctx = call.lib->m_pContext;
  const char* sess = CmdAttr(call, "sess");
  const char* ret = CmdAttr(call, "ret");
  const char* name = CmdAttr(call, "name");
  const char* status = CmdAttr(call, "status");
  const char* guid = CmdAttr(call, "usr_guid");
  if (ctx == nullptr || sess == nullptr || ret == nullptr || strcmp(ret, "ok") != 0 || name == nullptr ||
      name[0] == '\0' || strcmp(name, ctx->devname) != 0 || status == nullptr || guid == nullptr ||
      guid[0] == '\0' || strcmp(guid, ctx->devid) != 0) {
    return -1;
  }
  return ReplyAttrs("usr_status_ret").Add("name", ctx->devname).Add("status", "1").Add("ret", "ok").Write(call.reply1);
}

int cmd_simulate_event(CommandCall& call) {
  static const char* const kNeed[] = {"tp", "ch", "val"};
  if (!CmdRequire(call, kNeed, 3)) return -1;
  if (TextToInt(CmdAttr(call, "tp")) != 2) return 0;
  const int now = call.lib->SessionNow();
  if (SimulateKeyBusy(now, call.lib->m_timeSnap.load())) {
    printf("simulate_event is busy\n");
    return 0;
  }
  call.lib->m_timeSnap = now;
  call.lib->m_nSimulateKey = 1;
  return 0;
}
