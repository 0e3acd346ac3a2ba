// Configuration getters, setters and device controls of the public dev_sdk_
// API that the alarm service uses. Records are the configuration store's
// section records with their documented sizes and offsets.
#pragma once

#include <stddef.h>
#include <stdint.h>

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

// One video encoder stream (124 bytes).
typedef struct EncodeConfig {
  int32_t Enable;
  int32_t Stream;
  char Resolution[32];
  char EncodeFormat[32];
  char BitRateControl[32];
  int32_t Initquant;
  int32_t BitRate;
  int32_t FrameRate;
  int32_t FrameRate2;  // second copy: the reader sets both, the writer writes this one
  int32_t BitRateQuality;
} EncodeConfig;

// The video `Encode` part (380 bytes): main, sub and third stream.
typedef struct VideoEncode {
  EncodeConfig EncodeConfig[3];
  int32_t EncodeProfile;
  int32_t DisablePrivateData;
} VideoEncode;

// The `AudioAlarm` part (16 bytes).
typedef struct AudioAlarm {
  int32_t enable_babycry;
  int32_t sensity_babycry;
  int32_t enable_lsd;
  int32_t sensity_lsd;
} AudioAlarm;

// The `MotionDetectAlarm` part (5,432 bytes). The time-span list and the IO,
// PTZ and audio action areas are kept as bytes here; their records belong
// to the configuration store.
typedef struct MotionDetectAlarm {
  int32_t Enable;
  uint8_t TSL[4676];
  int32_t BlockCount;
  char BlockConfig[400];
  int32_t Sensitivity;
  int32_t AlarmThreshold;
  int32_t DayNightSwitch;
  int32_t NightSensitivity;
  int32_t NightAlarmThreshold;
  int32_t NightStartTime[3];
  int32_t NightEndTime[3];
  uint8_t IO[36];
  uint8_t PTZ[128];
  uint8_t Audio[140];
} MotionDetectAlarm;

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

// Getters: 0, or -1 on failure.
int dev_sdk_get_netLanInfo(DevSdkLanInfo* info);
int dev_sdk_get_VideoEncodeConfig(VideoEncode* cfg);
int dev_sdk_get_AudioAlarm(AudioAlarm* cfg);
int dev_sdk_get_MotionDetectAlarm(MotionDetectAlarm* cfg);

// Stores the whole part.
int dev_sdk_set_AudioAlarmAlarm(AudioAlarm* cfg);
// Input (capture) and output (play) volume, each clamped to 0..100.
int dev_sdk_set_audio_volumn(int input, int output);

// Device controls.
int dev_sdk_control_led(int gpio, int mode);
int dev_sdk_play_audio_file(const char* path, int times, int value);
int dev_sdk_stop_audio_file(void);
// 0, 1 or 2 (2: playing).
int dev_sdk_get_audio_play_status(void);
// Channel 1..; a negative result is the error, else the state is stored.
int dev_sdk_control_io_output(int channel, int value);
int dev_sdk_get_io_output_status(int channel, int* value);
int dev_sdk_get_io_input_status(int channel, int* value);
// Hands the record to the aux service; `channel` is not used. 0.
int dev_sdk_ptz_trans_data(int channel, DevSdkPtzTransData* data);

#ifdef __cplusplus
}

static_assert(sizeof(DevSdkLanInfo) == 344, "DevSdkLanInfo layout");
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
static_assert(offsetof(MotionDetectAlarm, IO) == 5128, "IO at 5128");
static_assert(offsetof(MotionDetectAlarm, Audio) == 5292, "Audio at 5292");
#endif
