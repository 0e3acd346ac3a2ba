// MediaStreamConfig: stream and protocol services and their ports. The
// supervisor's build carries one more word (enable_tst) after the dh group,
// which moves every later field, and every later GlobalConfig part, 4 bytes.
#pragma once

#include "base/config_layout.h"

#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
#define CFG_STREAM_TST 4
#else
#define CFG_STREAM_TST 0
#endif

enum : uint32_t { kMediaStreamConfigSize = 468 + CFG_STREAM_TST };

struct MediaStreamConfig {
  int32_t enable_rtsp;
  int32_t Auth;
  int32_t RTPOverRTSP;
  int32_t VideoPort;
  int32_t enable_comm;
  int32_t PTZPort;  // TCP port of the local communication link
  int32_t enable_onvif;
  int32_t enable_web;
  int32_t OnvifAuth;
  int32_t WEBPort;
  int32_t enable_hik;
  uint16_t hik_port;
  int16_t hik_auth;
  int32_t enable_dh;
  uint16_t dh_port;
  int16_t dh_auth;
#if CFG_STREAM_TST
  int32_t enable_tst;
#endif
  int32_t enable_rtmp;
  char rtmp_server[64];
  uint16_t rtmp_port;
  int16_t streamno;
  char rtmp_appname[64];
  char rtmp_streamid[256];
  int32_t rtmp_type;
  int16_t Multicast0_enable;
  uint16_t Multicast0_port;
  uint32_t Multicast0_IP;  // IPv4 address as one number
  int16_t Multicast1_enable;
  uint16_t Multicast1_port;
  uint32_t Multicast1_IP;
};
CFG_LAYOUT(MediaStreamConfig, kMediaStreamConfigSize);
CFG_OFFSET(MediaStreamConfig, hik_port, 44);
CFG_OFFSET(MediaStreamConfig, dh_port, 52);
CFG_OFFSET(MediaStreamConfig, dh_auth, 54);
#if CFG_STREAM_TST
CFG_OFFSET(MediaStreamConfig, enable_tst, 56);
#endif
CFG_OFFSET(MediaStreamConfig, enable_rtmp, 56 + CFG_STREAM_TST);
CFG_OFFSET(MediaStreamConfig, rtmp_server, 60 + CFG_STREAM_TST);
CFG_OFFSET(MediaStreamConfig, rtmp_port, 124 + CFG_STREAM_TST);
CFG_OFFSET(MediaStreamConfig, rtmp_appname, 128 + CFG_STREAM_TST);
CFG_OFFSET(MediaStreamConfig, rtmp_streamid, 192 + CFG_STREAM_TST);
CFG_OFFSET(MediaStreamConfig, rtmp_type, 448 + CFG_STREAM_TST);
CFG_OFFSET(MediaStreamConfig, Multicast0_enable, 452 + CFG_STREAM_TST);
CFG_OFFSET(MediaStreamConfig, Multicast0_IP, 456 + CFG_STREAM_TST);
CFG_OFFSET(MediaStreamConfig, Multicast1_enable, 460 + CFG_STREAM_TST);
CFG_OFFSET(MediaStreamConfig, Multicast1_IP, 464 + CFG_STREAM_TST);
