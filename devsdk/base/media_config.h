// MediaConfig: image, encoder, OSD, privacy-mask and audio settings. The
// record crosses processes inside GlobalConfig, so widths and offsets are a
// format: every field is asserted on both ABIs.
#pragma once

#include "base/config_layout.h"

// Offsets of the parts that module ids name, relative to MediaConfig.
enum : uint32_t {
  kMediaVideoOffset = 0, kMediaVideoSize = 2208,
  kMediaVideoCaptureOffset = 0, kMediaVideoCaptureSize = 176,
  kMediaVideoEncodeOffset = 176, kMediaVideoEncodeSize = 380,
  kMediaOverlayOffset = 572, kMediaOverlaySize = 280,
  kMediaMaskOffset = 852, kMediaMaskSize = 128,
  kMediaRoiOffset = 980, kMediaRoiSize = 68,
  kMediaUserOverlayOffset = 1048, kMediaUserOverlaySize = 1160,
  kMediaAudioOffset = 2208, kMediaAudioSize = 68,
  kMediaAudioCaptureOffset = 2208, kMediaAudioCaptureSize = 24,
  kMediaAudioEncodeOffset = 2232, kMediaAudioEncodeSize = 44,
};

enum { kEncodeStreams = 3, kMaskAreas = 4, kUserOsds = 5, kOsdTitleSize = 200 };

struct VideoCapture {
  int32_t Brightness;
  int32_t Contrast;
  int32_t Saturation;
  int32_t Sharpness;
  uint8_t TVSystem;
  uint8_t forct_antiflicker;
  uint8_t pad0[2];
  uint16_t cropxpix;
  uint16_t cropypix;
  int32_t HFlip;
  int32_t VFlip;
  int32_t rotate;
  int32_t WB_RGB;
  int32_t BackLight;
  int32_t HLC;
  int32_t TNF;
  int32_t SNF;
  int32_t bManualGain;
  int32_t gainValue;
  int32_t WDRMode;
  int32_t WDRStartTime[3];  // hour, minute, second
  int32_t WDREndTime[3];
  int32_t WDRValue;
  int32_t DfrogFlag;
  int32_t DfrogValue;
  int16_t shutter_mode;
  int16_t shutter_mode_night;
  int16_t shutter_speed_day;
  int16_t shutter_speed_night;
  int32_t isp_mode_color;
  int32_t isp_mode_night;
  int32_t videoEncodeMode;
  int32_t IrcutMode;
  uint8_t IrcutSensitivity;
  uint8_t IrcutOpenLedDelay;
  uint8_t led_brightness_mode;
  uint8_t led_brightness_value;
  uint8_t led_brightness_alarm;
  uint8_t pad1[3];
  int32_t IrcutNightStartTime[3];
  int32_t IrcutNightEndTime[3];
  int32_t IrcutKeepColor;
  int32_t led_mode;
  int32_t ispadvmode;
  uint8_t light_off_sensitivity;
  uint8_t face_exposure_sensitivity;
  uint8_t pad2[2];
};
CFG_LAYOUT(VideoCapture, 176);
CFG_OFFSET(VideoCapture, TVSystem, 16);
CFG_OFFSET(VideoCapture, cropxpix, 20);
CFG_OFFSET(VideoCapture, WB_RGB, 36);
CFG_OFFSET(VideoCapture, bManualGain, 56);
CFG_OFFSET(VideoCapture, WDRStartTime, 68);
CFG_OFFSET(VideoCapture, WDREndTime, 80);
CFG_OFFSET(VideoCapture, WDRValue, 92);
CFG_OFFSET(VideoCapture, shutter_mode, 104);
CFG_OFFSET(VideoCapture, shutter_speed_night, 110);
CFG_OFFSET(VideoCapture, isp_mode_color, 112);
CFG_OFFSET(VideoCapture, IrcutMode, 124);
CFG_OFFSET(VideoCapture, IrcutSensitivity, 128);
CFG_OFFSET(VideoCapture, led_brightness_alarm, 132);
CFG_OFFSET(VideoCapture, IrcutNightStartTime, 136);
CFG_OFFSET(VideoCapture, IrcutNightEndTime, 148);
CFG_OFFSET(VideoCapture, IrcutKeepColor, 160);
CFG_OFFSET(VideoCapture, ispadvmode, 168);
CFG_OFFSET(VideoCapture, light_off_sensitivity, 172);

struct EncodeConfig {
  int32_t Enable;
  int32_t Stream;
  char Resolution[32];
  char EncodeFormat[32];
  char BitRateControl[32];
  int32_t Initquant;
  int32_t BitRate;
  int32_t FrameRate;
  int32_t FrameRateCopy;  // the reader sets both; the writer writes this one
  int32_t BitRateQuality;
};
CFG_LAYOUT(EncodeConfig, 124);
CFG_OFFSET(EncodeConfig, Resolution, 8);
CFG_OFFSET(EncodeConfig, EncodeFormat, 40);
CFG_OFFSET(EncodeConfig, BitRateControl, 72);
CFG_OFFSET(EncodeConfig, Initquant, 104);
CFG_OFFSET(EncodeConfig, FrameRateCopy, 116);
CFG_OFFSET(EncodeConfig, BitRateQuality, 120);

