// Configuration getters: the part's XML text from the main-control service,
// parsed by the part's reader into the caller's record. One table drives them.
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "config/config_platform.h"
#include "config/config_xml.h"
#include "dev_sdk_config.h"
#include "ipc/sdk_state.h"
#include "ipc/sys_msg.h"

namespace {

// Readers in one shape; those with a fill flag are given 0 (reset and
// defaults first).
template <typename T, int (*F)(T*, const char*)>
int Read(void* rec, const char* xml) {
  return F(static_cast<T*>(rec), xml);
}
template <typename T, int (*F)(T*, const char*, int)>
int ReadFresh(void* rec, const char* xml) {
  return F(static_cast<T*>(rec), xml, 0);
}
int ReadFtps(void* rec, const char* xml) {
  std::unique_ptr<ServerConfig> scratch(new (std::nothrow) ServerConfig());
  if (!scratch) return -1;
  int rc = Server_getFtpsByXml(scratch->Ftp, xml);
  memcpy(rec, scratch->Ftp, sizeof scratch->Ftp);
  return rc;
}
int ReadSmtps(void* rec, const char* xml) {
  std::unique_ptr<ServerConfig> scratch(new (std::nothrow) ServerConfig());
  if (!scratch) return -1;
  int rc = Server_getSmtpsByXml(scratch.get(), xml);
  memcpy(rec, &scratch->Smtp, sizeof scratch->Smtp);
  return rc;
}

struct GetterRow {
  const char* name;
  int id;
  size_t size;
  int (*reader)(void* rec, const char* xml);
};

#define R(T, F) sizeof(T), Read<T, F>
#define RF(T, F) sizeof(T), ReadFresh<T, F>
const GetterRow kGetters[] = {
    {"dev_sdk_get_platformCfg", 650, R(PlatformConfig, GetPlatformCfgByXml)},
    {"dev_sdk_get_PlatformConfig", 650, R(PlatformConfig, GetPlatformCfgByXml)},
    {"dev_sdk_get_gb28181Cfg", 680, R(GB28181Config, GetGB28181CfgByXml)},
    {"dev_sdk_get_GB28181Config", 680, R(GB28181Config, GetGB28181CfgByXml)},
    {"dev_sdk_get_AlarmConfig", 800, R(AlarmConfig, GetAlarmConfigByXml)},
    {"dev_sdk_get_InputAlarm", 801, R(InputAlarm, Alarm_getInputByXml)},
    {"dev_sdk_get_MotionDetectAlarm", 802, R(MotionDetectAlarm, Alarm_getMotionDetectByXml)},
    {"dev_sdk_get_VideoCoverAlarm", 803, R(VideoCoverAlarm, Alarm_getVideoCoverByXml)},
    {"dev_sdk_get_VideoLostAlarm", 804, R(VideoLostAlarm, Alarm_getVideoLostByXml)},
    {"dev_sdk_get_StorageFullAlarm", 805, R(StorageFullAlarm, Alarm_getStorageFullByXml)},
    {"dev_sdk_get_AudioAlarm", 806, R(AudioAlarm, Alarm_getAudioByXml)},
    {"dev_sdk_get_VideoGateAlarm", 807, R(VideoGateAlarm, Alarm_getVideoGateByXml)},
    {"dev_sdk_get_PdAlarm", 808, R(PdAlarm, Alarm_getPdByXml)},
    {"dev_sdk_get_FdAlarm", 810, R(FaceDetect, Alarm_getFdByXml)},
    {"dev_sdk_get_SystemConfig", 200, R(SystemConfig, GetSystemConfigByXml)},
    {"dev_sdk_get_PtzConfig", 201, R(PTZConfig, System_getPTZCfgByXml)},
    {"dev_sdk_get_TimeConfig", 202, R(TimeConfig, System_getTimeCfgByXml)},
    {"dev_sdk_get_UserConfig", 203, R(UserConfig, System_getUserCfgByXml)},
    {"dev_sdk_get_SyslogConfig", 204, R(SystemLogConfig, System_getLogCfgByXml)},
    {"dev_sdk_get_MiscConfig", 205, R(MiscConfig, System_getMiscCfgByXml)},
    {"dev_sdk_get_RecordConfig", 700, R(RecordConfig, GetRecordCfgByXml)},
    {"dev_sdk_get_MediaConfig", 500, RF(MediaConfig, GetMediaCfgByXml)},
    {"dev_sdk_get_VideoConfig", 501, RF(Video, Media_getVideoByXml)},
    {"dev_sdk_get_AudioConfig", 502, R(Audio, Media_getAudioByXml)},
    {"dev_sdk_get_VideoEncodeConfig", 503, R(VideoEncode, Media_getVideoEncodeByXml)},
    {"dev_sdk_get_VideoCaptureConfig", 504, RF(VideoCapture, Media_getVideoCaptureByXml)},
    {"dev_sdk_get_VideoOSDConfig", 505, R(Overlay, Media_getVideoOverlayByXml)},
    {"dev_sdk_get_AudioCaptureConfig", 507, R(AudioCapture, Media_getAudioCaptureByXml)},
    {"dev_sdk_get_AudioEncodeConfig", 508, R(AudioEncode, Media_getAudioEncodeByXml)},
    {"dev_sdk_get_VideoMaskConfig", 509, R(Mask, Media_getVideoMaskByXml)},
    {"dev_sdk_get_VideoROIConfig", 510, R(ROI, Media_getVideoROIByXml)},
    {"dev_sdk_get_MediaStreamConfig", 600, RF(MediaStreamConfig, GetMediaStreamCfgByXml)},
    {"dev_sdk_get_NetworkConfig", 300, R(NetworkConfigNew, GetNetworkCfgByXml)},
    {"dev_sdk_get_NetworkLANConfig", 305, R(LANConfig, Network_getLANCfgByXml)},
    {"dev_sdk_get_NetworkWIFIConfig", 306, R(WIFIConfig, Network_getWIFICfgByXml)},
    {"dev_sdk_get_NetworkADSLConfig", 310, R(ADSLConfig, Network_getADSLCfgByXml)},
    {"dev_sdk_get_NetworkDDNSConfig", 311, R(DDNSConfig, Network_getDDNSCfgByXml)},
    {"dev_sdk_get_NetworkUPNPConfig", 312, R(UPNPConfig, Network_getUPNPCfgByXml)},
    {"dev_sdk_get_NetworkP2pConfig", 315, R(P2PConfig, Network_getP2PCfgByXml)},
    {"dev_sdk_get_ServerConfig", 400, R(ServerConfig, GetServerCfgByXml)},
    {"dev_sdk_get_FtpServerConfig", 401, sizeof(FTPConfig) * kFtpServers, ReadFtps},
    {"dev_sdk_get_SmtpServerConfig", 402, sizeof(SMTPList), ReadSmtps},
};
#undef R
#undef RF

const GetterRow* Row(const char* name) {
  for (const GetterRow& r : kGetters) {
    if (strcmp(r.name, name) == 0) return &r;
  }
  return nullptr;
}

// The record cleared; any result but 0 fails with the record left so (a
// result of 1 carries no text to parse).
int GetPart(const char* name, void* record) {
  const GetterRow* row = Row(name);
  if (row == nullptr || record == nullptr) return -1;
  memset(record, 0, row->size);
  char* text = nullptr;
  int len = 0;
  if (MsgGetModuleConfig(row->id, &text, &len, 1) != 0) return -1;
  int rc = row->reader(record, text);
  free(text);
  return rc == 0 ? 0 : -1;
}

// A fixed text field copied bounded and terminated.
void CopyText(char* out, size_t out_size, const char* in, size_t in_size) {
  size_t n = strnlen(in, in_size);
  if (n >= out_size) n = out_size - 1;
  memcpy(out, in, n);
  out[n] = '\0';
}

}  // namespace

