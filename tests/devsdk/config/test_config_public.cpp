// The public part readers and writers, and the clamps and defaults of the
// media, media-stream and alarm readers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/slog.h"
#include "base/xml_dom.h"
#include "config/config_sections.h"
#include "config/config_xml.h"
#include "config/module_ids.h"
#include "config_fixture.h"

namespace cfgtest {
namespace {

typedef int (*PublicReader)(void* record, const char* xml);
typedef char* (*PublicWriter)(void* record);

#define R(fn, T) [](void* r, const char* x) { return fn(static_cast<T*>(r), x); }
#define RF(fn, T) [](void* r, const char* x) { return fn(static_cast<T*>(r), x, 0); }
#define W(fn, T) [](void* r) { return fn(static_cast<T*>(r)); }

struct PublicPart {
  const char* reader_name;
  PublicReader reader;
  PublicWriter writer;
  int id;  // where the part lies in the image
};

// Every part that has both a reader and a writer, by its public names.
const PublicPart kParts[] = {
    {"GetSystemConfigByXml", R(GetSystemConfigByXml, SystemConfig), W(SystemConfigToXml, SystemConfig), 200},
    {"System_getPTZCfgByXml", R(System_getPTZCfgByXml, PTZConfig), W(System_PTZCfgToXml, PTZConfig), 201},
    {"System_getTimeCfgByXml", R(System_getTimeCfgByXml, TimeConfig), W(System_TimeCfgToXml, TimeConfig), 202},
    {"System_getUserCfgByXml", R(System_getUserCfgByXml, UserConfig), W(System_UserCfgToXml, UserConfig), 203},
    {"System_getLogCfgByXml", R(System_getLogCfgByXml, SystemLogConfig), W(System_LogCfgToXml, SystemLogConfig), 204},
    {"System_getMiscCfgByXml", R(System_getMiscCfgByXml, MiscConfig), W(System_MiscCfgToXml, MiscConfig), 205},
    {"System_getMaintainCfgByXml", R(System_getMaintainCfgByXml, MaintainConfig), W(System_MaintainCfgToXml, MaintainConfig), 206},
    {"System_getAlowIpByXml", R(System_getAlowIpByXml, AlowIpConfig), W(System_AlowIpToXml, AlowIpConfig), 207},
    {"System_getAlarmClockByXml", R(System_getAlarmClockByXml, AlarmClockConfig), W(System_AlarmClockToXml, AlarmClockConfig), 208},
    {"GetNetworkCfgByXml", R(GetNetworkCfgByXml, NetworkConfigNew), W(NetworkCfgToXml, NetworkConfigNew), 300},
    {"Network_getLANCfgByXml", R(Network_getLANCfgByXml, LANConfig), W(Network_LANCfgToXml, LANConfig), 305},
    {"Network_getWIFICfgByXml", R(Network_getWIFICfgByXml, WIFIConfig), W(Network_WIFICfgToXml, WIFIConfig), 306},
    {"Network_getADSLCfgByXml", R(Network_getADSLCfgByXml, ADSLConfig), W(Network_ADSLCfgToXml, ADSLConfig), 310},
    {"Network_getDDNSCfgByXml", R(Network_getDDNSCfgByXml, DDNSConfig), W(Network_DDNSCfgToXml, DDNSConfig), 311},
    {"Network_getUPNPCfgByXml", R(Network_getUPNPCfgByXml, UPNPConfig), W(Network_UPNPCfgToXml, UPNPConfig), 312},
    {"Network_getG3CfgByXml", R(Network_getG3CfgByXml, G3Config), W(Network_G3CfgToXml, G3Config), 313},
    {"Network_getPPTPCfgByXml", R(Network_getPPTPCfgByXml, PPTPConfig), W(Network_PPTPCfgToXml, PPTPConfig), 314},
    {"Network_getP2PCfgByXml", R(Network_getP2PCfgByXml, P2PConfig), W(Network_P2PCfgToXml, P2PConfig), 315},
    {"Network_getWIFIApCfgByXml", R(Network_getWIFIApCfgByXml, WIFIApConfig), W(Network_WIFIApCfgToXml, WIFIApConfig), 316},
    {"GetServerCfgByXml", R(GetServerCfgByXml, ServerConfig), W(ServerCfgToXml, ServerConfig), 400},
    {"Server_getFtpsByXml", R(Server_getFtpsByXml, FTPConfig), W(Server_FtpsToXml, FTPConfig), 401},
    {"GetSmtpCfgByXml", R(GetSmtpCfgByXml, SMTPList), W(Server_SmtpsToXml, SMTPList), 402},
    {"GetMediaCfgByXml", RF(GetMediaCfgByXml, MediaConfig), W(MediaCfgToXml, MediaConfig), 500},
    {"Media_getVideoByXml", RF(Media_getVideoByXml, Video), W(Media_VideoToXml, Video), 501},
    {"Media_getAudioByXml", R(Media_getAudioByXml, Audio), W(Media_AudioToXml, Audio), 502},
    {"Media_getVideoEncodeByXml", R(Media_getVideoEncodeByXml, VideoEncode), W(Media_VideoEncodeToXml, VideoEncode), 503},
    {"Media_getVideoCaptureByXml", RF(Media_getVideoCaptureByXml, VideoCapture), W(Media_VideoCaptureToXml, VideoCapture), 504},
    {"Media_getVideoOverlayByXml", R(Media_getVideoOverlayByXml, Overlay), W(Media_VideoOverlayToXml, Overlay), 505},
    {"Media_getAudioCaptureByXml", R(Media_getAudioCaptureByXml, AudioCapture), W(Media_AudioCaptureToXml, AudioCapture), 507},
    {"Media_getAudioEncodeByXml", R(Media_getAudioEncodeByXml, AudioEncode), W(Media_AudioEncodeToXml, AudioEncode), 508},
    {"Media_getVideoMaskByXml", R(Media_getVideoMaskByXml, Mask), W(Media_VideoMaskToXml, Mask), 509},
    {"Media_getVideoROIByXml", R(Media_getVideoROIByXml, ROI), W(Media_VideoROIToXml, ROI), 510},
    {"Media_getVideoUserOverlayByXml", R(Media_getVideoUserOverlayByXml, UserOverlay), W(Media_VideoUserOverlayToXml, UserOverlay), 511},
    {"GetMediaStreamCfgByXml", RF(GetMediaStreamCfgByXml, MediaStreamConfig), W(MediaStreamCfgToXml, MediaStreamConfig), 600},
    {"GetPlatformCfgByXml", R(GetPlatformCfgByXml, PlatformConfig), W(PlatformCfgToXml, PlatformConfig), 650},
    {"GetGB28181CfgByXml", R(GetGB28181CfgByXml, GB28181Config), W(GB28181CfgToXml, GB28181Config), 680},
    {"GetRecordCfgByXml", R(GetRecordCfgByXml, RecordConfig), W(RecordCfgToXml, RecordConfig), 700},
    {"GetAlarmConfigByXml", R(GetAlarmConfigByXml, AlarmConfig), W(AlarmConfigToXml, AlarmConfig), 800},
    {"Alarm_getInputByXml", R(Alarm_getInputByXml, InputAlarm), W(Alarm_InputToXml, InputAlarm), 801},
    {"Alarm_getMotionDetectByXml", R(Alarm_getMotionDetectByXml, MotionDetectAlarm), W(Alarm_MotionDetectToXml, MotionDetectAlarm), 802},
    {"Alarm_getVideoCoverByXml", R(Alarm_getVideoCoverByXml, VideoCoverAlarm), W(Alarm_VideoCoverToXml, VideoCoverAlarm), 803},
    {"Alarm_getVideoLostByXml", R(Alarm_getVideoLostByXml, VideoLostAlarm), W(Alarm_VideoLostToXml, VideoLostAlarm), 804},
    {"Alarm_getStorageFullByXml", R(Alarm_getStorageFullByXml, StorageFullAlarm), W(Alarm_StorageFullToXml, StorageFullAlarm), 805},
    {"Alarm_getAudioByXml", R(Alarm_getAudioByXml, AudioAlarm), W(Alarm_AudioToXml, AudioAlarm), 806},
    {"Alarm_getVideoGateByXml", R(Alarm_getVideoGateByXml, VideoGateAlarm), W(Alarm_VideoGateToXml, VideoGateAlarm), 807},
    {"Alarm_getPdByXml", R(Alarm_getPdByXml, PdAlarm), W(Alarm_PdToXml, PdAlarm), 808},
    {"Alarm_getOutputByXml", R(Alarm_getOutputByXml, OutputAlarm), W(Alarm_OutputToXml, OutputAlarm), 809},
    {"Alarm_getFdByXml", R(Alarm_getFdByXml, FaceDetect), W(Alarm_FdToXml, FaceDetect), 810},
    {"Alarm_getTempHumidityByXml", R(Alarm_getTempHumidityByXml, Temp_humidity), W(Alarm_TempHumidityToXml, Temp_humidity), 811},
};

class PublicXml : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    UseGoldenPlatform();
    image_.reset(new GlobalConfig);
    LoadText(GoldenText(), image_.get());
  }
  std::unique_ptr<GlobalConfig> image_;
};

