#include "config/module_ids.h"

#include <cstring>

#include "base/global_config.h"
#include "base/xml_dom.h"
#include "config/config_sections.h"

namespace {

// Adapters from the table's uniform shapes to each reader's own arguments.
template <typename T, int (*F)(IXML_NodeList*, T*)>
int Kids(IXML_Node* e, void* p) {
  IxmlList k = ChildList(e);
  return F(k.get(), static_cast<T*>(p));
}

template <typename T, int (*F)(IXML_NamedNodeMap*, T*)>
int Attrs(IXML_Node* e, void* p) {
  IxmlMap a = AttrList(e);
  return F(a.get(), static_cast<T*>(p));
}

template <typename T, int (*F)(IXML_NodeList*, IXML_NamedNodeMap*, T*)>
int Both(IXML_Node* e, void* p) {
  IxmlList k = ChildList(e);
  IxmlMap a = AttrList(e);
  return F(k.get(), a.get(), static_cast<T*>(p));
}

template <typename T, char* (*F)(const T*)>
char* Write(void* p) {
  return F(static_cast<const T*>(p));
}

template <typename T, char* (*F)(T*)>
char* WriteMut(void* p) {
  return F(static_cast<T*>(p));
}

int ReadPtz(IXML_Node* e, void* p) { return System_getPTZCfg(e, static_cast<PTZConfig*>(p)); }

// FTPList part: its first four children, whatever their names.
int ReadFtpList(IXML_Node* e, void* p) {
  FTPConfig* list = static_cast<FTPConfig*>(p);
  memset(list, 0, sizeof(FTPConfig) * kFtpServers);
  IxmlList k = ChildList(e);
  size_t pos = 0;
  for (int i = 0; i < kFtpServers; ++i) {
    IXML_Node* n = ListElement(k.get(), &pos);
    if (n == nullptr) break;
    IxmlMap a = AttrList(n);
    Server_getFtpServer(a.get(), &list[i]);
  }
  return 0;
}

char* WriteFtpList(void* p) { return MakeFtpListXml(static_cast<const FTPConfig*>(p)); }

// Media readers as the document reads them: fill flag 0, reset and defaults.
template <typename T, int (*F)(IXML_NodeList*, T*, int)>
int KidsFresh(IXML_Node* e, void* p) {
  IxmlList k = ChildList(e);
  return F(k.get(), static_cast<T*>(p), 0);
}

int ReadVideoCapture(IXML_Node* e, void* p) {
  IxmlMap a = AttrList(e);
  return Media_getVideoCapture(a.get(), static_cast<VideoCapture*>(p), 0);
}

template <typename T, int (*F)(IXML_Node*, T*)>
int Elem(IXML_Node* e, void* p) {
  return F(e, static_cast<T*>(p));
}

#define IMG(member) static_cast<int32_t>(offsetof(GlobalConfig, member))
#define MEDIA(part) static_cast<int32_t>(offsetof(GlobalConfig, Media) + kMedia##part##Offset), \
                    kMedia##part##Size
#define ALARM(part) static_cast<int32_t>(offsetof(GlobalConfig, Alarm) + kAlarm##part##Offset), \
                    kAlarm##part##Size
#define SZ(member) static_cast<uint32_t>(sizeof(GlobalConfig::member))

}  // namespace

