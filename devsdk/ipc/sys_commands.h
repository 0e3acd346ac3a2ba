// The main-control service's commands: one request function each, every one
// driven by its row of the command table (number, request, flag, source,
// exchange, answer and its bound). Binary getters and XML setters of the
// configuration parts are two more tables.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "config/config_xml.h"
#include "ipc/sys_msg.h"

// Lists of (function, id, record) the getter and setter functions and their
// tables are expanded from.
#define SYS_BINARY_GETTERS(X)                                  \
  X(MsgGetSystemConfig, 200, SystemConfig)                     \
  X(MsgGetPtzConfig, 201, PTZConfig)                           \
  X(MsgGetTimeConfig, 202, TimeConfig)                         \
  X(MsgGetUserConfig, 203, UserConfig)                         \
  X(MsgGetSyslogConfig, 204, SystemLogConfig)                  \
  X(MsgGetSystemLogConfig, 204, SystemLogConfig)               \
  X(MsgGetMiscConfig, 205, MiscConfig)                         \
  X(MsgGetAlarmClockConfig, 208, AlarmClockConfig)             \
  X(MsgGetNetworkConfig, 300, NetworkConfigNew)                \
  X(MsgGetNetworkLANConfig, 305, LANConfig)                    \
  X(MsgGetNetworkWIFIConfig, 306, WIFIConfig)                  \
  X(MsgGetNetworkADSLConfig, 310, ADSLConfig)                  \
  X(MsgGetNetworkDDNSConfig, 311, DDNSConfig)                  \
  X(MsgGetNetworkUPNPConfig, 312, UPNPConfig)                  \
  X(MsgGetNetworkP2pConfig, 315, P2PConfig)                    \
  X(MsgGetNetworkWIFIApConfig, 316, WIFIApConfig)              \
  X(MsgGetNetworkLANDefaultConfig, 337, LANConfig)             \
  X(MsgGetServerConfig, 400, ServerConfig)                     \
  X(MsgGetFtpServerConfig, 401, FTPListRecord)                 \
  X(MsgGetSmtpServerConfig, 402, SMTPList)                     \
  X(MsgGetMediaConfig, 500, MediaConfig)                       \
  X(MsgGetVideoConfig, 501, Video)                             \
  X(MsgGetAudioConfig, 502, Audio)                             \
  X(MsgGetVideoEncodeConfig, 503, VideoEncode)                 \
  X(MsgGetVideoCaptureConfig, 504, VideoCapture)               \
  X(MsgGetVideoOSDConfig, 505, Overlay)                        \
  X(MsgGetVideoOverlayConfig, 505, Overlay)                    \
  X(MsgGetAudioCapture, 507, AudioCapture)                     \
  X(MsgGetAudioEncode, 508, AudioEncode)                       \
  X(MsgGetVideoMaskConfig, 509, Mask)                          \
  X(MsgGetVideoROIConfig, 510, ROI)                            \
  X(MsgGetVideoUserOSDConfig, 511, UserOverlay)                \
  X(MsgGetMediaStreamConfig, 600, MediaStreamConfig)           \
  X(MsgGetPlatformConfig, 650, PlatformConfig)                 \
  X(MsgGetGB28181Config, 680, GB28181Config)                   \
  X(MsgGetRecordConfig, 700, RecordConfig)                     \
  X(MsgGetAlarmConfig, 800, AlarmConfig)                       \
  X(MsgGetInputAlarm, 801, InputAlarm)                         \
  X(MsgGetMotionDetectAlarm, 802, MotionDetectAlarm)           \
  X(MsgGetVideoCoverAlarm, 803, VideoCoverAlarm)               \
  X(MsgGetVideoLostAlarm, 804, VideoLostAlarm)                 \
  X(MsgGetStorageFullAlarm, 805, StorageFullAlarm)             \
  X(MsgGetAudioAlarm, 806, AudioAlarm)                         \
  X(MsgGetVideoGateAlarm, 807, VideoGateAlarm)                 \
  X(MsgGetPdAlarm, 808, PdAlarm)                               \
  X(MsgGetOutputAlarm, 809, OutputAlarm)                       \
  X(MsgGetFdAlarm, 810, FaceDetect)                            \
  X(MsgGetTempHumidityAlarm, 811, Temp_humidity)