extern "C" {

#define SDK_GETTER(fn, T) \
  int fn(T* cfg) { return GetPart(#fn, cfg); }
SDK_GETTER(dev_sdk_get_PlatformConfig, PlatformConfig)
SDK_GETTER(dev_sdk_get_gb28181Cfg, GB28181Config)
SDK_GETTER(dev_sdk_get_GB28181Config, GB28181Config)
SDK_GETTER(dev_sdk_get_AlarmConfig, AlarmConfig)
SDK_GETTER(dev_sdk_get_InputAlarm, InputAlarm)
SDK_GETTER(dev_sdk_get_MotionDetectAlarm, MotionDetectAlarm)
SDK_GETTER(dev_sdk_get_VideoCoverAlarm, VideoCoverAlarm)
SDK_GETTER(dev_sdk_get_VideoLostAlarm, VideoLostAlarm)
SDK_GETTER(dev_sdk_get_StorageFullAlarm, StorageFullAlarm)
SDK_GETTER(dev_sdk_get_AudioAlarm, AudioAlarm)
SDK_GETTER(dev_sdk_get_VideoGateAlarm, VideoGateAlarm)
SDK_GETTER(dev_sdk_get_PdAlarm, PdAlarm)
SDK_GETTER(dev_sdk_get_FdAlarm, FaceDetect)
SDK_GETTER(dev_sdk_get_SystemConfig, SystemConfig)
SDK_GETTER(dev_sdk_get_PtzConfig, PTZConfig)
SDK_GETTER(dev_sdk_get_TimeConfig, TimeConfig)
SDK_GETTER(dev_sdk_get_UserConfig, UserConfig)
SDK_GETTER(dev_sdk_get_SyslogConfig, SystemLogConfig)
SDK_GETTER(dev_sdk_get_MiscConfig, MiscConfig)
SDK_GETTER(dev_sdk_get_RecordConfig, RecordConfig)
SDK_GETTER(dev_sdk_get_MediaConfig, MediaConfig)
SDK_GETTER(dev_sdk_get_VideoConfig, Video)
SDK_GETTER(dev_sdk_get_AudioConfig, Audio)
SDK_GETTER(dev_sdk_get_VideoEncodeConfig, VideoEncode)
SDK_GETTER(dev_sdk_get_VideoCaptureConfig, VideoCapture)
SDK_GETTER(dev_sdk_get_VideoOSDConfig, Overlay)
SDK_GETTER(dev_sdk_get_AudioCaptureConfig, AudioCapture)
SDK_GETTER(dev_sdk_get_AudioEncodeConfig, AudioEncode)
SDK_GETTER(dev_sdk_get_VideoMaskConfig, Mask)
SDK_GETTER(dev_sdk_get_VideoROIConfig, ROI)
SDK_GETTER(dev_sdk_get_MediaStreamConfig, MediaStreamConfig)
SDK_GETTER(dev_sdk_get_NetworkConfig, NetworkConfigNew)
SDK_GETTER(dev_sdk_get_NetworkLANConfig, LANConfig)
SDK_GETTER(dev_sdk_get_NetworkWIFIConfig, WIFIConfig)
SDK_GETTER(dev_sdk_get_NetworkADSLConfig, ADSLConfig)
SDK_GETTER(dev_sdk_get_NetworkDDNSConfig, DDNSConfig)
SDK_GETTER(dev_sdk_get_NetworkUPNPConfig, UPNPConfig)
SDK_GETTER(dev_sdk_get_NetworkP2pConfig, P2PConfig)
SDK_GETTER(dev_sdk_get_ServerConfig, ServerConfig)
SDK_GETTER(dev_sdk_get_FtpServerConfig, FTPConfig)
SDK_GETTER(dev_sdk_get_SmtpServerConfig, SMTPList)
#undef SDK_GETTER

int dev_sdk_get_platformCfg(PlatformConfig* cfg) {
  if (GetPart(__func__, cfg) != 0) return -1;
  char server[sizeof cfg->Server + 1] = {};
  char user[sizeof cfg->Username + 1] = {};
  memcpy(server, cfg->Server, sizeof cfg->Server);
  memcpy(user, cfg->Username, sizeof cfg->Username);
  SDK_LOG(8, "///////////devsdk PlatformInfo////////////////////////");
  SDK_LOG(8, "platform enable:%d", cfg->Enable);
  SDK_LOG(8, "platform server:%s", server);
  SDK_LOG(8, "platform port:%d", cfg->Port);
  SDK_LOG(8, "platform username:%s", user);
  SDK_LOG(8, "///////////////////////////////////////////////////////");
  return 0;
}

int dev_sdk_get_netLanInfo(DevSdkLanInfo* info) {
  if (info == nullptr) return -1;
  memset(info, 0, sizeof *info);
  std::unique_ptr<NetworkConfigNew> net(new (std::nothrow) NetworkConfigNew());
  if (!net || dev_sdk_get_NetworkConfig(net.get()) != 0) {
    SDK_LOG(16, "dev_sdk_get_NetworkConfig failed!");
    return -1;
  }
  const LANConfig& lan = net->Lan;
  if (lan.DHCP < 1) {
    CopyText(info->MACAddress, sizeof info->MACAddress, lan.MacAddress, sizeof lan.MacAddress);
    CopyText(info->IPAddress, sizeof info->IPAddress, lan.IPAddress, sizeof lan.IPAddress);
    CopyText(info->netMask, sizeof info->netMask, lan.Netmask, sizeof lan.Netmask);
    CopyText(info->gateWay, sizeof info->gateWay, lan.Gateway, sizeof lan.Gateway);
    CopyText(info->DNS1, sizeof info->DNS1, lan.DNS1, sizeof lan.DNS1);
    CopyText(info->DNS2, sizeof info->DNS2, lan.DNS2, sizeof lan.DNS2);
  } else {
    const SdkPlatformOps& p = SdkPlatform();
    NetIfInfo live;
    if (p.net_get_info("eth0", &live) != 0) memset(&live, 0, sizeof live);
    snprintf(info->MACAddress, sizeof info->MACAddress, "%02X:%02X:%02X:%02X:%02X:%02X", live.mac[0], live.mac[1],
             live.mac[2], live.mac[3], live.mac[4], live.mac[5]);
    p.net_addr_to_str(live.ip, info->IPAddress, sizeof info->IPAddress);
    p.net_addr_to_str(live.netmask, info->netMask, sizeof info->netMask);
    p.net_addr_to_str(live.gateway, info->gateWay, sizeof info->gateWay);
    p.net_get_two_dns(info->DNS1, sizeof info->DNS1, info->DNS2, sizeof info->DNS2);
  }
  SDK_LOG(8, "//////////Dev_sdk NetworkInfo/////////////");
  SDK_LOG(8, "IPAddress:%s", info->IPAddress);
  SDK_LOG(8, "MACAddress:%s", info->MACAddress);
  SDK_LOG(8, "netMask:%s", info->netMask);
  SDK_LOG(8, "gateWay:%s", info->gateWay);
  SDK_LOG(8, "DNS1:%s", info->DNS1);
  SDK_LOG(8, "//////////////////////////////////////////");
  return 0;
}

int dev_sdk_get_vencInfo(int stream, DevSdkVencInfo* info) {
  if (stream < 0 || stream > 1 || info == nullptr) return -1;
  std::unique_ptr<VideoEncode> venc(new (std::nothrow) VideoEncode());
  std::unique_ptr<AudioEncode> aenc(new (std::nothrow) AudioEncode());
  if (!venc || !aenc) return -1;
  // Both parts are needed: a summary of zeros would pass for real settings.
  if (dev_sdk_get_VideoEncodeConfig(venc.get()) != 0 || dev_sdk_get_AudioEncodeConfig(aenc.get()) != 0)
    return -1;
  const EncodeConfig& e = venc->EncodeConfig[stream];
  memset(info, 0, sizeof *info);
  info->audioEnable = aenc->Enable;
  info->streamID = e.Stream;
  info->initQuant = e.Initquant;
  info->bitRate = e.BitRate;
  info->frameRate = e.FrameRate;
  CopyText(info->Resolution, sizeof info->Resolution, e.Resolution, sizeof e.Resolution);
  CopyText(info->VencFmt, sizeof info->VencFmt, e.EncodeFormat, sizeof e.EncodeFormat);
  CopyText(info->BitRateCtl, sizeof info->BitRateCtl, e.BitRateControl, sizeof e.BitRateControl);
  SDK_LOG(8, "//////////Dev_sdk vencInfo////////////////");
  SDK_LOG(8, "streamID:%d", info->streamID);
  SDK_LOG(8, "initQuant:%d", info->initQuant);
  SDK_LOG(8, "bitRate:%d", info->bitRate);
  SDK_LOG(8, "frameRate:%d", info->frameRate);
  SDK_LOG(8, "Resolution:%s", info->Resolution);
  SDK_LOG(8, "VencFmt:%s", info->VencFmt);
  SDK_LOG(8, "BitRateCtl:%s", info->BitRateCtl);
  SDK_LOG(8, "audioEnable:%d", info->audioEnable);
  SDK_LOG(8, "//////////////////////////////////////////");
  return 0;
}

}  // extern "C"
