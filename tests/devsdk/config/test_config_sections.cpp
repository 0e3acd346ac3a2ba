// Section readers: reset states, defaults and clamps, and what a document
// without a section, with an empty one, or with a malformed one gives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "config/config_document.h"
#include "config/config_sections.h"
#include "config_fixture.h"

namespace cfgtest {
namespace {

std::string Doc(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\r\n<ORLISKConfig>\r\n" + body +
         "</ORLISKConfig>\r\n";
}

struct ReadCase {
  const char* name;
  const char* body;
  std::function<void(const GlobalConfig&)> check;
};

class SectionRead : public ConfigTest {};

TEST_F(SectionRead, DefaultsAndClamps) {
  const ReadCase cases[] = {
      {"ScanOn without ReserveValue",
       "<SystemConfig><PTZConfig><AdvanceConfig>"
       "<FunctionConfig FunctionName=\"ScanOn\"/><FunctionConfig FunctionName=\"ScanOn\" ReserveValue=\"100\"/>"
       "<FunctionConfig FunctionName=\"ScanOn\" ReserveValue=\"0\"/><FunctionConfig FunctionName=\"ScanOn\" "
       "ReserveValue=\"101\"/>"
       "<FunctionConfig FunctionName=\"Orbit\"/><FunctionConfig FunctionName=\"Orbit\" ReserveValue=\"61\"/>"
       "<FunctionConfig FunctionName=\"Orbit\" ReserveValue=\"0\"/><FunctionConfig FunctionName=\"Orbit\" "
       "ReserveValue=\"60\"/>"
       "<FunctionConfig FunctionName=\"Other\"/><FunctionConfig/>"
       "</AdvanceConfig></PTZConfig></SystemConfig>",
       [](const GlobalConfig& g) {
         const int want[] = {50, 100, 50, 50, 10, 10, 0, 60, -1, -1};
         ASSERT_EQ(10, g.System.Ptz.FunctionCount);
         for (int i = 0; i < 10; ++i) EXPECT_EQ(want[i], g.System.Ptz.Functions[i].ReserveValue) << i;
       }},
      {"eleventh account ignored",
       "<SystemConfig><UserConfig>"
       "<Account Username=\"1\"/><Account Username=\"2\"/><Account Username=\"3\"/><Account Username=\"4\"/>"
       "<Account Username=\"5\"/><Account Username=\"6\"/><Account Username=\"7\"/><Account Username=\"8\"/>"
       "<Account Username=\"9\"/><Account Username=\"10\"/><Account Username=\"11\"/>"
       "</UserConfig></SystemConfig>",
       [](const GlobalConfig& g) {
         EXPECT_EQ(10, g.System.User.Count);
         EXPECT_STREQ("10", g.System.User.Accounts[9].Username);
       }},
      {"maintain day 8", "<SystemConfig><MaintainConfig Day=\"8\" Time=\"1234\"/></SystemConfig>",
       [](const GlobalConfig& g) {
         EXPECT_EQ(7, g.System.Maintain.Day);
         EXPECT_EQ(0, g.System.Maintain.Hour);
       }},
      {"maintain day -1", "<SystemConfig><MaintainConfig Day=\"-1\" Time=\"12:34:56\"/></SystemConfig>",
       [](const GlobalConfig& g) {
         EXPECT_EQ(7, g.System.Maintain.Day);
         EXPECT_EQ(56, g.System.Maintain.Second);
       }},
      {"negative time zone", "<SystemConfig><TimeConfig TimeZone=\"-30\"/></SystemConfig>",
       [](const GlobalConfig& g) { EXPECT_EQ(1200, g.System.Time.TimeZone); }},
      {"NTP port kept as 16 bits",
       "<SystemConfig><TimeConfig><NTPConfig ServerPort=\"65660\"/>"
       "</TimeConfig></SystemConfig>",
       [](const GlobalConfig& g) { EXPECT_EQ(124, g.System.Time.ServerPort); }},
      {"seven clocks fill five",
       "<SystemConfig><AlarmClockConfig><alarmclock>"
       "<a hour=\"1\"/><b hour=\"2\"/><c hour=\"3\"/><d hour=\"4\"/><e hour=\"5\"/><f hour=\"6\"/><g hour=\"7\"/>"
       "</alarmclock></AlarmClockConfig></SystemConfig>",
       [](const GlobalConfig& g) { EXPECT_EQ(5, g.System.AlarmClock.clock[4].hour); }},
      {"hourly alarm after clocks clears them",
       "<SystemConfig><AlarmClockConfig><alarmclock>"
       "<clock hour=\"1\"/></alarmclock><AlarmOnEveryHour enable=\"1\"/></AlarmClockConfig></SystemConfig>",
       [](const GlobalConfig& g) {
         EXPECT_EQ(0, g.System.AlarmClock.clock[0].hour);
         EXPECT_EQ(1, g.System.AlarmClock.EveryHour.enable);
       }},
      {"PPTP MTU", "<NetworkConfig><PPTPConfig MTU=\"999\"/></NetworkConfig>",
       [](const GlobalConfig& g) { EXPECT_EQ(1460, g.Network.Pptp.MTU); }},
      {"PPTP MTU kept", "<NetworkConfig><PPTPConfig MTU=\"1500\"/></NetworkConfig>",
       [](const GlobalConfig& g) { EXPECT_EQ(1500, g.Network.Pptp.MTU); }},
      {"PPTP MTU 1000 kept", "<NetworkConfig><PPTPConfig MTU=\"1000\"/></NetworkConfig>",
       [](const GlobalConfig& g) { EXPECT_EQ(1000, g.Network.Pptp.MTU); }},
      {"PPTP MTU 1501", "<NetworkConfig><PPTPConfig MTU=\"1501\"/></NetworkConfig>",
       [](const GlobalConfig& g) { EXPECT_EQ(1460, g.Network.Pptp.MTU); }},
      {"PPTP without MTU", "<NetworkConfig><PPTPConfig/></NetworkConfig>",
       [](const GlobalConfig& g) { EXPECT_EQ(1460, g.Network.Pptp.MTU); }},
      {"Wi-Fi without attributes", "<NetworkConfig><WIFIConfig/><WIFIApConfig/></NetworkConfig>",
       [](const GlobalConfig& g) {
         EXPECT_EQ(1, g.Network.Wifi.Enable);
         EXPECT_STREQ("managed", g.Network.Wifi.OperationMode);
         EXPECT_EQ(0, g.Network.WifiAp.Enable);
       }},
      {"LAN DHCP wraps at 16 bits", "<NetworkConfig><LANConfig DHCP=\"32768\"/></NetworkConfig>",
       [](const GlobalConfig& g) { EXPECT_EQ(-32768, g.Network.Lan.DHCP); }},
      {"G3 type is the modem's, never the text's", "<NetworkConfig><G3Config Type=\"9\"/></NetworkConfig>",
       [](const GlobalConfig& g) { EXPECT_EQ(0, g.Network.G3.Type); }},
      {"three FTP entries, other names",
       "<ServerConfig><FTPList><a Index=\"5\"/><b/><FTPConfig Index=\"7\"/>"
       "</FTPList><SMTPList ServerIP=\"s\"><x Index=\"5\"/><y Index=\"6\"/><z Index=\"7\"/></SMTPList></ServerConfig>",
       [](const GlobalConfig& g) {
         EXPECT_EQ(5, g.Server.Ftp[0].Index);
         EXPECT_EQ(7, g.Server.Ftp[2].Index);
         EXPECT_EQ(0, g.Server.Ftp[3].Index);
         EXPECT_EQ(7, g.Server.Smtp.Recipients[2].Index);
         EXPECT_STREQ("s", g.Server.Smtp.ServerIP);
       }},
      {"empty PlatformConfig", "<PlatformConfig>\r\n</PlatformConfig>\r\n",
       [](const GlobalConfig& g) {
         EXPECT_EQ(1, g.Platform.InRingTimes);
         EXPECT_EQ(1, g.Platform.reserved);
         EXPECT_EQ(0, g.Platform.Enable);
       }},
      {"platform port 16 bits",
       "<PlatformConfig><OrliskConfig Port=\"65536\" PlayTone=\"65537\" RegResult=\"4\"/>"
       "</PlatformConfig>",
       [](const GlobalConfig& g) {
         EXPECT_EQ(0, g.Platform.Port);
         EXPECT_EQ(1, g.Platform.PlayTone);
       }},
      {"GB28181 without its child", "<GB28181Config></GB28181Config>",
       [](const GlobalConfig& g) { EXPECT_EQ(0, g.GB28181.Enable); }},
      {"trigger blocks default Stream 1",
       "<RecordConfig><MotionDetectRecord/><InputAlarmCapture "
       "StopNoAlarm=\"1\"/><Common recordFileKeeyDays=\"-5\"/></RecordConfig>",
       [](const GlobalConfig& g) {
         EXPECT_EQ(1, g.Record.MotionDetectRecord.Stream);
         EXPECT_EQ(1, g.Record.InputAlarmCapture.Stream);
         EXPECT_EQ(1, g.Record.InputAlarmCapture.StopNoAlarm);
         EXPECT_EQ(0, g.Record.LinkdownRecord.Stream) << "missing trigger stays zero";
         EXPECT_EQ(-5, g.Record.Common.recordFileKeeyDays);
       }},
      {"ninth workday, 25th span ignored", nullptr,
       [](const GlobalConfig& g) {
         EXPECT_EQ(8, g.Record.Schedule.Spans.Count);
         EXPECT_EQ(24, g.Record.Schedule.Spans.Days[0].SpanCount);
         EXPECT_EQ(8, g.Record.Schedule.Spans.Days[0].Spans[23].StartHour);
       }},
      {"section twice: the later wins",
       "<UPNP/><NetworkConfig><UPNPConfig Enable=\"1\"/></NetworkConfig>"
       "<NetworkConfig><UPNPConfig Enable=\"2\"/></NetworkConfig>",
       [](const GlobalConfig& g) { EXPECT_EQ(2, g.Network.Upnp.Enable); }},
      {"missing sections stay all zero", "<ConfigVersion Version=\"v\"/>",
       [](const GlobalConfig& g) {
         EXPECT_EQ(0, g.Platform.InRingTimes);
         EXPECT_EQ(0, g.Network.Wifi.Enable);
         EXPECT_STREQ("v", g.Version);
       }},
  };
  std::string spans = "<RecordConfig><ScheduleRecord><EnableTimeList>";
  for (int d = 0; d < 9; ++d) {
    spans += "<Workday Day=\"7\">";
    for (int s = 0; s < 25; ++s) spans += "<TimeSpan StartTime=\" 8: 0: 0\" EndTime=\"18: 0: 0\"/>";
    spans += "</Workday>";
  }
  spans += "</EnableTimeList></ScheduleRecord></RecordConfig>";

  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<GlobalConfig> g(new GlobalConfig);
    LoadText(Doc(c.body != nullptr ? c.body : spans), g.get());
    c.check(*g);
  }
}

TEST_F(SectionRead, AutofocusDefaultsFollowFlagFiles) {
  mkdir("/opt/ch", 0755);
  Spit("/opt/ch/af.flag", "");
  std::unique_ptr<GlobalConfig> g(new GlobalConfig);
  LoadText(Doc("<SystemConfig><PTZConfig/></SystemConfig>"), g.get());
  EXPECT_EQ(1, g->System.Ptz.Af.enable);
  EXPECT_EQ(1, g->System.Ptz.Af.bSendOnStart);
  Spit("/opt/ch/flag.af.init.disable", "");
  unlink("/opt/ch/af.flag");
  LoadText(Doc("<SystemConfig><PTZConfig/></SystemConfig>"), g.get());
  EXPECT_EQ(0, g->System.Ptz.Af.enable);
  EXPECT_EQ(0, g->System.Ptz.Af.bSendOnStart);
}

TEST_F(SectionRead, PlaceholderSummerTimeTakesTheZoneRule) {
  // Zone code 480 is GMT-04:00; an item without "(" has no zone code.
  mkdir("/opt/ch", 0755);
  FILE* f = fopen("/opt/ch/xuv_tz.xml", "w");
  ASSERT_TRUE(f);
  fputs("<?xml version=\"1.0\"?>\n<tz>\n"
        "<item value=\"AST4,M1.1.0,M2.1.0\">GMT-04:00 Atlantic</item>\n"
        "<item value=\"XST4XDT,M4.1.0/2,M9.5.0/3\">GMT-04:00(Somewhere)</item>\n"
        "</tz>\n",
        f);
  fclose(f);
  struct {
    const char* rules;
    int start_month;
  } cases[] = {
      {"<start month=\"1\" week=\"1\" weekday=\"0\" hour=\"7\"/><end month=\"1\" week=\"1\" weekday=\"0\"/>", 4},
      {"", 4},
      {"<start month=\"1\" week=\"1\" weekday=\"0\"/>", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rules);
    std::unique_ptr<GlobalConfig> g(new GlobalConfig);
    LoadText(Doc(std::string("<SystemConfig><TimeConfig TimeZone=\"480\"><SummerTime>") + c.rules +
                 "</SummerTime></TimeConfig></SystemConfig>"),
             g.get());
    EXPECT_EQ(c.start_month, g->System.Time.SummerTime.start.month);
    if (c.start_month == 4) {
      EXPECT_EQ(2, g->System.Time.SummerTime.start.hour);
    }
  }
  unlink("/opt/ch/xuv_tz.xml");
}

TEST_F(SectionRead, ShellEscapedFtpCredentials) {
  FTPConfig list[4];
  memset(list, 0x11, sizeof(list));
  EXPECT_EQ(-1, Server_getFtpsByXml_test(list, "<broken"));
  EXPECT_EQ(0x11111111, list[0].Index) << "parse failure leaves the list";
  EXPECT_EQ(-1, Server_getFtpsByXml_test(list, "<a/>"));
  std::string long_pw(127, '&');
  std::string xml = "<FTPList><FTPConfig Username=\"a&amp;b\\c\" Password=\"" +
                    std::string(127, 'x').replace(0, 1, "&amp;") + "\"/><FTPConfig Password=\"" +
                    [] { std::string s; for (int i = 0; i < 127; ++i) s += "&amp;"; return s; }() +
                    "\"/></FTPList>";
  ASSERT_EQ(0, Server_getFtpsByXml_test(list, xml.c_str()));
  EXPECT_STREQ("a\\&b\\\\c", list[0].Username);
  EXPECT_EQ(127u, strlen(list[0].Password));
  EXPECT_EQ(std::string("\\&") + std::string(125, 'x'), list[0].Password);
  EXPECT_EQ(127u, strlen(list[1].Password)) << "cut to the field";
  EXPECT_EQ(0, list[2].Index);
}

}  // namespace
}  // namespace cfgtest
