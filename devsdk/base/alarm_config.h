// AlarmConfig: every alarm source of the unit, its schedule and its actions,
// and the alarm outputs. Part of GlobalConfig, so layouts are a format.
#pragma once

#include "base/config_layout.h"
#include "base/time_span.h"

// Offsets of the parts that module ids name, relative to AlarmConfig.
enum : uint32_t {
  kAlarmInputOffset = 0, kAlarmInputSize = 20212,
  kAlarmMotionOffset = 20212, kAlarmMotionSize = 5432,
  kAlarmVideoLostOffset = 25644, kAlarmVideoLostSize = 4716,
  kAlarmVideoCoverOffset = 30360, kAlarmVideoCoverSize = 4716,
  kAlarmStorageFullOffset = 35076, kAlarmStorageFullSize = 44,
  kAlarmAudioOffset = 35120, kAlarmAudioSize = 16,
  kAlarmVideoGateOffset = 35136, kAlarmVideoGateSize = 4892,
  kAlarmPdOffset = 40028, kAlarmPdSize = 4972,
  kAlarmFaceOffset = 45000, kAlarmFaceSize = 4888,
  kAlarmOutputOffset = 49888, kAlarmOutputSize = 324,
  kAlarmTempHumidityOffset = 50212, kAlarmTempHumiditySize = 76,
};

enum {
  kOutputActions = 4,
  kPtzPositions = 20,
  kAlarmChannels = 4,
  kOutputChannels = 4,
  kPolygonPoints = 10,
};

// Second word of an IOOutputAction area that holds an old-form
// AlarmOutputAction block, waiting for FixupAlarmOutputs.
#define OLD_OUTPUT_ACTION_MARK 0xAABBCCDDu

struct OutputChannelAction {
  int32_t Enable;
  int32_t PortIndex;
};
CFG_LAYOUT(OutputChannelAction, 8);

struct IOOutputAction {
  int32_t Count;
  OutputChannelAction Entries[kOutputActions];
};
CFG_LAYOUT(IOOutputAction, 36);

// The same 36 bytes as the old-form reader leaves them.
struct OldOutputBlock {
  int32_t One;
  uint32_t Mark;
  int32_t Enable;
  int32_t PortIndex;
  int32_t TriggerType;  // 1: "HIGH"
  int32_t Duration;
  int32_t unused[3];
};
CFG_LAYOUT(OldOutputBlock, sizeof(IOOutputAction));

struct PTZAction {
  int32_t Enable;
  char ActionType[32];  // "PositionLoop", "PresetPosition" or "PositionWalk"
  int32_t Interval;     // the preset's PositionIndex for "PresetPosition"
  int32_t Duration;     // WalkCount for "PositionWalk"
  int32_t PositionCount;
  int32_t Positions[kPtzPositions];
};
CFG_LAYOUT(PTZAction, 128);
CFG_OFFSET(PTZAction, Interval, 36);
CFG_OFFSET(PTZAction, Positions, 48);

struct AudioPlayAction {
  int32_t Enable;
  int32_t Times;
  int32_t Intervel;
  char FileName[128];
};
CFG_LAYOUT(AudioPlayAction, 140);

struct AlarmChannel {
  int32_t Enable;
  int32_t PortIndex;
  char ChannelType[32];
  char TriggerType[32];
  TimeSpanList Spans;
  IOOutputAction Io;
  PTZAction Ptz;
  AudioPlayAction Play;
};
CFG_LAYOUT(AlarmChannel, 5052);
CFG_OFFSET(AlarmChannel, Spans, 72);
CFG_OFFSET(AlarmChannel, Io, 4748);
CFG_OFFSET(AlarmChannel, Ptz, 4784);
CFG_OFFSET(AlarmChannel, Play, 4912);

struct InputAlarm {
  int32_t Count;
  AlarmChannel Channels[kAlarmChannels];
};
CFG_LAYOUT(InputAlarm, kAlarmInputSize);

struct MotionDetectAlarm {
  int32_t Enable;
  TimeSpanList Spans;
  int32_t BlockCount;
  char BlockConfig[400];
  int32_t Sensitivity;
  int32_t AlarmThreshold;
  int32_t DayNightSwitch;
  int32_t NightSensitivity;
  int32_t NightAlarmThreshold;
  int32_t NightStartTime[3];  // hour, minute, second
  int32_t NightEndTime[3];
  IOOutputAction Io;
  PTZAction Ptz;
  AudioPlayAction Play;
};
CFG_LAYOUT(MotionDetectAlarm, kAlarmMotionSize);
CFG_OFFSET(MotionDetectAlarm, BlockCount, 4680);
CFG_OFFSET(MotionDetectAlarm, Sensitivity, 5084);
CFG_OFFSET(MotionDetectAlarm, NightStartTime, 5104);
CFG_OFFSET(MotionDetectAlarm, NightEndTime, 5116);
CFG_OFFSET(MotionDetectAlarm, Io, 5128);
CFG_OFFSET(MotionDetectAlarm, Ptz, 5164);
CFG_OFFSET(MotionDetectAlarm, Play, 5292);

