#include <cstring>

#include "base/config_log.h"
#include "base/xml_dom.h"
#include "config/config_sections.h"
#include "config/config_xml.h"
#include "config/module_ids.h"

namespace {

// The first element of that name in a parsed text, for a public reader to
// hand to its section reader. A text that does not parse logs "xml error"
// with the public reader's name and line; result() is then -1, as it is
// when the text has no such element, else 0 (section readers do not fail).
class XmlPart {
 public:
  XmlPart(const char* func, int line, const char* xml, const char* element) : doc_(ParseConfigText(xml)) {
    if (!doc_) {
#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
      slog_print(8, 7, SLOG_PREFIX_FMT "xml error\n\n", func, static_cast<unsigned>(line));
#else
      slog_print(8, 7, SLOG_PREFIX_FMT "xml error\n\n", func, line);
#endif
      return;
    }
    node_ = FirstElementByName(doc_.get(), element, &hold_);
  }
  explicit operator bool() const { return node_ != nullptr; }
  int result() const { return node_ != nullptr ? 0 : -1; }
  IXML_Node* node() const { return node_; }
  IXML_NodeList* kids() {
    if (!kids_) kids_ = ChildList(node_);
    return kids_.get();
  }
  IXML_NamedNodeMap* attrs() {
    if (!attrs_) attrs_ = AttrList(node_);
    return attrs_.get();
  }

 private:
  IxmlDoc doc_;
  IxmlList hold_;
  IXML_Node* node_ = nullptr;
  IxmlList kids_;
  IxmlMap attrs_;
};

char* ToXmlById(int id, const void* record) {
  const ModuleConfigEntry* e = FindModuleConfig(id);
  if (e == nullptr || e->writer == nullptr) return nullptr;
  // Table writers take the record mutable; only the G3 ones change it.
  return e->writer(const_cast<void*>(record));
}

}  // namespace