std::string Take(char* text) {
  std::string s = text != nullptr ? text : "<null>";
  free(text);
  return s;
}

TEST_F(PublicXml, EveryPartParsesAndWritesBackItsOwnText) {
  std::vector<std::string> documents;
  const std::string golden = GoldenText();
  for (const PublicPart& p : kParts) {
    SCOPED_TRACE(p.reader_name);
    const ModuleConfigEntry* e = FindModuleConfig(p.id);
    ASSERT_NE(nullptr, e);
    uint8_t* part = reinterpret_cast<uint8_t*>(image_.get()) + e->offset;
    const std::string text = Take(p.writer(part));
    documents.push_back("<?xml version=\"1.0\" encoding=\"GB2312\" ?>\r\n" + text);
    std::unique_ptr<uint8_t[]> fresh(new uint8_t[e->size]());
    ASSERT_EQ(0, p.reader(fresh.get(), text.c_str()));
    EXPECT_EQ(text, Take(p.writer(fresh.get())));
    // The same part found inside the whole document.
    std::unique_ptr<uint8_t[]> inside(new uint8_t[e->size]());
    if (p.id != 507 && p.id != 508) {  // audio Capture/Encode: the video ones come first
      ASSERT_EQ(0, p.reader(inside.get(), golden.c_str()));
      EXPECT_EQ(text, Take(p.writer(inside.get())));
    }
    EXPECT_EQ(-1, p.reader(fresh.get(), "<notxml")) << "a text that does not parse";
    EXPECT_EQ(-1, p.reader(fresh.get(), "<Other/>")) << "no such element";
  }
  // Every part's text is a well-formed GB2312 document; a failure names the
  // parts.
  if (!WellFormedGb2312(documents)) {
    for (size_t i = 0; i < documents.size(); ++i)
      EXPECT_TRUE(WellFormedGb2312(documents[i])) << kParts[i].reader_name;
  }
}

