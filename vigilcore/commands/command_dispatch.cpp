// The XML command dispatcher: one command text in, up to two replies out.
#include "command_dispatch.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "access_lib.h"
#include "access_session.h"
#include "command_handlers.h"
#include "gb2312.h"
#include "key_table.h"

namespace {

// Compared in this order; the first match runs. Rows without a handler
// answer as an unknown command until their handler is linked in.
const CommandRow kCommands[] = {
    {"set_ai_vol", cmd_set_ai_vol},
    {"set_talk_ai_vol", cmd_set_talk_ai_vol},
    {"set_ao_vol", cmd_set_ao_vol},
    {"set_ai_normal", cmd_set_ai_normal},
    {"set_ai_talk", cmd_set_ai_talk},
    {"cannot_talk_dev", cmd_cannot_talk_dev},
    {"alarm_event_ret", cmd_alarm_event_ret},
    {"usr_call_req_ret", cmd_usr_call_req_ret},
    {"usr_call_req_cancel", cmd_usr_call_req_cancel},
    {"tk_tsk_status", cmd_tk_tsk_status},
    {"card_vid_tsk_status", cmd_card_vid_tsk_status},
    {"usr_call_req", cmd_usr_call_req},
    {"usr_call_req_ret_fb", cmd_usr_call_req_ret_fb},
    {"start_monitor_ret", cmd_start_monitor_ret},
    {"stop_task_ret", cmd_stop_task_ret},
    {"start_av", cmd_start_stop_av},
    {"stop_av", cmd_start_stop_av},
    {"req_idr", cmd_req_idr},
    {"ctrl_io_out", cmd_ctrl_io_out},
    {"update_rel_rtsp", cmd_update_rel_rtsp},
    {"set_title", cmd_set_title},
    {"set_name", cmd_set_name},
    {"set_client", cmd_set_client},
    {"set_model", cmd_set_model},
    {"set_date", cmd_set_date},
    {"set_db_alarm", cmd_set_db_alarm},
    {"set_io_in_off", cmd_set_io_in_off},
    {"io_in_cancel", cmd_io_in_cancel},
    {"req_write_file", cmd_req_write_file},
    {"file_transfer_ret", cmd_file_transfer_ret},
    {"send_start", cmd_send_start},
    {"send_end", cmd_send_end},
    {"req_start_offline_tasks_deamom", cmd_req_start_offline_tasks_deamom},
    {"req_fetch_file", cmd_req_fetch_file},
    {"chk_dir_info", cmd_chk_dir_info},
    {"chk_file_info", cmd_chk_file_info},
    {"del_file_info", cmd_del_file_info},
    {"req_reboot", cmd_req_reboot},
    {"req_exe_sh", cmd_req_exe_sh},
    {"req_cap_pic", cmd_req_cap_pic},
    {"play_mp3_file", cmd_play_mp3_file},
    {"set_aud_hint", cmd_set_aud_hint},
    {"usr_status", cmd_usr_status},
    {"usr_login_ret", cmd_login_ret},
    {"dev_login_ret", cmd_login_ret},
    {"period_resp_ret", cmd_period_resp_ret},
    {"period_trig", cmd_period_trig},
    {"update_aud_play", cmd_update_aud_play},
    {"stop_aud_trans", cmd_stop_aud_trans},
    {"sync_frm_ret", cmd_sync_frm_ret},
    {"simulate_event", cmd_simulate_event},
    {"modifyPlatform", cmd_modify_platform},
    {"requestPlatform", cmd_request_platform},
    {"paramscfg", cmd_paramscfg},
    {"paramsget", cmd_paramsget},
    {"timeout", cmd_timeout},
};

// Commands whose text carries GB2312 names.
bool NeedsGb2312(const char* text) {
  return strstr(text, "set_name") != nullptr || strstr(text, "usr_call_req") != nullptr ||
         strstr(text, "set_client") != nullptr;
}

}  // namespace

// ---------------------------------------------------------------- helpers

const CommandRow* CommandTable(size_t* count) {
  *count = sizeof kCommands / sizeof kCommands[0];
  return kCommands;
}

const CommandRow* FindCommandRow(const CommandRow* rows, size_t count, const char* ord) {
  if (ord == nullptr) return nullptr;
  char name[kCommandNameArea] = {};
  if (strnlen(ord, kCommandNameArea) >= kCommandNameArea) return nullptr;
  memcpy(name, ord, strlen(ord));
  for (size_t i = 0; i < count; ++i) {
    if (strcmp(rows[i].ord, name) == 0) return &rows[i];
  }
  return nullptr;
}

