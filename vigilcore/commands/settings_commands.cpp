// Settings commands: platform.conf keys, the device name on the display,
// the sound-level alarm threshold, and the table commands modifyPlatform
// and requestPlatform.
#include "settings_commands.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <mutex>
#include <string>

#include "access_lib.h"
#include "command_dispatch.h"
#include "command_handlers.h"
#include "dev_sdk_config.h"
#include "platform_conf.h"
#include "platform_conf_text.h"
#include "key_table.h"
#include "reply_table.h"

namespace {

// Longest text the settings reader keeps for a field; a longer value would
// read back as another one.
#define VC_FIELD_MAX(f) (sizeof(PlatformConf::f) - 1)

constexpr size_t kKeyMax = 31;
constexpr size_t kPathMax = 1023;
// Longer than any field a reader keeps a name in; bounds what a server can
// make platform.conf hold.
constexpr size_t kNameMax = 4095;

// "YYYY-MM-DD": exactly four, two and two digits with dashes.
bool IsDateText(const char* s) {
  static const char kShape[] = "dddd-dd-dd";
  if (strlen(s) != sizeof kShape - 1) return false;
  for (size_t i = 0; kShape[i] != '\0'; ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    if (kShape[i] == 'd' ? !digit : s[i] != kShape[i]) return false;
  }
  return true;
}

bool FileExists(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0;
}

// A value attribute that is written into platform.conf under `key`.
int SetKeyCommand(CommandCall& call, const char* key, const char* ord, size_t maxLen) {
  const char* val = CmdAttr(call, "val");
  if (val == nullptr) return -1;
  if (maxLen != 0 && !FitsName(val, maxLen)) return -1;
  const int rc = platform_conf_set(key, val, 0);
  return WriteRetReply(call.reply1, ord, rc == 0 ? "ok" : "failed");
}

// ---------------------------------------------------------------- modifyPlatform

using key_table::Rule;

const key_table::Key kModifyKeys[] = {
    {"factorydate", "factorydate", 0, Rule::kPlain, VC_FIELD_MAX(factorydate)},
    {"io_out4", "io_out4", 1, Rule::kPlain, 0},
    {"io_out3", "io_out3", 1, Rule::kPlain, 0},
    {"io_out2", "io_out2", 1, Rule::kPlain, 0},
    {"io_out1", "io_out1", 1, Rule::kPlain, 0},
    {"talkCapVol", "talkCapVol", 0, Rule::kPlain, 0},
    {"normalCapVol", "normalCapVol", 0, Rule::kPlain, 0},
    {"normalPlayVol", "normalPlayVol", 0, Rule::kPlain, 0},
    {"callingPlayVol", "callingPlayVol", 0, Rule::kPlain, 0},
    {"client_id", "clientid", 0, Rule::kClientIdWhenNone, VC_FIELD_MAX(clientid)},
    {"dbAlarmVol", "dbAlarmVol", 0, Rule::kPlain, 0},
    {"dbAlarmEna", "dbAlarmEna", 0, Rule::kPlain, 0},
    {"dbAlarmMP3", "dbAlarmMP3", 0, Rule::kPlain, VC_FIELD_MAX(dbAlarmMP3)},
    {"model", "model", 0, Rule::kPlain, VC_FIELD_MAX(model)},
    {"hasVid", "hasVid", 0, Rule::kWhenNonNegative, 0},
    {"hasTalk", "hasTalk", 0, Rule::kWhenNonNegative, 0},
    {"serialRate", "serialRate", 0, Rule::kPlain, 0},
    {"enaReboot", "enaReboot", 0, Rule::kPlain, 0},
    {"needLog", "needLog", 0, Rule::kNeedLog, 0},
    {"reboottime", "reboottime", 0, Rule::kPlain, 0},
    {"ftpIp", "ftpIp", 0, Rule::kPlain, VC_FIELD_MAX(ftpIp)},
    {"ftpPort", "ftpPort", 0, Rule::kPlain, 0},
    {"ftpUser", "ftpUser", 0, Rule::kPlain, VC_FIELD_MAX(ftpUser)},
    {"ftpPwd", "ftpPwd", 0, Rule::kPlain, VC_FIELD_MAX(ftpPwd)},
    {"ftpPath", "ftpPath", 0, Rule::kPlain, VC_FIELD_MAX(ftpPath)},
    {"IOSnapEna", "IOSnapEna", 0, Rule::kPlain, 0},
    {"rtspEna", "rtspEna", 0, Rule::kPlain, 0},
    {"rtspUrl", "rtspUrl", 0, Rule::kPlain, VC_FIELD_MAX(rtspUrl)},
    {"accessport", "accessport", 0, Rule::kAccessPortWhenSet, 0},
    {"devname", "devname", 1, Rule::kPlain, 0},
    {"accessauxip", "accessauxip", 1, Rule::kPlain, VC_FIELD_MAX(accessauxip)},
    {"accessip", "accessip", 1, Rule::kPlain, VC_FIELD_MAX(accessip)},
    {"devid", "devid", 1, Rule::kPlain, VC_FIELD_MAX(devid)},
    {"denoiseEna", "denoiseEna", 0, Rule::kPlain, 0},
    {"io3TimerEna", "io3TimerEna", 0, Rule::kPlain, 0},
    {"io3TimerVle", "io3TimerVle", 0, Rule::kPlain, 0},
    {"IO2FxEna", "IO2FxEna", 0, Rule::kPlain, 0},
    {"IO3FxEna", "IO3FxEna", 0, Rule::kPlain, 0},
    {"IOAlarmEna", "IOAlarmEna", 0, Rule::kPlain, 0},
    {"IOAlarmUrl", "IOAlarmUrl", 0, Rule::kPlain, VC_FIELD_MAX(IOAlarmUrl)},
    {"IOAlarmPort", "IOAlarmPort", 0, Rule::kPlain, 0},
};

// ---------------------------------------------------------------- requestPlatform

#define VC_PIECE(f, show) REPLY_PIECE(PlatformConf, f, show)

const reply_table::Piece kPieces[] = {
    VC_PIECE(accessip, kTextNonEmpty),
    VC_PIECE(accessauxip, kTextNonEmpty),
    VC_PIECE(devid, kTextNonEmpty),
    VC_PIECE(devname, kTextNonEmpty),
    VC_PIECE(accessport, kPortNonZero),
    VC_PIECE(talkCapVol, kIntNonNegative),
    VC_PIECE(normalCapVol, kIntNonNegative),
    VC_PIECE(normalPlayVol, kIntNonNegative),
    VC_PIECE(callingPlayVol, kIntNonNegative),
    VC_PIECE(clientid, kTextAlways),
    VC_PIECE(dbAlarmVol, kIntNonNegative),
    VC_PIECE(dbAlarmPeriod, kIntNonNegative),
    VC_PIECE(motionAlarmPeriod, kIntNonNegative),
    VC_PIECE(dbAlarmEna, kIntNonNegative),
    VC_PIECE(dbAlarmMP3, kTextNonEmpty),
    VC_PIECE(serialRate, kIntNonNegative),
    VC_PIECE(io_out1, kIntNonNegative),
    VC_PIECE(io_out2, kIntNonNegative),
    VC_PIECE(io_out3, kIntNonNegative),
    VC_PIECE(model, kTextNonEmpty),
    VC_PIECE(hasVid, kIntNonNegative),
    VC_PIECE(hasTalk, kIntNonNegative),
    VC_PIECE(deamontime, kTextNonEmpty),
    VC_PIECE(needLog, kIntNonNegative),
    VC_PIECE(enaReboot, kIntNonNegative),
    {"reboottime", reply_table::Show::kClockSecondNonNegative, reply_table::Gate::kNone,
     offsetof(PlatformConf, rebootHour), 3 * sizeof(int32_t)},
    VC_PIECE(rtspEna, kIntNonNegative),
    VC_PIECE(rtspUrl, kTextNonEmpty),
    VC_PIECE(ftpIp, kTextNonEmpty),
    VC_PIECE(ftpPath, kTextNonEmpty),
    VC_PIECE(ftpPort, kIntNonNegative),
    VC_PIECE(ftpUser, kTextNonEmpty),
    VC_PIECE(ftpPwd, kTextNonEmpty),
    VC_PIECE(IOSnapEna, kIntNonNegative),
    VC_PIECE(denoiseEna, kIntNonNegative),
    VC_PIECE(io3TimerEna, kIntNonNegative),
    VC_PIECE(io3TimerVle, kIntNonNegative),
    VC_PIECE(threeLedEna, kIntNonNegative),
    REPLY_PIECE_GATED(PlatformConf, IOAlarmEna, kIntNonNegative, kOpens),
    REPLY_PIECE_GATED(PlatformConf, IOAlarmUrl, kTextNonEmpty, kNeedsOpen),
    REPLY_PIECE_GATED(PlatformConf, IOAlarmPort, kIntNonNegative, kNeedsOpen),
    VC_PIECE(IO2FxEna, kIntNonNegative),
    VC_PIECE(IO3FxEna, kIntNonNegative),
};

#undef VC_PIECE

}  // namespace

