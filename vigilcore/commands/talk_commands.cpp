// Volumes and voice prompts. The volume pair goes to the device only while
// the device library exists.
#include <stdio.h>
#include <string.h>

#include <string>

#include "access_lib.h"
#include "access_util.h"
#include "call_rules.h"
#include "command_handlers.h"
#include "dev_sdk_config.h"
#include "device_lib.h"
#include "platform_conf.h"
#include "sdk_adapter.h"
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

int SessionReply(CommandCall& call, const char* ord, const char* ret, const char* val) {
  return ReplyAttrs(ord)
      .AddInt("sess", call.lib->m_nSessionId.load())
      .Add("ret", ret)
      .AddIfSet("val", val)
      .Write(call.reply1);
}

// The device takes volumes 0..100 and holds any other number to them.
constexpr int kVolumeMin = 0;
constexpr int kVolumeMax = 100;

// A volume text: an optional sign and decimal digits, nothing else; the
// number is held to what the device takes. False for any other text.
bool ParseVolume(const char* text, int* out) {
  const char* p = text;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p == '\0') return false;
  int v = 0;
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    // Past the top every further digit changes nothing.
    if (v <= kVolumeMax) v = v * 10 + (*p - '0');
  }
  if (negative) v = -v;
  *out = v < kVolumeMin ? kVolumeMin : v > kVolumeMax ? kVolumeMax : v;
  return true;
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
    int v = 0;
    // The file holds the number the device applies, so that the unit comes
    // back after a restart with the volume it plays now; a text that is no
    // number, or a store that failed, changes nothing.
    if (!ParseVolume(val, &v) || platform_conf_set(row.key, std::to_string(v).c_str(), 0) != 0) {
      return SessionReply(call, row.reply, "failed", nullptr);
    }
    if (ctx != nullptr) {
      ctx->*row.field = v;
      if (row.apply == VolumeApply::kCaptureNormal) Volumes(call, v, ctx->normalPlayVol.load());
      if (row.apply == VolumeApply::kPlay) Volumes(call, ctx->normalCapVol.load(), v);
    }
    return SessionReply(call, row.reply, "ok", nullptr);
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
  return SessionReply(call, "set_ai_normal", "ok", std::to_string(cap).c_str());
}

