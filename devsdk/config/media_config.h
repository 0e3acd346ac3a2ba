// MediaConfig: video and audio settings. Held here by size only until the
// media section's reader and writer fill in its fields.
#pragma once

#include "config/config_layout.h"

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

struct alignas(4) MediaConfig {
  uint8_t raw[2276];
};
CFG_LAYOUT(MediaConfig, 2276);
