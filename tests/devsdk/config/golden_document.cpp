// The hand-written document holding every section of the store, the
// platform answers it was written with, and the old forms of its output
// actions (its tests are in test_config_golden.cpp).
#include <cstdio>
#include <cstring>
#include <string>

#include "base/platform_config.h"
#include "config_fixture.h"

namespace cfgtest {
namespace {

std::string Cycle(const std::string& pattern, size_t n) {
  std::string s;
  while (s.size() < n) s += pattern;
  return s.substr(0, n);
}

}  // namespace

// Field contents at their maximum length.
const std::string kLog199 = Cycle("0123456789", 199);
// 255 bytes, the five special characters over and over.
const std::string kDdns255 = Cycle("\"&'<>x", 255);
// 31 GB2312 characters and one ASCII byte: 63 bytes.
const std::string kLcName63 = [] {
  std::string s;
  for (int i = 0; i < 31; ++i) s += "\xD6\xD0";
  return s + "x";
}();

namespace {

const std::string kPw39 = Cycle("abcdefghij", 39);
const std::string kAdsl31 = Cycle("ADSL", 31);
const std::string kDdns255Esc =
    [] {
      std::string s;
      for (int i = 0; i < 42; ++i) s += "&quot;&amp;&apos;&lt;&gt;x";
      return s + "&quot;&amp;&apos;";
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
Type="0"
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

const char kGoldenMedia[] = R"(<MediaConfig>
<Video>
<Capture
Brightness="50"
Contrast="-3"
Saturation="60"
Sharpness="255"
TVSystem="1"
forct_antiflicker="2"
cropxpix="65535"
cropypix="1080"
HFlip="1"
VFlip="0"
rotate="90"
WB_RGB="8421504"
BackLight="0"
HLC="1"
TNF="128"
SNF="128"
IrcutMode="2"
IrcutSensitivity="50"
IrcutOpenLedDelay="3"
led_brightness_mode="1"
led_brightness_value="10"
led_brightness_alarm="255"
IrcutNightStartTime="18:00:00"
IrcutNightEndTime="08:05:09"
IrcutKeepColor="0"
led_mode="2"
ispadvmode="1"
bManualGain="0"
gainValue="16"
WDRMode="1"
WDRValue="200"
DfrogFlag="1"
DfrogValue="128"
WDRStartTime="07:30:00"
WDREndTime="19:00:00"
shutter_mode="1"
shutter_mode_night="0"
shutter_speed_day="1000"
shutter_speed_night="10"
isp_mode_color="0"
isp_mode_night="1"
videoEncodeMode="0"
light_off_sensitivity="40"
face_exposure_sensitivity="7"
/>
<Encode>
<EncodeConfig
Stream="0"
Enable="1"
Resolution="1920X1080"
EncodeFormat="H265"
BitRateControl="VBR"
Initquant="28"
BitRateQuality="3"
BitRate="4096"
FrameRate="25"
/>
<EncodeConfig
Stream="1"
Enable="1"
Resolution="640X360"
EncodeFormat="H264"
BitRateControl="CBR"
Initquant="30"
BitRateQuality="0"
BitRate="512"
FrameRate="15"
/>
<EncodeConfig
Stream="2"
Enable="0"
Resolution=""
EncodeFormat="MJPEG"
BitRateControl="&quot;&amp;&apos;&lt;&gt;"
Initquant="0"
BitRateQuality="0"
BitRate="0"
FrameRate="0"
/>
<AdvanceEncodeConfig
EncodeProfile="2"
DisablePrivateData="1"
/>
</Encode>
<JpegConfig
Enable="1"
Stream="0"
Quality="80"
Framerate="1"
/>
<Overlay
Enable="1"
Transparency="50"
RealTransparency="25"
time24or12="1"
ovlayfps="0"
Week="1"
Fontsize="32"
Style="1"
>
<TimeOverlay
PosX="0"
PosY="1"
Format="YYYY-MM-DD hh:mm:ss"
PosType="0"
/>
<TitleOverlay
PosX="100"
PosY="200"
PosType="1"
TitleType="0"
TitleUtf8="e4bda0e5a5bd616263"
Title="c4e3bac3616263"
/>
</Overlay>
<Mask>
<MainStream 
Area1PosX="10" Area1PosY="20" Area1Width="30" Area1Height="40" 
Area2PosX="0" Area2PosY="0" Area2Width="0" Area2Height="0" 
Area3PosX="-1" Area3PosY="2" Area3Width="3" Area3Height="4" 
Area4PosX="0" Area4PosY="0" Area4Width="0" Area4Height="0" 
/>
<SubStream 
Area1PosX="5" Area1PosY="10" Area1Width="15" Area1Height="20" 
Area2PosX="0" Area2PosY="0" Area2Width="0" Area2Height="0" 
Area3PosX="0" Area3PosY="0" Area3Width="0" Area3Height="0" 
Area4PosX="1" Area4PosY="1" Area4Width="1" Area4Height="1" 
/>
</Mask>
<ROI Enable="1" 
Area1PosX="100" Area1PosY="100" Area1Width="200" Area1Height="200" 
Area2PosX="0" Area2PosY="0" Area2Width="0" Area2Height="0" 
Area3PosX="0" Area3PosY="0" Area3Width="0" Area3Height="0" 
Area4PosX="0" Area4PosY="0" Area4Width="0" Area4Height="0" 
/>
<UserOverlay>
<UserOSD
enable="1"
PosType="1"
pos_xscale="10"
pos_yscale="20"
color_front="16777215"
color_back="0"
transparency="50"
Fontsize="24"
titleType="1"
TitleUtf8="Gate &amp; 1"
/>
<UserOSD
enable="1"
PosType="0"
pos_xscale="1"
pos_yscale="1"
color_front="255"
color_back="65280"
transparency="0"
Fontsize="16"
titleType="2"
TitleUtf8="Door&lt;2&gt;"
/>
<UserOSD
enable="0"
PosType="1"
pos_xscale="0"
pos_yscale="0"
color_front="0"
color_back="0"
transparency="0"
Fontsize="0"
titleType="0"
TitleUtf8="616263"
/>
<UserOSD
enable="0"
PosType="0"
pos_xscale="0"
pos_yscale="0"
color_front="0"
color_back="0"
transparency="0"
Fontsize="0"
titleType="0"
TitleUtf8=""
/>
<UserOSD
enable="0"
PosType="0"
pos_xscale="0"
pos_yscale="0"
color_front="0"
color_back="0"
transparency="0"
Fontsize="0"
titleType="0"
TitleUtf8=""
/>
</UserOverlay>
</Video>
<Audio>
<Capture
Volume="80"
VolumePlay="100"
amplify="1"
ra_answer="0"
/>
<Encode
Enable="1"
SampleRate="8000"
EncodeType="G711A"
BitRate="64"
/>
</Audio>
</MediaConfig>
<MediaStreamConfig>
<StreamAccess Auth="1" VideoPort="554" RTPOverRTSP="1" enable_rtsp="1" 
enable_onvif="1" enable_web="1" OnvifAuth="0" WEBPort="80" 
enable_comm="1" PTZPort="8091" 
enable_hik="0" hik_port="8000" hik_auth="1" 
enable_dh="1" dh_port="37777" dh_auth="0" 
@TST@enable_rtmp="1" rtmp_port="1935" streamno="1" rtmp_type="2" rtmp_server="rtmp.example.org" rtmp_appname="live&amp;x" rtmp_streamid="@GB@" 
Multicast0_enable="1" Multicast0_port="5000" Multicast0_IP="4026531841" Multicast1_enable="0" Multicast1_port="0" Multicast1_IP="0" 
/>
</MediaStreamConfig>
)";

const char kGoldenAlarm[] = R"(<AlarmConfig>
<InputAlarm>
<AlarmChannel
PortIndex="1"
ChannelType="input"
TriggerType="HIGH"
Enable="1"
>
<EnableTimeList>
<Workday
Day="7"
>
<TimeSpan
StartTime=" 0: 0: 0"
EndTime="23:59:59"
/>
</Workday>
</EnableTimeList>
<AlarmAction>
@IO0@<PTZAction
Enable="1"
ActionType="PresetPosition"
>
<PresetPosition>
<PTZPosition
PositionIndex="3"
/>
</PresetPosition>
</PTZAction>
<AudioPlayAction Enable="1" Times="2" Intervel="5" FileName="/tmp/oem/mp3/alarm.mp3" />
</AlarmAction>
</AlarmChannel>
<AlarmChannel
PortIndex="2"
ChannelType="input"
TriggerType="LOW"
Enable="0"
>
<EnableTimeList>
</EnableTimeList>
<AlarmAction>
@IO1@<PTZAction
Enable="1"
ActionType="PositionLoop"
>
<PositionLoop
Interval="10"
Duration="60"
>
<PTZPosition
PositionIndex="1"
/>
<PTZPosition
PositionIndex="2"
/>
</PositionLoop>
</PTZAction>
<AudioPlayAction Enable="0" Times="1" Intervel="0" FileName="" />
</AlarmAction>
</AlarmChannel>
<AlarmChannel
PortIndex="3"
ChannelType="@GB@"
TriggerType="HIGH"
Enable="1"
>
<EnableTimeList>
</EnableTimeList>
<AlarmAction>
@IO2@<AudioPlayAction Enable="1" Times="1" Intervel="0" FileName="a&amp;b.mp3" />
</AlarmAction>
</AlarmChannel>
<AlarmChannel
PortIndex="4"
ChannelType="input"
TriggerType="HIGH"
Enable="1"
>
<EnableTimeList>
</EnableTimeList>
<AlarmAction>
@IO3@<PTZAction
Enable="0"
ActionType="PositionWalk"
>
<PositionWalk
Interval="5"
WalkCount="3"
>
<PTZPosition
PositionIndex="7"
/>
</PositionWalk>
</PTZAction>
<AudioPlayAction Enable="0" Times="1" Intervel="0" FileName="" />
</AlarmAction>
</AlarmChannel>
</InputAlarm>
<MotionDetectAlarm
Enable="1"
BlockCount="396"
BlockConfig="1111000011110000"
Sensitivity="5"
AlarmThreshold="20"
DayNightSwitch="1"
NightSensitivity="3"
NightAlarmThreshold="30"
NightStartTime="19: 0: 0"
NightEndTime=" 6:30: 0"
>
<EnableTimeList>
<Workday
Day="1"
>
<TimeSpan
StartTime=" 8: 0: 0"
EndTime="18: 0: 0"
/>
</Workday>
</EnableTimeList>
<AlarmAction>
<IOOutputAction>
<OutputChannelAction Enable="1" PortIndex="1" /> 
<OutputChannelAction Enable="0" PortIndex="2" /> 
<OutputChannelAction Enable="1" PortIndex="3" /> 
<OutputChannelAction Enable="0" PortIndex="4" /> 
</IOOutputAction>
<AudioPlayAction Enable="0" Times="1" Intervel="0" FileName="" />
</AlarmAction>
</MotionDetectAlarm>
<VideoLostAlarm
Enable="1"
>
<EnableTimeList>
</EnableTimeList>
<AlarmAction>
@IOOFF@</AlarmAction>
</VideoLostAlarm>
<VideoCoverAlarm
Enable="0"
>
<EnableTimeList>
</EnableTimeList>
<AlarmAction>
@IOOFF@</AlarmAction>
</VideoCoverAlarm>
<StorageFullAlarm
Enable="1"
Threshold="90"
>
<AlarmAction>
@IOOFF@</AlarmAction>
</StorageFullAlarm>
<AudioAlarm
enable_babycry="1"
sensity_babycry="50"
enable_lsd="0"
sensity_lsd="60"
/>
<VideoGate Enable="1" Sensitivity="90" >
<Line1 fromx="0" fromy="100" tox="1920" toy="100" />
<Line2 fromx="0" fromy="0" tox="0" toy="0" />
<EnableTimeList>
</EnableTimeList>
<AlarmAction>
@IOOFF@<AudioPlayAction Enable="1" Times="3" Intervel="2" FileName="gate.mp3" />
</AlarmAction>
</VideoGate>
<VideoPD EnableDay="1" EnableNight="0" Threshold="75" Sensitivity="6" xPos="0" yPos="0" width="100" height="100" >
<Polygon PointCnt="3">
<Point x="0"  y="0"/>
<Point x="100"  y="0"/>
<Point x="50"  y="80"/>
</Polygon>
<EnableTimeList>
</EnableTimeList>
<AlarmAction drawrect="1" >
@IOOFF@<AudioPlayAction Enable="0" Times="1" Intervel="0" FileName="" />
</AlarmAction>
</VideoPD>
<FaceDetect EnableDay="1" EnableNight="1" Threshold="60" Sensitivity="4" xPos="10" yPos="20" width="50" height="60" >
<EnableTimeList>
</EnableTimeList>
<AlarmAction drawrect="0" >
@IOOFF@<AudioPlayAction Enable="0" Times="1" Intervel="0" FileName="" />
</AlarmAction>
</FaceDetect>
<Temp_humidity
temp_enable="1"
temp_upper_limit="90"
temp_lower_limit="15"
temp_range_lower="-50"
temp_range_upper="100"
humidity_enable="0"
humidity_upper_limit="95"
humidity_lower_limit="10"
humidity_range_lower="0"
humidity_range_upper="100"
>
<AlarmAction>
@IOOFF@</AlarmAction>
</Temp_humidity>
<OutputAlarm>
<OutputChannel
PortIndex="1"
ChannelType="output"
TriggerType="LOW"
Duration="30"
DayEnable="1"
NightEnable="1"
/>
<OutputChannel
PortIndex="2"
ChannelType="output"
TriggerType="HIGH"
Duration="10"
DayEnable="1"
NightEnable="0"
/>
<OutputChannel
PortIndex="3"
ChannelType="relay"
TriggerType="HIGH"
Duration="5"
DayEnable="0"
NightEnable="1"
/>
<OutputChannel
PortIndex="4"
ChannelType="output"
TriggerType="HIGH"
Duration="10"
DayEnable="1"
NightEnable="1"
/>
</OutputAlarm>
</AlarmConfig>
)";

std::string IoBlock(const char* enables) {
  std::string s = "<IOOutputAction>\n";
  for (int i = 0; i < 4; ++i) {
    s += std::string("<OutputChannelAction Enable=\"") + enables[i] + "\" PortIndex=\"" +
         std::to_string(i + 1) + "\" /> \n";
  }
  return s + "</IOOutputAction>\n";
}

}  // namespace

