// GlobalConfig: the in-memory image of the whole configuration document.
// The same bytes fill the shared configuration copy and the raw answers to
// module requests, so the layout is a format shared with the firmware.
#pragma once

#include "base/alarm_config.h"
#include "base/config_layout.h"
#include "base/media_config.h"
#include "base/media_stream_config.h"
#include "base/network_config.h"
#include "base/platform_config.h"
#include "base/record_config.h"
#include "base/server_config.h"
#include "base/system_config.h"

enum { kConfigVersionSize = 64 };

struct GlobalConfig {
  AlarmConfig Alarm;
  SystemConfig System;
  MediaConfig Media;
  ServerConfig Server;
  MediaStreamConfig MediaStream;
  PlatformConfig Platform;
  RecordConfig Record;
  NetworkConfigNew Network;
  GB28181Config GB28181;
  char Version[kConfigVersionSize];
};

// Parts after MediaStreamConfig lie 4 bytes further in the supervisor build.
#define CFG_AFTER_STREAM(off) ((off) + (kMediaStreamConfigSize - 468))

CFG_LAYOUT(GlobalConfig, CFG_AFTER_STREAM(75864));
CFG_OFFSET(GlobalConfig, System, 50288);
CFG_OFFSET(GlobalConfig, Media, 56504);
CFG_OFFSET(GlobalConfig, Server, 58780);
CFG_OFFSET(GlobalConfig, MediaStream, 64032);
CFG_OFFSET(GlobalConfig, Platform, CFG_AFTER_STREAM(64500));
CFG_OFFSET(GlobalConfig, Record, CFG_AFTER_STREAM(64656));
CFG_OFFSET(GlobalConfig, Network, CFG_AFTER_STREAM(70364));
CFG_OFFSET(GlobalConfig, GB28181, CFG_AFTER_STREAM(75428));
CFG_OFFSET(GlobalConfig, Version, CFG_AFTER_STREAM(75800));
