// The configuration port's commands: platform.conf keys written from a
// table, the settings read back as a text of pieces, the alarm service
// restarted and made executable.
#include "cmd_commands.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>

#include "key_table.h"
#include "log_mask.h"
#include "platform_conf.h"
#include "platform_conf_text.h"
#include "reply_table.h"

namespace {

// Replies are written into an area of this size (the NUL included).
constexpr size_t kReplyArea = 4096;
// The command name is kept in this many bytes: longer names match nothing.
constexpr size_t kOrdArea = 32;

std::atomic<AlarmServiceStopper> g_stopper{nullptr};

const char* Attr(mxml_node_t* root, const char* name) { return mxmlElementGetAttr(root, name); }

// <?xml ...?><root ord="..." ret="..."/> as Mini-XML writes it; false when
// it does not fit the reply area.
bool DocReply(const char* ord, const char* ret, std::string* out) {
  mxml_node_t* xml = mxmlLoadString(nullptr, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", MXML_NO_CALLBACK);
  if (xml == nullptr) return false;
  mxml_node_t* root = mxmlNewElement(xml, "root");
  bool ok = root != nullptr;
  if (ok) {
    mxmlElementSetAttr(root, "ord", ord);
    mxmlElementSetAttr(root, "ret", ret);
    char buf[kReplyArea];
    const int n = mxmlSaveString(xml, buf, static_cast<int>(sizeof buf), MXML_NO_CALLBACK);
    ok = n > 0 && static_cast<size_t>(n) < sizeof buf;
    if (ok) out->assign(buf, static_cast<size_t>(n));
  }
  mxmlDelete(xml);
  return ok;
}

// ---------------------------------------------------------------- modifyPlatform

using key_table::Rule;

#define GW_TEXT(f) (sizeof(PlatformConf::f) - 1)

// In the order they are written.
const key_table::Key kModifyKeys[] = {
    {"factorydate", "factorydate", 0, Rule::kPlain, GW_TEXT(factorydate)},
    {"io_out4", "io_out4", 1, Rule::kPlain, 0},
    {"io_out3", "io_out3", 1, Rule::kPlain, 0},
    {"io_out2", "io_out2", 1, Rule::kPlain, 0},
    {"io_out1", "io_out1", 1, Rule::kPlain, 0},
    {"talkCapVol", "talkCapVol", 0, Rule::kPlain, 0},
    {"normalCapVol", "normalCapVol", 0, Rule::kPlain, 0},
    {"normalPlayVol", "normalPlayVol", 0, Rule::kPlain, 0},
    {"callingPlayVol", "callingPlayVol", 0, Rule::kPlain, 0},
    {"clientid", "clientid", 0, Rule::kClientIdWhenNone, GW_TEXT(clientid)},
    {"sipurl", "sipurl", 0, Rule::kPlain, GW_TEXT(sipurl)},
    {"dbAlarmVol", "dbAlarmVol", 0, Rule::kPlain, 0},
    {"dbAlarmPeriod", "dbAlarmPeriod", 0, Rule::kPlain, 0},
    {"motionAlarmPeriod", "motionAlarmPeriod", 0, Rule::kPlain, 0},
    {"dbAlarmEna", "dbAlarmEna", 0, Rule::kPlain, 0},
    {"dbAlarmMP3", "dbAlarmMP3", 0, Rule::kPlain, GW_TEXT(dbAlarmMP3)},
    {"model", "model", 0, Rule::kPlain, GW_TEXT(model)},
    {"hasVid", "hasVid", 0, Rule::kWhenNonNegative, 0},
    {"hasTalk", "hasTalk", 0, Rule::kWhenNonNegative, 0},
    {"serialRate", "serialRate", 0, Rule::kPlain, 0},
    {"enaReboot", "enaReboot", 0, Rule::kPlain, 0},
    {"needLog", "needLog", 0, Rule::kNeedLog, 0},
    {"reboottime", "reboottime", 0, Rule::kPlain, 0},
    {"ftpIp", "ftpIp", 0, Rule::kPlain, GW_TEXT(ftpIp)},
    {"ftpPort", "ftpPort", 0, Rule::kPlain, 0},
    {"ftpUser", "ftpUser", 0, Rule::kPlain, GW_TEXT(ftpUser)},
    {"ftpPwd", "ftpPwd", 0, Rule::kPlain, GW_TEXT(ftpPwd)},
    {"ftpPath", "ftpPath", 0, Rule::kPlain, GW_TEXT(ftpPath)},
    {"IOSnapEna", "IOSnapEna", 0, Rule::kPlain, 0},
    {"rtspEna", "rtspEna", 0, Rule::kPlain, 0},
    {"rtspUrl", "rtspUrl", 0, Rule::kPlain, GW_TEXT(rtspUrl)},
    {"accessport", "accessport", 0, Rule::kPlain, 0},
    {"devname", "devname", 1, Rule::kPlain, GW_TEXT(devname)},
    {"accessauxip", "accessauxip", 1, Rule::kPlain, GW_TEXT(accessauxip)},
    {"accessip", "accessip", 1, Rule::kPlain, GW_TEXT(accessip)},
    {"devid", "devid", 1, Rule::kPlain, GW_TEXT(devid)},
    {"denoiseEna", "denoiseEna", 0, Rule::kPlain, 0},
    {"io3TimerEna", "io3TimerEna", 0, Rule::kPlain, 0},
    {"io3TimerVle", "io3TimerVle", 0, Rule::kPlain, 0},
    {"threeLedEna", "threeLedEna", 0, Rule::kPlain, 0},
    {"IO2FxEna", "IO2FxEna", 0, Rule::kPlain, 0},
    {"IO3FxEna", "IO3FxEna", 0, Rule::kPlain, 0},
    {"IOAlarmEna", "IOAlarmEna", 0, Rule::kPlain, 0},
    {"IOAlarmUrl", "IOAlarmUrl", 0, Rule::kPlain, GW_TEXT(IOAlarmUrl)},
    {"IOAlarmPort", "IOAlarmPort", 0, Rule::kPlain, 0},
    {"IO2CancelEna", "IO2CancelEna", 0, Rule::kPlain, 0},
    {"IO3CheckEna", "IO3CheckEna", 0, Rule::kPlain, 0},
};

#undef GW_TEXT

// The outputs of modifyIOCtrl, in the order they are written (each goes to
// the top of the file, so io_out1 ends first).
const key_table::Key kIoKeys[] = {
    {"io_out6", "io_out6", 1, Rule::kPlain, 0}, {"io_out5", "io_out5", 1, Rule::kPlain, 0},
    {"io_out4", "io_out4", 1, Rule::kPlain, 0}, {"io_out3", "io_out3", 1, Rule::kPlain, 0},
    {"io_out2", "io_out2", 1, Rule::kPlain, 0}, {"io_out1", "io_out1", 1, Rule::kPlain, 0},
};

const char* RootAttr(void* root, const char* name) { return Attr(static_cast<mxml_node_t*>(root), name); }

// Every given value is checked first (it must read back as written and fit
// its field); a refusal writes nothing. "ok" only when at least one key
// counted as given and every write went through.
const char* WriteKeys(mxml_node_t* root, const key_table::Key* keys, size_t count) {
  return key_table::WriteKeys(keys, count, RootAttr, root, CMD_BUG_LOG_PATH) == key_table::Result::kOk ? "ok"
                                                                                                       : "fail";
}

// ---------------------------------------------------------------- text replies

#define GW_PIECE(f, show) REPLY_PIECE(PlatformConf, f, show)

const reply_table::Piece kPlatformPieces[] = {
    GW_PIECE(accessip, kTextNonEmpty),
    GW_PIECE(accessauxip, kTextNonEmpty),
    GW_PIECE(devid, kTextNonEmpty),
    GW_PIECE(devname, kTextNonEmpty),
    GW_PIECE(accessport, kPortNonZero),
    GW_PIECE(talkCapVol, kIntPositive),
    GW_PIECE(normalCapVol, kIntPositive),
    GW_PIECE(normalPlayVol, kIntPositive),
    GW_PIECE(callingPlayVol, kIntNonNegative),
    GW_PIECE(clientid, kTextAlways),
    GW_PIECE(sipurl, kTextAlways),
    GW_PIECE(dbAlarmVol, kIntPositive),
    GW_PIECE(dbAlarmPeriod, kIntPositive),
    GW_PIECE(motionAlarmPeriod, kIntPositive),
    GW_PIECE(dbAlarmEna, kIntPositive),
    GW_PIECE(dbAlarmMP3, kTextNonEmpty),
    GW_PIECE(serialRate, kIntPositive),
    GW_PIECE(io_out1, kIntNonNegative),
    GW_PIECE(io_out2, kIntNonNegative),
    GW_PIECE(io_out3, kIntNonNegative),
    GW_PIECE(model, kTextNonEmpty),
    GW_PIECE(hasVid, kIntNonNegative),
    GW_PIECE(hasTalk, kIntNonNegative),
    GW_PIECE(deamontime, kTextAlways),
    GW_PIECE(needLog, kIntNonNegative),
    GW_PIECE(enaReboot, kIntNonNegative),
    {"reboottime", reply_table::Show::kClockSecondNonNegative, reply_table::Gate::kNone,
     offsetof(PlatformConf, rebootHour), 3 * sizeof(int32_t)},
    GW_PIECE(rtspEna, kIntPositive),
    GW_PIECE(rtspUrl, kTextNonEmpty),
    GW_PIECE(ftpIp, kTextNonEmpty),
    GW_PIECE(ftpPath, kTextNonEmpty),
    GW_PIECE(ftpPort, kIntPositive),
    GW_PIECE(ftpUser, kTextNonEmpty),
    GW_PIECE(ftpPwd, kTextNonEmpty),
    GW_PIECE(IOSnapEna, kIntPositive),
    GW_PIECE(denoiseEna, kIntNonNegative),
    GW_PIECE(io3TimerEna, kIntNonNegative),
    GW_PIECE(io3TimerVle, kIntNonNegative),
    GW_PIECE(threeLedEna, kIntNonNegative),
    REPLY_PIECE_GATED(PlatformConf, IOAlarmEna, kIntNonNegative, kOpens),
    REPLY_PIECE_GATED(PlatformConf, IOAlarmUrl, kTextNonEmpty, kNeedsOpen),
    REPLY_PIECE_GATED(PlatformConf, IOAlarmPort, kIntNonNegative, kNeedsOpen),
    GW_PIECE(IO2FxEna, kIntNonNegative),
    GW_PIECE(IO3FxEna, kIntNonNegative),
    GW_PIECE(IO2CancelEna, kIntNonNegative),
    GW_PIECE(IO3CheckEna, kIntNonNegative),
};

const reply_table::Piece kIoPieces[] = {
    GW_PIECE(io_out1, kIntNonNegative), GW_PIECE(io_out2, kIntNonNegative),
    GW_PIECE(io_out3, kIntNonNegative), GW_PIECE(io_out4, kIntNonNegative),
    GW_PIECE(io_out5, kIntNonNegative), GW_PIECE(io_out6, kIntNonNegative),
};

const reply_table::Piece kKeyParamPieces[] = {
    GW_PIECE(devname, kTextNonEmpty),
    GW_PIECE(model, kTextNonEmpty),
    GW_PIECE(deamontime, kTextNonEmpty),
};

#undef GW_PIECE

template <size_t N>
bool TextReply(const PlatformConf& conf, const char* ord, const reply_table::Piece (&rows)[N],
               std::string* out) {
  char buf[kReplyArea];
  const int n = reply_table::BuildReply(&conf, ord, rows, N, buf, sizeof buf);
  if (n < 0) return false;
  out->assign(buf, static_cast<size_t>(n));
  return true;
}

// ---------------------------------------------------------------- commands

using Handler = bool (*)(mxml_node_t* root, std::string* reply);

bool ModifyPlatform(mxml_node_t* root, std::string* reply) {
  const char* ret = WriteKeys(root, kModifyKeys, sizeof kModifyKeys / sizeof kModifyKeys[0]);
  return DocReply("modifyPlatform_ret", ret, reply);
}

bool RequestPlatform(mxml_node_t*, std::string* reply) {
  PlatformConf conf;
  memset(&conf, 0, sizeof conf);
  platform_conf_read(&conf);
  if (!TextReply(conf, "requestPlatform_ret", kPlatformPieces, reply)) return false;
  // The reply keeps ftpPwd (its peers use it); the printed copy does not.
  printf("read xml=%d, %s\n", static_cast<int>(reply->size()), LogSafeCommandText(reply->c_str()).c_str());
  return true;
}

bool ModifyIoCtrl(mxml_node_t* root, std::string* reply) {
  const char* ret = WriteKeys(root, kIoKeys, sizeof kIoKeys / sizeof kIoKeys[0]);
  return DocReply("modifyIOCtrl_ret", ret, reply);
}

bool RequestIoCtrl(mxml_node_t*, std::string* reply) {
  PlatformConf conf;
  memset(&conf, 0, sizeof conf);
  platform_conf_read(&conf);
  return TextReply(conf, "requestIOCtrl_ret", kIoPieces, reply);
}

bool RebootAlarmApp(mxml_node_t*, std::string* reply) {
  // Ended before the answer; the supervisor's next check starts it again.
  AlarmServiceStopper stop = g_stopper.load();
  const int n = stop != nullptr ? stop() : -1;
  return DocReply("rebootAlarmApp_ret", n >= 0 ? "ok" : "fail", reply);
}

bool AddExecApp(mxml_node_t*, std::string* reply) {
  // Executable for everyone, writable only by its owner: a world-writable
  // program would let any local process replace what root runs.
  const bool ok = chmod(CMD_ALARM_APP_PATH, 0755) == 0;
  if (!ok) printf("chmod %s: %s\n", CMD_ALARM_APP_PATH, strerror(errno));
  return DocReply("AddExecApp_ret", ok ? "ok" : "fail", reply);
}

bool RequestKeyParam(mxml_node_t*, std::string* reply) {
  PlatformConf conf;
  memset(&conf, 0, sizeof conf);
  platform_conf_read_keyparams(&conf);
  return TextReply(conf, "requestKeyParam_ret", kKeyParamPieces, reply);
}

struct Command {
  const char* ord;
  bool needsIpSn;
  Handler run;
};

const Command kCommands[] = {
    {"modifyPlatform", false, ModifyPlatform}, {"requestPlatform", true, RequestPlatform},
    {"modifyIOCtrl", false, ModifyIoCtrl},     {"requestIOCtrl", true, RequestIoCtrl},
    {"rebootAlarmApp", true, RebootAlarmApp},  {"AddExecApp", true, AddExecApp},
    {"requestKeyParam", true, RequestKeyParam},
};

}  // namespace

void SetAlarmServiceStopper(AlarmServiceStopper stop) { g_stopper.store(stop); }

CmdOutcome RunCmdRequest(mxml_node_t* root, std::string* reply) {
  reply->clear();
  const char* ord = root != nullptr ? Attr(root, "ord") : nullptr;
  if (ord == nullptr || strnlen(ord, kOrdArea) >= kOrdArea) return CmdOutcome::kSilent;
  const Command* cmd = nullptr;
  for (const Command& c : kCommands) {
    if (strcmp(c.ord, ord) == 0) cmd = &c;
  }
  if (cmd == nullptr) return CmdOutcome::kSilent;
  if (cmd->needsIpSn) {
    if (Attr(root, "ip") == nullptr) {
      printf("no ip item\n");
      return CmdOutcome::kSilent;
    }
    if (Attr(root, "sn") == nullptr) {
      printf("no sn item\n");
      return CmdOutcome::kSilent;
    }
  }
  if (!cmd->run(root, reply)) return CmdOutcome::kSilent;
  return CmdOutcome::kReply;
}
