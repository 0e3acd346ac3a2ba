// The SDK calls that pass their arguments straight on to a main-control
// command (or a platform service) and return its result.
#include "dev_sdk_config.h"
#include "dev_sdk_control.h"
#include "ipc/sys_commands.h"
#include "ipc/sys_msg.h"
#include "platform/charset.h"

namespace {

SysTimeWords Words(const DevSdkTimeBlock& t) {
  SysTimeWords w;
  for (int i = 0; i < 11; ++i) w.w[i] = t.tm[i];
  return w;
}

}  // namespace

// (SDK call, command, record): each stores the whole part.
#define SDK_PART_FORWARDERS(X)                                 \
  X(dev_sdk_set_AlarmConfig, MsgSetAlarmConfig, AlarmConfig)    \
  X(dev_sdk_set_MotionDetectAlarm, MsgSetMotionDetectAlarm, MotionDetectAlarm) \
  X(dev_sdk_set_InputAlarm, MsgSetInputAlarm, InputAlarm)       \
  X(dev_sdk_set_VideoLostAlarm, MsgSetVideoLostAlarm, VideoLostAlarm) \
  X(dev_sdk_set_VideoCoverAlarm, MsgSetVideoCoverAlarm, VideoCoverAlarm) \
  X(dev_sdk_set_StorageFullAlarm, MsgSetStorageFullAlarm, StorageFullAlarm) \
  X(dev_sdk_set_VideoGateAlarm, MsgSetVideoGateAlarm, VideoGateAlarm) \
  X(dev_sdk_set_PdAlarm, MsgSetPdAlarm, PdAlarm)                \
  X(dev_sdk_set_MiscConfig, MsgSetMiscConfig, MiscConfig)       \
  X(dev_sdk_set_RecordConfig, MsgSetRecordConfig, RecordConfig) \
  X(dev_sdk_set_UserConfig, MsgSetUserConfig, UserConfig)       \
  X(dev_sdk_set_TimeConfig, MsgSetTimeConfig, TimeConfig)       \
  X(dev_sdk_set_VideoConfig, MsgSetVideoConfig, Video)          \
  X(dev_sdk_set_VideoCaptureConfig, MsgSetVideoCaptureConfig, VideoCapture) \
  X(dev_sdk_set_VideoEncodeConfig, MsgSetVideoEncodeConfig, VideoEncode) \
  X(dev_sdk_set_VideoOSDConfig, MsgSetVideoOSDConfig, Overlay)  \
  X(dev_sdk_set_VideoUserOSDConfig, MsgSetVideoUserOSDConfig, UserOverlay) \
  X(dev_sdk_set_VideoMaskConfig, MsgSetVideoMaskConfig, Mask)   \
  X(dev_sdk_set_VideoROIConfig, MsgSetVideoROIConfig, ROI)      \
  X(dev_sdk_set_AudioEncodeConfig, MsgSetAudioEncode, AudioEncode) \
  X(dev_sdk_set_AudioCaptureConfig, MsgSetAudioCapture, AudioCapture) \
  X(dev_sdk_set_MediaStreamConfig, MsgSetMediaStreamConfig, MediaStreamConfig) \
  X(dev_sdk_set_platformCfg, MsgSetPlatformConfig, PlatformConfig) \
  X(dev_sdk_set_GB28181Config, MsgSetGB28181Config, GB28181Config) \
  X(dev_sdk_set_NetworkLANConfig, MsgSetNetworkLANConfig, LANConfig) \
  X(dev_sdk_set_NetworkWIFIConfig, MsgSetNetworkWIFIConfig, WIFIConfig) \
  X(dev_sdk_set_NetworkConfig, MsgSetNetworkConfig, NetworkConfigNew)

extern "C" {

#define SDK_FORWARD_PART(fn, cmd, T) \
  int fn(T* cfg) { return cmd(cfg); }
SDK_PART_FORWARDERS(SDK_FORWARD_PART)
#undef SDK_FORWARD_PART

int dev_sdk_set_module_config_cmd(int id, const char* xml) { return MsgSetModuleConfig(id, xml); }

int dev_sdk_set_system_time(const DevSdkTimeBlock* t) {
  return t != nullptr ? MsgSetSystemTime(Words(*t), t->zone, 1) : -1;
}
int dev_sdk_set_system_time_zone(const DevSdkTimeBlock* t) {
  return t != nullptr ? MsgSetSystemTimeAndZone(Words(*t), t->zone, 1) : -1;
}

int dev_sdk_set_replay_filename(const char* name) { return MsgSetReplayFilename(name); }
int dev_sdk_get_replay_filename(char name[256]) { return MsgGetReplayFilename(name); }
int dev_sdk_set_ircut(int value) { return MsgSetIRCUTControl(value); }
int dev_sdk_snap_jpeg_file(int stream, int mode, const char* dir, const char* file) {
  return MsgSetSnapJpegFile(stream, mode, dir, file);
}
int dev_sdk_set_gateway(const char* gateway) { return MsgSetGateWay(gateway); }
int dev_sdk_set_ip(const char* ip, const char* netmask, const char* gateway) {
  return MsgSetIp(ip, netmask, gateway);
}
int dev_sdk_set_dns(const char* dns) { return MsgSetDns(dns); }
int dev_sdk_system_reboot(void) { return MsgSystemReboot(); }
int dev_sdk_config_restore(void) { return MsgConfigRestore(); }
int dev_sdk_get_cmd1014_info(char info[80]) { return MsgGetCmd1014Info(info); }
int dev_sdk_get_serial_number(char serial[8]) { return MsgGetDeviceSerialNumber(serial); }
int dev_sdk_get_network_status(char status[4520]) { return MsgGetNetworkStatus(status); }
int dev_sdk_get_wifi_ap_infos(char infos[10804]) { return MsgGetWifiApInfos(infos); }
int dev_sdk_app_local_update(const char* path) { return MsgAppBinLocalUpdate(path, 0, 0); }
void dev_sdk_gb2312_to_utf8(const char* src, char* dst, int flag) { str_gb2312_2_utf8(src, dst, flag); }

}  // extern "C"
