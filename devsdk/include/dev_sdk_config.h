// Configuration getters, setters and device controls of the public dev_sdk_
// API that the alarm service uses. Records are the configuration store's
// section records with their documented sizes and offsets.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/global_config.h"

#ifdef __cplusplus
extern "C" {
#endif

// LAN addresses in use (dev_sdk_get_netLanInfo).
typedef struct DevSdkLanInfo {
  char MACAddress[24];
  char IPAddress[64];
  char netMask[64];
  char gateWay[64];
  char DNS1[64];
  char DNS2[64];
} DevSdkLanInfo;

// The configuration records the alarm service reads (EncodeConfig,
// VideoEncode, AudioAlarm, MotionDetectAlarm) are the configuration store's
// own: one definition each, with their layout checks.
// Data passed through to the PTZ / display controller (24 bytes): the
// length word, then the bytes; the library sends at most 18 of them.
typedef struct DevSdkPtzTransData {
  int32_t length;
  uint8_t data[20];
} DevSdkPtzTransData;

#define DEVSDK_PTZ_TRANS_MAX 18

// LED modes of dev_sdk_control_led.
#define DEVSDK_LED_OFF 0
#define DEVSDK_LED_FLASH_500MS 1
#define DEVSDK_LED_FLASH_1000MS 2
#define DEVSDK_LED_LIGHT_ALWAYS 100

// One encoder stream's settings (dev_sdk_get_vencInfo).
typedef struct DevSdkVencInfo {
  int32_t audioEnable;
  int32_t streamID;
  int32_t initQuant;
  int32_t bitRate;
  int32_t frameRate;
  char Resolution[32];
  char VencFmt[32];
  char BitRateCtl[32];
} DevSdkVencInfo;

// Getters: the record cleared, then filled from the part's XML; 0, or -1 on
// failure (the record left cleared or partly filled).
int dev_sdk_get_netLanInfo(DevSdkLanInfo* info);
int dev_sdk_get_vencInfo(int stream, DevSdkVencInfo* info);  // streams 0 and 1
int dev_sdk_get_platformCfg(PlatformConfig* cfg);  // also logs the platform settings
int dev_sdk_get_PlatformConfig(PlatformConfig* cfg);
int dev_sdk_get_gb28181Cfg(GB28181Config* cfg);
int dev_sdk_get_GB28181Config(GB28181Config* cfg);
int dev_sdk_get_AlarmConfig(AlarmConfig* cfg);
int dev_sdk_get_InputAlarm(InputAlarm* cfg);
int dev_sdk_get_MotionDetectAlarm(MotionDetectAlarm* cfg);
int dev_sdk_get_VideoCoverAlarm(VideoCoverAlarm* cfg);
int dev_sdk_get_VideoLostAlarm(VideoLostAlarm* cfg);
int dev_sdk_get_StorageFullAlarm(StorageFullAlarm* cfg);
int dev_sdk_get_AudioAlarm(AudioAlarm* cfg);
int dev_sdk_get_VideoGateAlarm(VideoGateAlarm* cfg);
int dev_sdk_get_PdAlarm(PdAlarm* cfg);
int dev_sdk_get_FdAlarm(FaceDetect* cfg);
int dev_sdk_get_SystemConfig(SystemConfig* cfg);
int dev_sdk_get_PtzConfig(PTZConfig* cfg);
int dev_sdk_get_TimeConfig(TimeConfig* cfg);
int dev_sdk_get_UserConfig(UserConfig* cfg);
int dev_sdk_get_SyslogConfig(SystemLogConfig* cfg);
int dev_sdk_get_MiscConfig(MiscConfig* cfg);
int dev_sdk_get_RecordConfig(RecordConfig* cfg);
int dev_sdk_get_MediaConfig(MediaConfig* cfg);
int dev_sdk_get_VideoConfig(Video* cfg);
int dev_sdk_get_AudioConfig(Audio* cfg);
int dev_sdk_get_VideoEncodeConfig(VideoEncode* cfg);
int dev_sdk_get_VideoCaptureConfig(VideoCapture* cfg);
int dev_sdk_get_VideoOSDConfig(Overlay* cfg);
int dev_sdk_get_AudioCaptureConfig(AudioCapture* cfg);
int dev_sdk_get_AudioEncodeConfig(AudioEncode* cfg);
int dev_sdk_get_VideoMaskConfig(Mask* cfg);
int dev_sdk_get_VideoROIConfig(ROI* cfg);
int dev_sdk_get_MediaStreamConfig(MediaStreamConfig* cfg);
int dev_sdk_get_NetworkConfig(NetworkConfigNew* cfg);
int dev_sdk_get_NetworkLANConfig(LANConfig* cfg);
int dev_sdk_get_NetworkWIFIConfig(WIFIConfig* cfg);
int dev_sdk_get_NetworkADSLConfig(ADSLConfig* cfg);
int dev_sdk_get_NetworkDDNSConfig(DDNSConfig* cfg);
int dev_sdk_get_NetworkUPNPConfig(UPNPConfig* cfg);
int dev_sdk_get_NetworkP2pConfig(P2PConfig* cfg);
int dev_sdk_get_ServerConfig(ServerConfig* cfg);
int dev_sdk_get_FtpServerConfig(FTPConfig* list);  // the four FTP entries
int dev_sdk_get_SmtpServerConfig(SMTPList* cfg);

// Device controls.
int dev_sdk_control_led(int gpio, int mode);
// Channel 1..; a negative result is the error, else the state is stored.
int dev_sdk_control_io_output(int channel, int value);
int dev_sdk_get_io_output_status(int channel, int* value);
int dev_sdk_get_io_input_status(int channel, int* value);

// Media, audio-file, PTZ-data, clock and alarm-setting controls
// (sdk_controls.cpp).
// The caller's time block: a 32-bit broken-down time (seconds, minutes,
// hours, day, month 0..11, years since 1900, week day, year day, daylight
// flag, zone offset, zone name word) followed by the time-zone word.
typedef struct DevSdkTimeBlock {
  int32_t tm[11];
  int32_t zone;
} DevSdkTimeBlock;

// Asks the encoder for a key frame on `stream`; `camera` is not used. 0.
int dev_sdk_request_idr(int camera, int stream);
// Plays a prompt file `times` times; -1 for a missing path or a path too long.
int dev_sdk_play_audio_file(const char* path, int times, int value);
int dev_sdk_stop_audio_file(void);
// 0, 1 or 2 (2: playing).
int dev_sdk_get_audio_play_status(void);
// Hands the record to the aux service (at most 18 bytes); `channel` is not
// used. 0.
int dev_sdk_ptz_trans_data(int channel, DevSdkPtzTransData* data);
// Store the whole part.
int dev_sdk_set_AudioConfig(Audio* cfg);
int dev_sdk_set_AudioAlarmAlarm(AudioAlarm* cfg);
// Sets the unit's clock.
int dev_sdk_set_time(DevSdkTimeBlock time);
// Input (capture) and output (play) volume, each clamped to 0..100.
int dev_sdk_set_audio_volumn(int input, int output);
// Motion detection on (on > 0) or off.
int dev_sdk_set_motion_detect(int on);
// The sound action of input-alarm channel 1..4 (any other number: 1).
int dev_sdk_set_input_alarm_audio_action(int channel, AudioPlayAction action);

// Read-modify-write setters: each reads the whole part, changes the field
// and stores the part again. 0; -1 when the part cannot be read, for a
// null or out-of-range argument and when the store fails.
typedef struct DevSdkPrivacyRect {
  int32_t unused;
  int32_t left;  // percent of the frame, 0..100
  int32_t top;
  int32_t right;
  int32_t bottom;
} DevSdkPrivacyRect;
typedef struct DevSdkPrivacyMask {
  int32_t header;  // not used
  DevSdkPrivacyRect rect[4];
} DevSdkPrivacyMask;
// The first 116 bytes of PTZConfig (serial settings and boot action).
typedef struct DevSdkPtzSettings {
  char Protocol[32];
  int32_t ComPort;
  int32_t BaudRate;
  int32_t DataBits;
  int32_t StopBits;
  char Verify[32];
  char FlowControl[32];
  int32_t BootAction;
} DevSdkPtzSettings;

int dev_sdk_dynamic_overlay_enable(int on);
int dev_sdk_set_stream_bitrate(int stream, int bitrate);  // streams 0 and 1
// One of the names of time_fmt_list.
int dev_sdk_dynamic_overlay_set_timeformat(const char* name);
// UTF-8 title, cut at a character boundary to fit the 200-byte field.
int dev_sdk_dynamic_overlay_set_text(const char* text, int transparency);
// GB2312 title, converted to UTF-8 into the same field.
int dev_sdk_dynamic_overlay_set_title(const char* text, int transparency);
// Each pair: mode 0 a corner 0..3, mode 1 x in the low and y in the high half.
int dev_sdk_dynamic_overlay_set_position(int title_mode, uint32_t title_value, int time_mode,
                                         uint32_t time_value);
int dev_sdk_dynamic_privacymask_set(const DevSdkPrivacyMask* req);
int dev_sdk_set_video_flip(int h, int v);
int dev_sdk_set_language(int code);  // 0 zh_cn, 1 zh_hk, 2 zh_tw, 3 en_us
int dev_sdk_set_ra_answer(int on);
int dev_sdk_set_ptz_settings(DevSdkPtzSettings settings);
int dev_sdk_set_motion_audio_action(AudioPlayAction action);

// Forwarders: each stores the whole part and returns the store's result.
int dev_sdk_set_module_config_cmd(int id, const char* xml);
int dev_sdk_set_AlarmConfig(AlarmConfig* cfg);
int dev_sdk_set_MotionDetectAlarm(MotionDetectAlarm* cfg);
int dev_sdk_set_InputAlarm(InputAlarm* cfg);
int dev_sdk_set_VideoLostAlarm(VideoLostAlarm* cfg);
int dev_sdk_set_VideoCoverAlarm(VideoCoverAlarm* cfg);
int dev_sdk_set_StorageFullAlarm(StorageFullAlarm* cfg);
int dev_sdk_set_VideoGateAlarm(VideoGateAlarm* cfg);
int dev_sdk_set_PdAlarm(PdAlarm* cfg);
int dev_sdk_set_MiscConfig(MiscConfig* cfg);
int dev_sdk_set_RecordConfig(RecordConfig* cfg);
int dev_sdk_set_UserConfig(UserConfig* cfg);
int dev_sdk_set_TimeConfig(TimeConfig* cfg);
int dev_sdk_set_VideoConfig(Video* cfg);
int dev_sdk_set_VideoCaptureConfig(VideoCapture* cfg);
int dev_sdk_set_VideoEncodeConfig(VideoEncode* cfg);
int dev_sdk_set_VideoOSDConfig(Overlay* cfg);
int dev_sdk_set_VideoUserOSDConfig(UserOverlay* cfg);
int dev_sdk_set_VideoMaskConfig(Mask* cfg);
int dev_sdk_set_VideoROIConfig(ROI* cfg);
int dev_sdk_set_AudioEncodeConfig(AudioEncode* cfg);
int dev_sdk_set_AudioCaptureConfig(AudioCapture* cfg);
int dev_sdk_set_MediaStreamConfig(MediaStreamConfig* cfg);
int dev_sdk_set_platformCfg(PlatformConfig* cfg);
int dev_sdk_set_GB28181Config(GB28181Config* cfg);
int dev_sdk_set_NetworkLANConfig(LANConfig* cfg);
int dev_sdk_set_NetworkWIFIConfig(WIFIConfig* cfg);
int dev_sdk_set_NetworkConfig(NetworkConfigNew* cfg);

#ifdef __cplusplus
}