#define SYS_XML_SETTERS(X)                                              \
  X(MsgSetSystemConfig, 220, SystemConfig, SystemConfigToXml)           \
  X(MsgSetPtzConfig, 221, PTZConfig, System_PTZCfgToXml)                \
  X(MsgSetTimeConfig, 222, TimeConfig, System_TimeCfgToXml)             \
  X(MsgSetUserConfig, 223, UserConfig, System_UserCfgToXml)             \
  X(MsgSetSyslogConfig, 224, SystemLogConfig, System_LogCfgToXml)       \
  X(MsgSetMiscConfig, 227, MiscConfig, System_MiscCfgToXml)             \
  X(MsgSetAlarmClockConfig, 230, AlarmClockConfig, System_AlarmClockToXml) \
  X(MsgSetNetworkConfig, 320, NetworkConfigNew, NetworkCfgToXml)        \
  X(MsgSetNetworkLANConfig, 325, LANConfig, Network_LANCfgToXml)        \
  X(MsgSetNetworkWIFIConfig, 326, WIFIConfig, Network_WIFICfgToXml)     \
  X(MsgSetNetworkP2pConfig, 335, P2PConfig, Network_P2PCfgToXml)        \
  X(MsgSetNetworkWIFIApConfig, 336, WIFIApConfig, Network_WIFIApCfgToXml) \
  X(MsgSetServerConfig, 420, ServerConfig, ServerCfgToXml)              \
  X(MsgSetFtpServerConfig, 421, FTPConfig, Server_FtpsToXml)            \
  X(MsgSetSmtpServerConfig, 422, SMTPList, Server_SmtpsToXml)           \
  X(MsgSetMediaConfig, 520, MediaConfig, MediaCfgToXml)                 \
  X(MsgSetVideoConfig, 521, Video, Media_VideoToXml)                    \
  X(MsgSetAudioConfig, 522, Audio, Media_AudioToXml)                    \
  X(MsgSetVideoEncodeConfig, 523, VideoEncode, Media_VideoEncodeToXml)  \
  X(MsgSetVideoCaptureConfig, 524, VideoCapture, Media_VideoCaptureToXml) \
  X(MsgSetVideoOSDConfig, 525, Overlay, Media_VideoOverlayToXml)        \
  X(MsgSetAudioCapture, 527, AudioCapture, Media_AudioCaptureToXml)     \
  X(MsgSetAudioEncode, 528, AudioEncode, Media_AudioEncodeToXml)        \
  X(MsgSetVideoMaskConfig, 529, Mask, Media_VideoMaskToXml)             \
  X(MsgSetVideoROIConfig, 530, ROI, Media_VideoROIToXml)                \
  X(MsgSetVideoUserOSDConfig, 531, UserOverlay, Media_VideoUserOverlayToXml) \
  X(MsgSetMediaStreamConfig, 620, MediaStreamConfig, MediaStreamCfgToXml) \
  X(MsgSetRecordConfig, 720, RecordConfig, RecordCfgToXml)              \
  X(MsgSetAlarmConfig, 820, AlarmConfig, AlarmConfigToXml)              \
  X(MsgSetInputAlarm, 821, InputAlarm, Alarm_InputToXml)                \
  X(MsgSetMotionDetectAlarm, 822, MotionDetectAlarm, Alarm_MotionDetectToXml) \
  X(MsgSetVideoCoverAlarm, 823, VideoCoverAlarm, Alarm_VideoCoverToXml) \
  X(MsgSetVideoLostAlarm, 824, VideoLostAlarm, Alarm_VideoLostToXml)    \
  X(MsgSetStorageFullAlarm, 825, StorageFullAlarm, Alarm_StorageFullToXml) \
  X(MsgSetAudioAlarm, 827, AudioAlarm, Alarm_AudioToXml)                \
  X(MsgSetVideoGateAlarm, 828, VideoGateAlarm, Alarm_VideoGateToXml)    \
  X(MsgSetPdAlarm, 829, PdAlarm, Alarm_PdToXml)                         \
  X(MsgSetOutputAlarm, 830, OutputAlarm, Alarm_OutputToXml)             \
  X(MsgSetFdAlarm, 832, FaceDetect, Alarm_FdToXml)                      \
  X(MsgSetTempHumidityAlarm, 833, Temp_humidity, Alarm_TempHumidityToXml)

// The FTP server list travels as four FTPConfig entries.
struct FTPListRecord {
  FTPConfig Entries[kFtpServers];
};

// The eleven words of the unit's broken-down time (a 32-bit struct tm:
// seconds, minutes, hours, day, month 0..11, years since 1900, week day,
// year day, daylight flag, zone offset, zone name word).
typedef struct SysTimeWords {
  int32_t w[11];
} SysTimeWords;

#define SYS_REPLAY_NAME_MAX 255  // MsgGetReplayFilename: 255 characters and a NUL