int cmd_set_ai_talk(CommandCall& call) {
  const ServiceContext* ctx = call.lib->m_pContext;
  const int cap = ctx != nullptr ? ctx->talkCapVol.load() : 0;
  if (ctx != nullptr) Volumes(call, cap, ctx->normalPlayVol.load());
  return SessionReply(call, "set_ai_talk", "ok", std::to_string(cap).c_str());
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

// ---------------------------------------------------------------- talk and broadcast audio

namespace {

constexpr size_t kProtoMax = 15;
constexpr size_t kGuidMax = 63;
constexpr size_t kMulticastMax = 31;

// The attribute or null, logging "lose NAME" (needLog) when it is absent.
const char* Needed(CommandCall& call, const char* name, const char* lose) {
  const char* v = CmdAttr(call, name);
  if (v == nullptr) CmdBugLog(call, call.name, lose);
  return v;
}

// Broadcast state and playback volume by the stp attribute.
struct BroadcastRow {
  const char* stp;
  int state;
  bool ownVolume;   // vol of the command, else normalPlayVol
  bool alarmStates; // m_nAlarmState 1 -> 3 (playback stopped), 4 -> 2
  bool alarmTalk;
};
const BroadcastRow kBroadcastRows[] = {
    {"mp3broad", 1, true, true, false},
    {"voicebroad", 1, true, false, false},
    {"alarmtalk", 3, false, true, true},
};
const BroadcastRow kBroadcastOther = {"", 2, false, false, false};
const BroadcastRow kBroadcastNone = {"", 2, true, false, false};

const char* const kIoNames[6] = {"io_idxa", "io_idxb", "io_idxc", "io_idxd", "io_idxe", "io_idxf"};
const char* const kIoLose[6] = {"lose io_idxa", "lose io_idxb", "lose io_idxc",
                                "lose io_idxd", "lose io_idxe", "lose io_idxf"};

int StartTalk(CommandCall& call, const char* proto, const TalkReq& req, int state) {
  ServiceContext* ctx = call.lib->m_pContext;
  CAccessUtil* util = ctx->accessUtil;
  CDeviceLib* dev = ctx->deviceLib;
  if (strcmp(proto, "udp_multicast") == 0) {
    printf("0 port1=%d, port2=%d, port3=%d\n", req.io[0], req.io[1], req.io[2]);
    return util != nullptr ? util->RequestUdpMulticast(&req, state) : -2;
  }
  if (strcmp(proto, "udp") == 0) {
    printf("1 port1=%d, port2=%d, port3=%d\n", req.io[0], req.io[1], req.io[2]);
    return util != nullptr ? util->RequestUdpBroadcast(&req, state) : -2;
  }
  printf("2 port1=%d, port2=%d, port3=%d\n", req.io[0], req.io[1], req.io[2]);
  return SdkStartDualtalk(dev->Adapter(), dev->Handle(0), 0, req.audioCodec, req.rate, req.io[0], req.io[1],
                          req.io[2], req.io[3], req.io[4], req.io[5], state, req.syncFlag, req.syncCount);
}

}  // namespace

int cmd_update_aud_play(CommandCall& call) {
  CAccessLib* lib = call.lib;
  ServiceContext* ctx = lib->m_pContext;
  TalkReq req;
  memset(&req, 0, sizeof req);
  const char* proto = Needed(call, "proto", "lose proto");
  if (proto == nullptr || !FitsName(proto, kProtoMax)) return -1;
  if (Needed(call, "sess", "lose sess") == nullptr) return -1;
  const char* guid = CmdAttr(call, "tsk_guid");
  if (guid != nullptr && !FitsName(guid, kGuidMax)) return -1;
  const char* group = Needed(call, "multicast_ip", "lose multicast_ip");
  if (group == nullptr || !FitsName(group, kMulticastMax)) return -1;
  const char* audEnc = CmdAttr(call, "aud_enc");
  if ((strcmp(proto, "udp_multicast") == 0 && group[0] == '\0') || audEnc == nullptr) {
    return WriteRetReply(call.reply1, "update_aud_play_ret", "failed");
  }
  memcpy(req.multicastIp, group, strlen(group));
  req.audioCodec = AudioCodecCode(audEnc);
  int vol = 0, rate = 0;
  if (CmdAttr(call, "vol") == nullptr) {
    CmdBugLog(call, call.name, "lose vol");
    return -1;
  }
  CmdInt(call, "vol", &vol);
  if (CmdAttr(call, "rate") == nullptr) {
    CmdBugLog(call, call.name, "lose rate");
    return -1;
  }
  CmdInt(call, "rate", &rate);
  req.rate = rate;
  for (int& level : req.io) level = -1;
  for (int i = 0; i < 6; ++i) {
    int n = 0;
    if (!CmdInt(call, kIoNames[i], &n)) {
      CmdBugLog(call, call.name, kIoLose[i]);
      continue;
    }
    if (n >= 1 && n <= 6 && ctx != nullptr) req.io[n - 1] = IoActiveLevel(*ctx, n, true);
  }
  int syncFlag = 0, syncCount = 0;
  CmdInt(call, "sync_flag", &syncFlag);
  CmdInt(call, "sync_cnt", &syncCount);
  req.syncFlag = static_cast<uint8_t>(syncFlag);
  req.syncCount = static_cast<uint8_t>(syncCount);

  if (ctx != nullptr && ctx->deviceLib != nullptr) {
    const char* stp = CmdAttr(call, "stp");
    const BroadcastRow* row = stp == nullptr ? &kBroadcastNone : &kBroadcastOther;
    for (const BroadcastRow& r : kBroadcastRows) {
      if (stp != nullptr && strcmp(stp, r.stp) == 0) row = &r;
    }
    const int s = row->state;
    const int volume = row->ownVolume ? vol : ctx->normalPlayVol.load();
    if (row->alarmTalk) lib->m_bAlarmTalk = 1;
    if (row->alarmStates) {
      if (lib->m_nAlarmState.load() == 1) {
        dev_sdk_stop_audio_file();
        lib->m_nAlarmState = 3;
      } else if (lib->m_nAlarmState.load() == 4) {
        lib->m_nAlarmState = 2;
      }
    }
    const char* status = "0";
    const int before = lib->m_nBroadcastState.load();
    if (before != 3) {
      printf("now m_nAlarmState=%d, m_nBroadcastState=%d\n", lib->m_nAlarmState.load(), before);
      if (lib->m_nAlarmState.load() == 1) dev_sdk_stop_audio_file();
      if (StartTalk(call, proto, req, s) == 0) {
        status = "1";
        printf("===>play volume:%d, nBroadcastState=%d, m_nBroadcastState=%d\n", volume, s, before);
        const int cap = s == 1 ? ctx->normalCapVol.load() : ctx->talkCapVol.load();
        if (before == 2) {
          if (s == 1) Volumes(call, ctx->normalCapVol.load(), volume);
        } else if (before == 1) {
          if (s != 1) Volumes(call, ctx->talkCapVol.load(), volume);
        } else if (before != 4) {
          Volumes(call, cap, volume);
        }
        lib->m_nBroadcastState = s;
        if (guid != nullptr) {
          if (lib->TaskGuid() == guid) {
            printf("over the tsk last\n");
            lib->m_nAlarmTimeout = -1;
          }
          lib->SetTaskGuid(guid);
          lib->SetSyncGuid(guid);
        }
      }
    }
    ReplyAttrs("aud_play_status").Add("val", status).Write(call.reply2);
  }
  if (guid != nullptr) {
    return ReplyAttrs("update_aud_play_ret").Add("tsk_guid", guid).Add("ret", "ok").Write(call.reply1);
  }
  return WriteRetReply(call.reply1, "update_aud_play_ret", "ok");
}

int cmd_stop_aud_trans(CommandCall& call) {
  CAccessLib* lib = call.lib;
  ServiceContext* ctx = lib->m_pContext;
  const char* proto = Needed(call, "proto", "lose proto");
  if (proto == nullptr || !FitsName(proto, kProtoMax)) return -1;
  if (Needed(call, "ret", "lose sess") == nullptr) return -1;
  if (Needed(call, "multicast_ip", "lose multicast_ip") == nullptr) return -1;
  if (ctx == nullptr || ctx->deviceLib == nullptr) return 0;
  const int mode = ctx->talkMode.load();
  int rc;
  if (mode == 1) {
    rc = ctx->accessUtil != nullptr ? ctx->accessUtil->StopUdpBroadcast() : -1;
  } else if (mode == 2) {
    rc = ctx->accessUtil != nullptr ? ctx->accessUtil->StopUdpMulticast() : -1;
  } else {
    CDeviceLib* dev = ctx->deviceLib;
    rc = SdkStopDualtalk(dev->Adapter(), dev->Handle(0), 0);
  }
  printf("stop_aud_trans 1=%d, %d, %d, %d\n", mode, rc, ctx->normalCapVol.load(), ctx->normalPlayVol.load());
  if (rc == 0) {
    lib->m_nBroadcastState = 0;
    lib->SetSyncGuid("");
    const int st = lib->m_nAlarmState.load();
    if (st < 2 || st == 3) {
      lib->m_nAlarmState = 0;
    } else if (st == 2) {
      lib->m_nAlarmState = 3;
    }
    printf("stop_aud_trans return=%d\n", rc);
  }
  return ReplyAttrs("aud_play_status").Add("val", "0").Write(call.reply1);
}

int cmd_sync_frm_ret(CommandCall& call) {
  static const char* const kNames[] = {"usr_guid", "ch", "strm", "tp"};
  if (!CmdRequire(call, kNames, 4)) return -1;
  call.lib->m_bSyncTalk = 1;
  const ServiceContext* ctx = call.lib->m_pContext;
  CDeviceLib* dev = ctx != nullptr ? ctx->deviceLib : nullptr;
  if (dev != nullptr) SdkStartSyncTalk(dev->Adapter(), dev->Handle(0));
  return 0;
}