TEST_F(PublicXml, PartsWithoutModuleIds) {
  // Audio Capture on the whole document reads the video Capture first.
  AudioCapture ac = {};
  ASSERT_EQ(0, Media_getAudioCaptureByXml(&ac, GoldenText().c_str()));
  EXPECT_EQ(0, ac.Volume) << "the video Capture has no Volume attribute";
  EXPECT_EQ(100, ac.VolumePlay);
  AlarmChannel ch;
  ASSERT_EQ(0, InputAlarm_getAlarmChannelCfgByXml(&ch, GoldenText().c_str()));
  EXPECT_EQ(1, ch.PortIndex);
  EXPECT_EQ(3, ch.Ptz.Interval);
  OutputChannel oc;
  ASSERT_EQ(0, OutputAlarm_getOutputChannelCfgByXml(&oc, GoldenText().c_str()));
  EXPECT_STREQ("LOW", oc.TriggerType);
  JpegConfig jc = {};
  ASSERT_EQ(0, Media_getJpegEncodeByXml(&jc, GoldenText().c_str()));
  EXPECT_EQ(80, jc.Quality);
  TimeSpanList ts = {};
  ASSERT_EQ(0, getTimeSpanByXml(&ts, GoldenText().c_str()));
  EXPECT_EQ(2, ts.Count);  // the record schedule comes first
  std::unique_ptr<ServerConfig> srv(new ServerConfig());
  ASSERT_EQ(0, Server_getSmtpsByXml(srv.get(), GoldenText().c_str()));
  EXPECT_EQ(0, memcmp(&srv->Smtp, &image_->Server.Smtp, sizeof(SMTPList)));
  EXPECT_EQ(0, srv->Ftp[0].Index) << "only the SMTP part is filled";
  FTPConfig list[kFtpServers];
  memset(list, 0x55, sizeof(list));
  EXPECT_EQ(0, Server_getFtpsByXml(list, "<FTPList></FTPList>"));
  EXPECT_EQ(0, list[3].Index);
}