struct VideoLostAlarm {
  int32_t Enable;
  TimeSpanList Spans;
  IOOutputAction Io;
};
CFG_LAYOUT(VideoLostAlarm, kAlarmVideoLostSize);
CFG_OFFSET(VideoLostAlarm, Io, 4680);
typedef VideoLostAlarm VideoCoverAlarm;

struct StorageFullAlarm {
  int32_t Enable;
  int32_t Threshold;
  IOOutputAction Io;
};
CFG_LAYOUT(StorageFullAlarm, kAlarmStorageFullSize);

struct AudioAlarm {
  int32_t enable_babycry;
  int32_t sensity_babycry;
  int32_t enable_lsd;
  int32_t sensity_lsd;
};
CFG_LAYOUT(AudioAlarm, kAlarmAudioSize);

struct GateLine {
  int32_t fromx, fromy, tox, toy;
};
CFG_LAYOUT(GateLine, 16);

struct VideoGateAlarm {
  int32_t Enable;
  int32_t Sensitivity;
  GateLine Line1;
  GateLine Line2;
  IOOutputAction Io;
  AudioPlayAction Play;
  TimeSpanList Spans;
};
CFG_LAYOUT(VideoGateAlarm, kAlarmVideoGateSize);
CFG_OFFSET(VideoGateAlarm, Line2, 24);
CFG_OFFSET(VideoGateAlarm, Io, 40);
CFG_OFFSET(VideoGateAlarm, Play, 76);
CFG_OFFSET(VideoGateAlarm, Spans, 216);

struct PolygonPoint {
  int32_t x, y;
};
CFG_LAYOUT(PolygonPoint, 8);

// Person detection; face detection is its first 4,888 bytes.
struct FaceDetect {
  int32_t EnableDay;
  int32_t EnableNight;
  int32_t xPos;
  int32_t yPos;
  int32_t width;
  int32_t height;
  int32_t drawrect;
  IOOutputAction Io;
  AudioPlayAction Play;
  TimeSpanList Spans;
  int32_t Threshold;
  int32_t Sensitivity;
};
CFG_LAYOUT(FaceDetect, kAlarmFaceSize);
CFG_OFFSET(FaceDetect, Io, 28);
CFG_OFFSET(FaceDetect, Play, 64);
CFG_OFFSET(FaceDetect, Spans, 204);
CFG_OFFSET(FaceDetect, Threshold, 4880);

struct PdAlarm {
  struct FaceDetect Detect;  // the fields face detection shares
  PolygonPoint Points[kPolygonPoints];
  int32_t PointCnt;
};
CFG_LAYOUT(PdAlarm, kAlarmPdSize);
CFG_OFFSET(PdAlarm, Points, 4888);
CFG_OFFSET(PdAlarm, PointCnt, 4968);

struct OutputChannel {
  int32_t PortIndex;
  int32_t DayEnable;
  int32_t NightEnable;
  int32_t Duration;
  char ChannelType[32];
  char TriggerType[32];  // "HIGH" or "LOW"
};
CFG_LAYOUT(OutputChannel, 80);
CFG_OFFSET(OutputChannel, TriggerType, 48);

struct OutputAlarm {
  int32_t Count;
  OutputChannel Channels[kOutputChannels];
};
CFG_LAYOUT(OutputAlarm, kAlarmOutputSize);

struct Temp_humidity {
  int32_t temp_enable;
  int32_t temp_upper_limit;
  int32_t temp_lower_limit;
  int32_t temp_range_lower;
  int32_t temp_range_upper;
  int32_t humidity_enable;
  int32_t humidity_upper_limit;
  int32_t humidity_lower_limit;
  int32_t humidity_range_lower;
  int32_t humidity_range_upper;
  IOOutputAction Io;
};
CFG_LAYOUT(Temp_humidity, kAlarmTempHumiditySize);
CFG_OFFSET(Temp_humidity, Io, 40);

struct AlarmConfig {
  struct InputAlarm Input;
  MotionDetectAlarm Motion;
  VideoLostAlarm VideoLost;
  VideoCoverAlarm VideoCover;
  StorageFullAlarm StorageFull;
  struct AudioAlarm Sound;
  VideoGateAlarm VideoGate;
  PdAlarm Pd;
  struct FaceDetect Face;
  struct OutputAlarm Output;
  struct Temp_humidity TempHumidity;
};
CFG_LAYOUT(AlarmConfig, 50288);
CFG_OFFSET(AlarmConfig, Motion, kAlarmMotionOffset);
CFG_OFFSET(AlarmConfig, VideoLost, kAlarmVideoLostOffset);
CFG_OFFSET(AlarmConfig, VideoCover, kAlarmVideoCoverOffset);
CFG_OFFSET(AlarmConfig, StorageFull, kAlarmStorageFullOffset);
CFG_OFFSET(AlarmConfig, Sound, kAlarmAudioOffset);
CFG_OFFSET(AlarmConfig, VideoGate, kAlarmVideoGateOffset);
CFG_OFFSET(AlarmConfig, Pd, kAlarmPdOffset);
CFG_OFFSET(AlarmConfig, Face, kAlarmFaceOffset);
CFG_OFFSET(AlarmConfig, Output, kAlarmOutputOffset);
CFG_OFFSET(AlarmConfig, TempHumidity, kAlarmTempHumidityOffset);