int BuildPlatformReply(const PlatformConf& conf, char* out, size_t cap) {
  return reply_table::BuildReply(&conf, "requestPlatform_ret", kPieces, sizeof kPieces / sizeof kPieces[0],
                                 out, cap);
}

// ---------------------------------------------------------------- commands

int cmd_set_name(CommandCall& call) {
  const char* val = CmdAttr(call, "val");
  if (val == nullptr) return -1;
  // Everything is checked before anything changes: a "failed" answer leaves
  // the file and the display as they were.
  bool ok = FitsName(val, kNameMax) && conf_text::ValidValue(val) &&
            platform_conf_set("devname", val, 0) == 0;
  if (ok) {
    // The display takes the first bytes of the name.
    DevSdkPtzTransData rec{};
    const size_t len = strlen(val);
    rec.length = static_cast<int32_t>(len);
    memcpy(rec.data, val, len < DEVSDK_PTZ_TRANS_MAX ? len : DEVSDK_PTZ_TRANS_MAX);
    const int ptz = dev_sdk_ptz_trans_data(0, &rec);
    printf("ptz return=%d, %d\n", ptz, static_cast<int>(len));
  }
  return WriteRetReply(call.reply1, "set_name_ret", ok ? "ok" : "failed");
}

int cmd_set_client(CommandCall& call) {
  return SetKeyCommand(call, "clientid", "set_client_ret", VC_FIELD_MAX(clientid));
}

