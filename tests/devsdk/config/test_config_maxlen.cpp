// Every text field of the store at its maximum length, with the five
// special characters and GB2312 text: written, read back, and nothing lost
// or overrun (this test is the one to run under ASan).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "config/config_document.h"
#include "config_fixture.h"

namespace cfgtest {
namespace {

struct TextField {
  char* p;
  size_t size;
};
#define F(field) TextField{(field), sizeof(field)}

int NoModem() { return -1; }

class MaxLength : public ConfigTest {};

TEST_F(MaxLength, EveryTextFieldSurvivesAtItsMaximum) {
  ConfigPlatform().g3_module_type = NoModem;
  std::unique_ptr<GlobalConfig> g(new GlobalConfig());
  // The media and alarm readers apply defaults and clamps: start from an
  // image that one write and read has settled.
  ASSERT_EQ(0, SetConfigToXML(g.get()));
  ASSERT_EQ(0, ParseConfigXML("/mnt/nand/config.xml", g.get()));
  g->Media.Video.Osd.TitleType = 1;  // the title as text, not as 99 bytes of hexadecimal
  for (UserOSD& o : g->Media.Video.User.Osd) o.titleType = 1;
  g->Alarm.Input.Count = kAlarmChannels;
  for (AlarmChannel& ch : g->Alarm.Input.Channels) {
    strcpy(ch.Ptz.ActionType, "PositionLoop");
    ch.Io.Count = kOutputActions;  // the reader counts the four entries written
  }
  strcpy(g->Alarm.Motion.Ptz.ActionType, "PositionWalk");
  const TextField fields[] = {
      F(g->System.Ptz.Protocol),
      F(g->System.Ptz.Verify),
      F(g->System.Ptz.FlowControl),
      F(g->System.Ptz.Functions[0].FunctionName),
      F(g->System.Ptz.Functions[0].Function),
      F(g->System.Ptz.Functions[1].FunctionName),
      F(g->System.Ptz.Functions[1].Function),
      F(g->System.Ptz.Functions[2].FunctionName),
      F(g->System.Ptz.Functions[2].Function),
      F(g->System.Ptz.Functions[3].FunctionName),
      F(g->System.Ptz.Functions[3].Function),
      F(g->System.Ptz.Functions[4].FunctionName),
      F(g->System.Ptz.Functions[4].Function),
      F(g->System.Ptz.Functions[5].FunctionName),
      F(g->System.Ptz.Functions[5].Function),
      F(g->System.Ptz.Functions[6].FunctionName),
      F(g->System.Ptz.Functions[6].Function),
      F(g->System.Ptz.Functions[7].FunctionName),
      F(g->System.Ptz.Functions[7].Function),
      F(g->System.Ptz.Functions[8].FunctionName),
      F(g->System.Ptz.Functions[8].Function),
      F(g->System.Ptz.Functions[9].FunctionName),
      F(g->System.Ptz.Functions[9].Function),
      F(g->System.Ptz.Functions[10].FunctionName),
      F(g->System.Ptz.Functions[10].Function),
      F(g->System.Ptz.Functions[11].FunctionName),
      F(g->System.Ptz.Functions[11].Function),
      F(g->System.Ptz.Functions[12].FunctionName),
      F(g->System.Ptz.Functions[12].Function),
      F(g->System.Ptz.Functions[13].FunctionName),
      F(g->System.Ptz.Functions[13].Function),
      F(g->System.Ptz.Functions[14].FunctionName),
      F(g->System.Ptz.Functions[14].Function),
      F(g->System.Ptz.Functions[15].FunctionName),
      F(g->System.Ptz.Functions[15].Function),
      F(g->System.Ptz.Functions[16].FunctionName),
      F(g->System.Ptz.Functions[16].Function),
      F(g->System.Ptz.Functions[17].FunctionName),
      F(g->System.Ptz.Functions[17].Function),
      F(g->System.Ptz.Functions[18].FunctionName),
      F(g->System.Ptz.Functions[18].Function),
      F(g->System.Ptz.Functions[19].FunctionName),
      F(g->System.Ptz.Functions[19].Function),
      F(g->System.Ptz.Functions[20].FunctionName),
      F(g->System.Ptz.Functions[20].Function),
      F(g->System.Ptz.Functions[21].FunctionName),
      F(g->System.Ptz.Functions[21].Function),
      F(g->System.Ptz.Functions[22].FunctionName),
      F(g->System.Ptz.Functions[22].Function),
      F(g->System.Ptz.Functions[23].FunctionName),
      F(g->System.Ptz.Functions[23].Function),
      F(g->System.Ptz.Functions[24].FunctionName),
      F(g->System.Ptz.Functions[24].Function),
      F(g->System.Ptz.Functions[25].FunctionName),
      F(g->System.Ptz.Functions[25].Function),
      F(g->System.Ptz.Functions[26].FunctionName),
      F(g->System.Ptz.Functions[26].Function),
      F(g->System.Ptz.Functions[27].FunctionName),
      F(g->System.Ptz.Functions[27].Function),
      F(g->System.Ptz.Functions[28].FunctionName),
      F(g->System.Ptz.Functions[28].Function),
      F(g->System.Ptz.Functions[29].FunctionName),
      F(g->System.Ptz.Functions[29].Function),
      F(g->System.Ptz.Functions[30].FunctionName),
      F(g->System.Ptz.Functions[30].Function),
      F(g->System.Ptz.Functions[31].FunctionName),
      F(g->System.Ptz.Functions[31].Function),
      F(g->System.Ptz.Functions[32].FunctionName),
      F(g->System.Ptz.Functions[32].Function),
      F(g->System.Ptz.Functions[33].FunctionName),
      F(g->System.Ptz.Functions[33].Function),
      F(g->System.Ptz.Functions[34].FunctionName),
      F(g->System.Ptz.Functions[34].Function),
      F(g->System.Ptz.Functions[35].FunctionName),
      F(g->System.Ptz.Functions[35].Function),
      F(g->System.Ptz.Functions[36].FunctionName),
      F(g->System.Ptz.Functions[36].Function),
      F(g->System.Ptz.Functions[37].FunctionName),
      F(g->System.Ptz.Functions[37].Function),
      F(g->System.Ptz.Functions[38].FunctionName),
      F(g->System.Ptz.Functions[38].Function),
      F(g->System.Ptz.Functions[39].FunctionName),
      F(g->System.Ptz.Functions[39].Function),
      F(g->System.Ptz.Functions[40].FunctionName),
      F(g->System.Ptz.Functions[40].Function),
      F(g->System.Ptz.Functions[41].FunctionName),
      F(g->System.Ptz.Functions[41].Function),
      F(g->System.Ptz.Functions[42].FunctionName),
      F(g->System.Ptz.Functions[42].Function),
      F(g->System.Ptz.Functions[43].FunctionName),
      F(g->System.Ptz.Functions[43].Function),
      F(g->System.Ptz.Functions[44].FunctionName),
      F(g->System.Ptz.Functions[44].Function),
      F(g->System.Ptz.Functions[45].FunctionName),
      F(g->System.Ptz.Functions[45].Function),
      F(g->System.Ptz.Functions[46].FunctionName),
      F(g->System.Ptz.Functions[46].Function),
      F(g->System.Ptz.Functions[47].FunctionName),
      F(g->System.Ptz.Functions[47].Function),
      F(g->System.Ptz.Functions[48].FunctionName),
      F(g->System.Ptz.Functions[48].Function),
      F(g->System.Ptz.Functions[49].FunctionName),
      F(g->System.Ptz.Functions[49].Function),
      F(g->System.Ptz.Functions[50].FunctionName),
      F(g->System.Ptz.Functions[50].Function),
      F(g->System.Ptz.Functions[51].FunctionName),
      F(g->System.Ptz.Functions[51].Function),
      F(g->System.Ptz.Functions[52].FunctionName),
      F(g->System.Ptz.Functions[52].Function),
      F(g->System.Ptz.Functions[53].FunctionName),
      F(g->System.Ptz.Functions[53].Function),
      F(g->System.Ptz.Functions[54].FunctionName),
      F(g->System.Ptz.Functions[54].Function),
      F(g->System.Ptz.Functions[55].FunctionName),
      F(g->System.Ptz.Functions[55].Function),
      F(g->System.Ptz.Functions[56].FunctionName),
      F(g->System.Ptz.Functions[56].Function),
      F(g->System.Ptz.Functions[57].FunctionName),
      F(g->System.Ptz.Functions[57].Function),
      F(g->System.Ptz.Functions[58].FunctionName),
      F(g->System.Ptz.Functions[58].Function),
      F(g->System.Ptz.Functions[59].FunctionName),
      F(g->System.Ptz.Functions[59].Function),
      F(g->System.Ptz.Functions[60].FunctionName),
      F(g->System.Ptz.Functions[60].Function),
      F(g->System.Ptz.Functions[61].FunctionName),
      F(g->System.Ptz.Functions[61].Function),
      F(g->System.Ptz.Functions[62].FunctionName),
      F(g->System.Ptz.Functions[62].Function),
      F(g->System.Ptz.Functions[63].FunctionName),
      F(g->System.Ptz.Functions[63].Function),
      F(g->System.Time.TimeMode),
      F(g->System.Time.ServerIP),
      F(g->System.User.Accounts[0].Username),
      F(g->System.User.Accounts[0].Password),
      F(g->System.User.Accounts[0].Group),
      F(g->System.User.Accounts[0].Status),
      F(g->System.User.Accounts[1].Username),
      F(g->System.User.Accounts[1].Password),
      F(g->System.User.Accounts[1].Group),
      F(g->System.User.Accounts[1].Status),
      F(g->System.User.Accounts[2].Username),
      F(g->System.User.Accounts[2].Password),
      F(g->System.User.Accounts[2].Group),
      F(g->System.User.Accounts[2].Status),
      F(g->System.User.Accounts[3].Username),
      F(g->System.User.Accounts[3].Password),
      F(g->System.User.Accounts[3].Group),
      F(g->System.User.Accounts[3].Status),
      F(g->System.User.Accounts[4].Username),
      F(g->System.User.Accounts[4].Password),
      F(g->System.User.Accounts[4].Group),
      F(g->System.User.Accounts[4].Status),
      F(g->System.User.Accounts[5].Username),
      F(g->System.User.Accounts[5].Password),
      F(g->System.User.Accounts[5].Group),
      F(g->System.User.Accounts[5].Status),
      F(g->System.User.Accounts[6].Username),
      F(g->System.User.Accounts[6].Password),
      F(g->System.User.Accounts[6].Group),
      F(g->System.User.Accounts[6].Status),
      F(g->System.User.Accounts[7].Username),
      F(g->System.User.Accounts[7].Password),
      F(g->System.User.Accounts[7].Group),
      F(g->System.User.Accounts[7].Status),
      F(g->System.User.Accounts[8].Username),
      F(g->System.User.Accounts[8].Password),
      F(g->System.User.Accounts[8].Group),
      F(g->System.User.Accounts[8].Status),
      F(g->System.User.Accounts[9].Username),
      F(g->System.User.Accounts[9].Password),
      F(g->System.User.Accounts[9].Group),
      F(g->System.User.Accounts[9].Status),
      F(g->System.Log.LogLevel),
      F(g->System.Log.StoreMedia),
      F(g->System.Log.StorePolicy),
      F(g->System.Log.BackupWay),
      F(g->System.Misc.Language),
      F(g->Network.Lan.MacAddress),
      F(g->Network.Lan.IPAddress),
      F(g->Network.Lan.Netmask),
      F(g->Network.Lan.Gateway),
      F(g->Network.Lan.DNS1),
      F(g->Network.Lan.DNS2),
      F(g->Network.Wifi.IPAddress),
      F(g->Network.Wifi.Netmask),
      F(g->Network.Wifi.Gateway),
      F(g->Network.Wifi.OperationMode),
      F(g->Network.Wifi.MacMode),
      F(g->Network.Wifi.BitRate),
      F(g->Network.Wifi.ESSID),
      F(g->Network.Wifi.Region),
      F(g->Network.Wifi.MacAddress),
      F(g->Network.Wifi.Encrypt.EncryptType),
      F(g->Network.Wifi.Encrypt.Wep.AuthMode),
      F(g->Network.Wifi.Encrypt.Wep.EncryptType),
      F(g->Network.Wifi.Encrypt.Wep.KeyMode),
      F(g->Network.Wifi.Encrypt.Wep.KeyValue),
      F(g->Network.Wifi.Encrypt.Wpa.EncryptType),
      F(g->Network.Wifi.Encrypt.Wpa.AuthMode),
      F(g->Network.Wifi.Encrypt.Wpa.KeyValue),
      F(g->Network.Wifi.PingAddress),
      F(g->Network.Adsl.Username),
      F(g->Network.Adsl.Password),
      F(g->Network.Ddns.Server),
      F(g->Network.Ddns.Domain),
      F(g->Network.Ddns.Username),
      F(g->Network.Ddns.Password),
      F(g->Network.G3.DialNumber),
      F(g->Network.G3.APN),
      F(g->Network.G3.Username),
      F(g->Network.G3.Password),
      F(g->Network.G3.CenterNumber),
      F(g->Network.G3.SMSC),
      F(g->Network.Pptp.Server),
      F(g->Network.Pptp.Username),
      F(g->Network.Pptp.Password),
      F(g->Network.WifiAp.IPAddress),
      F(g->Network.WifiAp.Netmask),
      F(g->Network.WifiAp.MacMode),
      F(g->Network.WifiAp.BitRate),
      F(g->Network.WifiAp.ESSID),
      F(g->Network.WifiAp.Region),
      F(g->Network.WifiAp.MacAddress),
      F(g->Network.WifiAp.Encrypt.EncryptType),
      F(g->Network.WifiAp.Encrypt.Wep.AuthMode),
      F(g->Network.WifiAp.Encrypt.Wep.EncryptType),
      F(g->Network.WifiAp.Encrypt.Wep.KeyMode),
      F(g->Network.WifiAp.Encrypt.Wep.KeyValue),
      F(g->Network.WifiAp.Encrypt.Wpa.EncryptType),
      F(g->Network.WifiAp.Encrypt.Wpa.AuthMode),
      F(g->Network.WifiAp.Encrypt.Wpa.KeyValue),
      F(g->Server.Ftp[0].ServerIP),
      F(g->Server.Ftp[0].Username),
      F(g->Server.Ftp[0].Password),
      F(g->Server.Ftp[0].FilePath),
      F(g->Server.Ftp[1].ServerIP),
      F(g->Server.Ftp[1].Username),
      F(g->Server.Ftp[1].Password),
      F(g->Server.Ftp[1].FilePath),
      F(g->Server.Ftp[2].ServerIP),
      F(g->Server.Ftp[2].Username),
      F(g->Server.Ftp[2].Password),
      F(g->Server.Ftp[2].FilePath),
      F(g->Server.Ftp[3].ServerIP),
      F(g->Server.Ftp[3].Username),
      F(g->Server.Ftp[3].Password),
      F(g->Server.Ftp[3].FilePath),
      F(g->Server.Smtp.ServerIP),
      F(g->Server.Smtp.Username),
      F(g->Server.Smtp.Password),
      F(g->Server.Smtp.FromEmail),
      F(g->Server.Smtp.Recipients[0].ToEmail),
      F(g->Server.Smtp.Recipients[0].CcEmail),
      F(g->Server.Smtp.Recipients[0].Subject),
      F(g->Server.Smtp.Recipients[1].ToEmail),
      F(g->Server.Smtp.Recipients[1].CcEmail),
      F(g->Server.Smtp.Recipients[1].Subject),
      F(g->Server.Smtp.Recipients[2].ToEmail),
      F(g->Server.Smtp.Recipients[2].CcEmail),
      F(g->Server.Smtp.Recipients[2].Subject),
      F(g->Platform.Server),
      F(g->Platform.Username),
      F(g->Platform.Password),
      F(g->GB28181.hcId),
      F(g->GB28181.hcIp),
      F(g->GB28181.hcName),
      F(g->GB28181.hcPwd),
      F(g->GB28181.lcId),
      F(g->GB28181.lcName),
      F(g->GB28181.lcPwd),
      F(g->GB28181.camId),
      F(g->GB28181.alarmId),
      F(g->Record.Common.StorageSequence),
      F(g->Record.Common.MountParam),
      F(g->Record.Common.StoragePolicy),
      F(g->Record.Schedule.FileFormat),
      F(g->Record.Schedule.MediaType),
      F(g->Record.MotionDetectRecord.FileFormat),
      F(g->Record.MotionDetectRecord.MediaType),
      F(g->Record.InputAlarmRecord.FileFormat),
      F(g->Record.InputAlarmRecord.MediaType),
      F(g->Record.LinkdownRecord.FileFormat),
      F(g->Record.LinkdownRecord.MediaType),
      F(g->Media.Video.Encode.EncodeConfig[0].Resolution),
      F(g->Media.Video.Encode.EncodeConfig[0].EncodeFormat),
      F(g->Media.Video.Encode.EncodeConfig[0].BitRateControl),
      F(g->Media.Video.Encode.EncodeConfig[1].Resolution),
      F(g->Media.Video.Encode.EncodeConfig[1].EncodeFormat),
      F(g->Media.Video.Encode.EncodeConfig[1].BitRateControl),
      F(g->Media.Video.Encode.EncodeConfig[2].Resolution),
      F(g->Media.Video.Encode.EncodeConfig[2].EncodeFormat),
      F(g->Media.Video.Encode.EncodeConfig[2].BitRateControl),
      F(g->Media.Video.Osd.TimeFormat),
      F(g->Media.Video.Osd.Title),
      F(g->Media.Video.User.Osd[0].title),
      F(g->Media.Video.User.Osd[1].title),
      F(g->Media.Video.User.Osd[2].title),
      F(g->Media.Video.User.Osd[3].title),
      F(g->Media.Video.User.Osd[4].title),
      F(g->Media.Audio.Encode.EncodeType),
      F(g->MediaStream.rtmp_server),
      F(g->MediaStream.rtmp_appname),
      F(g->MediaStream.rtmp_streamid),
      F(g->Alarm.Input.Channels[0].ChannelType),
      F(g->Alarm.Input.Channels[0].TriggerType),
      F(g->Alarm.Input.Channels[0].Play.FileName),
      F(g->Alarm.Input.Channels[1].ChannelType),
      F(g->Alarm.Input.Channels[1].TriggerType),
      F(g->Alarm.Input.Channels[1].Play.FileName),
      F(g->Alarm.Input.Channels[2].ChannelType),
      F(g->Alarm.Input.Channels[2].TriggerType),
      F(g->Alarm.Input.Channels[2].Play.FileName),
      F(g->Alarm.Input.Channels[3].ChannelType),
      F(g->Alarm.Input.Channels[3].TriggerType),
      F(g->Alarm.Input.Channels[3].Play.FileName),
      F(g->Alarm.Motion.BlockConfig),
      F(g->Alarm.Motion.Play.FileName),
      F(g->Alarm.VideoGate.Play.FileName),
      F(g->Alarm.Pd.Detect.Play.FileName),
      F(g->Alarm.Face.Play.FileName),
      F(g->Alarm.Output.Channels[0].ChannelType),
      F(g->Alarm.Output.Channels[0].TriggerType),
      F(g->Alarm.Output.Channels[1].ChannelType),
      F(g->Alarm.Output.Channels[1].TriggerType),
      F(g->Alarm.Output.Channels[2].ChannelType),
      F(g->Alarm.Output.Channels[2].TriggerType),
      F(g->Alarm.Output.Channels[3].ChannelType),
      F(g->Alarm.Output.Channels[3].TriggerType)};
  unsigned n = 0;
  for (const TextField& f : fields) {
    // Specials and two-byte GB2312 characters, ending on a whole character.
    std::string v;
    const char* parts[] = {"\"&'<>", "\xC4\xE3", "az", "\xBA\xC3"};
    for (size_t i = n++ % 4; v.size() < f.size - 1; ++i) v += parts[i % 4];
    v.resize(f.size - 1);
    if (static_cast<unsigned char>(v.back()) >= 0x80 &&
        (v.size() < 2 || static_cast<unsigned char>(v[v.size() - 2]) < 0x80)) {
      v.back() = 'x';  // never half a character
    }
    memcpy(f.p, v.data(), v.size());
  }
  // The station ESSID is held as UTF-8: fill it with ASCII only.
  memset(g->Network.Wifi.ESSID, 'e', sizeof(g->Network.Wifi.ESSID) - 1);
  strcpy(g->Network.Wifi.Version, "2.0");
  strcpy(g->Network.WifiAp.Version, "2.0");
  memset(g->Version, 'v', sizeof(g->Version) - 1);
  g->System.Ptz.FunctionCount = 64;
  for (FunctionConfig& fc : g->System.Ptz.Functions) fc.ReserveValue = -1;
  g->System.User.Count = 10;
  for (int i = 0; i < 3; ++i) g->Server.Smtp.Recipients[i].Index = i;
  g->Network.Pptp.MTU = 1460;
  g->Platform.InRingTimes = 1;
  g->Platform.reserved = 1;
  for (RecordBlock* b : {&g->Record.MotionDetectRecord, &g->Record.InputAlarmRecord,
                         &g->Record.LinkdownRecord}) b->Stream = 1;
  for (CaptureBlock* b : {&g->Record.MotionDetectCapture, &g->Record.InputAlarmCapture,
                          &g->Record.LinkdownCapture}) b->Stream = 1;
  TimeSpanList& spans = g->Record.Schedule.Spans;
  spans.Count = 8;
  for (Workday& w : spans.Days) {
    w.Day = 7;
    w.SpanCount = 24;
    for (TimeSpan& s : w.Spans) s = TimeSpan{23, 59, 59, 23, 59, 59};
  }

  ASSERT_EQ(0, SetConfigToXML(g.get()));
  std::string file = Slurp("/mnt/nand/config.xml");
  EXPECT_TRUE(WellFormedGb2312(file));
  std::unique_ptr<GlobalConfig> back(new GlobalConfig);
  ASSERT_EQ(0, ParseConfigXML("/mnt/nand/config.xml", back.get()));
  for (size_t i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i) {
    const char* got = reinterpret_cast<const char*>(back.get()) +
                      (fields[i].p - reinterpret_cast<char*>(g.get()));
    EXPECT_EQ(0, memcmp(fields[i].p, got, fields[i].size)) << "field " << i;
  }
  const unsigned char* x = reinterpret_cast<const unsigned char*>(g.get());
  const unsigned char* y = reinterpret_cast<const unsigned char*>(back.get());
  size_t first = 0;
  while (first < sizeof(GlobalConfig) && x[first] == y[first]) ++first;
  EXPECT_EQ(sizeof(GlobalConfig), first) << "first differing byte of the image";
}

}  // namespace
}  // namespace cfgtest
