// The main-control commands: the command table and the one function that
// runs a row, and the system commands expanded from it.
#include "ipc/sys_commands.h"

#include <stdio.h>
#include <string.h>

#include "base/slog.h"
#include "base/wire_le.h"

namespace devsdk {

#define TIMED SYS_EXCHANGE_TIMED
#define BLOCK SYS_EXCHANGE_BLOCKING
#define NOANS SYS_EXCHANGE_NO_ANSWER
#define NOANS_NOWAIT SYS_EXCHANGE_NO_ANSWER_NOWAIT

const SysCommandRow kSysCommandTable[] = {
    // name, cmd, request bytes (-1 text), flag, src own, exchange, answer, bound, log level
    {"MsgUserLogin", 101, 80, SYS_FLAG_ZERO, true, TIMED, SYS_ANSWER_COPY, 72, 0},
    {"MsgUserLoginEx", 101, 124, SYS_FLAG_ONE, true, TIMED, SYS_ANSWER_COPY, 72, 0},
    {"MsgUserNameRequest102", 102, 40, SYS_FLAG_ZERO, true, TIMED, SYS_ANSWER_RESULT, 0, 0},
    {"MsgUserNameRequest103", 103, 40, SYS_FLAG_ZERO, true, TIMED, SYS_ANSWER_RESULT, 0, 0},
    {"MsgUserNameRequest104", 104, 40, SYS_FLAG_ZERO, true, TIMED, SYS_ANSWER_RESULT, 0, 0},
    {"MsgUserAccountRequest105", 105, 120, SYS_FLAG_ZERO, true, TIMED, SYS_ANSWER_RESULT, 0, 0},
    {"MsgUserAccountRequest106", 106, 120, SYS_FLAG_ZERO, true, TIMED, SYS_ANSWER_RESULT, 0, 0},
    {"MsgUserGroupRequest107", 107, 32, SYS_FLAG_ZERO, true, TIMED, SYS_ANSWER_RESULT, 0, 0},
    {"MsgUserGetPassword", 108, 40, SYS_FLAG_ZERO, true, TIMED, SYS_ANSWER_COPY, 40, 0},
    {"MsgUserAccountRequest109", 109, 120, SYS_FLAG_ZERO, true, TIMED, SYS_ANSWER_RESULT, 0, 0},
    {"MsgNotifyAlarm", 130, 256, SYS_FLAG_ZERO, false, NOANS_NOWAIT, SYS_ANSWER_NONE, 0, 0},
    {"MsgConfigUpdate", 1001, 256, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
    {"MsgConfigRestore", 1002, 0, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
    {"MsgConfigBackup", 1003, -1, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
    {"MsgSetSystemTimeAndZone", 1005, 52, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
    {"MsgSystemReboot", 1007, 0, SYS_FLAG_ZERO, false, NOANS, SYS_ANSWER_NONE, 0, 0},
    {"MsgAppBinLocalUpdate", 1009, 264, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
    {"MsgAppBinFtpUpdate", 1010, 0, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
    {"MsgGetSystemVersionInfo", 1012, 0, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_CLEAR_COPY, 512, 1},
    {"MsgGetCmd1014Info", 1014, 0, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_CLEAR_COPY, 80, 0},
    {"MsgRecordStart", 1015, 0, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
    {"MsgRecordStop", 1016, 0, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
    {"MsgSendCmd1017Text", 1017, -1, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 0},
    {"MsgSendCmd1018Text", 1018, -1, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 0},
    {"MsgGetDeviceSerialNumber", 1019, 0, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_COPY, 8, 1},
    {"MsgGetNetworkStatus", 1026, 0, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_CLEAR_COPY, 4520, 1},
    {"MsgConfigNetwork", 1027, 0, SYS_FLAG_ZERO, false, NOANS, SYS_ANSWER_NONE, 0, 1},
    {"MsgSetReplayFilename", 1028, -1, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
    {"MsgGetReplayFilename", 1029, 0, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_TEXT, SYS_REPLAY_NAME_MAX, 1},
    {"MsgSetSnapJpegFile", 1043, 136, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
    {"MsgNetworkDial", 1045, 0, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
    {"MsgSetIRCUTControl", 1046, 0, SYS_FLAG_VALUE, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
    {"MsgSetAuxData", 1047, 240, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
    {"MsgGetWifiApInfos", 1050, 0, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_CLEAR_COPY, 10804, 1},
    {"MsgRegisterDdns", 1051, 288, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_CLEAR_COPY, 132, 1},
    {"MsgSetGateWay", 1053, -1, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
    {"MsgSetIp", 1054, -1, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 8},
    {"MsgSetDns", 1055, -1, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
    {"MsgEnableDhcp", 1056, 0, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
    {"MsgCustomBombCtrl", 1077, 0, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
    {"MsgSetSystemTime", 1078, 52, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
    {"MsgStopConfigWireless", 1079, 0, SYS_FLAG_ZERO, false, NOANS, SYS_ANSWER_NONE, 0, 1},
    {"MsgConfigNetworkAlways", 1080, 0, SYS_FLAG_ZERO, false, NOANS, SYS_ANSWER_NONE, 0, 1},
    {"MsgPlayAudioFileStart", 1083, 140, SYS_FLAG_ZERO, true, NOANS, SYS_ANSWER_NONE, 0, 1},
    {"MsgPlayAudioFileStop", 1084, 0, SYS_FLAG_ZERO, true, NOANS, SYS_ANSWER_NONE, 0, 1},
    {"MsgGetIOInputStatus", 1085, 4, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_CLEAR_COPY, 4, 1},
    {"MsgGetIOOutputStatus", 1086, 4, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_CLEAR_COPY, 4, 1},
    {"MsgStartFlickerIO", 1088, 16, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
    {"MsgStopFlickerIO", 1089, 16, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
    {"MsgModeFactory", 1094, 0, SYS_FLAG_VALUE, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
    {"MsgGetRealyVersionInfo", 1095, 0, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_CLEAR_COPY, 512, 1},
    {"MsgSetPlatformConfigRaw", 670, 156, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 0},
    {"MsgSetGB28181ConfigRaw", 681, 372, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 0},
    {"MsgSendTransData", 1096, 132, SYS_FLAG_ZERO, true, BLOCK, SYS_ANSWER_RESULT, 0, 1},
};
const size_t kSysCommandCount = sizeof(kSysCommandTable) / sizeof(kSysCommandTable[0]);

#undef TIMED
#undef BLOCK
#undef NOANS
#undef NOANS_NOWAIT

const SysCommandRow* FindSysCommand(const char* name) {
  for (const SysCommandRow& r : kSysCommandTable) {
    if (strcmp(r.name, name) == 0) return &r;
  }
  return nullptr;
}

int RunSysCommand(const char* name, const void* payload, int payload_len, int flag_value, void* out) {
  const SysCommandRow* row = FindSysCommand(name);
  if (row == nullptr || !SysMsgStarted()) return -1;
  if (row->request_size >= 0 && payload_len != row->request_size) return -1;
  if (row->cmd == 1007) {
    SLOG(1, 7, "msgbuf.cmd=%d from %d", row->cmd, SysMsgOwnIndex());
    printf("%s from %d\n", row->name, SysMsgOwnIndex());
    fflush(stdout);
  } else if (row->log_level != 0) {
    slog_print(row->log_level, 7, SLOG_PREFIX_FMT "msgbuf.cmd=%d\n\n", row->name, SLOG_PREFIX_LINE, row->cmd);
  }
  SysRequest req;
  req.cmd = row->cmd;
  req.flag = row->flag == SYS_FLAG_ONE ? 1 : row->flag == SYS_FLAG_VALUE ? flag_value : 0;
  req.src_own = row->src_own;
  req.kind = row->kind;
  req.payload = payload;
  req.payload_len = payload_len;
  SysAnswer ans;
  char text[SYS_REPLAY_NAME_MAX + 1];
  switch (row->answer) {
    case SYS_ANSWER_CLEAR_COPY:
      if (out != nullptr) memset(out, 0, static_cast<size_t>(row->bound));
      // fall through
    case SYS_ANSWER_COPY:
      ans.buf = out;
      ans.cap = out ? row->bound : 0;
      break;
    case SYS_ANSWER_TEXT:
      if (out != nullptr) static_cast<char*>(out)[0] = '\0';
      ans.buf = text;
      ans.cap = row->bound;
      break;
    default:
      break;
  }
  int result = SysMsgExchange(req, &ans);
  if (row->answer == SYS_ANSWER_TEXT && result == 0 && out != nullptr) {
    text[ans.got] = '\0';
    memcpy(out, text, static_cast<size_t>(ans.got) + 1);
  }
  if (row->answer == SYS_ANSWER_NONE) return result < 0 ? (SysMsgStarted() ? 0 : -1) : 0;
  return result;
}

bool PutTextField(unsigned char* p, size_t field, const char* text) {
  size_t len = text ? strlen(text) : 0;
  if (len >= field) return false;
  PutText(p, field, text, len);
  return true;
}

void PutTimeRecord(unsigned char out[52], const SysTimeWords& tm, int zone, int flag) {
  for (int i = 0; i < 11; ++i) PutLeI32(out + 4 * i, tm.w[i]);
  PutLeI32(out + 44, zone);
  PutLeI32(out + 48, flag > 0 ? 1 : 0);
}

namespace {

int Text(const char* name, const char* text) {
  if (text == nullptr) return -1;
  size_t len = strlen(text);
  if (len > SYS_MSG_MAX_PAYLOAD) return -1;
  return RunSysCommand(name, text, static_cast<int>(len), 0, nullptr);
}

int Path256(const char* name, const char* path, size_t total, int a, int b) {
  unsigned char p[264] = {};
  if (!PutTextField(p, 256, path)) return -1;
  PutLeI32(p + 256, a);
  PutLeI32(p + 260, b);
  return RunSysCommand(name, p, static_cast<int>(total), 0, nullptr);
}

int Time(const char* name, const SysTimeWords& tm, int zone, int flag) {
  unsigned char p[52];
  PutTimeRecord(p, tm, zone, flag);
  return RunSysCommand(name, p, sizeof p, 0, nullptr);
}

int Index(const char* name, int index, char* status) {
  unsigned char p[4];
  PutLeI32(p, index);
  return RunSysCommand(name, p, sizeof p, 0, status);
}

int Words(const char* name, int a, int b, int c, int d) {
  unsigned char p[16];
  PutLeI32(p, a);
  PutLeI32(p + 4, b);
  PutLeI32(p + 8, c);
  PutLeI32(p + 12, d);
  return RunSysCommand(name, p, sizeof p, 0, nullptr);
}

}  // namespace
}  // namespace devsdk

using namespace devsdk;

extern "C" {

int MsgConfigUpdate(const char* path) { return Path256(__func__, path, 256, 0, 0); }
int MsgConfigRestore(void) { return RunSysCommand(__func__, nullptr, 0, 0, nullptr); }
int MsgConfigBackup(const char* path) { return Text(__func__, path); }
int MsgSetSystemTimeAndZone(SysTimeWords tm, int zone, int flag) { return Time(__func__, tm, zone, flag); }
int MsgSystemReboot(void) { return RunSysCommand(__func__, nullptr, 0, 0, nullptr); }
int MsgAppBinLocalUpdate(const char* path, int a, int b) { return Path256(__func__, path, 264, a, b); }
int MsgAppBinFtpUpdate(void) { return RunSysCommand(__func__, nullptr, 0, 0, nullptr); }
int MsgGetSystemVersionInfo(char info[512]) { return RunSysCommand(__func__, nullptr, 0, 0, info); }
int MsgGetCmd1014Info(char info[80]) { return RunSysCommand(__func__, nullptr, 0, 0, info); }
int MsgRecordStart(void) { return RunSysCommand(__func__, nullptr, 0, 0, nullptr); }
int MsgRecordStop(void) { return RunSysCommand(__func__, nullptr, 0, 0, nullptr); }
int MsgSendCmd1017Text(const char* text) { return Text(__func__, text); }
int MsgSendCmd1018Text(const char* text) { return Text(__func__, text); }
int MsgGetDeviceSerialNumber(char serial[8]) { return RunSysCommand(__func__, nullptr, 0, 0, serial); }
int MsgGetNetworkStatus(char status[4520]) { return RunSysCommand(__func__, nullptr, 0, 0, status); }
int MsgConfigNetwork(void) { return RunSysCommand(__func__, nullptr, 0, 0, nullptr); }
int MsgSetReplayFilename(const char* name) { return Text(__func__, name); }
int MsgGetReplayFilename(char name[SYS_REPLAY_NAME_MAX + 1]) {
  return RunSysCommand(__func__, nullptr, 0, 0, name);
}

int MsgSetSnapJpegFile(int stream, int value, const char* dir, const char* file) {
  unsigned char p[136] = {};
  PutLeI32(p, stream);
  PutLeI32(p + 4, value);
  if (!PutTextField(p + 8, 64, dir) || !PutTextField(p + 72, 64, file)) return -1;
  return RunSysCommand(__func__, p, sizeof p, 0, nullptr);
}

int MsgNetworkDial(void) { return RunSysCommand(__func__, nullptr, 0, 0, nullptr); }
int MsgSetIRCUTControl(int value) { return RunSysCommand(__func__, nullptr, 0, value, nullptr); }
int MsgSetAuxData(const void* record240) {
  if (record240 == nullptr) return -1;
  return RunSysCommand(__func__, record240, 240, 0, nullptr);
}
int MsgGetWifiApInfos(char infos[10804]) { return RunSysCommand(__func__, nullptr, 0, 0, infos); }

int MsgRegisterDdns(const char* a, const char* b, const char* c, const char* d, char out_text[128],
                    int* out_value) {
  unsigned char p[288] = {};
  if (!PutTextField(p, 32, a) || !PutTextField(p + 32, 128, b)) return -1;
  if (c != nullptr && !PutTextField(p + 160, 64, c)) return -1;
  if (d != nullptr && !PutTextField(p + 224, 64, d)) return -1;
  unsigned char answer[132] = {};
  int rc = RunSysCommand(__func__, p, sizeof p, 0, answer);
  if (rc == 0) {
    if (out_text != nullptr) {
      memcpy(out_text, answer, 127);
      out_text[127] = '\0';
    }
    if (out_value != nullptr) *out_value = GetLeI32(answer + 128);
  }
  return rc;
}

int MsgSetGateWay(const char* gateway) { return Text(__func__, gateway); }

int MsgSetIp(const char* ip, const char* netmask, const char* gateway) {
  if (ip == nullptr || netmask == nullptr || gateway == nullptr) return -1;
  // The service splits the text at ';': a text holding one would shift the fields.
  if (strchr(ip, ';') || strchr(netmask, ';') || strchr(gateway, ';')) return -1;
  char text[132];
  int n = snprintf(text, sizeof text, "%s;%s;%s", ip, netmask, gateway);
  if (n < 0 || n > 131) return -1;
  return Text(__func__, text);
}

int MsgSetDns(const char* dns) { return Text(__func__, dns); }
int MsgEnableDhcp(void) { return RunSysCommand(__func__, nullptr, 0, 0, nullptr); }
int MsgCustomBombCtrl(void) { return RunSysCommand(__func__, nullptr, 0, 0, nullptr); }
int MsgSetSystemTime(SysTimeWords tm, int zone, int flag) { return Time(__func__, tm, zone, flag); }
int MsgStopConfigWireless(void) { return RunSysCommand(__func__, nullptr, 0, 0, nullptr); }
int MsgConfigNetworkAlways(void) { return RunSysCommand(__func__, nullptr, 0, 0, nullptr); }

int MsgPlayAudioFileStart(const char* path, int times, int a, int b) {
  unsigned char p[140] = {};
  PutLeI32(p, times);
  PutLeI32(p + 4, a);
  if (!PutTextField(p + 8, 128, path)) return -1;
  PutLeI32(p + 136, b);
  return RunSysCommand(__func__, p, sizeof p, 0, nullptr);
}

int MsgPlayAudioFileStop(void) { return RunSysCommand(__func__, nullptr, 0, 0, nullptr); }
int MsgGetIOInputStatus(int index, char status[4]) { return Index(__func__, index, status); }
int MsgGetIOOutputStatus(int index, char status[4]) { return Index(__func__, index, status); }
int MsgStartFlickerIO(int a, int b, int c, int d) { return Words(__func__, a, b, c, d); }
int MsgStopFlickerIO(int a, int b, int c) { return Words(__func__, a, b, c, 0); }
int MsgModeFactory(int value) { return RunSysCommand(__func__, nullptr, 0, value, nullptr); }
int MsgGetRealyVersionInfo(char info[512]) { return RunSysCommand(__func__, nullptr, 0, 0, info); }

int MsgSendTransData(const void* data, int length) {
  if (length < 0 || (data == nullptr && length > 0)) return -1;
  int n = length > 128 ? 128 : length;
  unsigned char p[132] = {};
  if (n > 0) memcpy(p, data, static_cast<size_t>(n));
  PutLeI32(p + 128, n);
  return RunSysCommand(__func__, p, sizeof p, 0, nullptr);
}

}  // extern "C"