extern "C" {

#define SYS_DECLARE_GETTER(fn, id, T) int fn(T* cfg);
#define SYS_DECLARE_SETTER(fn, id, T, writer) int fn(T* cfg);
SYS_BINARY_GETTERS(SYS_DECLARE_GETTER)
SYS_XML_SETTERS(SYS_DECLARE_SETTER)
#undef SYS_DECLARE_GETTER
#undef SYS_DECLARE_SETTER

int MsgSetPlatformConfig(const PlatformConfig* cfg);
int MsgSetGB28181Config(const GB28181Config* cfg);

// Account commands (timed). Texts must fit their fields (user and password
// 39 characters, group 31); a longer one is refused with -1.
int MsgUserLogin(const char* user, const char* password, char group[32], char session[40]);
int MsgUserLoginEx(int value, const char* text, const char* user, const char* password, char group[32],
                   char session[40]);
int MsgUserGetPassword(const char* user, char password[40]);
int MsgUserNameRequest102(const char* name);
int MsgUserNameRequest103(const char* name);
int MsgUserNameRequest104(const char* name);
int MsgUserAccountRequest105(const char* user, const char* password, const char* group, const void* value8);
int MsgUserAccountRequest106(const char* user, const char* password, const char* group, const void* value8);
int MsgUserAccountRequest109(const char* user, const char* password, const char* group, const void* value8);
int MsgUserGroupRequest107(const void* record32);

// Alarm notice: no answer, 0 whenever the client is started.
int MsgNotifyAlarm(int a, int b, int c, const void* data220);

// System commands.
int MsgConfigUpdate(const char* path);
int MsgConfigRestore(void);
int MsgConfigBackup(const char* path);
int MsgSetSystemTimeAndZone(SysTimeWords tm, int zone, int flag);
int MsgSystemReboot(void);
int MsgAppBinLocalUpdate(const char* path, int a, int b);
int MsgAppBinFtpUpdate(void);
int MsgGetSystemVersionInfo(char info[512]);
int MsgGetCmd1014Info(char info[80]);
int MsgRecordStart(void);
int MsgRecordStop(void);
int MsgSendCmd1017Text(const char* text);
int MsgSendCmd1018Text(const char* text);
int MsgGetDeviceSerialNumber(char serial[8]);  // at most 8 bytes, not cleared
int MsgGetNetworkStatus(char status[4520]);
int MsgConfigNetwork(void);
int MsgSetReplayFilename(const char* name);
int MsgGetReplayFilename(char name[SYS_REPLAY_NAME_MAX + 1]);
int MsgSetSnapJpegFile(int stream, int value, const char* dir, const char* file);
int MsgNetworkDial(void);
int MsgSetIRCUTControl(int value);
int MsgSetAuxData(const void* record240);
int MsgGetWifiApInfos(char infos[10804]);
// Out text: at most 127 characters and a NUL.
int MsgRegisterDdns(const char* a, const char* b, const char* c, const char* d, char out_text[128],
                    int* out_value);
int MsgSetGateWay(const char* gateway);
// Refuses a text holding ';' (the separator) or a joined text over 131 characters.
int MsgSetIp(const char* ip, const char* netmask, const char* gateway);
int MsgSetDns(const char* dns);
int MsgEnableDhcp(void);
int MsgCustomBombCtrl(void);
int MsgSetSystemTime(SysTimeWords tm, int zone, int flag);
int MsgStopConfigWireless(void);
int MsgConfigNetworkAlways(void);
int MsgPlayAudioFileStart(const char* path, int times, int a, int b);
int MsgPlayAudioFileStop(void);
int MsgGetIOInputStatus(int index, char status[4]);
int MsgGetIOOutputStatus(int index, char status[4]);
int MsgStartFlickerIO(int a, int b, int c, int d);
int MsgStopFlickerIO(int a, int b, int c);
int MsgModeFactory(int value);
int MsgGetRealyVersionInfo(char info[512]);
// -1 for a negative length; at most 128 bytes are sent.
int MsgSendTransData(const void* data, int length);

}  // extern "C"

namespace devsdk {

enum SysFlagUse { SYS_FLAG_ZERO, SYS_FLAG_ONE, SYS_FLAG_VALUE };
enum SysAnswerUse {
  SYS_ANSWER_RESULT,      // the result only
  SYS_ANSWER_CLEAR_COPY,  // out buffer cleared, then at most `bound` bytes
  SYS_ANSWER_COPY,        // at most `bound` bytes, the buffer not cleared
  SYS_ANSWER_TEXT,        // empty text before sending, then at most `bound` characters and a NUL
  SYS_ANSWER_NONE,        // nothing received; 0
};

// One command. request_size: fixed payload bytes; -1 a text without NUL.
struct SysCommandRow {
  const char* name;
  int cmd;
  int request_size;
  SysFlagUse flag;
  bool src_own;
  SysExchangeKind kind;
  SysAnswerUse answer;
  int bound;
  int log_level;  // "msgbuf.cmd=%d" before sending; 0: no line
};

extern const SysCommandRow kSysCommandTable[];
extern const size_t kSysCommandCount;
const SysCommandRow* FindSysCommand(const char* name);

struct SysBinaryGetterRow {
  const char* name;
  int id;
  size_t size;
};
extern const SysBinaryGetterRow kSysBinaryGetters[];
extern const size_t kSysBinaryGetterCount;

struct SysXmlSetterRow {
  const char* name;
  int id;
};
extern const SysXmlSetterRow kSysXmlSetters[];
extern const size_t kSysXmlSetterCount;

// Runs the named command: the payload (or flag value), the answer into out
// as its row says. The result, or -1.
int RunSysCommand(const char* name, const void* payload, int payload_len, int flag_value, void* out);

// Payload builders: fields written at their offsets; false when a text does
// not fit its field (the request is refused, never cut).
bool PutTextField(unsigned char* p, size_t field, const char* text);
void PutTimeRecord(unsigned char out[52], const SysTimeWords& tm, int zone, int flag);

}  // namespace devsdk
