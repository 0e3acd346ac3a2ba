// The hand-written document of every section (golden_document.cpp): it must
// load, come out again byte for byte, and load into the same image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "config/config_document.h"
#include "config_fixture.h"

namespace cfgtest {
namespace {

class GoldenDocument : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    UseGoldenPlatform();
    UseGoldenRegistration();
  }
};

TEST_F(GoldenDocument, ParsesWritesSameBytesAndReloadsSameImage) {
  const std::string golden = GoldenText();
  ASSERT_TRUE(WellFormedGb2312(golden)) << "the hand-written document itself";

  std::unique_ptr<GlobalConfig> a(new GlobalConfig);
  LoadText(golden, a.get());

  // What the reader made of the text (spot checks of the decoding rules).
  EXPECT_STREQ("V1.2&3", a->Version);
  EXPECT_STREQ(kGb, a->System.Ptz.Functions[0].Function);
  EXPECT_STREQ("a\"&'<>b", a->System.Ptz.Functions[2].Function);
  EXPECT_EQ(-1, a->System.Ptz.Functions[2].ReserveValue);
  EXPECT_EQ(3, a->System.Ptz.FunctionCount);
  EXPECT_EQ(kLog199, a->System.Log.LogLevel);
  EXPECT_EQ(5, a->System.Maintain.Second);
  EXPECT_EQ(4294967295u, a->System.AlowIp.ipaddr2);
  EXPECT_STREQ(kUtf8, a->Network.Wifi.ESSID) << "station ESSID is held as UTF-8";
  EXPECT_EQ(std::string(kGb) + "ap", a->Network.WifiAp.ESSID) << "AP ESSID passes unchanged";
  EXPECT_EQ(kDdns255, a->Network.Ddns.Server);
  EXPECT_EQ(kLcName63, a->GB28181.lcName);
  EXPECT_EQ(0, a->Network.G3.Type) << "no product has a 3G modem";
  EXPECT_EQ(65535, a->Platform.Port);
  EXPECT_STREQ("x\"&'<>z", a->Platform.Password);
  EXPECT_EQ(40000, a->Record.Common.recordFileKeeyDays);
  EXPECT_EQ(2, a->Record.Schedule.Spans.Days[1].SpanCount);
  EXPECT_EQ(18, a->Record.Schedule.Spans.Days[0].Spans[0].EndHour);
  EXPECT_STREQ("\xE4\xBD\xA0\xE5\xA5\xBD" "abc", a->Media.Video.Osd.Title) << "hex title, as UTF-8";
  EXPECT_STREQ("Door<2>", a->Media.Video.User.Osd[1].title) << "titleType 2 holds the text itself";
  EXPECT_STREQ("abc", a->Media.Video.User.Osd[2].title);
  EXPECT_STREQ("H265", a->Media.Video.Encode.EncodeConfig[0].EncodeFormat);
  EXPECT_EQ(25, a->Media.Video.Encode.EncodeConfig[0].FrameRate);
  EXPECT_EQ(65535, a->Media.Video.Capture.cropxpix);
  EXPECT_EQ(37777, a->MediaStream.dh_port);
  EXPECT_EQ(4026531841u, a->MediaStream.Multicast0_IP);
  EXPECT_STREQ(kGb, a->MediaStream.rtmp_streamid);
  EXPECT_EQ(4, a->Alarm.Input.Count);
  EXPECT_EQ(3, a->Alarm.Input.Channels[0].Ptz.Interval);
  EXPECT_EQ(2, a->Alarm.Input.Channels[1].Ptz.PositionCount);
  EXPECT_EQ(3, a->Alarm.Pd.PointCnt);
  EXPECT_EQ(30, a->Alarm.Motion.NightEndTime[1]);

  char* text = MakeConfigDocumentXml(a.get());
  ASSERT_NE(nullptr, text);
  std::string written(text);
  free(text);
  EXPECT_EQ(golden, written);

  ASSERT_EQ(0, SetConfigToXML(a.get()));
  std::string file = Slurp("/mnt/nand/config.xml");
  EXPECT_EQ(golden, file);
  EXPECT_TRUE(WellFormedGb2312(file));

  std::unique_ptr<GlobalConfig> b(new GlobalConfig);
  ASSERT_EQ(0, ParseConfigXML("/mnt/nand/config.xml", b.get()));
  EXPECT_EQ(0, memcmp(a.get(), b.get(), sizeof(GlobalConfig)));
}

