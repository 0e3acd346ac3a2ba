// Configuration getters, setters and device controls of the public dev_sdk_
// API that the alarm service uses. Records are the configuration store's
// section records with their documented sizes and offsets.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "config/global_config.h"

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
static_assert(sizeof(DevSdkTimeBlock) == 48, "DevSdkTimeBlock is twelve words");
#endif