extern "C" {

int Network_getLANCfgByXml(LANConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "LANConfig");
  if (p) Network_getLANCfg(p.attrs(), cfg);
  return p.result();
}
int Network_getWIFICfgByXml(WIFIConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "WIFIConfig");
  if (p) Network_getWIFICfg(p.kids(), p.attrs(), cfg);
  return p.result();
}
int Network_getWIFIApCfgByXml(WIFIApConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "WIFIApConfig");
  if (p) Network_getWIFIApCfg(p.kids(), p.attrs(), cfg);
  return p.result();
}
int Network_getADSLCfgByXml(ADSLConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "ADSLConfig");
  if (p) Network_getADSLCfg(p.attrs(), cfg);
  return p.result();
}
int Network_getG3CfgByXml(G3Config* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "G3Config");
  if (p) Network_getG3Cfg(p.attrs(), cfg);
  return p.result();
}
int Network_getPPTPCfgByXml(PPTPConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "PPTPConfig");
  if (p) Network_getPPTPCfg(p.attrs(), cfg);
  return p.result();
}
int Network_getDDNSCfgByXml(DDNSConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "DDNSConfig");
  if (p) Network_getDDNSCfg(p.attrs(), cfg);
  return p.result();
}
int Network_getUPNPCfgByXml(UPNPConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "UPNPConfig");
  if (p) Network_getUPNPCfg(p.attrs(), cfg);
  return p.result();
}
int Network_getP2PCfgByXml(P2PConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "P2PConfig");
  if (p) Network_getP2PCfg(p.attrs(), cfg);
  return p.result();
}
int GetNetworkCfgByXml(NetworkConfigNew* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "NetworkConfig");
  if (p) ReadNetworkConfigSection(p.kids(), cfg);
  return p.result();
}
int GetSmtpCfgByXml(SMTPList* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "SMTPList");
  if (p) Server_getSmtpServerList(p.kids(), p.attrs(), cfg);
  return p.result();
}
int GetServerCfgByXml(ServerConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "ServerConfig");
  if (p) InternalGetServerCfg(p.kids(), cfg);
  return p.result();
}
int GetRecordCfgByXml(RecordConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "RecordConfig");
  if (p) ReadRecordConfigSection(p.kids(), cfg);
  return p.result();
}
int Media_getAudioByXml(Audio* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "Audio");
  if (p) Media_getAudio(p.kids(), cfg);
  return p.result();
}
int Media_getAudioCaptureByXml(AudioCapture* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "Capture");
  if (p) Media_getAudioCapture(p.attrs(), cfg);
  return p.result();
}
int Media_getAudioEncodeByXml(AudioEncode* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "Encode");
  if (p) Media_getAudioEncode(p.attrs(), cfg);
  return p.result();
}
int Media_getVideoOverlayByXml(Overlay* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "Overlay");
  if (p) Media_getOverlay(p.kids(), p.attrs(), cfg);
  return p.result();
}
int Media_getVideoUserOverlayByXml(UserOverlay* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "UserOverlay");
  if (p) Media_getUserOverlay(p.kids(), cfg);
  return p.result();
}
int Media_getVideoMaskByXml(Mask* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "Mask");
  if (p) Media_getMask(p.kids(), cfg);
  return p.result();
}
int Media_getVideoROIByXml(ROI* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "ROI");
  if (p) Media_getROI(p.attrs(), cfg);
  return p.result();
}
int Media_getVideoEncodeByXml(VideoEncode* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "Encode");
  if (p) Media_getVideoEncodeCfg(p.kids(), cfg);
  return p.result();
}
int GetPlatformCfgByXml(PlatformConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "PlatformConfig");
  if (p) ReadPlatformConfigSection(p.kids(), cfg);
  return p.result();
}
int GetGB28181CfgByXml(GB28181Config* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "GB28181Config");
  if (p) InternalGetGB28181Cfg(p.kids(), cfg);
  return p.result();
}
int Alarm_getInputByXml(InputAlarm* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "InputAlarm");
  if (p) ReadInputAlarm(p.node(), cfg);
  return p.result();
}
int Alarm_getOutputByXml(OutputAlarm* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "OutputAlarm");
  if (p) ReadOutputAlarm(p.node(), cfg);
  return p.result();
}
int Alarm_getMotionDetectByXml(MotionDetectAlarm* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "MotionDetectAlarm");
  if (p) ReadMotionDetectAlarm(p.node(), cfg);
  return p.result();
}
int Alarm_getVideoLostByXml(VideoLostAlarm* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "VideoLostAlarm");
  if (p) ReadVideoLostAlarm(p.node(), cfg);
  return p.result();
}
int Alarm_getVideoCoverByXml(VideoCoverAlarm* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "VideoCoverAlarm");
  if (p) ReadVideoLostAlarm(p.node(), cfg);
  return p.result();
}
int Alarm_getStorageFullByXml(StorageFullAlarm* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "StorageFullAlarm");
  if (p) ReadStorageFullAlarm(p.node(), cfg);
  return p.result();
}
int Alarm_getAudioByXml(AudioAlarm* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "AudioAlarm");
  if (p) ReadAudioAlarm(p.node(), cfg);
  return p.result();
}
int Alarm_getVideoGateByXml(VideoGateAlarm* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "VideoGate");
  if (p) ReadVideoGateAlarm(p.node(), cfg);
  return p.result();
}
int Alarm_getPdByXml(PdAlarm* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "VideoPD");
  if (p) ReadPdAlarm(p.node(), cfg);
  return p.result();
}
int Alarm_getFdByXml(FaceDetect* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "FaceDetect");
  if (p) ReadFaceDetect(p.node(), cfg);
  return p.result();
}
int Alarm_getTempHumidityByXml(Temp_humidity* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "Temp_humidity");
  if (p) ReadTempHumidity(p.node(), cfg);
  return p.result();
}
int GetAlarmConfigByXml(AlarmConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "AlarmConfig");
  if (p) ReadAlarmConfigSection(p.kids(), cfg);
  return p.result();
}
int System_getPTZCfgByXml(PTZConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "PTZConfig");
  if (p) System_getPTZCfg(p.node(), cfg);
  return p.result();
}
int System_getTimeCfgByXml(TimeConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "TimeConfig");
  if (p) System_getSummerTime(p.kids(), p.attrs(), cfg);
  return p.result();
}
int System_getUserCfgByXml(UserConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "UserConfig");
  if (p) System_getUserCfg(p.kids(), cfg);
  return p.result();
}
int System_getLogCfgByXml(SystemLogConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "SystemLogConfig");
  if (p) System_getLogCfg(p.attrs(), cfg);
  return p.result();
}
int System_getMiscCfgByXml(MiscConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "MiscConfig");
  if (p) System_getMiscCfg(p.attrs(), cfg);
  return p.result();
}
int System_getMaintainCfgByXml(MaintainConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "MaintainConfig");
  if (p) System_getMaintainCfg(p.attrs(), cfg);
  return p.result();
}
int System_getAlowIpByXml(AlowIpConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "AlowIpConfig");
  if (p) System_getAlowIp(p.attrs(), cfg);
  return p.result();
}
int System_getAlarmClockByXml(AlarmClockConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "AlarmClockConfig");
  if (p) System_getAlarmClock(p.kids(), cfg);
  return p.result();
}
int GetSystemConfigByXml(SystemConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "SystemConfig");
  if (p) ReadSystemConfigSection(p.kids(), cfg);
  return p.result();
}