struct VideoEncode {
  struct EncodeConfig EncodeConfig[kEncodeStreams];  // main, sub, third
  int32_t EncodeProfile;
  int32_t DisablePrivateData;
};
CFG_LAYOUT(VideoEncode, 380);
CFG_OFFSET(VideoEncode, EncodeProfile, 372);

struct JpegConfig {
  int32_t Enable;
  int32_t Stream;
  int32_t Quality;
  int32_t Framerate;
};
CFG_LAYOUT(JpegConfig, 16);

struct Overlay {
  int32_t Enable;
  int32_t Transparency;
  int32_t TimePosX;
  int32_t TimePosY;
  char TimeFormat[32];
  int32_t TimePosType;  // 0: PosX/PosY are a corner; 1: coordinates
  int32_t TitlePosX;
  int32_t TitlePosY;
  char Title[kOsdTitleSize];  // UTF-8
  int32_t TitlePosType;
  int32_t TitleType;
  int16_t Style;
  int16_t Week;
  int16_t ovlayfps;
  int16_t Fontsize;
  int16_t RealTransparency;
  int16_t time24or12;
};
CFG_LAYOUT(Overlay, 280);
CFG_OFFSET(Overlay, TimeFormat, 16);
CFG_OFFSET(Overlay, TimePosType, 48);
CFG_OFFSET(Overlay, Title, 60);
CFG_OFFSET(Overlay, TitlePosType, 260);
CFG_OFFSET(Overlay, TitleType, 264);
CFG_OFFSET(Overlay, Style, 268);
CFG_OFFSET(Overlay, time24or12, 278);

struct MaskArea {
  int32_t PosX;
  int32_t PosY;
  int32_t Width;
  int32_t Height;
};
CFG_LAYOUT(MaskArea, 16);

struct Mask {
  MaskArea Main[kMaskAreas];
  MaskArea Sub[kMaskAreas];
};
CFG_LAYOUT(Mask, 128);

struct ROI {
  int32_t Enable;
  MaskArea Areas[kMaskAreas];
};
CFG_LAYOUT(ROI, 68);

struct UserOSD {
  int32_t enable;
  int32_t PosType;
  int32_t pos_xscale;
  int32_t pos_yscale;
  int32_t color_front;
  int32_t color_back;
  int16_t transparency;
  int16_t Fontsize;
  char title[kOsdTitleSize];  // UTF-8
  int32_t titleType;
};
CFG_LAYOUT(UserOSD, 232);
CFG_OFFSET(UserOSD, transparency, 24);
CFG_OFFSET(UserOSD, title, 28);
CFG_OFFSET(UserOSD, titleType, 228);

struct UserOverlay {
  UserOSD Osd[kUserOsds];
};
CFG_LAYOUT(UserOverlay, 1160);

struct Video {
  VideoCapture Capture;
  VideoEncode Encode;
  JpegConfig Jpeg;
  Overlay Osd;
  Mask PrivacyMask;
  ROI Roi;
  UserOverlay User;
};
CFG_LAYOUT(Video, 2208);
CFG_OFFSET(Video, Encode, kMediaVideoEncodeOffset);
CFG_OFFSET(Video, Jpeg, 556);
CFG_OFFSET(Video, Osd, kMediaOverlayOffset);
CFG_OFFSET(Video, PrivacyMask, kMediaMaskOffset);
CFG_OFFSET(Video, Roi, kMediaRoiOffset);
CFG_OFFSET(Video, User, kMediaUserOverlayOffset);

struct AudioCapture {
  int32_t Channels;
  int32_t BitsPerSample;
  int32_t SampleRate;
  int16_t Volume;
  int16_t VolumePlay;
  int32_t amplify;
  int32_t ra_answer;
};
CFG_LAYOUT(AudioCapture, 24);
CFG_OFFSET(AudioCapture, Volume, 12);
CFG_OFFSET(AudioCapture, amplify, 16);

struct AudioEncode {
  int32_t Enable;
  int32_t SampleRate;
  char EncodeType[32];
  int32_t BitRate;
};
CFG_LAYOUT(AudioEncode, 44);
CFG_OFFSET(AudioEncode, BitRate, 40);

struct Audio {
  AudioCapture Capture;
  AudioEncode Encode;
};
CFG_LAYOUT(Audio, 68);

struct MediaConfig {
  struct Video Video;
  struct Audio Audio;
};
CFG_LAYOUT(MediaConfig, 2276);
CFG_OFFSET(MediaConfig, Audio, kMediaAudioOffset);
CFG_OFFSET(MediaConfig, Audio.Encode, kMediaAudioEncodeOffset);