const char* CmdAttr(const CommandCall& call, const char* name) {
  return mxmlElementGetAttr(call.root, name);
}

int TextToInt(const char* text) { return key_table::TextToInt(text); }

bool CmdInt(const CommandCall& call, const char* name, int* out) {
  const char* v = CmdAttr(call, name);
  if (v == nullptr) return false;
  *out = TextToInt(v);
  return true;
}

bool FitsName(const char* text, size_t maxLen) {
  return text != nullptr && strnlen(text, maxLen + 1) <= maxLen;
}

int WriteReply(char* out, const char* const* attrs, size_t nAttrs) {
  return BuildRootXml(out, kReplyBufSize, attrs, nAttrs) < 0 ? -1 : 0;
}

int WriteRetReply(char* out, const char* ord, const char* ret) { return ReplyAttrs(ord).Add("ret", ret).Write(out); }

ReplyAttrs& ReplyAttrs::Add(const char* name, const char* value) {
  if (pairs_ == kMaxPairs) {
    overflow_ = true;
    return *this;
  }
  texts_[2 * pairs_] = name;
  texts_[2 * pairs_ + 1] = value;
  ++pairs_;
  return *this;
}

ReplyAttrs& ReplyAttrs::AddIfSet(const char* name, const char* value) {
  return value != nullptr ? Add(name, value) : *this;
}

ReplyAttrs& ReplyAttrs::AddInt(const char* name, int value) {
  if (numberCount_ == kMaxNumbers) {
    overflow_ = true;
    return *this;
  }
  // Digits from the end of the room backwards; the magnitude as unsigned,
  // so that INT_MIN has one too.
  char* text = numbers_[numberCount_++];
  char* p = text + kNumberRoom - 1;
  *p = '\0';
  unsigned int u = value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (value < 0) *--p = '-';
  return Add(name, p);
}

int ReplyAttrs::Write(char* out) const {
  if (overflow_) {
    out[0] = '\0';
    return -1;
  }
  return WriteReply(out, texts_, pairs_);
}

void CmdBugLog(const CommandCall& call, const char* name, const char* msg) {
  const ServiceContext* ctx = call.lib->m_pContext;
  write_bug_log_if(name, msg, ctx != nullptr ? ctx->needLog.load() : 0, 0);
}

// ---------------------------------------------------------------- dispatcher

int parse_message_kvxml(CAccessLib* lib, char* reply1, const RecvFrameInfo* frame, char* reply2) {
  if (lib == nullptr || reply1 == nullptr || reply2 == nullptr || frame == nullptr ||
      frame->body == nullptr) {
    return -1;
  }
  const char* text = reinterpret_cast<const char*>(frame->body);
  const size_t len = strnlen(text, frame->bodyLen);
  if (len == 0) return -1;
  // The body may fill its frame without a terminator; work on a copy.
  std::vector<char> own;
  if (len == frame->bodyLen) {
    own.assign(text, text + len);
    own.push_back('\0');
    text = own.data();
  }
  printf("recv xml_buf=%s\n", LogSafeCommandText(text).c_str());

  // Names in these commands come in GB2312. The buffer holds the whole
  // converted text, so a long command is never cut.
  std::vector<char> utf8;
  if (NeedsGb2312(text)) {
    utf8.assign(Gb2312Utf8Capacity(len), '\0');
    const int n = Gb2312ToUtf8(text, static_cast<int>(len), utf8.data(), static_cast<int>(utf8.size()));
    printf("changeto(utf8)=%s,%d\n", LogSafeCommandText(utf8.data()).c_str(), n);
    text = utf8.data();
  }

  MxmlDoc doc(text);
  mxml_node_t* root = doc.Root();
  const char* ord = root != nullptr ? mxmlElementGetAttr(root, "ord") : nullptr;
  if (ord == nullptr) return -1;

  lib->m_timeCmd = lib->SessionNow();

  const CommandRow* row = FindCommandRow(kCommands, sizeof kCommands / sizeof kCommands[0], ord);
  if (row == nullptr || row->run == nullptr) {
    printf("recv other=%.*s\n", static_cast<int>(kCommandNameArea - 1), ord);
    return -1;
  }
  CommandCall call{lib, root, row->ord, reply1, reply2};
  const int rc = row->run(call);
  if (rc != 0) {
    // Nothing of a refused or silent command goes out.
    reply1[0] = '\0';
    reply2[0] = '\0';
  }
  return rc;
}

void register_command_hooks() { g_sessionHooks.dispatchXml = parse_message_kvxml; }