// Reader defaults and clamps: one element text, the record it gives.
struct ClampCase {
  const char* name;
  std::function<int(GlobalConfig*)> read;
  std::function<void(const GlobalConfig&)> check;
};

TEST_F(PublicXml, DefaultsAndClamps) {
  const ClampCase cases[] = {
      {"Capture with only Brightness, fill 0: defaults and IRCUT fallback",
       [](GlobalConfig* g) {
         return Media_getVideoCaptureByXml(&g->Media.Video.Capture, "<Capture Brightness=\"7\"/>", 0);
       },
       [](const GlobalConfig& g) {
         const VideoCapture& c = g.Media.Video.Capture;
         EXPECT_EQ(7, c.Brightness);
         EXPECT_EQ(0x808080, c.WB_RGB);
         EXPECT_EQ(128, c.TNF);
         EXPECT_EQ(2, c.IrcutMode);
         EXPECT_EQ(50, c.IrcutSensitivity);
         EXPECT_EQ(10, c.led_brightness_value);
         EXPECT_EQ(18, c.IrcutNightStartTime[0]);
         EXPECT_EQ(8, c.IrcutNightEndTime[0]);
         EXPECT_EQ(1000, c.shutter_speed_day);
         EXPECT_EQ(40, c.light_off_sensitivity);
       }},
      {"Capture fill 1 changes only what is given, then the shutter rules",
       [](GlobalConfig* g) {
         memset(&g->Media.Video.Capture, 0, sizeof(VideoCapture));
         g->Media.Video.Capture.shutter_mode = 5;
         g->Media.Video.Capture.TNF = 3;
         return Media_getVideoCaptureByXml(&g->Media.Video.Capture, "<Capture Brightness=\"7\"/>", 1);
       },
       [](const GlobalConfig& g) {
         const VideoCapture& c = g.Media.Video.Capture;
         EXPECT_EQ(7, c.Brightness);
         EXPECT_EQ(3, c.TNF);
         EXPECT_EQ(0, c.IrcutMode);
         EXPECT_EQ(0, c.shutter_mode);
         EXPECT_EQ(10, c.shutter_speed_day);
       }},
      {"WDRValue 300, DfrogFlag 2, shutter_mode -1, speed 5",
       [](GlobalConfig* g) {
         return Media_getVideoCaptureByXml(&g->Media.Video.Capture,
             "<Capture WDRValue=\"300\" DfrogFlag=\"2\" DfrogValue=\"-1\" shutter_mode=\"-1\" shutter_speed_day=\"5\" IrcutMode=\"1\"/>", 0);
       },
       [](const GlobalConfig& g) {
         const VideoCapture& c = g.Media.Video.Capture;
         EXPECT_EQ(0, c.WDRValue);
         EXPECT_EQ(0, c.DfrogFlag);
         EXPECT_EQ(0, c.DfrogValue);
         EXPECT_EQ(0, c.shutter_mode);
         EXPECT_EQ(10, c.shutter_speed_day);
         EXPECT_EQ(0, c.IrcutSensitivity) << "an IRCUT attribute was given: no fallback";
       }},
      {"WDRValue 255 and DfrogFlag 1 kept, DfrogValue 256 reads 0",
       [](GlobalConfig* g) {
         return Media_getVideoCaptureByXml(&g->Media.Video.Capture,
                                           "<Capture WDRValue=\"255\" DfrogFlag=\"1\" DfrogValue=\"256\"/>", 0);
       },
       [](const GlobalConfig& g) {
         const VideoCapture& c = g.Media.Video.Capture;
         EXPECT_EQ(255, c.WDRValue);
         EXPECT_EQ(1, c.DfrogFlag);
         EXPECT_EQ(0, c.DfrogValue);
       }},
      {"WDRValue 256 reads 0, DfrogValue 255 kept",
       [](GlobalConfig* g) {
         return Media_getVideoCaptureByXml(&g->Media.Video.Capture, "<Capture WDRValue=\"256\" DfrogValue=\"255\"/>",
                                           0);
       },
       [](const GlobalConfig& g) {
         const VideoCapture& c = g.Media.Video.Capture;
         EXPECT_EQ(0, c.WDRValue);
         EXPECT_EQ(255, c.DfrogValue);
       }},
      {"H265 without the product's rows or the flag file reads H264; a fourth entry is ignored",
       [](GlobalConfig* g) {
         unlink("/tmp/product_type.txt");  // no product: no H.265 rows
         return Media_getVideoEncodeByXml(&g->Media.Video.Encode,
             "<Encode><EncodeConfig EncodeFormat=\"H265\"/><EncodeConfig EncodeFormat=\"H265+\"/>"
             "<EncodeConfig/><EncodeConfig Stream=\"9\"/></Encode>");
       },
       [](const GlobalConfig& g) {
         const VideoEncode& e = g.Media.Video.Encode;
         EXPECT_STREQ("H264", e.EncodeConfig[0].EncodeFormat);
         EXPECT_STREQ("H265+", e.EncodeConfig[1].EncodeFormat);
         EXPECT_EQ(1, e.EncodeConfig[1].Enable);
         EXPECT_EQ(0, e.EncodeConfig[2].Enable);
         EXPECT_EQ(0, e.EncodeConfig[2].Stream);
       }},
      {"Overlay Style 9 reads 3 with RealTransparency 0; Style 1 reads 25",
       [](GlobalConfig* g) {
         Media_getVideoOverlayByXml(&g->Media.Video.Osd, "<Overlay Style=\"1\"/>");
         g->Media.Video.User.Osd[0].transparency = g->Media.Video.Osd.RealTransparency;
         return Media_getVideoOverlayByXml(&g->Media.Video.Osd, "<Overlay Style=\"9\" RealTransparency=\"0\"/>");
       },
       [](const GlobalConfig& g) {
         EXPECT_EQ(3, g.Media.Video.Osd.Style);
         EXPECT_EQ(0, g.Media.Video.Osd.RealTransparency);
         EXPECT_EQ(25, g.Media.Video.User.Osd[0].transparency);
         EXPECT_EQ(1, g.Media.Video.Osd.Week);
       }},
      {"Overlay title from GB2312 hexadecimal alone",
       [](GlobalConfig* g) {
         return Media_getVideoOverlayByXml(&g->Media.Video.Osd,
             "<Overlay><TitleOverlay TitleType=\"0\" Title=\"C4E3BAC3\"/></Overlay>");
       },
       [](const GlobalConfig& g) { EXPECT_STREQ(kUtf8, g.Media.Video.Osd.Title); }},
      {"UserOSD titleType 2 keeps its text (written as text, so read as text)",
       [](GlobalConfig* g) {
         return Media_getVideoUserOverlayByXml(&g->Media.Video.User,
             "<UserOverlay><Other/><UserOSD titleType=\"2\" TitleUtf8=\"abcd\"/>"
             "<UserOSD titleType=\"0\" TitleUtf8=\"6162zz\"/></UserOverlay>");
       },
       [](const GlobalConfig& g) {
         EXPECT_EQ(0, g.Media.Video.User.Osd[0].PosType) << "any element uses up an entry";
         EXPECT_STREQ("abcd", g.Media.Video.User.Osd[1].title);
         EXPECT_STREQ("ab", g.Media.Video.User.Osd[2].title) << "decoding stops at a non-hex pair";
         EXPECT_EQ(1, g.Media.Video.User.Osd[1].PosType);
       }},
      {"Audio Capture defaults",
       [](GlobalConfig* g) { return Media_getAudioCaptureByXml(&g->Media.Audio.Capture, "<Capture Volume=\"3\"/>"); },
       [](const GlobalConfig& g) {
         EXPECT_EQ(100, g.Media.Audio.Capture.VolumePlay);
         EXPECT_EQ(1, g.Media.Audio.Capture.amplify);
       }},
      {"Empty MediaStreamConfig, fill 0",
       [](GlobalConfig* g) { return GetMediaStreamCfgByXml(&g->MediaStream, "<MediaStreamConfig/>", 0); },
       [](const GlobalConfig& g) {
         const MediaStreamConfig& m = g.MediaStream;
         EXPECT_EQ(554, m.VideoPort);
         EXPECT_EQ(8091, m.PTZPort);
         EXPECT_EQ(80, m.WEBPort);
         EXPECT_EQ(8000, m.hik_port);
         EXPECT_EQ(37777, m.dh_port);
         EXPECT_EQ(1935, m.rtmp_port);
         EXPECT_EQ(0, m.enable_rtmp);
         EXPECT_EQ(1, m.enable_rtsp & m.enable_comm & m.enable_onvif & m.enable_web & m.enable_hik & m.enable_dh);
         EXPECT_EQ(0, m.Multicast0_enable);
#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
         EXPECT_EQ(1, m.enable_tst);
#endif
       }},
      {"MediaStreamConfig fill 1 keeps the record; dh_port keeps its low 16 bits",
       [](GlobalConfig* g) {
         g->MediaStream.VideoPort = 1234;
         return GetMediaStreamCfgByXml(&g->MediaStream,
             "<MediaStreamConfig><StreamAccess dh_port=\"65537\" Multicast0_IP=\"4294967295\"/></MediaStreamConfig>", 1);
       },
       [](const GlobalConfig& g) {
         EXPECT_EQ(1234, g.MediaStream.VideoPort);
         EXPECT_EQ(1, g.MediaStream.dh_port);
         EXPECT_EQ(4294967295u, g.MediaStream.Multicast0_IP);
       }},
      {"Numbers beyond 32 bits saturate before narrow fields take their low bits",
       [](GlobalConfig* g) {
         return GetMediaStreamCfgByXml(&g->MediaStream,
             "<MediaStreamConfig><StreamAccess VideoPort=\"3000000000\" WEBPort=\"-3000000000\" "
             "Multicast0_IP=\"5000000000\" dh_port=\"5000000000\" hik_port=\"-1\" "
             "streamno=\"3000000000\"/></MediaStreamConfig>", 0);
       },
       [](const GlobalConfig& g) {
         const MediaStreamConfig& m = g.MediaStream;
         EXPECT_EQ(2147483647, m.VideoPort);
         EXPECT_EQ(-2147483647 - 1, m.WEBPort);
         EXPECT_EQ(4294967295u, m.Multicast0_IP);
         EXPECT_EQ(65535, m.dh_port);
         EXPECT_EQ(65535, m.hik_port);
         EXPECT_EQ(-1, m.streamno) << "the low 16 bits of 2147483647";
       }},
      {"Empty AlarmConfig: defaults, output channels and normalised actions",
       [](GlobalConfig* g) { return GetAlarmConfigByXml(&g->Alarm, "<AlarmConfig/>"); },
       [](const GlobalConfig& g) {
         const AlarmConfig& a = g.Alarm;
         EXPECT_EQ(1, a.Pd.Detect.EnableDay);
         EXPECT_EQ(100, a.Face.width);
         EXPECT_EQ(-50, a.TempHumidity.temp_range_lower);
         EXPECT_EQ(95, a.TempHumidity.humidity_upper_limit);
         EXPECT_EQ(0, a.Output.Count);
         for (int i = 0; i < 4; ++i) {
           EXPECT_EQ(i + 1, a.Output.Channels[i].PortIndex);
           EXPECT_STREQ("output", a.Output.Channels[i].ChannelType);
           EXPECT_STREQ("HIGH", a.Output.Channels[i].TriggerType);
           EXPECT_EQ(10, a.Output.Channels[i].Duration);
           EXPECT_EQ(i + 1, a.Motion.Io.Entries[i].PortIndex);
           EXPECT_EQ(i + 1, a.Input.Channels[3].Io.Entries[i].PortIndex);
           EXPECT_EQ(0, a.TempHumidity.Io.Entries[i].PortIndex) << "not normalised";
         }
       }},
      {"Old-form action on MotionDetectAlarm migrates; a fifth channel is ignored",
       [](GlobalConfig* g) {
         return GetAlarmConfigByXml(&g->Alarm,
             "<AlarmConfig><MotionDetectAlarm><AlarmAction><AlarmOutputAction Enable=\"1\" TriggerType=\"LOW\" Duration=\"30\"/>"
             "</AlarmAction></MotionDetectAlarm><OutputAlarm><OutputChannel/><OutputChannel/><OutputChannel/>"
             "<OutputChannel/><OutputChannel Duration=\"99\"/></OutputAlarm></AlarmConfig>");
       },
       [](const GlobalConfig& g) {
         const AlarmConfig& a = g.Alarm;
         EXPECT_EQ(1, a.Motion.Io.Count);
         EXPECT_EQ(1, a.Motion.Io.Entries[0].Enable);
         EXPECT_EQ(1, a.Output.Count);
         EXPECT_STREQ("LOW", a.Output.Channels[0].TriggerType);
         EXPECT_EQ(30, a.Output.Channels[0].Duration);
         EXPECT_EQ(10, a.Output.Channels[3].Duration);
         std::string text = Take(AlarmConfigToXml(&a));
         EXPECT_EQ(std::string::npos, text.find("AlarmOutputAction"));
       }},
      {"IOOutputAction Enable 2 on PortIndex 4",
       [](GlobalConfig* g) {
         return InputAlarm_getAlarmChannelCfgByXml(&g->Alarm.Input.Channels[0],
             "<AlarmChannel><AlarmAction><IOOutputAction><OutputChannelAction Enable=\"2\" PortIndex=\"4\"/>"
             "</IOOutputAction><PTZAction Enable=\"1\" ActionType=\"PresetPosition\"><PresetPosition>"
             "<PTZPosition PositionIndex=\"4\"/><PTZPosition PositionIndex=\"6\"/></PresetPosition></PTZAction>"
             "</AlarmAction></AlarmChannel>");
       },
       [](const GlobalConfig& g) {
         const AlarmChannel& c = g.Alarm.Input.Channels[0];
         EXPECT_EQ(1, c.Io.Count);
         EXPECT_EQ(0, c.Io.Entries[0].Enable);
         EXPECT_EQ(1, c.Io.Entries[0].PortIndex);
         EXPECT_EQ(4, c.Io.Entries[3].PortIndex);
         EXPECT_EQ(6, c.Ptz.Interval) << "the last preset wins";
       }},
      {"Temp_humidity reads AlarmOutputAction as an IOOutputAction",
       [](GlobalConfig* g) {
         return Alarm_getTempHumidityByXml(&g->Alarm.TempHumidity,
             "<Temp_humidity><AlarmAction><AlarmOutputAction><OutputChannelAction Enable=\"1\"/>"
             "</AlarmOutputAction></AlarmAction></Temp_humidity>");
       },
       [](const GlobalConfig& g) {
         EXPECT_EQ(1, g.Alarm.TempHumidity.Io.Count);
         EXPECT_EQ(1, g.Alarm.TempHumidity.Io.Entries[0].Enable);
         EXPECT_EQ(90, g.Alarm.TempHumidity.temp_upper_limit);
       }},
      {"VideoPD with twelve points keeps ten",
       [](GlobalConfig* g) {
         std::string t = "<VideoPD><Polygon PointCnt=\"2\">";
         for (int i = 0; i < 12; ++i) t += "<Point x=\"" + std::to_string(i) + "\" y=\"1\"/>";
         return Alarm_getPdByXml(&g->Alarm.Pd, (t + "</Polygon></VideoPD>").c_str());
       },
       [](const GlobalConfig& g) {
         EXPECT_EQ(10, g.Alarm.Pd.PointCnt);
         EXPECT_EQ(9, g.Alarm.Pd.Points[9].x);
         EXPECT_EQ(75, g.Alarm.Pd.Detect.Threshold);
         EXPECT_EQ(1, g.Alarm.Pd.Detect.Io.Count);
       }},
      {"AlarmOutputAction with only a TriggerType other than HIGH",
       [](GlobalConfig* g) {
         return Alarm_getStorageFullByXml(&g->Alarm.StorageFull,
             "<StorageFullAlarm><AlarmAction><AlarmOutputAction TriggerType=\"high\"/></AlarmAction></StorageFullAlarm>");
       },
       [](const GlobalConfig& g) {
         OldOutputBlock b;
         memcpy(&b, &g.Alarm.StorageFull.Io, sizeof(b));
         EXPECT_EQ(OLD_OUTPUT_ACTION_MARK, b.Mark);
         EXPECT_EQ(0, b.Enable);
         EXPECT_EQ(1, b.PortIndex);
         EXPECT_EQ(0, b.TriggerType);
         EXPECT_EQ(10, b.Duration);
       }},
  };
  for (const ClampCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<GlobalConfig> g(new GlobalConfig());
    ASSERT_EQ(0, c.read(g.get()));
    c.check(*g);
  }
}

