#include "fw_wire.h"

#include <cstdio>

namespace fwsim {

uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }
void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
void PutI32(uint8_t* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }

void EncodeSys(const SysRecord& r, uint8_t* b) {
  PutI32(b + 0, r.src);
  PutI32(b + 4, r.cmd);
  PutI32(b + 8, r.flag);
  PutI32(b + 12, r.result);
  PutI32(b + 16, r.reserved);
  PutI32(b + 20, r.offset);
  PutI32(b + 24, r.length);
}

SysRecord DecodeSys(const uint8_t* b) {
  SysRecord r;
  r.src = GetI32(b + 0);
  r.cmd = GetI32(b + 4);
  r.flag = GetI32(b + 8);
  r.result = GetI32(b + 12);
  r.reserved = GetI32(b + 16);
  r.offset = GetI32(b + 20);
  r.length = GetI32(b + 24);
  return r;
}

// Absolute offsets in the image: alarm section at 0, system at 50288, media
// at 56504, server at 58780, media stream at 64032, platform at 64500,
// record at 64656, network at 70364, GB28181 at 75428, version at 75800.
const std::vector<ModulePart>& ModuleParts() {
  static const std::vector<ModulePart> kParts = {
      {200, "SystemConfig", 50288, 6216, 220},
      {201, "PTZConfig", 50288, 4484, 221},
      {202, "TimeConfig", 54772, 120, 222},
      {203, "UserConfig", 54892, 1204, 223},
      {204, "SystemLogConfig", 56096, 304, 224},
      {205, "MiscConfig", 56400, 32, 227},
      {206, "MaintainConfig", 56432, 20, 0},
      {207, "AlowIpConfig", 56452, 24, 0},
      {208, "AlarmClockConfig", 56476, 28, 230},
      {300, "NetworkConfig", 70364, 5064, 320},
      {305, "LANConfig", 70364, 342, 325},
      {306, "WIFIConfig", 70708, 1068, 326},
      {310, "ADSLConfig", 71776, 68, 0},
      {311, "DDNSConfig", 71844, 1032, 0},
      {312, "UPNPConfig", 72876, 4, 0},
      {313, "G3Config", 72880, 876, 0},
      {314, "PPTPConfig", 73756, 776, 0},
      {315, "P2PConfig", 74532, 8, 335},
      {316, "WIFIApConfig", 74540, 888, 336},
      {337, "LANConfig (default)", -1, 342, 0},
      {400, "ServerConfig", 58780, 5252, 420},
      {401, "FTPList", 58780, 2352, 421},
      {402, "SMTPList", 61132, 2900, 422},
      {500, "MediaConfig", 56504, 2276, 520},
      {501, "Video", 56504, 2208, 521},
      {502, "Audio", 58712, 68, 522},
      {503, "VideoEncode", 56680, 380, 523},
      {504, "VideoCapture", 56504, 176, 524},
      {505, "Overlay", 57076, 280, 525},
      {507, "AudioCapture", 58712, 24, 527},
      {508, "AudioEncode", 58736, 44, 528},
      {509, "Mask", 57356, 128, 529},
      {510, "ROI", 57484, 68, 530},
      {511, "UserOverlay", 57552, 1160, 531},
      {600, "MediaStreamConfig", 64032, 468, 620},
      {650, "PlatformConfig", 64500, 156, 670},
      {680, "GB28181Config", 75428, 372, 681},
      {700, "RecordConfig", 64656, 5708, 720},
      {800, "AlarmConfig", 0, 50288, 820},
      {801, "InputAlarm", 0, 20212, 821},
      {802, "MotionDetectAlarm", 20212, 5432, 822},
      {803, "VideoCoverAlarm", 30360, 4716, 823},
      {804, "VideoLostAlarm", 25644, 4716, 824},
      {805, "StorageFullAlarm", 35076, 44, 825},
      {806, "AudioAlarm", 35120, 16, 827},
      {807, "VideoGateAlarm", 35136, 4892, 828},
      {808, "PdAlarm", 40028, 4972, 829},
      {809, "OutputAlarm", 49888, 324, 830},
      {810, "FaceDetect", 45000, 4888, 832},
      {811, "Temp_humidity", 50212, 76, 833},
  };
  return kParts;
}

