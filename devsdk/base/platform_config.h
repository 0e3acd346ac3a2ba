// PlatformConfig (access platform) and GB28181Config; both also travel as
// raw records in set requests.
#pragma once

#include "base/config_layout.h"

struct PlatformConfig {
  int32_t Enable;
  char Server[64];
  uint16_t Port;
  char Username[40];
  char Password[40];
  uint16_t PlayTone;
  uint8_t InRingTimes;
  uint8_t reserved;
};
CFG_LAYOUT(PlatformConfig, 156);
CFG_OFFSET(PlatformConfig, Port, 68);
CFG_OFFSET(PlatformConfig, Username, 70);
CFG_OFFSET(PlatformConfig, Password, 110);
CFG_OFFSET(PlatformConfig, PlayTone, 150);
CFG_OFFSET(PlatformConfig, InRingTimes, 152);
CFG_OFFSET(PlatformConfig, reserved, 153);

// /tmp/flag_plat_reg_result, left by the platform adapter process.
struct PlatformRegResult {
  int32_t RegResult;
  char PlatDevID[32];
  char reservedInfo[128];
};
CFG_LAYOUT(PlatformRegResult, 164);

struct GB28181Config {
  int32_t Enable;
  int32_t nstreams;
  int32_t nChannelNum;
  char hcId[32];
  char hcIp[32];
  char hcName[64];
  char hcPwd[32];
  int32_t hcPort;
  char lcId[32];
  char lcName[64];
  char lcPwd[32];
  int32_t lcPort;
  char camId[32];
  char alarmId[32];
};
CFG_LAYOUT(GB28181Config, 372);
CFG_OFFSET(GB28181Config, hcId, 12);
CFG_OFFSET(GB28181Config, hcIp, 44);
CFG_OFFSET(GB28181Config, hcName, 76);
CFG_OFFSET(GB28181Config, hcPwd, 140);
CFG_OFFSET(GB28181Config, hcPort, 172);
CFG_OFFSET(GB28181Config, lcId, 176);
CFG_OFFSET(GB28181Config, lcName, 208);
CFG_OFFSET(GB28181Config, lcPwd, 272);
CFG_OFFSET(GB28181Config, lcPort, 304);
CFG_OFFSET(GB28181Config, camId, 308);
CFG_OFFSET(GB28181Config, alarmId, 340);