// A text that does not parse is logged under the public reader's own name.
TEST_F(PublicXml, FillReadersLogUnderTheirOwnNames) {
  // Process index 0 prints its lines; the gate file opens them (its word is
  // the supervisor build's level mask).
  Spit("/tmp/slog0", std::string("\xff\0\0\0", 4));
  const int level = slog_get_level();
  slog_set_level(0xFF);
  struct {
    const char* name;
    std::function<int()> read;
  } cases[] = {
      {"Media_getVideoByXml", [] { Video v; return Media_getVideoByXml(&v, "<broken", 1); }},
      {"Media_getVideoCaptureByXml",
       [] { VideoCapture v; return Media_getVideoCaptureByXml(&v, "<broken", 1); }},
      {"GetMediaCfgByXml", [] {
         std::unique_ptr<MediaConfig> m(new MediaConfig());
         return GetMediaCfgByXml(m.get(), "<broken", 0);
       }},
      {"GetMediaStreamCfgByXml",
       [] { MediaStreamConfig m; return GetMediaStreamCfgByXml(&m, "<broken", 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    int rc = c.read();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(-1, rc);
    EXPECT_NE(std::string::npos, out.find(std::string("[") + c.name + ":")) << out;
    EXPECT_NE(std::string::npos, out.find("]xml error\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("operator()")) << out;
  }
  slog_set_level(level);
  unlink("/tmp/slog0");
}

// Only white space may follow the root element: ixml leaked the text node
// it built after it (about 120 bytes a parse, seen under ASan), and every
// reader, the supervisor's port among them, goes through this parse.
TEST_F(PublicXml, TextAfterTheRootIsRefused) {
  const struct {
    const char* text;
    bool parses;
  } cases[] = {
      {"<a/>x", false},
      {"<a></a>x", false},
      {"<a></a>x</a>", false},
      {"<PlatformConfig/>word", false},
      {"<a/><!-- c -->", false},
      {"<a/><b/>", false},
      {"<a><b></a>x", false},
      {"<a/> \r\n\t", true},
      {"<?xml version=\"1.0\"?>\r\n<!-- <x> --><a b=\"x>y\" c='/>'><![CDATA[</a>x]]><d/></a>\r\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.parses, static_cast<bool>(ParseConfigText(c.text)));
  }
  PlatformConfig p;
  EXPECT_EQ(-1, GetPlatformCfgByXml(&p, "<PlatformConfig/>word"));
  Spit("/tmp/after.xml", GoldenText() + "x");
  std::unique_ptr<GlobalConfig> g(new GlobalConfig);
  EXPECT_EQ(-1, ParseConfigXML("/tmp/after.xml", g.get()));
  Spit("/tmp/after.xml", GoldenText() + "\r\n \r\n");
  EXPECT_EQ(0, ParseConfigXML("/tmp/after.xml", g.get()));
}

}  // namespace
}  // namespace cfgtest