int Media_getVideoByXml(Video* cfg, const char* xml, int fill) {
  XmlPart p(__func__, __LINE__, xml, "Video");
  if (p) Media_getVideo(p.kids(), cfg, fill);
  return p.result();
}
int Media_getVideoCaptureByXml(VideoCapture* cfg, const char* xml, int fill) {
  XmlPart p(__func__, __LINE__, xml, "Capture");
  if (p) Media_getVideoCapture(p.attrs(), cfg, fill);
  return p.result();
}
int GetMediaCfgByXml(MediaConfig* cfg, const char* xml, int fill) {
  XmlPart p(__func__, __LINE__, xml, "MediaConfig");
  if (p) ReadMediaConfigSection(p.kids(), cfg, fill);
  return p.result();
}
int GetMediaStreamCfgByXml(MediaStreamConfig* cfg, const char* xml, int fill) {
  XmlPart p(__func__, __LINE__, xml, "MediaStreamConfig");
  if (p) ReadMediaStreamConfigSection(p.kids(), cfg, fill);
  return p.result();
}

int Server_getFtpsByXml(FTPConfig* list, const char* xml) {
  IxmlDoc doc = ParseConfigText(xml);
  if (!doc) {
    CFG_LOG("xml error");
    return -1;
  }
  memset(list, 0, sizeof(FTPConfig) * kFtpServers);
  IxmlList hold;
  IXML_Node* ftp = FirstElementByName(doc.get(), "FTPList", &hold);
  if (ftp == nullptr) return -1;
  // The first four children, whatever their names.
  IxmlList kids = ChildList(ftp);
  size_t pos = 0;
  int n = 0;
  while (n < kFtpServers) {
    IXML_Node* node = ListElement(kids.get(), &pos);
    if (node == nullptr) break;
    IxmlMap a = AttrList(node);
    Server_getFtpServer(a.get(), &list[n++]);
  }
  if (n < kFtpServers) CFG_LOG("ftp server count=%d, old should be %d", n, kFtpServers);
  return 0;
}

