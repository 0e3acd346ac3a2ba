#include "config/config_xml.h"

#include <cstring>

#include "base/config_log.h"
#include "base/xml_dom.h"
#include "config/module_ids.h"

namespace {

// Parse, find the first element of that name, run the reader on it. The
// "xml error" line names the public reader that was called.
int PartByXml(const char* func, int line, const char* xml, const char* element,
              ConfigPartReader reader, void* record) {
  IxmlDoc doc = ParseConfigText(xml);
  if (!doc) {
#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
    slog_print(8, 7, SLOG_PREFIX_FMT "xml error\n\n", func, static_cast<unsigned>(line));
#else
    slog_print(8, 7, SLOG_PREFIX_FMT "xml error\n\n", func, line);
#endif
    return -1;
  }
  IxmlList hold;
  IXML_Node* node = FirstElementByName(doc.get(), element, &hold);
  if (node == nullptr) return -1;
  reader(node, record);  // section readers do not fail
  return 0;
}

int ById(const char* func, int line, int id, const char* xml, void* record) {
  const ModuleConfigEntry* e = FindModuleConfig(id);
  if (e == nullptr || e->reader == nullptr) return -1;
  return PartByXml(func, line, xml, e->element, e->reader, record);
}

char* ToXmlById(int id, const void* record) {
  const ModuleConfigEntry* e = FindModuleConfig(id);
  if (e == nullptr || e->writer == nullptr) return nullptr;
  // Table writers take the record mutable; only the G3 ones change it.
  return e->writer(const_cast<void*>(record));
}

#define BY_ID(id, xml, rec) ById(__func__, __LINE__, (id), (xml), (rec))
#define BY_XML(xml, element, reader, rec) PartByXml(__func__, __LINE__, (xml), (element), (reader), (rec))

// Readers for the parts the module table does not hold, or holds with the
// document's fill flag.
// The fill-flag readers get the record and the flag together through the
// table reader's one record pointer (no shared state: getters run on many threads).
struct Filled {
  void* record;
  int fill;
};

template <typename T, int (*F)(IXML_NodeList*, T*, int)>
int KidsFill(IXML_Node* e, void* p) {
  Filled* f = static_cast<Filled*>(p);
  IxmlList k = ChildList(e);
  return F(k.get(), static_cast<T*>(f->record), f->fill);
}

int CaptureFill(IXML_Node* e, void* p) {
  Filled* f = static_cast<Filled*>(p);
  IxmlMap a = AttrList(e);
  return Media_getVideoCapture(a.get(), static_cast<VideoCapture*>(f->record), f->fill);
}

int Jpeg(IXML_Node* e, void* p) {
  IxmlMap a = AttrList(e);
  return Media_getJpegCfg(a.get(), static_cast<JpegConfig*>(p));
}

int Channel(IXML_Node* e, void* p) { return ReadAlarmChannel(e, static_cast<AlarmChannel*>(p)); }
int Output(IXML_Node* e, void* p) { return ReadOutputChannel(e, static_cast<OutputChannel*>(p)); }

int PtzCommon(IXML_Node* e, void* p) {
  IxmlMap a = AttrList(e);
  return System_getPTZCommonCfg(a.get(), static_cast<PTZConfig*>(p));
}

int PtzAf(IXML_Node* e, void* p) {
  IxmlMap a = AttrList(e);
  return System_getPTZAfCfg(a.get(), &static_cast<PTZConfig*>(p)->Af);
}

int PtzAdvance(IXML_Node* e, void* p) {
  PTZConfig* c = static_cast<PTZConfig*>(p);
  IxmlList k = ChildList(e);
  return System_getPTZAdvanceCfg(k.get(), &c->FunctionCount, c->Functions);
}

int Spans(IXML_Node* e, void* p) {
  IxmlList k = ChildList(e);
  return ReadEnableTimeList(k.get(), static_cast<TimeSpanList*>(p));
}

int Smtp(IXML_Node* e, void* p) {
  const ModuleConfigEntry* m = FindModuleConfig(402);
  return m->reader(e, &static_cast<ServerConfig*>(p)->Smtp);
}

// The record and the flag travel together; the log names the public reader.
int ByXmlFill(const char* func, int line, const char* xml, const char* element,
              ConfigPartReader reader, void* record, int fill) {
  Filled f = {record, fill};
  return PartByXml(func, line, xml, element, reader, &f);
}

}  // namespace