int cmd_set_model(CommandCall& call) {
  return SetKeyCommand(call, "model", "set_model_ret", VC_FIELD_MAX(model));
}

int cmd_set_date(CommandCall& call) {
  const char* val = CmdAttr(call, "val");
  if (val == nullptr) return -1;
  int y = 0, m = 0, d = 0;
  // The stored date is the text itself: nothing but its exact shape
  // reaches the file.
  bool valid = IsDateText(val) && sscanf(val, "%4d-%2d-%2d", &y, &m, &d) == 3 && y > 2016 && m >= 1 &&
               m <= 12 && d >= 1 && d <= 31;
  if (valid && platform_conf_set("factorydate", val, 0) != 0) valid = false;
  if (valid) {
    ServiceContext* ctx = call.lib->m_pContext;
    if (ctx != nullptr) {
      std::lock_guard<std::mutex> lock(ctx->textMutex);
      CopyField(ctx->factorydate, sizeof ctx->factorydate, val);
    }
  }
  return WriteRetReply(call.reply1, "set_date_ret", valid ? "ok" : "failed");
}

int cmd_set_db_alarm(CommandCall& call) {
  int val = 0;
  if (!CmdInt(call, "val", &val)) return -1;
  bool ok = false;
  if (val >= 0 && val <= 100) {
    AudioAlarm cfg;
    memset(&cfg, 0, sizeof cfg);
    // Storing a record that could not be fetched would reset the other
    // three words of the part.
    if (dev_sdk_get_AudioAlarm(&cfg) == 0) {
      cfg.sensity_lsd = val;
      ok = dev_sdk_set_AudioAlarmAlarm(&cfg) == 0;
    }
  }
  return WriteRetReply(call.reply1, "set_db_alarm_ret", ok ? "ok" : "failed");
}

int cmd_set_aud_hint(CommandCall& call) {
  const char* tp = CmdAttr(call, "tp");
  const char* name = CmdAttr(call, "name");
  if (tp == nullptr || name == nullptr) return -1;
  if (!FitsName(tp, kKeyMax) || !conf_text::ValidKey(tp) || !FitsName(name, kPathMax)) return -1;
  const int rc = platform_conf_set(tp, name, 0);
  const char* ret = rc != 0 ? "failed" : FileExists(name) ? "ok" : "no_file";
  return ReplyAttrs("set_aud_hint_ret").Add("tp", tp).Add("ret", ret).Write(call.reply1);
}

static const char* CallAttr(void* call, const char* name) {
  return CmdAttr(*static_cast<CommandCall*>(call), name);
}

int cmd_modify_platform(CommandCall& call) {
  const key_table::Result r = key_table::WriteKeys(kModifyKeys, sizeof kModifyKeys / sizeof kModifyKeys[0],
                                                   CallAttr, &call, kBugLogPath);
  if (r == key_table::Result::kTooLong) return -1;
  const char* ret = r == key_table::Result::kOk         ? "ok"
                    : r == key_table::Result::kNotGiven ? "fail"
                                                        : "failed";
  return WriteRetReply(call.reply1, "modifyPlatform_ret", ret);
}

int cmd_request_platform(CommandCall& call) {
  if (CmdAttr(call, "sess") == nullptr) return -1;
  PlatformConf conf;
  memset(&conf, 0, sizeof conf);
  platform_conf_read(&conf);
  char text[kPlatformReplyArea];
  const int n = BuildPlatformReply(conf, text, sizeof text);
  if (n < 0 || static_cast<size_t>(n) >= kReplyBufSize) return -1;
  memcpy(call.reply1, text, static_cast<size_t>(n) + 1);
  return 0;
}