int Server_getSmtpsByXml(ServerConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "SMTPList");
  if (p) Server_getSmtpServerList(p.kids(), p.attrs(), &cfg->Smtp);
  return p.result();
}
int Media_getJpegEncodeByXml(JpegConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "JpegConfig");
  if (p) Media_getJpegCfg(p.attrs(), cfg);
  return p.result();
}
int InputAlarm_getAlarmChannelCfgByXml(AlarmChannel* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "AlarmChannel");
  if (p) ReadAlarmChannel(p.node(), cfg);
  return p.result();
}
int OutputAlarm_getOutputChannelCfgByXml(OutputChannel* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "OutputChannel");
  if (p) ReadOutputChannel(p.node(), cfg);
  return p.result();
}
int System_getPTZCommonCfgByXml(PTZConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "PTZConfig");
  if (p) System_getPTZCommonCfg(p.attrs(), cfg);
  return p.result();
}
int System_getPTZAfCfgByXml(PTZConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "AfConfig");
  if (p) System_getPTZAfCfg(p.attrs(), &cfg->Af);
  return p.result();
}
int System_getPTZAdvanceCfgByXml(PTZConfig* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "AdvanceConfig");
  if (p) System_getPTZAdvanceCfg(p.kids(), &cfg->FunctionCount, cfg->Functions);
  return p.result();
}
int getTimeSpanByXml(TimeSpanList* cfg, const char* xml) {
  XmlPart p(__func__, __LINE__, xml, "EnableTimeList");
  if (p) ReadEnableTimeList(p.kids(), cfg);
  return p.result();
}

char* SystemConfigToXml(const SystemConfig* cfg) { return ToXmlById(200, cfg); }
char* System_PTZCfgToXml(const PTZConfig* cfg) { return ToXmlById(201, cfg); }
char* System_TimeCfgToXml(const TimeConfig* cfg) { return ToXmlById(202, cfg); }
char* System_UserCfgToXml(const UserConfig* cfg) { return ToXmlById(203, cfg); }
char* System_LogCfgToXml(const SystemLogConfig* cfg) { return ToXmlById(204, cfg); }
char* System_MiscCfgToXml(const MiscConfig* cfg) { return ToXmlById(205, cfg); }
char* System_MaintainCfgToXml(const MaintainConfig* cfg) { return ToXmlById(206, cfg); }
char* System_AlowIpToXml(const AlowIpConfig* cfg) { return ToXmlById(207, cfg); }
char* System_AlarmClockToXml(const AlarmClockConfig* cfg) { return ToXmlById(208, cfg); }
char* NetworkCfgToXml(NetworkConfigNew* cfg) { return ToXmlById(300, cfg); }
char* Network_LANCfgToXml(const LANConfig* cfg) { return ToXmlById(305, cfg); }
char* Network_WIFICfgToXml(const WIFIConfig* cfg) { return ToXmlById(306, cfg); }
char* Network_WIFIApCfgToXml(const WIFIApConfig* cfg) { return ToXmlById(316, cfg); }
char* Network_ADSLCfgToXml(const ADSLConfig* cfg) { return ToXmlById(310, cfg); }
char* Network_DDNSCfgToXml(const DDNSConfig* cfg) { return ToXmlById(311, cfg); }
char* Network_UPNPCfgToXml(const UPNPConfig* cfg) { return ToXmlById(312, cfg); }
char* Network_P2PCfgToXml(const P2PConfig* cfg) { return ToXmlById(315, cfg); }
char* Network_G3CfgToXml(G3Config* cfg) { return ToXmlById(313, cfg); }
char* Network_PPTPCfgToXml(const PPTPConfig* cfg) { return ToXmlById(314, cfg); }
char* ServerCfgToXml(const ServerConfig* cfg) { return ToXmlById(400, cfg); }
char* Server_FtpsToXml(const FTPConfig* cfg) { return ToXmlById(401, cfg); }
char* Server_SmtpsToXml(const SMTPList* cfg) { return ToXmlById(402, cfg); }
char* PlatformCfgToXml(const PlatformConfig* cfg) { return ToXmlById(650, cfg); }
char* GB28181CfgToXml(const GB28181Config* cfg) { return ToXmlById(680, cfg); }
char* RecordCfgToXml(const RecordConfig* cfg) { return ToXmlById(700, cfg); }

}  // extern "C"
