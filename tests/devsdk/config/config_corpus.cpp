// Renders the golden corpus of the configuration readers and writers (see
// config_corpus.h). Every record is zeroed before its reader runs, so its
// bytes hold nothing the reader did not write (the records have padding in
// WIFIConfig, WIFIApConfig, NetworkConfigNew and PlatformConfig, which the
// readers clear anyway).
//
// The text of one input:
//   input NAME: N bytes, fnv1a64 H   the input as read (a changed input is no regression)
//   document parses                  or "does not parse": the element readers then find nothing
//   READER [ELEMENT]: rc N           a reader that found something, then its record:
//     record zero                    all bytes zero (its writers: see the zero image's)
//     record = LABEL                 the same bytes as an earlier record of its kind here
//     record KIND N bytes            else its rows of 32 bytes that are not all zero
//       OFFSET HEX                   (offsets in decimal), then each writer of the kind
//                                    on a copy of the record:
//     WRITER: N bytes                its text, a row per CRLF-ended line ("|"), a last
//       | TEXT                       piece without CRLF as "~"; bytes outside printable
//                                    ASCII, backslashes and trailing blanks as \xHH; from a
//       = LABEL/WRITER, N bytes      line start on, an earlier text held whole is named
//     WRITER: N bytes = LABEL/WRITER from byte B   a piece of an earlier text
//     WRITER = LABEL/WRITER          the same text as an earlier writer's
//     WRITER: NULL
//     record after WRITER            the rows the writer changed in its copy
//   found nothing: the N other readers   no element, or rc -1 and a zero record
// An image input (the zero image, the testbed's field fixture) gives every
// writer on its part of the image ("image KIND"), then the written document
// read as above. The zero image is rendered first, and every other input may
// name its texts ("image-zero ..."); other names stay within their file.
#include "config_corpus.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "base/global_config.h"
#include "base/xml_dom.h"
#include "config/config_document.h"
#include "config/config_sections.h"
#include "config/config_xml.h"
#include "config_fixture.h"
#include "fwsim.h"
#include "platform/product_table.h"