const OldForm kOldForms[4] = {
    {"<AlarmOutputAction Enable=\"1\" PortIndex=\"3\" TriggerType=\"LOW\" Duration=\"30\" />\n",
     "1000"},
    {"<AlarmOutputAction Enable=\"1\" TriggerType=\"HIGH\" Duration=\"10\" />\n", "0100"},
    {"<AlarmOutputAction Enable=\"0\" PortIndex=\"2\" TriggerType=\"LOW\" Duration=\"1\" />\n",
     "0010"},
    {"<AlarmOutputAction Duration=\"1\" PortIndex=\"7\" />\n", "0010"},
};

namespace {

void ReplaceAll(std::string* s, const std::string& from, const std::string& to) {
  for (size_t p = s->find(from); p != std::string::npos; p = s->find(from, p + to.size())) {
    s->replace(p, from.size(), to);
  }
}

#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
const char kTstLine[] = "enable_tst=\"1\" \n";
#else
const char kTstLine[] = "";
#endif

}  // namespace

// The document as the writer writes it; with old_forms, as an older unit
// wrote it, with AlarmOutputAction on every input channel.
std::string GoldenText(bool old_forms) {
  std::string lf = kGolden;
  lf.insert(lf.find("</ServerConfig>\n") + strlen("</ServerConfig>\n"), kGoldenMedia);
  lf.insert(lf.find("</RecordConfig>\n") + strlen("</RecordConfig>\n"), kGoldenAlarm);
  for (int i = 0; i < 4; ++i) {
    const std::string tag = "@IO" + std::to_string(i) + "@";
    ReplaceAll(&lf, tag, old_forms ? kOldForms[i].element : IoBlock(kOldForms[i].reads_as));
  }
  ReplaceAll(&lf, "@IOOFF@", IoBlock("0000"));
  ReplaceAll(&lf, "@TST@", kTstLine);
  std::string s = Crlf(lf);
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

namespace {

void DdnsList(char* out, size_t n) { snprintf(out, n, "%s", "3322;dyndns&oray"); }

}  // namespace

void UseGoldenPlatform() {
  ConfigPlatform().ddns_type_list = DdnsList;
  // A product whose resolution list has H.265 rows.
  Spit("/tmp/product_type.txt", "VT310S3");
}

void UseGoldenRegistration() {
  PlatformRegResult r = {};
  r.RegResult = 1;
  strcpy(r.PlatDevID, "DEV0001");
  strcpy(r.reservedInfo, kGb);
  Spit("/tmp/flag_plat_reg_result", std::string(reinterpret_cast<char*>(&r), sizeof(r)));
}

}  // namespace cfgtest