static_assert(sizeof(DevSdkLanInfo) == 344, "DevSdkLanInfo layout");
static_assert(sizeof(DevSdkVencInfo) == 116, "DevSdkVencInfo layout");
static_assert(sizeof(EncodeConfig) == 124, "EncodeConfig is 124 bytes");
static_assert(offsetof(EncodeConfig, Initquant) == 104, "Initquant at 104");
static_assert(offsetof(EncodeConfig, BitRateQuality) == 120, "BitRateQuality at 120");
static_assert(sizeof(VideoEncode) == 380, "VideoEncode is 380 bytes");
static_assert(offsetof(VideoEncode, EncodeProfile) == 372, "EncodeProfile at 372");
static_assert(sizeof(AudioAlarm) == 16, "AudioAlarm is 16 bytes");
static_assert(sizeof(DevSdkPtzTransData) == 24, "DevSdkPtzTransData is 24 bytes");
static_assert(sizeof(MotionDetectAlarm) == 5432, "MotionDetectAlarm is 5432 bytes");
static_assert(offsetof(MotionDetectAlarm, BlockCount) == 4680, "BlockCount at 4680");
static_assert(offsetof(MotionDetectAlarm, Sensitivity) == 5084, "Sensitivity at 5084");
static_assert(offsetof(MotionDetectAlarm, Io) == 5128, "IO at 5128");
static_assert(offsetof(MotionDetectAlarm, Play) == 5292, "Audio at 5292");
static_assert(offsetof(VideoEncode, EncodeConfig) == 0, "EncodeConfig entries first");
static_assert(offsetof(AudioAlarm, sensity_lsd) == 12, "sensity_lsd at 12");
static_assert(sizeof(DevSdkPrivacyMask) == 84, "DevSdkPrivacyMask is 84 bytes");
static_assert(sizeof(DevSdkPtzSettings) == 116, "DevSdkPtzSettings is 116 bytes");
static_assert(offsetof(PTZConfig, FunctionCount) == sizeof(DevSdkPtzSettings), "PTZ settings lead PTZConfig");
static_assert(sizeof(DevSdkTimeBlock) == 48, "DevSdkTimeBlock is twelve words");
#endif