const ModulePart* PartByGetId(int id) {
  for (const ModulePart& p : ModuleParts())
    if (p.getId == id) return &p;
  return nullptr;
}

const ModulePart* PartBySetId(int id) {
  for (const ModulePart& p : ModuleParts())
    if (p.setId == id) return &p;
  return nullptr;
}

namespace {
Field I(const char* n, int off) { return Field{n, FieldKind::kI32, off, 4}; }
Field T(const char* n, int off, int w) { return Field{n, FieldKind::kText, off, w}; }
Field B(const char* n, int off, int w) { return Field{n, FieldKind::kBytes, off, w}; }
std::vector<Field> Words(int n) {
  static const char* kNames[] = {"w0", "w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "w9", "w10", "w11", "w12"};
  std::vector<Field> f;
  for (int i = 0; i < n; ++i) f.push_back(I(kNames[i], 4 * i));
  return f;
}
}  // namespace

const std::vector<SysCommand>& SysCommands() {
  using A = AnswerKind;
  static const std::vector<SysCommand> kCmds = {
      // Accounts (the login's extended form adds a text at 80 and a word at 120).
      {101, "UserLogin", {T("user", 0, 40), T("password", 40, 40), T("text", 80, 40), I("value", 120)}, false, A::kLogin, 72, nullptr, false},
      {102, "UserNameRequest102", {T("name", 0, 40)}, false, A::kResult, 0, nullptr, false},
      {103, "UserNameRequest103", {T("name", 0, 40)}, false, A::kResult, 0, nullptr, false},
      {104, "UserNameRequest104", {T("name", 0, 40)}, false, A::kResult, 0, nullptr, false},
      {105, "UserAccountRequest105", {T("user", 0, 40), T("password", 40, 40), T("group", 80, 32), B("value", 112, 8)}, false, A::kResult, 0, nullptr, false},
      {106, "UserAccountRequest106", {T("user", 0, 40), T("password", 40, 40), T("group", 80, 32), B("value", 112, 8)}, false, A::kResult, 0, nullptr, false},
      {107, "UserGroupRequest107", {B("record", 0, 32)}, false, A::kResult, 0, nullptr, false},
      {108, "UserGetPassword", {T("user", 0, 40)}, false, A::kText, 40, "fwsim-pw", false},
      {109, "UserAccountRequest109", {T("user", 0, 40), T("password", 40, 40), T("group", 80, 32), B("value", 112, 8)}, false, A::kResult, 0, nullptr, false},
      {130, "NotifyAlarm", {I("year", 0), I("month", 4), I("day", 8), I("hour", 12), I("minute", 16), I("second", 20),
                            I("a", 24), I("b", 28), I("c", 32), B("data", 36, 220)}, false, A::kNone, 0, nullptr, false},
      // System commands.
      {1001, "ConfigUpdate", {T("path", 0, 256)}, false, A::kResult, 0, nullptr, true},
      {1002, "ConfigRestore", {}, false, A::kResult, 0, nullptr, true},
      {1003, "ConfigBackup", {}, true, A::kResult, 0, nullptr, false},
      {1005, "SetSystemTimeAndZone", Words(13), false, A::kResult, 0, nullptr, true},
      {1007, "SystemReboot", {}, false, A::kNone, 0, nullptr, true},
      {1009, "AppBinLocalUpdate", {T("path", 0, 256), I("a", 256), I("b", 260)}, false, A::kResult, 0, nullptr, true},
      {1010, "AppBinFtpUpdate", {}, false, A::kResult, 0, nullptr, true},
      {1012, "GetSystemVersionInfo", {}, false, A::kText, 0, "V1.2.3 build 2024-05-06 10:11:12", false},
      {1014, "GetCmd1014Info", {}, false, A::kText, 80, "fwsim 1014 info", false},
      {1015, "RecordStart", {}, false, A::kResult, 0, nullptr, false},
      {1016, "RecordStop", {}, false, A::kResult, 0, nullptr, false},
      {1017, "SendCmd1017Text", {}, true, A::kResult, 0, nullptr, false},
      {1018, "SendCmd1018Text", {}, true, A::kResult, 0, nullptr, false},
      {1019, "GetDeviceSerialNumber", {}, false, A::kText, 0, "FWSIM001", false},
      {1026, "GetNetworkStatus", {}, false, A::kZeros, 4520, nullptr, false},
      {1027, "ConfigNetwork", {}, false, A::kNone, 0, nullptr, true},
      {1028, "SetReplayFilename", {}, true, A::kResult, 0, nullptr, false},
      {1029, "GetReplayFilename", {}, false, A::kText, 0, "", false},
      {1043, "SetSnapJpegFile", {I("stream", 0), I("value", 4), T("dir", 8, 64), T("file", 72, 64)}, false, A::kResult, 0, nullptr, false},
      {1045, "NetworkDial", {}, false, A::kResult, 0, nullptr, true},
      {1046, "SetIRCUTControl", {}, false, A::kResult, 0, nullptr, false},
      {1047, "SetAuxData", {B("record", 0, 240)}, false, A::kResult, 0, nullptr, false},
      {1050, "GetWifiApInfos", {}, false, A::kZeros, 10804, nullptr, false},
      {1051, "RegisterDdns", {T("a", 0, 32), T("b", 32, 128), T("c", 160, 64), T("d", 224, 64)}, false, A::kDdns, 132, "fwsim-ddns", false},
      {1053, "SetGateWay", {}, true, A::kResult, 0, nullptr, true},
      {1054, "SetIp", {}, true, A::kResult, 0, nullptr, true},
      {1055, "SetDns", {}, true, A::kResult, 0, nullptr, true},
      {1056, "EnableDhcp", {}, false, A::kResult, 0, nullptr, true},
      {1077, "CustomBombCtrl", {}, false, A::kResult, 0, nullptr, false},
      {1078, "SetSystemTime", Words(13), false, A::kResult, 0, nullptr, true},
      {1079, "StopConfigWireless", {}, false, A::kNone, 0, nullptr, true},
      {1080, "ConfigNetworkAlways", {}, false, A::kNone, 0, nullptr, true},
      {1083, "PlayAudioFileStart", {I("times", 0), I("value", 4), T("path", 8, 128), I("value2", 136)}, false, A::kNone, 0, nullptr, false},
      {1084, "PlayAudioFileStop", {}, false, A::kNone, 0, nullptr, false},
      {1085, "GetIOInputStatus", {I("index", 0)}, false, A::kZeros, 4, nullptr, false},
      {1086, "GetIOOutputStatus", {I("index", 0)}, false, A::kZeros, 4, nullptr, false},
      {1088, "StartFlickerIO", Words(4), false, A::kResult, 0, nullptr, false},
      {1089, "StopFlickerIO", Words(4), false, A::kResult, 0, nullptr, false},
      {1094, "ModeFactory", {}, false, A::kResult, 0, nullptr, true},
      {1095, "GetRealyVersionInfo", {}, false, A::kText, 0, "R1.0.0", false},
      {1096, "SendTransData", {B("data", 0, 128), I("length", 128)}, false, A::kResult, 0, nullptr, false},
  };
  return kCmds;
}

const SysCommand* CommandByNumber(int cmd) {
  for (const SysCommand& c : SysCommands())
    if (c.cmd == cmd) return &c;
  return nullptr;
}

std::string JsonText(const uint8_t* p, size_t n) {
  std::string out = "\"";
  for (size_t i = 0; i < n && p[i] != 0; ++i) {
    uint8_t c = p[i];
    char buf[8];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          snprintf(buf, sizeof(buf), "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string JsonText(const std::string& s) {
  return JsonText(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::string Hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

}  // namespace fwsim
