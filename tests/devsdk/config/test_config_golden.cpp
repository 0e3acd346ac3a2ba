// One document holding every section of the store, written by hand: it must
// load, come out again byte for byte, and load into the same image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config_document.h"
#include "config/platform_config.h"
#include "config_fixture.h"

namespace cfgtest {
namespace {

std::string Cycle(const std::string& pattern, size_t n) {
  std::string s;
  while (s.size() < n) s += pattern;
  return s.substr(0, n);
}

// Field contents at their maximum length.
const std::string kLog199 = Cycle("0123456789", 199);
const std::string kPw39 = Cycle("abcdefghij", 39);
const std::string kAdsl31 = Cycle("ADSL", 31);
// 255 bytes, the five special characters over and over.
const std::string kDdns255 = Cycle("\"&'<>x", 255);
const std::string kDdns255Esc =
    [] {
      std::string s;
      for (int i = 0; i < 42; ++i) s += "&quot;&amp;&apos;&lt;&gt;x";
      return s + "&quot;&amp;&apos;";
    }();
// 31 GB2312 characters and one ASCII byte: 63 bytes.
const std::string kLcName63 = [] {
  std::string s;
  for (int i = 0; i < 31; ++i) s += "\xD6\xD0";
  return s + "x";
}();

const char kGolden[] = R"(<?xml version="1.0" encoding="GB2312" ?>
<ORLISKConfig>
<ConfigVersion Version="V1.2&amp;3"></ConfigVersion>
<SystemConfig>
<PTZConfig
Protocol="PELCO-D"
ComPort="1"
BaudRate="9600"
DataBits="8"
StopBits="1"
Verify="None"
FlowControl="None"
BootAction="0"
>
<AfConfig enable="1" type="2" bSendOnStart="0" />
<AdvanceConfig>
<FunctionConfig
FunctionName="ScanOn"
PresetNumber="3"
Function="@GB@"
ReserveValue="100"
/>
<FunctionConfig
FunctionName="Orbit"
PresetNumber="4"
Function="orbit"
ReserveValue="0"
/>
<FunctionConfig
FunctionName="Preset"
PresetNumber="5"
Function="a&quot;&amp;&apos;&lt;&gt;b"
/>
</AdvanceConfig>
</PTZConfig>
<TimeConfig
TimeMode="NTP"
TimeZone="480"
>
<NTPConfig
ServerIP="pool.ntp.org"
ServerPort="123"
RefreshInterval="3600"
/>
<SummerTime enable="1" auto="0" offset="-60" >
<start month="3" week="2" weekday="0" hour="2" />
<end month="10" week="5" weekday="0" hour="3" />
</SummerTime>
</TimeConfig>
<UserConfig>
<Account Username="admin" Password="p&quot;&amp;&apos;&lt;&gt;w" Group="Administrators" Status="on" />
<Account Username="@GB@" Password="@PW39@" Group="Users" Status="off" />
</UserConfig>
<SystemLogConfig
LogLevel="@LOG199@"
MaxDay="30"
StoreMedia="SD"
StorePolicy="Cycle"
AutoBackup="0"
BackupWay="FTP"
/>
<MiscConfig
Language="@GB@"
/>
<MaintainConfig
Enable="1"
Day="7"
Time=" 3: 0: 5"
/>
<AlowIpConfig
Enable="1"
ipaddr1="16885952"
ipaddr2="4294967295"
ipaddr3="0"
ipaddr4="1"
ipaddr5="16777343"
/>
<AlarmClockConfig>
<AlarmOnEveryHour enable="1" from_hour="8" from_minute="0" from_second="0" to_hour="20" to_minute="30" to_second="59" />
<alarmclock>
<clock enable="1" hour="6" minute="30" second="0" />
<clock enable="0" hour="12" minute="0" second="0" />
<clock enable="1" hour="23" minute="59" second="59" />
<clock enable="0" hour="0" minute="0" second="0" />
<clock enable="1" hour="1" minute="2" second="3" />
</alarmclock>
</AlarmClockConfig>
</SystemConfig>
<NetworkConfig>
<LANConfig MacAddress="00:11:22:33:44:55" DHCP="0" ALLNET="1" IPAddress="192.168.1.10" Netmask="255.255.255.0" Gateway="192.168.1.1" DNS1="8.8.8.8" DNS2="" /> <WIFIConfig
Version="2.0"
Enable="1"
DHCP="1"
IPAddress="192.168.2.10"
Netmask="255.255.255.0"
Gateway="192.168.2.1"
OperationMode="managed"
MacAddress="00:11:22:33:44:66"
ChannelNumber="6"
Region="USA"
ESSID="@GB@"
BitRate="54M"
MacMode="MIXED"
>
<WirelessEncrypt
Enable="1"
EncryptType="WPA"
>
<WEPEncrypt
AuthMode="open system"
KeyIndex="1"
EncryptType="WEP"
KeyMode="HEX"
KeyValue="0123456789"
/>
<WPAEncrypt
EncryptType="AES"
AuthMode="WPA2PSK"
KeyValue="k&quot;&amp;&apos;&lt;&gt;y"
/>
</WirelessEncrypt>
<PingWatchConfig
Enable="1"
PingAddress="192.168.2.1"
Interval="30"
MaxFail="3"
/>
</WIFIConfig>
<WIFIApConfig
Version="2.0"
Enable="0"
IPAddress="10.0.0.1"
Netmask="255.0.0.0"
MacAddress=""
ChannelNumber="11"
Region="FRANCE"
ESSID="@GB@ap"
BitRate=""
MacMode="B"
>
<WirelessEncrypt
Enable="0"
EncryptType=""
>
<WEPEncrypt
AuthMode=""
KeyIndex="0"
EncryptType=""
KeyMode=""
KeyValue=""
/>
<WPAEncrypt
EncryptType=""
AuthMode=""
KeyValue=""
/>
</WirelessEncrypt>
</WIFIApConfig>
<ADSLConfig
Enable="0"
Username="adsl"
Password="@ADSL31@"
/>
<DDNSConfig
Enable="1"
Server="@DDNS255@"
Domain="cam.example.org"
Username="u"
Password="p"
FreshInterval="600"
DdnsTypeList="3322;dyndns&amp;oray"
/>
<UPNPConfig
Enable="1"
/>
<G3Config
Enable="0"
Type="3"
DialNumber="*99#"
APN="cmnet"
Username=""
Password=""
DialOption="2"
CenterNumber=""
SMSC="+8613800000000"
/>
<PPTPConfig
Enable="0"
Server="vpn.example.org"
Username=""
Password=""
MTU="1460"
/>
<P2PConfig
Enable="1"
Type="2"
/>
</NetworkConfig>
<ServerConfig>
<FTPList>
<FTPConfig
Index="1"
ServerIP="192.168.1.2"
ServerPort="21"
Username="ftp@GB@"
Password="f&quot;&amp;&apos;&lt;&gt;p"
FilePath="/upload"
FileSize="1024"
/>
<FTPConfig
Index="2"
ServerIP=""
ServerPort="21"
Username=""
Password=""
FilePath=""
FileSize="0"
/>
<FTPConfig
Index="3"
ServerIP=""
ServerPort="21"
Username=""
Password=""
FilePath=""
FileSize="0"
/>
<FTPConfig
Index="4"
ServerIP=""
ServerPort="2121"
Username=""
Password=""
FilePath=""
FileSize="-1"
/>
</FTPList>
<SMTPList
ServerIP="smtp.example.org"
ServerPort="25"
Auth="1"
Username="mail"
Password="m"
FromEmail="cam@example.org"
>
<SMTPConfig
Index="0"
ToEmail="a@example.org"
CcEmail=""
Subject="@GB@"
/>
<SMTPConfig
Index="1"
ToEmail=""
CcEmail=""
Subject=""
/>
<SMTPConfig
Index="2"
ToEmail=""
CcEmail="c@example.org"
Subject=""
/>
</SMTPList>
</ServerConfig>
<PlatformConfig>
<OrliskConfig
Enable="1"
Server="plat.example.org"
Port="65535"
Username="dev"
Password="x&quot;&amp;&apos;&lt;&gt;z"
PlayTone="2"
InRingTimes="3"
reserved="1"
RegResult="1"
PlatDevID="DEV0001"
reservedInfo="@GB@"
/>
</PlatformConfig>
<GB28181Config>
<GB28181
Enable="1"
nstreams="2"
nChannelNum="1"
hcId="34020000002000000001"
hcIp="192.168.1.100"
hcName="@GB@"
hcPwd="g&quot;&amp;&apos;&lt;&gt;b"
hcPort="5060"
lcId="34020000001320000001"
lcName="@LCNAME63@"
lcPwd="12345678"
lcPort="5060"
camId="34020000001310000001"
alarmId="34020000001340000001"
/>
</GB28181Config>
<RecordConfig>
<Common
LocalEnable="1"
StorageSequence="SD"
RemoteEnable="0"
MountParam=""
StoragePolicy="Cycle"
RecordFileSize="100"
timelapseEnable="0"
recordFileKeeyDays="40000"
/>
<ScheduleRecord
Stream="0"
FileFormat="MP4"
MediaType="VideoAudio"
LocalStore="1"
RemoteStore="0"
JpegInterval="5"
FtpUpload="0"
EmailUpload="0"
>
<EnableTimeList>
<Workday
Day="7"
>
<TimeSpan
StartTime=" 8: 0: 0"
EndTime="18: 0: 0"
/>
</Workday>
<Workday
Day="1"
>
<TimeSpan
StartTime=" 0: 0: 0"
EndTime="23:59:59"
/>
<TimeSpan
StartTime=" 1: 2: 3"
EndTime=" 4: 5: 6"
/>
</Workday>
</EnableTimeList>
</ScheduleRecord>
<MotionDetectRecord
Stream="1"
FileFormat="MP4"
MediaType="Video"
PreRecordTime="5"
RecordTime="30"
LocalStore="1"
RemoteStore="0"
FtpUpload="1"
EmailUpload="0"
/>
<MotionDetectCapture
PreTakeTime="1"
sendoutInterval="2"
TotalTakeTime="10"
LocalStore="1"
RemoteStore="0"
FtpUpload="1"
EmailUpload="1"
Stream="1"
/>
<InputAlarmRecord
Stream="0"
FileFormat="AVI"
MediaType="Video&amp;Audio"
PreRecordTime="0"
RecordTime="60"
LocalStore="0"
RemoteStore="1"
FtpUpload="0"
EmailUpload="1"
/>
<InputAlarmCapture
PreTakeTime="-1"
sendoutInterval="0"
TotalTakeTime="0"
LocalStore="0"
RemoteStore="0"
FtpUpload="0"
EmailUpload="0"
Stream="2"
/>
<LinkdownRecord
Stream="1"
FileFormat=""
MediaType=""
PreRecordTime="0"
RecordTime="0"
LocalStore="0"
RemoteStore="0"
FtpUpload="0"
EmailUpload="0"
/>
<LinkdownCapture
PreTakeTime="0"
sendoutInterval="0"
TotalTakeTime="0"
LocalStore="0"
RemoteStore="0"
FtpUpload="0"
EmailUpload="0"
Stream="1"
/>
</RecordConfig>
</ORLISKConfig>
)";

void ReplaceAll(std::string* s, const std::string& from, const std::string& to) {
  for (size_t p = s->find(from); p != std::string::npos; p = s->find(from, p + to.size())) {
    s->replace(p, from.size(), to);
  }
}

std::string GoldenText() {
  std::string s = Crlf(kGolden);
  // The version element's text starts with its own CRLF: no break after the root tag.
  ReplaceAll(&s, "<ORLISKConfig>\r\n<ConfigVersion", "<ORLISKConfig>\r\n<ConfigVersion");
  ReplaceAll(&s, "@GB@", kGb);
  ReplaceAll(&s, "@PW39@", kPw39);
  ReplaceAll(&s, "@LOG199@", kLog199);
  ReplaceAll(&s, "@ADSL31@", kAdsl31);
  ReplaceAll(&s, "@DDNS255@", kDdns255Esc);
  ReplaceAll(&s, "@LCNAME63@", kLcName63);
  return s;
}

int ModemType3() { return 3; }
void DdnsList(char* out, size_t n) { snprintf(out, n, "%s", "3322;dyndns&oray"); }

class GoldenDocument : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    ConfigPlatform().g3_module_type = ModemType3;
    ConfigPlatform().ddns_type_list = DdnsList;
    PlatformRegResult r = {};
    r.RegResult = 1;
    strcpy(r.PlatDevID, "DEV0001");
    strcpy(r.reservedInfo, kGb);
    Spit("/tmp/flag_plat_reg_result", std::string(reinterpret_cast<char*>(&r), sizeof(r)));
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
  EXPECT_EQ(3, a->Network.G3.Type);
  EXPECT_EQ(65535, a->Platform.Port);
  EXPECT_STREQ("x\"&'<>z", a->Platform.Password);
  EXPECT_EQ(40000, a->Record.Common.recordFileKeeyDays);
  EXPECT_EQ(2, a->Record.Schedule.Spans.Days[1].SpanCount);
  EXPECT_EQ(18, a->Record.Schedule.Spans.Days[0].Spans[0].EndHour);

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
  EXPECT_STREQ(whole->Version, version);

  NetworkConfigNew other;
  EXPECT_EQ(0, GetNetworkCfgFromXML("/mnt/nand/config.xml", &other));
  EXPECT_EQ(0, memcmp(&other, &net, sizeof(net)));
  EXPECT_EQ(-1, InternalGetCfgByName("NoSuchElement", &sys));
}

}  // namespace
}  // namespace cfgtest
