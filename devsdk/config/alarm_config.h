// AlarmConfig: every alarm kind. Held by size only until the alarm section's
// reader and writer fill in its fields.
#pragma once

#include "config/config_layout.h"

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

struct alignas(4) AlarmConfig {
  uint8_t raw[50288];
};
CFG_LAYOUT(AlarmConfig, 50288);