extern "C" {

int Network_getLANCfgByXml(LANConfig* cfg, const char* xml) { return BY_ID(305, xml, cfg); }
int Network_getWIFICfgByXml(WIFIConfig* cfg, const char* xml) { return BY_ID(306, xml, cfg); }
int Network_getWIFIApCfgByXml(WIFIApConfig* cfg, const char* xml) { return BY_ID(316, xml, cfg); }
int Network_getADSLCfgByXml(ADSLConfig* cfg, const char* xml) { return BY_ID(310, xml, cfg); }
int Network_getG3CfgByXml(G3Config* cfg, const char* xml) { return BY_ID(313, xml, cfg); }
int Network_getPPTPCfgByXml(PPTPConfig* cfg, const char* xml) { return BY_ID(314, xml, cfg); }
int Network_getDDNSCfgByXml(DDNSConfig* cfg, const char* xml) { return BY_ID(311, xml, cfg); }
int Network_getUPNPCfgByXml(UPNPConfig* cfg, const char* xml) { return BY_ID(312, xml, cfg); }
int Network_getP2PCfgByXml(P2PConfig* cfg, const char* xml) { return BY_ID(315, xml, cfg); }
int GetNetworkCfgByXml(NetworkConfigNew* cfg, const char* xml) { return BY_ID(300, xml, cfg); }
int GetSmtpCfgByXml(SMTPList* cfg, const char* xml) { return BY_ID(402, xml, cfg); }
int GetServerCfgByXml(ServerConfig* cfg, const char* xml) { return BY_ID(400, xml, cfg); }
int GetRecordCfgByXml(RecordConfig* cfg, const char* xml) { return BY_ID(700, xml, cfg); }
int Media_getAudioByXml(Audio* cfg, const char* xml) { return BY_ID(502, xml, cfg); }
int Media_getAudioCaptureByXml(AudioCapture* cfg, const char* xml) { return BY_ID(507, xml, cfg); }
int Media_getAudioEncodeByXml(AudioEncode* cfg, const char* xml) { return BY_ID(508, xml, cfg); }
int Media_getVideoOverlayByXml(Overlay* cfg, const char* xml) { return BY_ID(505, xml, cfg); }
int Media_getVideoUserOverlayByXml(UserOverlay* cfg, const char* xml) { return BY_ID(511, xml, cfg); }
int Media_getVideoMaskByXml(Mask* cfg, const char* xml) { return BY_ID(509, xml, cfg); }
int Media_getVideoROIByXml(ROI* cfg, const char* xml) { return BY_ID(510, xml, cfg); }
int Media_getVideoEncodeByXml(VideoEncode* cfg, const char* xml) { return BY_ID(503, xml, cfg); }
int GetPlatformCfgByXml(PlatformConfig* cfg, const char* xml) { return BY_ID(650, xml, cfg); }
int GetGB28181CfgByXml(GB28181Config* cfg, const char* xml) { return BY_ID(680, xml, cfg); }
int Alarm_getInputByXml(InputAlarm* cfg, const char* xml) { return BY_ID(801, xml, cfg); }
int Alarm_getOutputByXml(OutputAlarm* cfg, const char* xml) { return BY_ID(809, xml, cfg); }
int Alarm_getMotionDetectByXml(MotionDetectAlarm* cfg, const char* xml) { return BY_ID(802, xml, cfg); }
int Alarm_getVideoLostByXml(VideoLostAlarm* cfg, const char* xml) { return BY_ID(804, xml, cfg); }
int Alarm_getVideoCoverByXml(VideoCoverAlarm* cfg, const char* xml) { return BY_ID(803, xml, cfg); }
int Alarm_getStorageFullByXml(StorageFullAlarm* cfg, const char* xml) { return BY_ID(805, xml, cfg); }
int Alarm_getAudioByXml(AudioAlarm* cfg, const char* xml) { return BY_ID(806, xml, cfg); }
int Alarm_getVideoGateByXml(VideoGateAlarm* cfg, const char* xml) { return BY_ID(807, xml, cfg); }
int Alarm_getPdByXml(PdAlarm* cfg, const char* xml) { return BY_ID(808, xml, cfg); }
int Alarm_getFdByXml(FaceDetect* cfg, const char* xml) { return BY_ID(810, xml, cfg); }
int Alarm_getTempHumidityByXml(Temp_humidity* cfg, const char* xml) { return BY_ID(811, xml, cfg); }
int GetAlarmConfigByXml(AlarmConfig* cfg, const char* xml) { return BY_ID(800, xml, cfg); }
int System_getPTZCfgByXml(PTZConfig* cfg, const char* xml) { return BY_ID(201, xml, cfg); }
int System_getTimeCfgByXml(TimeConfig* cfg, const char* xml) { return BY_ID(202, xml, cfg); }
int System_getUserCfgByXml(UserConfig* cfg, const char* xml) { return BY_ID(203, xml, cfg); }
int System_getLogCfgByXml(SystemLogConfig* cfg, const char* xml) { return BY_ID(204, xml, cfg); }
int System_getMiscCfgByXml(MiscConfig* cfg, const char* xml) { return BY_ID(205, xml, cfg); }
int System_getMaintainCfgByXml(MaintainConfig* cfg, const char* xml) { return BY_ID(206, xml, cfg); }
int System_getAlowIpByXml(AlowIpConfig* cfg, const char* xml) { return BY_ID(207, xml, cfg); }
int System_getAlarmClockByXml(AlarmClockConfig* cfg, const char* xml) { return BY_ID(208, xml, cfg); }
int GetSystemConfigByXml(SystemConfig* cfg, const char* xml) { return BY_ID(200, xml, cfg); }

#define BY_XML_FILL(xml, element, reader, rec, fill) \
  ByXmlFill(__func__, __LINE__, (xml), (element), (reader), (rec), (fill))

int Media_getVideoByXml(Video* cfg, const char* xml, int fill) {
  return BY_XML_FILL(xml, "Video", (KidsFill<Video, Media_getVideo>), cfg, fill);
}
int Media_getVideoCaptureByXml(VideoCapture* cfg, const char* xml, int fill) {
  return BY_XML_FILL(xml, "Capture", CaptureFill, cfg, fill);
}
int GetMediaCfgByXml(MediaConfig* cfg, const char* xml, int fill) {
  return BY_XML_FILL(xml, "MediaConfig", (KidsFill<MediaConfig, ReadMediaConfigSection>), cfg, fill);
}
int GetMediaStreamCfgByXml(MediaStreamConfig* cfg, const char* xml, int fill) {
  return BY_XML_FILL(xml, "MediaStreamConfig",
                     (KidsFill<MediaStreamConfig, ReadMediaStreamConfigSection>), cfg, fill);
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
  return BY_XML(xml, "SMTPList", Smtp, cfg);
}
int Media_getJpegEncodeByXml(JpegConfig* cfg, const char* xml) {
  return BY_XML(xml, "JpegConfig", Jpeg, cfg);
}
int InputAlarm_getAlarmChannelCfgByXml(AlarmChannel* cfg, const char* xml) {
  return BY_XML(xml, "AlarmChannel", Channel, cfg);
}
int OutputAlarm_getOutputChannelCfgByXml(OutputChannel* cfg, const char* xml) {
  return BY_XML(xml, "OutputChannel", Output, cfg);
}
int System_getPTZCommonCfgByXml(PTZConfig* cfg, const char* xml) {
  return BY_XML(xml, "PTZConfig", PtzCommon, cfg);
}
int System_getPTZAfCfgByXml(PTZConfig* cfg, const char* xml) {
  return BY_XML(xml, "AfConfig", PtzAf, cfg);
}
int System_getPTZAdvanceCfgByXml(PTZConfig* cfg, const char* xml) {
  return BY_XML(xml, "AdvanceConfig", PtzAdvance, cfg);
}
int getTimeSpanByXml(TimeSpanList* cfg, const char* xml) {
  return BY_XML(xml, "EnableTimeList", Spans, cfg);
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