const ModuleConfigEntry kModuleConfigTable[] = {
    {200, 220, "SystemConfig", "SystemConfig", IMG(System), SZ(System),
     Kids<SystemConfig, ReadSystemConfigSection>, Write<SystemConfig, MakeSystemCfgXml>},
    {201, 221, "PTZConfig", "PTZConfig", IMG(System.Ptz), sizeof(PTZConfig), ReadPtz,
     Write<PTZConfig, MakePtzCfgXml>},
    {202, 222, "TimeConfig", "TimeConfig", IMG(System.Time), sizeof(TimeConfig),
     Both<TimeConfig, System_getSummerTime>, Write<TimeConfig, MakeTimeCfgXml>},
    {203, 223, "UserConfig", "UserConfig", IMG(System.User), sizeof(UserConfig),
     Kids<UserConfig, System_getUserCfg>, Write<UserConfig, MakeUserCfgXml>},
    {204, 224, "SystemLogConfig", "SystemLogConfig", IMG(System.Log), sizeof(SystemLogConfig),
     Attrs<SystemLogConfig, System_getLogCfg>, Write<SystemLogConfig, MakeSystemLogCfgXml>},
    {205, 227, "MiscConfig", "MiscConfig", IMG(System.Misc), sizeof(MiscConfig),
     Attrs<MiscConfig, System_getMiscCfg>, Write<MiscConfig, MakeMiscCfgXml>},
    {206, -1, "MaintainConfig", "MaintainConfig", IMG(System.Maintain), sizeof(MaintainConfig),
     Attrs<MaintainConfig, System_getMaintainCfg>, Write<MaintainConfig, MakeMaintainCfgXml>},
    {207, -1, "AlowIpConfig", "AlowIpConfig", IMG(System.AlowIp), sizeof(AlowIpConfig),
     Attrs<AlowIpConfig, System_getAlowIp>, Write<AlowIpConfig, MakeAlowIpCfgXml>},
    {208, 230, "AlarmClockConfig", "AlarmClockConfig", IMG(System.AlarmClock),
     sizeof(AlarmClockConfig), Kids<AlarmClockConfig, System_getAlarmClock>,
     Write<AlarmClockConfig, MakeAlarmClockCfgXml>},

    {300, 320, "NetworkConfigNew", "NetworkConfig", IMG(Network), SZ(Network),
     Kids<NetworkConfigNew, ReadNetworkConfigSection>, WriteMut<NetworkConfigNew, MakeNetworkCfgXml>},
    {305, 325, "LANConfig", "LANConfig", IMG(Network.Lan), sizeof(LANConfig),
     Attrs<LANConfig, Network_getLANCfg>, Write<LANConfig, MakeNetworkLANCfgXml>},
    {306, 326, "WIFIConfig", "WIFIConfig", IMG(Network.Wifi), sizeof(WIFIConfig),
     Both<WIFIConfig, Network_getWIFICfg>, Write<WIFIConfig, MakeNetworkWIFICfgXml>},
    {310, -1, "ADSLConfig", "ADSLConfig", IMG(Network.Adsl), sizeof(ADSLConfig),
     Attrs<ADSLConfig, Network_getADSLCfg>, Write<ADSLConfig, MakeNetworkADSLCfgXml>},
    {311, -1, "DDNSConfig", "DDNSConfig", IMG(Network.Ddns), sizeof(DDNSConfig),
     Attrs<DDNSConfig, Network_getDDNSCfg>, Write<DDNSConfig, MakeNetworkDDNSCfgXml>},
    {312, -1, "UPNPConfig", "UPNPConfig", IMG(Network.Upnp), sizeof(UPNPConfig),
     Attrs<UPNPConfig, Network_getUPNPCfg>, Write<UPNPConfig, MakeNetworkUPNPCfgXml>},
    {313, -1, "G3Config", "G3Config", IMG(Network.G3), sizeof(G3Config),
     Attrs<G3Config, Network_getG3Cfg>, WriteMut<G3Config, MakeNetworkG3CfgXml>},
    {314, -1, "PPTPConfig", "PPTPConfig", IMG(Network.Pptp), sizeof(PPTPConfig),
     Attrs<PPTPConfig, Network_getPPTPCfg>, Write<PPTPConfig, MakeNetworkPPTPCfgXml>},
    {315, 335, "P2PConfig", "P2PConfig", IMG(Network.P2p), sizeof(P2PConfig),
     Attrs<P2PConfig, Network_getP2PCfg>, Write<P2PConfig, MakeNetworkP2PCfgXml>},
    {316, 336, "WIFIApConfig", "WIFIApConfig", IMG(Network.WifiAp), sizeof(WIFIApConfig),
     Both<WIFIApConfig, Network_getWIFIApCfg>, Write<WIFIApConfig, MakeNetworkWIFIApCfgXml>},
    // The wired settings of the default configuration file, not of the image.
    {337, -1, "LANConfig", "LANConfig", -1, sizeof(LANConfig), Attrs<LANConfig, Network_getLANCfg>,
     Write<LANConfig, MakeNetworkLANCfgXml>},

    {400, 420, "ServerConfig", "ServerConfig", IMG(Server), SZ(Server),
     Kids<ServerConfig, InternalGetServerCfg>, Write<ServerConfig, MakeServerCfgXml>},
    {401, 421, "FTPList", "FTPList", IMG(Server.Ftp), sizeof(FTPConfig) * kFtpServers, ReadFtpList,
     WriteFtpList},
    {402, 422, "SMTPList", "SMTPList", IMG(Server.Smtp), sizeof(SMTPList),
     Both<SMTPList, Server_getSmtpServerList>, Write<SMTPList, MakeSmtpListXml>},

    {500, 520, "MediaConfig", "MediaConfig", IMG(Media), SZ(Media), KidsFresh<MediaConfig, ReadMediaConfigSection>, Write<MediaConfig, MediaCfgToXml>},
    {501, 521, "Video", "Video", MEDIA(Video), KidsFresh<Video, Media_getVideo>, Write<Video, Media_VideoToXml>},
    {502, 522, "Audio", "Audio", MEDIA(Audio), Kids<Audio, Media_getAudio>, Write<Audio, Media_AudioToXml>},
    {503, 523, "Encode", "Encode", MEDIA(VideoEncode), Kids<VideoEncode, Media_getVideoEncodeCfg>, Write<VideoEncode, Media_VideoEncodeToXml>},
    {504, 524, "Capture", "Capture", MEDIA(VideoCapture), ReadVideoCapture, Write<VideoCapture, Media_VideoCaptureToXml>},
    {505, 525, "Overlay", "Overlay", MEDIA(Overlay), Both<Overlay, Media_getOverlay>, Write<Overlay, Media_VideoOverlayToXml>},
    {507, 527, "Capture", "Capture", MEDIA(AudioCapture), Attrs<AudioCapture, Media_getAudioCapture>, Write<AudioCapture, Media_AudioCaptureToXml>},
    {508, 528, "Encode", "Encode", MEDIA(AudioEncode), Attrs<AudioEncode, Media_getAudioEncode>, Write<AudioEncode, Media_AudioEncodeToXml>},
    {509, 529, "Mask", "Mask", MEDIA(Mask), Kids<Mask, Media_getMask>, Write<Mask, Media_VideoMaskToXml>},
    {510, 530, "ROI", "ROI", MEDIA(Roi), Attrs<ROI, Media_getROI>, Write<ROI, Media_VideoROIToXml>},
    {511, 531, "UserOverlay", "UserOverlay", MEDIA(UserOverlay), Kids<UserOverlay, Media_getUserOverlay>, Write<UserOverlay, Media_VideoUserOverlayToXml>},

    {600, 620, "MediaStreamConfig", "MediaStreamConfig", IMG(MediaStream), SZ(MediaStream),
     KidsFresh<MediaStreamConfig, ReadMediaStreamConfigSection>, Write<MediaStreamConfig, MediaStreamCfgToXml>},

    // Travel as raw records in set requests (670, 681).
    {650, 670, "PlatformConfig", "PlatformConfig", IMG(Platform), SZ(Platform),
     Kids<PlatformConfig, ReadPlatformConfigSection>, Write<PlatformConfig, MakePlatformCfgXml>},
    {680, 681, "GB28181Config", "GB28181Config", IMG(GB28181), SZ(GB28181),
     Kids<GB28181Config, InternalGetGB28181Cfg>, Write<GB28181Config, MakeGB28181CfgXml>},

    {700, 720, "RecordConfig", "RecordConfig", IMG(Record), SZ(Record),
     Kids<RecordConfig, ReadRecordConfigSection>, Write<RecordConfig, MakeRecordCfgXml>},

    {800, 820, "AlarmConfig", "AlarmConfig", IMG(Alarm), SZ(Alarm), Kids<AlarmConfig, ReadAlarmConfigSection>, Write<AlarmConfig, AlarmConfigToXml>},
    {801, 821, "InputAlarm", "InputAlarm", ALARM(Input), Elem<InputAlarm, ReadInputAlarm>, Write<InputAlarm, Alarm_InputToXml>},
    {802, 822, "MotionDetectAlarm", "MotionDetectAlarm", ALARM(Motion), Elem<MotionDetectAlarm, ReadMotionDetectAlarm>, Write<MotionDetectAlarm, Alarm_MotionDetectToXml>},
    {803, 823, "VideoCoverAlarm", "VideoCoverAlarm", ALARM(VideoCover), Elem<VideoCoverAlarm, ReadVideoLostAlarm>, Write<VideoCoverAlarm, Alarm_VideoCoverToXml>},
    {804, 824, "VideoLostAlarm", "VideoLostAlarm", ALARM(VideoLost), Elem<VideoLostAlarm, ReadVideoLostAlarm>, Write<VideoLostAlarm, Alarm_VideoLostToXml>},
    {805, 825, "StorageFullAlarm", "StorageFullAlarm", ALARM(StorageFull), Elem<StorageFullAlarm, ReadStorageFullAlarm>, Write<StorageFullAlarm, Alarm_StorageFullToXml>},
    {806, 827, "AudioAlarm", "AudioAlarm", ALARM(Audio), Elem<AudioAlarm, ReadAudioAlarm>, Write<AudioAlarm, Alarm_AudioToXml>},
    {807, 828, "VideoGateAlarm", "VideoGate", ALARM(VideoGate), Elem<VideoGateAlarm, ReadVideoGateAlarm>, Write<VideoGateAlarm, Alarm_VideoGateToXml>},
    {808, 829, "PdAlarm", "VideoPD", ALARM(Pd), Elem<PdAlarm, ReadPdAlarm>, Write<PdAlarm, Alarm_PdToXml>},
    {809, 830, "OutputAlarm", "OutputAlarm", ALARM(Output), Elem<OutputAlarm, ReadOutputAlarm>, Write<OutputAlarm, Alarm_OutputToXml>},
    {810, 832, "FaceDetect", "FaceDetect", ALARM(Face), Elem<FaceDetect, ReadFaceDetect>, Write<FaceDetect, Alarm_FdToXml>},
    {811, 833, "Temp_humidity", "Temp_humidity", ALARM(TempHumidity), Elem<Temp_humidity, ReadTempHumidity>, Write<Temp_humidity, Alarm_TempHumidityToXml>},
};

const size_t kModuleConfigCount = sizeof(kModuleConfigTable) / sizeof(kModuleConfigTable[0]);

const int kDocumentSectionIds[] = {200, 300, 400, 500, 600, 650, 680, 700, 800};
const size_t kDocumentSectionCount = sizeof(kDocumentSectionIds) / sizeof(kDocumentSectionIds[0]);

const ModuleConfigEntry* FindModuleConfig(int get_id) {
  for (const ModuleConfigEntry& e : kModuleConfigTable) {
    if (e.get_id == get_id) return &e;
  }
  return nullptr;
}

const ModuleConfigEntry* FindModuleConfigBySetId(int set_id) {
  if (set_id < 0) return nullptr;
  for (const ModuleConfigEntry& e : kModuleConfigTable) {
    if (e.set_id == set_id) return &e;
  }
  return nullptr;
}

const ModuleConfigEntry* FindDocumentSection(const char* element) {
  if (element == nullptr) return nullptr;
  for (int id : kDocumentSectionIds) {
    const ModuleConfigEntry* e = FindModuleConfig(id);
    if (e != nullptr && strcmp(e->element, element) == 0) return e;
  }
  return nullptr;
}