namespace cfgcorpus {
namespace {

// ------------------------------------------------------------ record kinds

using WriteFn = char* (*)(void*);
struct Writer {
  const char* name;
  WriteFn fn;
};

struct Kind {
  const char* name;
  size_t size;
  void* (*part)(GlobalConfig*);  // its place in the image; NULL: rendered only when read
  std::vector<Writer> writers;
};

// The writer's own record type, so that one macro adapts const and mutable ones.
template <typename P>
P RecordOf(char* (*)(P));
constexpr Writer NamedWriter(const char* name, WriteFn fn) { return Writer{name, fn}; }
#define W(F) NamedWriter(#F, [](void* p) { return F(static_cast<decltype(RecordOf(&F))>(p)); })
#define PART(expr) [](GlobalConfig* g) -> void* { return &g->expr; }
// A record type, where it lies in the image, and its writers.
#define KIND(var, T, part, ...) const Kind var = {#T, sizeof(T), PART(part), {__VA_ARGS__}}
// A record only readers fill (their writers are the enclosing part's).
#define READ_ONLY(var, T) const Kind var = {#T, sizeof(T), nullptr, {}}

// The version text and the FTP list are arrays, not records of their own.
const Kind kVersion = {"Version", kConfigVersionSize, PART(Version[0]), {W(MakeConfigVersionXml)}};
const Kind kGlobal = {
    "GlobalConfig", sizeof(GlobalConfig), [](GlobalConfig* g) -> void* { return g; }, {W(MakeConfigDocumentXml)}};

KIND(kSystem, SystemConfig, System, W(MakeSystemCfgXml), W(SystemConfigToXml));
KIND(kPtz, PTZConfig, System.Ptz, W(MakePtzCfgXml), W(System_PTZCfgToXml));
KIND(kTime, TimeConfig, System.Time, W(MakeTimeCfgXml), W(System_TimeCfgToXml));
KIND(kUser, UserConfig, System.User, W(MakeUserCfgXml), W(System_UserCfgToXml));
KIND(kLog, SystemLogConfig, System.Log, W(MakeSystemLogCfgXml), W(System_LogCfgToXml));
KIND(kMisc, MiscConfig, System.Misc, W(MakeMiscCfgXml), W(System_MiscCfgToXml));
KIND(kMaintain, MaintainConfig, System.Maintain, W(MakeMaintainCfgXml), W(System_MaintainCfgToXml));
KIND(kAlowIp, AlowIpConfig, System.AlowIp, W(MakeAlowIpCfgXml), W(System_AlowIpToXml));
KIND(kAlarmClock, AlarmClockConfig, System.AlarmClock, W(MakeAlarmClockCfgXml), W(System_AlarmClockToXml));

KIND(kNetwork, NetworkConfigNew, Network, W(MakeNetworkCfgXml), W(NetworkCfgToXml));
KIND(kLan, LANConfig, Network.Lan, W(MakeNetworkLANCfgXml), W(Network_LANCfgToXml));
KIND(kWifi, WIFIConfig, Network.Wifi, W(MakeNetworkWIFICfgXml), W(Network_WIFICfgToXml));
READ_ONLY(kEncrypt, WirelessEncrypt);
KIND(kWifiAp, WIFIApConfig, Network.WifiAp, W(MakeNetworkWIFIApCfgXml), W(Network_WIFIApCfgToXml));
KIND(kAdsl, ADSLConfig, Network.Adsl, W(MakeNetworkADSLCfgXml), W(Network_ADSLCfgToXml));
KIND(kDdns, DDNSConfig, Network.Ddns, W(MakeNetworkDDNSCfgXml), W(Network_DDNSCfgToXml));
KIND(kUpnp, UPNPConfig, Network.Upnp, W(MakeNetworkUPNPCfgXml), W(Network_UPNPCfgToXml));
KIND(kG3, G3Config, Network.G3, W(MakeNetworkG3CfgXml), W(Network_G3CfgToXml));
KIND(kPptp, PPTPConfig, Network.Pptp, W(MakeNetworkPPTPCfgXml), W(Network_PPTPCfgToXml));
KIND(kP2p, P2PConfig, Network.P2p, W(MakeNetworkP2PCfgXml), W(Network_P2PCfgToXml));

KIND(kServer, ServerConfig, Server, W(MakeServerCfgXml), W(ServerCfgToXml));
const Kind kFtpList = {
    "FTPList", sizeof(FTPConfig) * kFtpServers, PART(Server.Ftp[0]), {W(MakeFtpListXml), W(Server_FtpsToXml)}};
READ_ONLY(kFtp, FTPConfig);
KIND(kSmtp, SMTPList, Server.Smtp, W(MakeSmtpListXml), W(Server_SmtpsToXml));

KIND(kPlatform, PlatformConfig, Platform, W(MakePlatformCfgXml), W(PlatformCfgToXml));
KIND(kGb, GB28181Config, GB28181, W(MakeGB28181CfgXml), W(GB28181CfgToXml));

KIND(kRecord, RecordConfig, Record, W(MakeRecordCfgXml), W(RecordCfgToXml));
READ_ONLY(kRecordBlock, RecordBlock);
READ_ONLY(kCaptureBlock, CaptureBlock);
KIND(kSpans, TimeSpanList, Record.Schedule.Spans, W(MakeEnableTimeListXml));

KIND(kMedia, MediaConfig, Media, W(MediaCfgToXml));
KIND(kVideo, Video, Media.Video, W(Media_VideoToXml));
KIND(kCapture, VideoCapture, Media.Video.Capture, W(Media_VideoCaptureToXml));
KIND(kEncode, VideoEncode, Media.Video.Encode, W(Media_VideoEncodeToXml));
KIND(kJpeg, JpegConfig, Media.Video.Jpeg, W(Media_JpegConfigToXml));
KIND(kOverlay, Overlay, Media.Video.Osd, W(Media_VideoOverlayToXml));
KIND(kUserOverlay, UserOverlay, Media.Video.User, W(Media_VideoUserOverlayToXml));
KIND(kMask, Mask, Media.Video.PrivacyMask, W(Media_VideoMaskToXml));
KIND(kRoi, ROI, Media.Video.Roi, W(Media_VideoROIToXml));
KIND(kAudio, Audio, Media.Audio, W(Media_AudioToXml));
KIND(kAudioCapture, AudioCapture, Media.Audio.Capture, W(Media_AudioCaptureToXml));
KIND(kAudioEncode, AudioEncode, Media.Audio.Encode, W(Media_AudioEncodeToXml));

KIND(kStream, MediaStreamConfig, MediaStream, W(MediaStreamCfgToXml));

// The action elements, in the image as the motion alarm's.
KIND(kIo, IOOutputAction, Alarm.Motion.Io, W(MakeIOOutputActionXml));
KIND(kPtzAction, PTZAction, Alarm.Motion.Ptz, W(MakePtzActionXml));
KIND(kPlay, AudioPlayAction, Alarm.Motion.Play, W(MakeAudioPlayActionXml));
KIND(kAlarm, AlarmConfig, Alarm, W(AlarmConfigToXml));
KIND(kInput, InputAlarm, Alarm.Input, W(Alarm_InputToXml));
READ_ONLY(kChannel, AlarmChannel);
KIND(kOutput, OutputAlarm, Alarm.Output, W(Alarm_OutputToXml));
READ_ONLY(kOutputChannel, OutputChannel);
KIND(kMotion, MotionDetectAlarm, Alarm.Motion, W(Alarm_MotionDetectToXml));
KIND(kVideoLost, VideoLostAlarm, Alarm.VideoLost, W(Alarm_VideoLostToXml));
KIND(kVideoCover, VideoCoverAlarm, Alarm.VideoCover, W(Alarm_VideoCoverToXml));
KIND(kStorageFull, StorageFullAlarm, Alarm.StorageFull, W(Alarm_StorageFullToXml));
KIND(kSound, AudioAlarm, Alarm.Sound, W(Alarm_AudioToXml));
KIND(kVideoGate, VideoGateAlarm, Alarm.VideoGate, W(Alarm_VideoGateToXml));
KIND(kPd, PdAlarm, Alarm.Pd, W(Alarm_PdToXml));
KIND(kFace, FaceDetect, Alarm.Face, W(Alarm_FdToXml));
KIND(kTempHumidity, Temp_humidity, Alarm.TempHumidity, W(Alarm_TempHumidityToXml));

// The validity check's flag.
READ_ONLY(kFlag, int);

// Every kind with a place in the image, in document order.
const Kind* const kImageKinds[] = {
    &kGlobal,      &kVersion, &kSystem,       &kPtz,         &kTime,         &kUser,       &kLog,         &kMisc,
    &kMaintain,    &kAlowIp,  &kAlarmClock,   &kNetwork,     &kLan,          &kWifi,       &kWifiAp,      &kAdsl,
    &kDdns,        &kUpnp,    &kG3,           &kPptp,        &kP2p,          &kServer,     &kFtpList,     &kSmtp,
    &kMedia,       &kVideo,   &kCapture,      &kEncode,      &kJpeg,         &kOverlay,    &kMask,        &kRoi,
    &kUserOverlay, &kAudio,   &kAudioCapture, &kAudioEncode, &kStream,       &kPlatform,   &kGb,          &kRecord,
    &kSpans,       &kAlarm,   &kInput,        &kMotion,      &kVideoLost,    &kVideoCover, &kStorageFull, &kSound,
    &kVideoGate,   &kPd,      &kFace,         &kOutput,      &kTempHumidity, &kIo,         &kPtzAction,   &kPlay,
};

// ------------------------------------------------------------ readers

// Element readers: the first element of that name anywhere in the document.
using ElementFn = int (*)(IXML_Node*, void*);
struct ElementReader {
  const char* name;
  const char* element;
  const Kind* kind;
  ElementFn fn;
};

template <typename T, int (*F)(IXML_NodeList*, T*)>
int Kids(IXML_Node* e, void* p) {
  IxmlList k = ChildList(e);
  return F(k.get(), static_cast<T*>(p));
}
template <typename T, int (*F)(IXML_NodeList*, T*, int), int kFill>
int KidsFill(IXML_Node* e, void* p) {
  IxmlList k = ChildList(e);
  return F(k.get(), static_cast<T*>(p), kFill);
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
template <typename T, int (*F)(IXML_Node*, T*)>
int Elem(IXML_Node* e, void* p) {
  return F(e, static_cast<T*>(p));
}
template <int kFill>
int VideoCaptureFill(IXML_Node* e, void* p) {
  IxmlMap a = AttrList(e);
  return Media_getVideoCapture(a.get(), static_cast<VideoCapture*>(p), kFill);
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

#define KIDS(T, F, el, kind) \
  ElementReader { #F, el, &kind, &Kids < T, F> }
#define ATTRS(T, F, el, kind) \
  ElementReader { #F, el, &kind, &Attrs < T, F> }
#define BOTH(T, F, el, kind) \
  ElementReader { #F, el, &kind, &Both < T, F> }
#define ELEM(T, F, el, kind) \
  ElementReader { #F, el, &kind, &Elem < T, F> }

const ElementReader kElementReaders[] = {
    KIDS(GlobalConfig, ReadConfigDocument, "ORLISKConfig", kGlobal),
    ATTRS(char, InternalGetConfigVersion, "ConfigVersion", kVersion),

    KIDS(SystemConfig, ReadSystemConfigSection, "SystemConfig", kSystem),
    ELEM(PTZConfig, System_getPTZCfg, "PTZConfig", kPtz),
    ATTRS(PTZConfig, System_getPTZCommonCfg, "PTZConfig", kPtz),
    ElementReader{"System_getPTZAfCfg", "AfConfig", &kPtz, PtzAf},
    ElementReader{"System_getPTZAdvanceCfg", "AdvanceConfig", &kPtz, PtzAdvance},
    BOTH(TimeConfig, System_getSummerTime, "TimeConfig", kTime),
    KIDS(UserConfig, System_getUserCfg, "UserConfig", kUser),
    ATTRS(SystemLogConfig, System_getLogCfg, "SystemLogConfig", kLog),
    ATTRS(MiscConfig, System_getMiscCfg, "MiscConfig", kMisc),
    ATTRS(MaintainConfig, System_getMaintainCfg, "MaintainConfig", kMaintain),
    ATTRS(AlowIpConfig, System_getAlowIp, "AlowIpConfig", kAlowIp),
    KIDS(AlarmClockConfig, System_getAlarmClock, "AlarmClockConfig", kAlarmClock),

    KIDS(NetworkConfigNew, ReadNetworkConfigSection, "NetworkConfig", kNetwork),
    ATTRS(LANConfig, Network_getLANCfg, "LANConfig", kLan),
    BOTH(WIFIConfig, Network_getWIFICfg, "WIFIConfig", kWifi),
    BOTH(WIFIApConfig, Network_getWIFIApCfg, "WIFIApConfig", kWifiAp),
    BOTH(WirelessEncrypt, Network_getWirelessEncryptCfg, "WirelessEncrypt", kEncrypt),
    ATTRS(ADSLConfig, Network_getADSLCfg, "ADSLConfig", kAdsl),
    ATTRS(DDNSConfig, Network_getDDNSCfg, "DDNSConfig", kDdns),
    ATTRS(UPNPConfig, Network_getUPNPCfg, "UPNPConfig", kUpnp),
    ATTRS(G3Config, Network_getG3Cfg, "G3Config", kG3),
    ATTRS(PPTPConfig, Network_getPPTPCfg, "PPTPConfig", kPptp),
    ATTRS(P2PConfig, Network_getP2PCfg, "P2PConfig", kP2p),

    KIDS(ServerConfig, InternalGetServerCfg, "ServerConfig", kServer),
    ATTRS(FTPConfig, Server_getFtpServer, "FTPConfig", kFtp),
    BOTH(SMTPList, Server_getSmtpServerList, "SMTPList", kSmtp),

    KIDS(PlatformConfig, ReadPlatformConfigSection, "PlatformConfig", kPlatform),
    KIDS(GB28181Config, InternalGetGB28181Cfg, "GB28181Config", kGb),

    KIDS(RecordConfig, ReadRecordConfigSection, "RecordConfig", kRecord),
    ATTRS(RecordBlock, ReadRecordBlock, "MotionDetectRecord", kRecordBlock),
    ATTRS(RecordBlock, ReadRecordBlock, "InputAlarmRecord", kRecordBlock),
    ATTRS(RecordBlock, ReadRecordBlock, "LinkdownRecord", kRecordBlock),
    ATTRS(CaptureBlock, ReadCaptureBlock, "MotionDetectCapture", kCaptureBlock),
    ATTRS(CaptureBlock, ReadCaptureBlock, "InputAlarmCapture", kCaptureBlock),
    ATTRS(CaptureBlock, ReadCaptureBlock, "LinkdownCapture", kCaptureBlock),
    KIDS(TimeSpanList, ReadEnableTimeList, "EnableTimeList", kSpans),

    ElementReader{"ReadMediaConfigSection(0)", "MediaConfig", &kMedia,
                  &KidsFill<MediaConfig, ReadMediaConfigSection, 0>},
    ElementReader{"ReadMediaConfigSection(1)", "MediaConfig", &kMedia,
                  &KidsFill<MediaConfig, ReadMediaConfigSection, 1>},
    ElementReader{"Media_getVideo(0)", "Video", &kVideo, &KidsFill<Video, Media_getVideo, 0>},
    ElementReader{"Media_getVideo(1)", "Video", &kVideo, &KidsFill<Video, Media_getVideo, 1>},
    ElementReader{"Media_getVideoCapture(0)", "Capture", &kCapture, &VideoCaptureFill<0>},
    ElementReader{"Media_getVideoCapture(1)", "Capture", &kCapture, &VideoCaptureFill<1>},
    KIDS(VideoEncode, Media_getVideoEncodeCfg, "Encode", kEncode),
    ATTRS(JpegConfig, Media_getJpegCfg, "JpegConfig", kJpeg),
    BOTH(Overlay, Media_getOverlay, "Overlay", kOverlay),
    KIDS(UserOverlay, Media_getUserOverlay, "UserOverlay", kUserOverlay),
    KIDS(Mask, Media_getMask, "Mask", kMask),
    ATTRS(ROI, Media_getROI, "ROI", kRoi),
    KIDS(Audio, Media_getAudio, "Audio", kAudio),
    ATTRS(AudioCapture, Media_getAudioCapture, "Capture", kAudioCapture),
    ATTRS(AudioEncode, Media_getAudioEncode, "Encode", kAudioEncode),

    ElementReader{"ReadMediaStreamConfigSection(0)", "MediaStreamConfig", &kStream,
                  &KidsFill<MediaStreamConfig, ReadMediaStreamConfigSection, 0>},
    ElementReader{"ReadMediaStreamConfigSection(1)", "MediaStreamConfig", &kStream,
                  &KidsFill<MediaStreamConfig, ReadMediaStreamConfigSection, 1>},

    KIDS(AlarmConfig, ReadAlarmConfigSection, "AlarmConfig", kAlarm),
    KIDS(IOOutputAction, ReadIOOutputAction, "IOOutputAction", kIo),
    ATTRS(IOOutputAction, ReadAlarmOutputAction, "AlarmOutputAction", kIo),
    BOTH(PTZAction, ReadPtzAction, "PTZAction", kPtzAction),
    ATTRS(AudioPlayAction, ReadAudioPlayAction, "AudioPlayAction", kPlay),
    ELEM(InputAlarm, ReadInputAlarm, "InputAlarm", kInput),
    ELEM(AlarmChannel, ReadAlarmChannel, "AlarmChannel", kChannel),
    ELEM(OutputAlarm, ReadOutputAlarm, "OutputAlarm", kOutput),
    ELEM(OutputChannel, ReadOutputChannel, "OutputChannel", kOutputChannel),
    ELEM(MotionDetectAlarm, ReadMotionDetectAlarm, "MotionDetectAlarm", kMotion),
    ELEM(VideoLostAlarm, ReadVideoLostAlarm, "VideoLostAlarm", kVideoLost),
    ELEM(VideoCoverAlarm, ReadVideoLostAlarm, "VideoCoverAlarm", kVideoCover),
    ELEM(StorageFullAlarm, ReadStorageFullAlarm, "StorageFullAlarm", kStorageFull),
    ELEM(AudioAlarm, ReadAudioAlarm, "AudioAlarm", kSound),
    ELEM(VideoGateAlarm, ReadVideoGateAlarm, "VideoGate", kVideoGate),
    ELEM(PdAlarm, ReadPdAlarm, "VideoPD", kPd),
    ELEM(FaceDetect, ReadFaceDetect, "FaceDetect", kFace),
    ELEM(Temp_humidity, ReadTempHumidity, "Temp_humidity", kTempHumidity),
};

// Text readers: the public ones, each parsing the whole text itself.
using TextFn = int (*)(const char*, void*);
struct TextReader {
  const char* name;
  const Kind* kind;
  TextFn fn;
};

template <typename T, int (*F)(T*, const char*)>
int Text(const char* x, void* p) {
  return F(static_cast<T*>(p), x);
}
template <typename T, int (*F)(T*, const char*, int), int kFill>
int TextFill(const char* x, void* p) {
  return F(static_cast<T*>(p), x, kFill);
}
#define TEXT(T, F, kind) \
  TextReader { #F, &kind, &Text < T, F> }
#define TEXT_FILL(T, F, kind, fill) \
  TextReader { #F "(" #fill ")", &kind, &TextFill < T, F, fill> }

const TextReader kTextReaders[] = {
    TEXT(LANConfig, Network_getLANCfgByXml, kLan),
    TEXT(WIFIConfig, Network_getWIFICfgByXml, kWifi),
    TEXT(WIFIApConfig, Network_getWIFIApCfgByXml, kWifiAp),
    TEXT(ADSLConfig, Network_getADSLCfgByXml, kAdsl),
    TEXT(G3Config, Network_getG3CfgByXml, kG3),
    TEXT(PPTPConfig, Network_getPPTPCfgByXml, kPptp),
    TEXT(DDNSConfig, Network_getDDNSCfgByXml, kDdns),
    TEXT(UPNPConfig, Network_getUPNPCfgByXml, kUpnp),
    TEXT(P2PConfig, Network_getP2PCfgByXml, kP2p),
    TEXT(NetworkConfigNew, GetNetworkCfgByXml, kNetwork),
    TEXT(SMTPList, GetSmtpCfgByXml, kSmtp),
    TEXT(ServerConfig, GetServerCfgByXml, kServer),
    TEXT(RecordConfig, GetRecordCfgByXml, kRecord),
    TEXT(Audio, Media_getAudioByXml, kAudio),
    TEXT(AudioCapture, Media_getAudioCaptureByXml, kAudioCapture),
    TEXT(AudioEncode, Media_getAudioEncodeByXml, kAudioEncode),
    TEXT(Overlay, Media_getVideoOverlayByXml, kOverlay),
    TEXT(UserOverlay, Media_getVideoUserOverlayByXml, kUserOverlay),
    TEXT(Mask, Media_getVideoMaskByXml, kMask),
    TEXT(ROI, Media_getVideoROIByXml, kRoi),
    TEXT(VideoEncode, Media_getVideoEncodeByXml, kEncode),
    TEXT(PlatformConfig, GetPlatformCfgByXml, kPlatform),
    TEXT(GB28181Config, GetGB28181CfgByXml, kGb),
    TEXT(InputAlarm, Alarm_getInputByXml, kInput),
    TEXT(OutputAlarm, Alarm_getOutputByXml, kOutput),
    TEXT(MotionDetectAlarm, Alarm_getMotionDetectByXml, kMotion),
    TEXT(VideoLostAlarm, Alarm_getVideoLostByXml, kVideoLost),
    TEXT(VideoCoverAlarm, Alarm_getVideoCoverByXml, kVideoCover),
    TEXT(StorageFullAlarm, Alarm_getStorageFullByXml, kStorageFull),
    TEXT(AudioAlarm, Alarm_getAudioByXml, kSound),
    TEXT(VideoGateAlarm, Alarm_getVideoGateByXml, kVideoGate),
    TEXT(PdAlarm, Alarm_getPdByXml, kPd),
    TEXT(FaceDetect, Alarm_getFdByXml, kFace),
    TEXT(Temp_humidity, Alarm_getTempHumidityByXml, kTempHumidity),
    TEXT(AlarmConfig, GetAlarmConfigByXml, kAlarm),
    TEXT(PTZConfig, System_getPTZCfgByXml, kPtz),
    TEXT(TimeConfig, System_getTimeCfgByXml, kTime),
    TEXT(UserConfig, System_getUserCfgByXml, kUser),
    TEXT(SystemLogConfig, System_getLogCfgByXml, kLog),
    TEXT(MiscConfig, System_getMiscCfgByXml, kMisc),
    TEXT(MaintainConfig, System_getMaintainCfgByXml, kMaintain),
    TEXT(AlowIpConfig, System_getAlowIpByXml, kAlowIp),
    TEXT(AlarmClockConfig, System_getAlarmClockByXml, kAlarmClock),
    TEXT(SystemConfig, GetSystemConfigByXml, kSystem),
    TEXT_FILL(Video, Media_getVideoByXml, kVideo, 0),
    TEXT_FILL(Video, Media_getVideoByXml, kVideo, 1),
    TEXT_FILL(VideoCapture, Media_getVideoCaptureByXml, kCapture, 0),
    TEXT_FILL(VideoCapture, Media_getVideoCaptureByXml, kCapture, 1),
    TEXT_FILL(MediaConfig, GetMediaCfgByXml, kMedia, 0),
    TEXT_FILL(MediaConfig, GetMediaCfgByXml, kMedia, 1),
    TEXT_FILL(MediaStreamConfig, GetMediaStreamCfgByXml, kStream, 0),
    TEXT_FILL(MediaStreamConfig, GetMediaStreamCfgByXml, kStream, 1),
    TEXT(FTPConfig, Server_getFtpsByXml, kFtpList),
    TEXT(FTPConfig, Server_getFtpsByXml_test, kFtpList),
    TEXT(ServerConfig, Server_getSmtpsByXml, kServer),
    TEXT(JpegConfig, Media_getJpegEncodeByXml, kJpeg),
    TEXT(AlarmChannel, InputAlarm_getAlarmChannelCfgByXml, kChannel),
    TEXT(OutputChannel, OutputAlarm_getOutputChannelCfgByXml, kOutputChannel),
    TEXT(PTZConfig, System_getPTZCommonCfgByXml, kPtz),
    TEXT(PTZConfig, System_getPTZAfCfgByXml, kPtz),
    TEXT(PTZConfig, System_getPTZAdvanceCfgByXml, kPtz),
    TEXT(TimeSpanList, getTimeSpanByXml, kSpans),
};

// File readers: the input as the live document (and as a file of its own).
const char kLive[] = "/mnt/nand/config.xml";
const char kOther[] = "/tmp/corpus-input.xml";

using FileFn = int (*)(void*);
struct FileReader {
  const char* name;
  const Kind* kind;
  FileFn fn;
};

template <typename T, int (*F)(T*)>
int ByName(void* p) {
  return F(static_cast<T*>(p));
}
#define BY_NAME(T, F, kind) \
  FileReader { #F, &kind, &ByName < T, F> }

const FileReader kFileReaders[] = {
    FileReader{"ParseConfigXML", &kGlobal,
               [](void* p) { return ParseConfigXML(kOther, static_cast<GlobalConfig*>(p)); }},
    FileReader{"GetNetworkCfgFromXML", &kNetwork,
               [](void* p) { return GetNetworkCfgFromXML(kOther, static_cast<NetworkConfigNew*>(p)); }},
    FileReader{"CheckUserConfigFileValidity", &kFlag,
               [](void* p) { return CheckUserConfigFileValidity(kOther, static_cast<int*>(p)); }},
    BY_NAME(GlobalConfig, GetWholeConfigByName, kGlobal),
    BY_NAME(SystemConfig, GetSystemConfigByName, kSystem),
    BY_NAME(NetworkConfigNew, GetNetworkConfigByName, kNetwork),
    BY_NAME(ServerConfig, GetServerConfigByName, kServer),
    BY_NAME(MediaConfig, GetMediaConfigByName, kMedia),
    BY_NAME(MediaStreamConfig, GetMediaStreamConfigByName, kStream),
    BY_NAME(PlatformConfig, GetPlatformConfigByName, kPlatform),
    BY_NAME(GB28181Config, GetGB28181ConfigByName, kGb),
    BY_NAME(RecordConfig, GetRecordConfigByName, kRecord),
    BY_NAME(AlarmConfig, GetAlarmConfigByName, kAlarm),
    BY_NAME(char, GetConfigVersion, kVersion),
};

// ------------------------------------------------------------ the text

// A zeroed block for one record, aligned for any of them.
class Block {
 public:
  explicit Block(size_t size) : size_(size), words_(new uint64_t[(size + 7) / 8]()) {}
  void* get() { return words_.get(); }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(words_.get()); }
  size_t size() const { return size_; }

 private:
  size_t size_;
  std::unique_ptr<uint64_t[]> words_;
};

bool AllZero(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

uint64_t Fnv1a64(const std::string& s) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Rows of 32 bytes: those not all zero, or with `base`, those that differ from it.
void HexRows(std::string* out, const uint8_t* p, size_t n, const uint8_t* base = nullptr) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t off = 0; off < n; off += 32) {
    size_t len = std::min<size_t>(32, n - off);
    if (base != nullptr ? memcmp(p + off, base + off, len) == 0 : AllZero(p + off, len)) continue;
    *out += Format("    %6zu ", off);
    for (size_t i = 0; i < len; ++i) {
      *out += kHex[p[off + i] >> 4];
      *out += kHex[p[off + i] & 15];
    }
    *out += '\n';
  }
}

void EscapedLine(std::string* out, const char* prefix, const std::string& line) {
  size_t plain = line.size();
  while (plain > 0 && (line[plain - 1] == ' ' || line[plain - 1] == '\t')) --plain;
  *out += prefix;
  if (!line.empty()) *out += ' ';
  for (size_t i = 0; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (i < plain && c >= 0x20 && c < 0x7F && c != '\\') {
      *out += static_cast<char>(c);
    } else {
      *out += Format("\\x%02x", c);
    }
  }
  *out += '\n';
}

// The texts written so far, for the later texts that repeat them whole or
// in part (a section writer's text holds its parts' texts).
class TextBook {
 public:
  const std::string* Find(const std::string& text) const {
    auto it = whole_.find(text);
    return it == whole_.end() ? nullptr : &it->second;
  }
  void Add(const std::string& label, const std::string& text) {
    whole_.emplace(text, label);
    texts_.emplace_back(label, text);
  }
  // The first text that holds `text` (of at least kMinPiece bytes), and where.
  const std::string* Within(const std::string& text, size_t* at) const {
    if (text.size() < kMinPiece) return nullptr;
    for (const auto& t : texts_) {
      size_t p = t.second.size() >= text.size() ? t.second.find(text) : std::string::npos;
      if (p != std::string::npos) {
        *at = p;
        return &t.first;
      }
    }
    return nullptr;
  }
  // The longest text of at least kMinPiece bytes that `text` holds at `pos`.
  const std::pair<std::string, std::string>* Piece(const std::string& text, size_t pos) const {
    const std::pair<std::string, std::string>* best = nullptr;
    for (const auto& t : texts_) {
      const size_t n = t.second.size();
      if (n < kMinPiece || n > text.size() - pos || (best != nullptr && n <= best->second.size())) continue;
      if (text.compare(pos, n, t.second) == 0) best = &t;
    }
    return best;
  }

 private:
  static constexpr size_t kMinPiece = 256;
  std::map<std::string, std::string> whole_;  // text -> first label
  std::vector<std::pair<std::string, std::string>> texts_;
};

// A text line by line; from a line's start on, a piece that an earlier text
// of `books` holds whole is named instead ("= LABEL, N bytes").
void TextRows(std::string* out, const std::string& text, const std::vector<const TextBook*>& books) {
  size_t pos = 0;
  while (pos < text.size()) {
    const std::pair<std::string, std::string>* piece = nullptr;
    for (const TextBook* b : books) {
      const std::pair<std::string, std::string>* p = b->Piece(text, pos);
      if (p != nullptr && (piece == nullptr || p->second.size() > piece->second.size())) piece = p;
    }
    if (piece != nullptr) {
      *out += Format("    = %s, %zu bytes\n", piece->first.c_str(), piece->second.size());
      pos += piece->second.size();
      continue;
    }
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      EscapedLine(out, "    ~", text.substr(pos));
      return;
    }
    EscapedLine(out, "    |", text.substr(pos, end - pos));
    pos = end + 2;
  }
}

class InputText {
 public:
  // `common`: the texts every input may name (the zero image's), or NULL.
  InputText(std::string* out, const TextBook* common) : out_(*out), common_(common) {}

  // Every reader on the text.
  void Read(const std::string& text);
  // Every writer on its part of the image; then the written document read.
  void Render(const GlobalConfig& image);
  const TextBook& book() const { return book_; }

 private:
  void Found(const std::string& label, const Kind& kind, int rc, const Block& rec);
  void Writers(const std::string& label, const Kind& kind, const uint8_t* rec);
  void Nothing() { ++nothing_; }
  void FlushNothing();

  std::string& out_;
  const TextBook* common_;
  TextBook book_;
  std::map<std::string, std::string> records_;  // kind, bytes -> first label
  size_t nothing_ = 0;
};

void InputText::Writers(const std::string& label, const Kind& kind, const uint8_t* rec) {
  for (const Writer& w : kind.writers) {
    Block copy(kind.size);
    memcpy(copy.get(), rec, kind.size);
    char* text = w.fn(copy.get());
    if (text == nullptr) {
      out_ += Format("  %s: NULL\n", w.name);
    } else {
      std::string s(text);
      free(text);
      const std::string* seen = book_.Find(s);
      if (seen == nullptr && common_ != nullptr) seen = common_->Find(s);
      size_t at = 0;
      const std::string* within = nullptr;
      if (seen == nullptr) within = book_.Within(s, &at);
      if (seen == nullptr && within == nullptr && common_ != nullptr) within = common_->Within(s, &at);
      if (seen != nullptr) {
        out_ += Format("  %s = %s\n", w.name, seen->c_str());
      } else if (within != nullptr) {
        out_ += Format("  %s: %zu bytes = %s from byte %zu\n", w.name, s.size(), within->c_str(), at);
        book_.Add((common_ == nullptr ? "image-zero " : "") + label + "/" + w.name, s);
      } else {
        out_ += Format("  %s: %zu bytes\n", w.name, s.size());
        std::vector<const TextBook*> books = {&book_};
        if (common_ != nullptr) books.push_back(common_);
        TextRows(&out_, s, books);
        book_.Add((common_ == nullptr ? "image-zero " : "") + label + "/" + w.name, s);
      }
    }
    if (memcmp(copy.bytes(), rec, kind.size) != 0) {
      out_ += Format("  record after %s\n", w.name);
      HexRows(&out_, copy.bytes(), kind.size, rec);
    }
  }
}

void InputText::Found(const std::string& label, const Kind& kind, int rc, const Block& rec) {
  const bool zero = AllZero(rec.bytes(), rec.size());
  if (rc == -1 && zero) {
    Nothing();
    return;
  }
  out_ += Format("%s: rc %d\n", label.c_str(), rc);
  if (zero) {
    out_ += "  record zero\n";
    return;
  }
  std::string key = std::string(kind.name) + '\0' + std::string(reinterpret_cast<const char*>(rec.bytes()), rec.size());
  auto seen = records_.find(key);
  if (seen != records_.end()) {
    out_ += Format("  record = %s\n", seen->second.c_str());
    return;
  }
  records_.emplace(key, label);
  out_ += Format("  record %s %zu bytes\n", kind.name, kind.size);
  HexRows(&out_, rec.bytes(), rec.size());
  Writers(label, kind, rec.bytes());
}

void InputText::FlushNothing() {
  out_ += Format("found nothing: the %zu other readers\n", nothing_);
  nothing_ = 0;
}

void InputText::Read(const std::string& text) {
  IxmlDoc doc = ParseConfigText(text.c_str());
  out_ += doc ? "document parses\n" : "document does not parse\n";
  for (const ElementReader& r : kElementReaders) {
    const std::string label = std::string(r.name) + " " + r.element;
    IxmlList hold;
    IXML_Node* e = doc ? FirstElementByName(doc.get(), r.element, &hold) : nullptr;
    if (e == nullptr) {
      Nothing();
      continue;
    }
    Block rec(r.kind->size);
    int rc = r.fn(e, rec.get());
    Found(label, *r.kind, rc, rec);
  }
  for (const TextReader& r : kTextReaders) {
    Block rec(r.kind->size);
    int rc = r.fn(text.c_str(), rec.get());
    Found(r.name, *r.kind, rc, rec);
  }
  cfgtest::Spit(kLive, text);
  cfgtest::Spit(kOther, text);
  for (const FileReader& r : kFileReaders) {
    Block rec(r.kind->size);
    int rc = r.fn(rec.get());
    Found(r.name, *r.kind, rc, rec);
  }
  unlink(kLive);
  unlink(kOther);
  FlushNothing();
}

void InputText::Render(const GlobalConfig& image) {
  std::unique_ptr<GlobalConfig> g(new GlobalConfig);
  memcpy(g.get(), &image, sizeof(GlobalConfig));
  for (const Kind* k : kImageKinds) {
    const std::string label = std::string("image ") + k->name;
    out_ += label + '\n';
    Writers(label, *k, static_cast<const uint8_t*>(k->part(g.get())));
  }
  char* doc = MakeConfigDocumentXml(g.get());
  std::string text = doc != nullptr ? doc : "";
  free(doc);
  out_ += "the written document, read\n";
  Read(text);
}

// ------------------------------------------------------------ the inputs

// Every element a reader looks for, empty, where the document has it: the
// readers' reset states and defaults.
const char kEmptyElements[] =
    "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\r\n<ORLISKConfig>\r\n"
    "<ConfigVersion></ConfigVersion>\r\n"
    "<SystemConfig><PTZConfig><AfConfig/><AdvanceConfig/></PTZConfig><TimeConfig/><UserConfig/>"
    "<SystemLogConfig/><MiscConfig/><MaintainConfig/><AlowIpConfig/><AlarmClockConfig/></SystemConfig>\r\n"
    "<NetworkConfig><LANConfig/><WIFIConfig><WirelessEncrypt/></WIFIConfig><WIFIApConfig/><ADSLConfig/>"
    "<DDNSConfig/><UPNPConfig/><G3Config/><PPTPConfig/><P2PConfig/></NetworkConfig>\r\n"
    "<ServerConfig><FTPList><FTPConfig/></FTPList><SMTPList/></ServerConfig>\r\n"
    "<MediaConfig><Video><Capture/><Encode/><JpegConfig/><Overlay/><Mask/><ROI/><UserOverlay/></Video>"
    "<Audio><Capture/><Encode/></Audio></MediaConfig>\r\n"
    "<MediaStreamConfig/>\r\n<PlatformConfig/>\r\n<GB28181Config/>\r\n"
    "<RecordConfig><Common/><ScheduleRecord><EnableTimeList/></ScheduleRecord><MotionDetectRecord/>"
    "<MotionDetectCapture/><InputAlarmRecord/><InputAlarmCapture/><LinkdownRecord/><LinkdownCapture/>"
    "</RecordConfig>\r\n"
    "<AlarmConfig><InputAlarm><AlarmChannel><AlarmAction><IOOutputAction/><PTZAction/><AudioPlayAction/>"
    "</AlarmAction></AlarmChannel></InputAlarm><MotionDetectAlarm/><VideoLostAlarm/><VideoCoverAlarm/>"
    "<StorageFullAlarm/><AudioAlarm/><VideoGate/><VideoPD/><FaceDetect/><Temp_humidity/>"
    "<OutputAlarm><OutputChannel/></OutputAlarm><AlarmOutputAction/></AlarmConfig>\r\n"
    "</ORLISKConfig>\r\n";

struct Input {
  std::string name;
  std::string text;                     // a document, or
  std::unique_ptr<GlobalConfig> image;  // an image
};

bool ReadFile(const std::string& path, std::string* text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text->clear();
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text->append(buf, static_cast<size_t>(n));
  close(fd);
  return n == 0;
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Values outside what the writers write, for every number of a document.
const char* const kOddNumbers[] = {"-1", "2", "300", "70000", "4294967295", "4294967296", "-2147483649", "99999999999"};

// The text with each attribute value that is a decimal number (an optional
// minus, then digits) replaced by v.
std::string WithEveryNumber(const std::string& text, const char* v) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t q = text.find("=\"", i);
    if (q == std::string::npos) break;
    size_t s = q + 2;
    size_t e = s;
    if (e < text.size() && text[e] == '-') ++e;
    size_t digits = e;
    while (e < text.size() && text[e] >= '0' && text[e] <= '9') ++e;
    out.append(text, i, s - i);
    if (e > digits && e < text.size() && text[e] == '"') {
      out += v;
    } else {
      out.append(text, s, e - s);
    }
    i = e;
  }
  out.append(text, i, std::string::npos);
  return out;
}

bool CollectInputs(const std::string& root, std::vector<Input>* inputs, std::string* err) {
  auto add_text = [inputs](const std::string& name, const std::string& text) {
    Input in;
    in.name = name;
    in.text = text;
    inputs->push_back(std::move(in));
  };
  // The zero image first (RenderCorpus).
  Input zero;
  zero.name = "image-zero";
  zero.image.reset(new GlobalConfig);
  memset(zero.image.get(), 0, sizeof(GlobalConfig));
  inputs->push_back(std::move(zero));
  add_text("golden", cfgtest::GoldenText(false));
  add_text("golden-old-forms", cfgtest::GoldenText(true));
  add_text("empty-elements", kEmptyElements);
  // The golden document with every number replaced by one value: each
  // field's reading form (signed, unsigned, saturating), its width and its
  // range rule meet values outside what the writers write.
  const std::string golden = cfgtest::GoldenText(false);
  for (const char* v : kOddNumbers) {
    add_text(v[0] == '-' ? Format("numbers-minus%s", v + 1) : Format("numbers-%s", v), WithEveryNumber(golden, v));
  }
  // Every byte of an image one value or a pattern: each writer's widening of
  // its fields (a signed 16-bit -1 against an unsigned 65535), then the
  // written document read back.
  for (int fill : {0xFF, 0x80, -1}) {
    Input in;
    in.name = fill == -1 ? "image-pattern" : Format("image-bytes-%02x", fill);
    in.image.reset(new GlobalConfig);
    uint8_t* p = reinterpret_cast<uint8_t*>(in.image.get());
    for (size_t i = 0; i < sizeof(GlobalConfig); ++i)
      p[i] = static_cast<uint8_t>(fill == -1 ? (i * 151 + 7) : static_cast<size_t>(fill));
    inputs->push_back(std::move(in));
  }

  const std::string fixtures = root + "/testbed/firmware/fixtures";
  const std::vector<std::string> parts = FilesIn(fixtures + "/main");
  const std::string seeds = root + "/fuzz/corpus/fuzz_config_sections";
  const std::vector<std::string> seed_names = FilesIn(seeds);
  if (parts.empty() || seed_names.empty()) {
    *err = "no fixtures in " + fixtures + "/main or no seeds in " + seeds;
    return false;
  }
  for (const std::string& n : parts) {
    std::string text;
    if (!ReadFile(fixtures + "/main/" + n, &text)) {
      *err = "cannot read " + fixtures + "/main/" + n;
      return false;
    }
    add_text("fixture-main-" + n, text);
  }
  // The fuzz target's text: after the reader byte, up to the first NUL.
  for (const std::string& n : seed_names) {
    std::string bytes;
    if (!ReadFile(seeds + "/" + n, &bytes)) {
      *err = "cannot read " + seeds + "/" + n;
      return false;
    }
    std::string text = bytes.size() > 1 ? bytes.substr(1) : "";
    add_text("seed-" + n, text.substr(0, text.find('\0')));
  }

  Input fields;
  fields.name = "image-fields";
  fwsim::Bytes bytes(sizeof(GlobalConfig), 0);
  if (fwsim::LoadFields(fixtures + "/image.fields", &bytes, err) != 0) return false;
  fields.image.reset(new GlobalConfig);
  memcpy(fields.image.get(), bytes.data(), sizeof(GlobalConfig));
  ReadFile(fixtures + "/image.fields", &fields.text);  // for its hash only
  inputs->push_back(std::move(fields));
  return true;
}

// The platform the golden document was written on.
void PreparePlatform() {
  const char* const clean[] = {
      "rm",   "-rf", "/mnt/nand", "/tmp/flag.mode.factory", "/tmp/flag_plat_reg_result", "/tmp/product_type.txt",
      nullptr};
  cfgtest::Run(clean);
  mkdir("/mnt/nand", 0755);
  ProductTableResetForTest();
  cfgtest::UseGoldenPlatform();
  cfgtest::UseGoldenRegistration();
}

// Standard output to /dev/null while it lives.
class QuietStdout {
 public:
  QuietStdout() {
    fflush(stdout);
    saved_ = dup(1);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, 1);
      close(null);
    }
  }
  ~QuietStdout() {
    fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, 1);
      close(saved_);
    }
  }

 private:
  int saved_;
};

}  // namespace

const char* VariantFolder() {
#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
  return "devsdk_supervisor";
#else
  return "devsdk";
#endif
}

bool RenderCorpus(const std::string& root, std::vector<CorpusFile>* files, std::string* err) {
  files->clear();
  std::vector<Input> inputs;
  if (!CollectInputs(root, &inputs, err)) return false;
  PreparePlatform();
  QuietStdout quiet;
  // The zero image comes first: its texts are the ones the others repeat most.
  std::unique_ptr<TextBook> common;
  for (const Input& in : inputs) {
    CorpusFile f;
    f.name = in.name + ".txt";
    f.text = Format("input %s: %zu bytes, fnv1a64 %016llx\n", in.name.c_str(), in.text.size(),
                    static_cast<unsigned long long>(Fnv1a64(in.text)));
    InputText t(&f.text, common.get());
    if (in.image) {
      t.Render(*in.image);
    } else {
      t.Read(in.text);
    }
    if (!common) common.reset(new TextBook(t.book()));
    files->push_back(std::move(f));
  }
  std::sort(files->begin(), files->end(), [](const CorpusFile& a, const CorpusFile& b) { return a.name < b.name; });
  return true;
}

}  // namespace cfgcorpus
