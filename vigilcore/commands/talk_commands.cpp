// Volumes and voice prompts. The volume pair goes to the device only while
// the device library exists.
#include <stdio.h>
#include <string.h>

#include <string>

#include "access_lib.h"
#include "call_rules.h"
#include "command_handlers.h"
#include "dev_sdk_config.h"
#include "platform_conf.h"
#include "service_context.h"

namespace {

// The path field of the media record the play request carries.
constexpr size_t kMediaPathMax = 127;
constexpr size_t kPromptPathMax = 1023;
const char kCannotTalkPrompt[] = "/tmp/oem/mp3/cannot_talk.mp3";

void Volumes(const CommandCall& call, int capture, int play) {
  const ServiceContext* ctx = call.lib->m_pContext;
  if (ctx != nullptr && ctx->deviceLib != nullptr) dev_sdk_set_audio_volumn(capture, play);
}

int SessionReply(CommandCall& call, const char* ord, const char* val) {
  const std::string sess = std::to_string(call.lib->m_nSessionId.load());
  const char* attrs[] = {"ord", ord, "sess", sess.c_str(), "ret", "ok", "val", val};
  return WriteReply(call.reply1, attrs, val != nullptr ? 4 : 3);
}

// Which stored volume a row sets, which platform.conf key holds it, and
// which pair goes to the device.
enum class VolumeApply { kCaptureNormal, kNever, kPlay };

struct VolumeRow {
  const char* ord;
  const char* reply;
  const char* key;
  std::atomic<int> ServiceContext::*field;
  VolumeApply apply;
};

const VolumeRow kVolumeRows[] = {
    {"set_ai_vol", "set_ai_vol_ret", "normalCapVol", &ServiceContext::normalCapVol, VolumeApply::kCaptureNormal},
    // Applied only while the talk state is 4, which no talk reaches (states
    // are 0..3): stored for the next talk.
    {"set_talk_ai_vol", "set_talk_ai_vol_ret", "talkCapVol", &ServiceContext::talkCapVol, VolumeApply::kNever},
    {"set_ao_vol", "set_ao_vol_ret", "normalPlayVol", &ServiceContext::normalPlayVol, VolumeApply::kPlay},
};

int SetVolume(CommandCall& call) {
  const char* val = CmdAttr(call, "val");
  if (val == nullptr) return -1;
  ServiceContext* ctx = call.lib->m_pContext;
  for (const VolumeRow& row : kVolumeRows) {
    if (strcmp(row.ord, call.name) != 0) continue;
    const int v = TextToInt(val);
    if (ctx != nullptr) (ctx->*row.field) = v;
    platform_conf_set(row.key, val, 0);
    if (ctx != nullptr) {
      if (row.apply == VolumeApply::kCaptureNormal) Volumes(call, v, ctx->normalPlayVol.load());
      if (row.apply == VolumeApply::kPlay) Volumes(call, ctx->normalCapVol.load(), v);
    }
    return SessionReply(call, row.reply, nullptr);
  }
  return -1;
}

}  // namespace

int cmd_set_ai_vol(CommandCall& call) { return SetVolume(call); }
int cmd_set_talk_ai_vol(CommandCall& call) { return SetVolume(call); }
int cmd_set_ao_vol(CommandCall& call) { return SetVolume(call); }

int cmd_set_ai_normal(CommandCall& call) {
  const ServiceContext* ctx = call.lib->m_pContext;
  const int cap = ctx != nullptr ? ctx->normalCapVol.load() : 0;
  if (ctx != nullptr) Volumes(call, cap, ctx->normalPlayVol.load());
  return SessionReply(call, "set_ai_normal", std::to_string(cap).c_str());
}

int cmd_set_ai_talk(CommandCall& call) {
  const ServiceContext* ctx = call.lib->m_pContext;
  const int cap = ctx != nullptr ? ctx->talkCapVol.load() : 0;
  if (ctx != nullptr) Volumes(call, cap, ctx->normalPlayVol.load());
  return SessionReply(call, "set_ai_talk", std::to_string(cap).c_str());
}

int cmd_cannot_talk_dev(CommandCall& call) {
  dev_sdk_stop_audio_file();
  dev_sdk_play_audio_file(kCannotTalkPrompt, 1, 0);
  ClearCall(call.lib);
  return 0;
}

int cmd_play_mp3_file(CommandCall& call) {
  const char* val = CmdAttr(call, "val");
  if (val == nullptr || CmdAttr(call, "io_idx") == nullptr || !FitsName(val, kPromptPathMax)) return -1;
  dev_sdk_stop_audio_file();
  // A path longer than the media record holds would play another file.
  const bool fits = FitsName(val, kMediaPathMax);
  const int rc = fits ? dev_sdk_play_audio_file(val, 1, 0) : -1;
  return WriteRetReply(call.reply1, "play_mp3_file_ret", rc == 0 ? "ok" : "failed");
}
