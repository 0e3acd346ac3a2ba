// MediaStreamConfig: stream-access settings. Held by size only until the
// media stream section fills in its fields; the supervisor's build carries
// one more word (enable_tst).
#pragma once

#include "config/config_layout.h"

#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
enum : uint32_t { kMediaStreamConfigSize = 472 };
#else
enum : uint32_t { kMediaStreamConfigSize = 468 };
#endif

struct alignas(4) MediaStreamConfig {
  uint8_t raw[kMediaStreamConfigSize];
};
CFG_LAYOUT(MediaStreamConfig, kMediaStreamConfigSize);