TEST_F(GoldenDocument, OldOutputActionsMigrateOnInputChannelZeroOnly) {
  const std::string old_text = GoldenText(true);
  ASSERT_TRUE(WellFormedGb2312(old_text));
  std::unique_ptr<GlobalConfig> g(new GlobalConfig);
  LoadText(old_text, g.get());
  char* text = MakeConfigDocumentXml(g.get());
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(GoldenText(), std::string(text)) << "written back without any AlarmOutputAction";
  free(text);

  // Channel 0's block became output channel 0 and one enabled entry on port 1.
  const InputAlarm& in = g->Alarm.Input;
  EXPECT_EQ(1, in.Channels[0].Io.Count);
  EXPECT_EQ(1, g->Alarm.Output.Count);
  EXPECT_STREQ("LOW", g->Alarm.Output.Channels[0].TriggerType);
  EXPECT_EQ(30, g->Alarm.Output.Channels[0].Duration);
  // Channels 1..3 are not migrated: the marked block is read as entries.
  for (int ch = 0; ch < 4; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(1, in.Channels[ch].Io.Count);
    for (int e = 0; e < 4; ++e) {
      EXPECT_EQ(kOldForms[ch].reads_as[e] - '0', in.Channels[ch].Io.Entries[e].Enable);
      EXPECT_EQ(e + 1, in.Channels[ch].Io.Entries[e].PortIndex);
    }
  }
}

TEST_F(GoldenDocument, ByNameReadersFindTheirSections) {
  Spit("/mnt/nand/config.xml", GoldenText());
  std::unique_ptr<GlobalConfig> whole(new GlobalConfig);
  ASSERT_EQ(0, GetWholeConfigByName(whole.get()));

  SystemConfig sys;
  NetworkConfigNew net;
  ServerConfig srv;
  PlatformConfig plat;
  GB28181Config gb;
  RecordConfig rec;
  char version[64];
  ASSERT_EQ(0, GetSystemConfigByName(&sys));
  ASSERT_EQ(0, GetNetworkConfigByName(&net));
  ASSERT_EQ(0, GetServerConfigByName(&srv));
  ASSERT_EQ(0, GetPlatformConfigByName(&plat));
  ASSERT_EQ(0, GetGB28181ConfigByName(&gb));
  ASSERT_EQ(0, GetRecordConfigByName(&rec));
  ASSERT_EQ(0, GetConfigVersion(version));
  EXPECT_EQ(0, memcmp(&sys, &whole->System, sizeof(sys)));
  EXPECT_EQ(0, memcmp(&net, &whole->Network, sizeof(net)));
  EXPECT_EQ(0, memcmp(&srv, &whole->Server, sizeof(srv)));
  EXPECT_EQ(0, memcmp(&plat, &whole->Platform, sizeof(plat)));
  EXPECT_EQ(0, memcmp(&gb, &whole->GB28181, sizeof(gb)));
  EXPECT_EQ(0, memcmp(&rec, &whole->Record, sizeof(rec)));
  std::unique_ptr<MediaConfig> media(new MediaConfig);
  std::unique_ptr<MediaStreamConfig> stream(new MediaStreamConfig);
  std::unique_ptr<AlarmConfig> alarm(new AlarmConfig);
  ASSERT_EQ(0, GetMediaConfigByName(media.get()));
  ASSERT_EQ(0, GetMediaStreamConfigByName(stream.get()));
  ASSERT_EQ(0, GetAlarmConfigByName(alarm.get()));
  EXPECT_EQ(0, memcmp(media.get(), &whole->Media, sizeof(MediaConfig)));
  EXPECT_EQ(0, memcmp(stream.get(), &whole->MediaStream, sizeof(MediaStreamConfig)));
  EXPECT_EQ(0, memcmp(alarm.get(), &whole->Alarm, sizeof(AlarmConfig)));
  EXPECT_STREQ(whole->Version, version);

  NetworkConfigNew other;
  EXPECT_EQ(0, GetNetworkCfgFromXML("/mnt/nand/config.xml", &other));
  EXPECT_EQ(0, memcmp(&other, &net, sizeof(net)));
  EXPECT_EQ(-1, InternalGetCfgByName("NoSuchElement", &sys));
}

}  // namespace
}  // namespace cfgtest
