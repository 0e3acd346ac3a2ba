// Entry lookups and diagnostics printouts over the media and alarm records,
// and the licence-plate alarm's action file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/config_log.h"
#include "base/xml_dom.h"
#include "config/config_document.h"
#include "config/config_lookup.h"
#include "config/config_sections.h"

namespace {

const char kLprActionPath[] = "/tmp/oem/app/lpr.action.xml";

struct SizeRow {
  const char* label;
  size_t size;
};

void ShowRows(const char* name, const SizeRow* rows, size_t n, int mode) {
  char line[96];
  for (size_t i = 0; i < n; ++i) {
    snprintf(line, sizeof(line), "|%30s:|%10d|", rows[i].label, static_cast<int>(rows[i].size));
    slog_show(name, mode, line);
  }
}

}  // namespace

extern "C" {

EncodeConfig* GetVideoEncodeCfgByID(Video* video, int id) {
  for (EncodeConfig& e : video->Encode.EncodeConfig) {
    if (e.Stream == id) return &e;
  }
  CFG_LOG("can not find video encode config(id :%d)", id);
  return nullptr;
}

AlarmChannel* GetAlarmChannelByID(InputAlarm* input, int id) {
  CFG_LOG("channel count=%d, id=%d", static_cast<int>(input->Count), id);
  int n = input->Count > kAlarmChannels ? kAlarmChannels : input->Count;
  for (int i = 0; i < n; ++i) {
    if (input->Channels[i].PortIndex == id) return &input->Channels[i];
  }
  CFG_LOG("can not find alarmchannle(id :%d)", id);
  return nullptr;
}

OutputChannel* GetOutputChannelByID(OutputAlarm* output, int id) {
  CFG_LOG("channel count=%d, id=%d", static_cast<int>(output->Count), id);
  int n = output->Count > kOutputChannels ? kOutputChannels : output->Count;
  for (int i = 0; i < n; ++i) {
    if (output->Channels[i].PortIndex == id) return &output->Channels[i];
  }
  CFG_LOG("can not find outputchannle(id :%d)", id);
  return nullptr;
}

void ShowAlarmSize(int mode) {
  const SizeRow rows[] = {
      {"sizeof(TimeSpanList)", sizeof(TimeSpanList)},
      {"sizeof(InputAlarm)", sizeof(InputAlarm)},
      {"sizeof(MotionDetectAlarm)", sizeof(MotionDetectAlarm)},
      {"sizeof(VideoLostAlarm)", sizeof(VideoLostAlarm)},
      {"sizeof(VideoCoverAlarm)", sizeof(VideoCoverAlarm)},
      {"sizeof(StorageFullAlarm)", sizeof(StorageFullAlarm)},
      {"sizeof(AudioAlarm)", sizeof(AudioAlarm)},
      {"sizeof(VideoGateAlarm)", sizeof(VideoGateAlarm)},
      {"sizeof(PdAlarm)", sizeof(PdAlarm)},
  };
  ShowRows(__func__, rows, sizeof(rows) / sizeof(rows[0]), mode);
}

void ShowSize(int mode) {
  const SizeRow rows[] = {
      {"sizeof(AlarmConfig)", sizeof(AlarmConfig)},
      {"sizeof(SystemConfig)", sizeof(SystemConfig)},
      {"sizeof(MediaConfig)", sizeof(MediaConfig)},
      {"sizeof(ServerConfig)", sizeof(ServerConfig)},
      {"sizeof(MediaStreamConfig)", sizeof(MediaStreamConfig)},
      {"sizeof(PlatformConfig)", sizeof(PlatformConfig)},
      {"sizeof(RecordConfig)", sizeof(RecordConfig)},
      {"sizeof(NetworkConfigNew)", sizeof(NetworkConfigNew)},
      {"sizeof(GB28181Config)", sizeof(GB28181Config)},
      {"sizeof(GlobalConfig)", sizeof(GlobalConfig)},
  };
  ShowRows(__func__, rows, sizeof(rows) / sizeof(rows[0]), mode);
  ShowAlarmSize(mode);
}

void ShowMediaConfig(const MediaConfig* m, int mode) {
  char line[256];
  snprintf(line, sizeof(line), "%10s%10s%10s%10s%10s%10s%10s%10s", "stream", "enable", "format",
           "resolution", "bitrate", "framerate", "bitratectl", "initquant");
  slog_show(__func__, mode, line);
  for (int i = 0; i < kEncodeStreams; ++i) {
    const EncodeConfig& e = m->Video.Encode.EncodeConfig[i];
    char fmt[32], res[32], ctl[32];
    SafeStrCopy(fmt, sizeof(fmt), e.EncodeFormat);
    SafeStrCopy(res, sizeof(res), e.Resolution);
    SafeStrCopy(ctl, sizeof(ctl), e.BitRateControl);
    snprintf(line, sizeof(line), "%10d%10d%10s%10s%10d%10d%10s%10d", i, static_cast<int>(e.Enable),
             fmt, res, static_cast<int>(e.BitRate), static_cast<int>(e.FrameRate), ctl,
             static_cast<int>(e.Initquant));
    slog_show(__func__, mode, line);
  }
  const AudioCapture& ac = m->Audio.Capture;
  const AudioEncode& ae = m->Audio.Encode;
  snprintf(line, sizeof(line), "%10s%10s%10s%10s%10s%10s%10s%10s%10s\n", "audenable", "audiocode",
           "sampleRate", "bitrate", "channels", "volumn_c", "volumn_p", "amplify", "ra_answer");
  slog_show(__func__, mode, line);
  char type[32];
  SafeStrCopy(type, sizeof(type), ae.EncodeType);
  snprintf(line, sizeof(line), "%10d%10s%10d%10d%10d%10d%10d%10d%10d\n", static_cast<int>(ae.Enable),
           type, static_cast<int>(ae.SampleRate), static_cast<int>(ae.BitRate),
           static_cast<int>(ac.Channels), ac.Volume, ac.VolumePlay, static_cast<int>(ac.amplify),
           static_cast<int>(ac.ra_answer));
  slog_show(__func__, mode, line);
  const VideoCapture& c = m->Video.Capture;
  snprintf(line, sizeof(line), "%10s%10s%10s%10s%10s%10s%10s%10s%10s%10s%10s", "profile", "wdr",
           "wdrvalue", "dfrogflag", "dfrogvalue", "S-mode-D", "S-mode-NT", "S-D", "S-NT",
           "isp_color", "isp_night");
  slog_show(__func__, mode, line);
  snprintf(line, sizeof(line), "%10d%10d%10d%10d%10d%10d%10d%10d%10d%10d%10d",
           static_cast<int>(m->Video.Encode.EncodeProfile), static_cast<int>(c.WDRMode),
           static_cast<int>(c.WDRValue), static_cast<int>(c.DfrogFlag),
           static_cast<int>(c.DfrogValue), c.shutter_mode, c.shutter_mode_night,
           c.shutter_speed_day, c.shutter_speed_night, static_cast<int>(c.isp_mode_color),
           static_cast<int>(c.isp_mode_night));
  slog_show(__func__, mode, line);
  const Overlay& o = m->Video.Osd;
  snprintf(line, sizeof(line), "system time type %d, value[%d %d]", static_cast<int>(o.TimePosType),
           static_cast<int>(o.TimePosX), static_cast<int>(o.TimePosY));
  slog_show(__func__, mode, line);
  snprintf(line, sizeof(line), "system title type %d, value[%d %d]",
           static_cast<int>(o.TitlePosType), static_cast<int>(o.TitlePosX),
           static_cast<int>(o.TitlePosY));
  slog_show(__func__, mode, line);
}

int read_lpr_config(IOOutputAction* out, AudioPlayAction* play) {
  memset(out, 0, sizeof(*out));
  out->Count = 2;
  out->Entries[0] = {1, 1};
  out->Entries[1] = {1, 2};
  memset(play, 0, sizeof(*play));
  play->Times = 1;
  if (access(kLprActionPath, F_OK) != 0) return 0;
  char* text = ReadWholeFile(kLprActionPath);
  IxmlDoc doc = ParseConfigText(text);
  free(text);
  if (!doc) {
    CFG_LOG("ixmlParseBuffer error");
    return -1;
  }
  IxmlList hold;
  IXML_Node* lpr = FirstElementByName(doc.get(), "LPRAlarm", &hold);
  if (lpr == nullptr) {
    CFG_LOG("xmlDocument_getElementsByTagName(OEM_CONFIG) return NULL!");
    return -1;
  }
  IxmlList kids = ChildList(lpr);
  size_t pos = 0;
  while (IXML_Node* action = ListElement(kids.get(), &pos)) {
    if (!NodeIs(action, "AlarmAction")) continue;
    IxmlList items = ChildList(action);
    size_t ip = 0;
    while (IXML_Node* node = ListElement(items.get(), &ip)) {
      IxmlMap a = AttrList(node);
      IxmlList k = ChildList(node);
      if (NodeIs(node, "IOOutputAction")) ReadIOOutputAction(k.get(), out);
      if (NodeIs(node, "AlarmOutputAction")) ReadAlarmOutputAction(a.get(), out);
      if (NodeIs(node, "AudioPlayAction")) ReadAudioPlayAction(a.get(), play);
    }
  }
  return 0;
}

}  // extern "C"
