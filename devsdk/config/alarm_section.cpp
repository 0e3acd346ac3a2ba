// The AlarmConfig section: the action elements every alarm kind shares, the
// kinds themselves, and the conversion of old per-alarm output actions into
// OutputAlarm.
#include <cstring>
#include <initializer_list>

#include "base/config_log.h"
#include "base/config_util.h"
#include "base/xml_dom.h"
#include "config/config_sections.h"
#include "config/xml_text.h"

namespace {

// Which actions a kind reads inside its AlarmAction element.
struct ActionSet {
  IOOutputAction* io;
  PTZAction* ptz;          // NULL: not carried
  AudioPlayAction* play;   // NULL: not carried
  bool old_form_as_io;     // AlarmOutputAction read with the IOOutputAction reader
};

void ReadAlarmAction(IXML_Node* action, const ActionSet& s) {
  IxmlList kids = ChildList(action);
  size_t pos = 0;
  while (IXML_Node* node = ListElement(kids.get(), &pos)) {
    IxmlMap a = AttrList(node);
    IxmlList k = ChildList(node);
    if (NodeIs(node, "IOOutputAction")) {
      ReadIOOutputAction(k.get(), s.io);
    } else if (NodeIs(node, "AlarmOutputAction")) {
      // Both forms share one area: the later element in the text wins.
      if (s.old_form_as_io) {
        ReadIOOutputAction(k.get(), s.io);
      } else {
        ReadAlarmOutputAction(a.get(), s.io);
      }
    } else if (s.ptz != nullptr && NodeIs(node, "PTZAction")) {
      ReadPtzAction(k.get(), a.get(), s.ptz);
    } else if (s.play != nullptr && NodeIs(node, "AudioPlayAction")) {
      ReadAudioPlayAction(a.get(), s.play);
    }
  }
}

// The kind's EnableTimeList and AlarmAction children.
void ReadKindChildren(IXML_Node* element, TimeSpanList* spans, const ActionSet& s,
                      int32_t* drawrect) {
  IxmlList kids = ChildList(element);
  size_t pos = 0;
  while (IXML_Node* node = ListElement(kids.get(), &pos)) {
    if (spans != nullptr && NodeIs(node, "EnableTimeList")) {
      IxmlList days = ChildList(node);
      ReadEnableTimeList(days.get(), spans);
    } else if (NodeIs(node, "AlarmAction")) {
      if (drawrect != nullptr) {
        IxmlMap a = AttrList(node);
        AttrInt(a.get(), "drawrect", drawrect);
      }
      ReadAlarmAction(node, s);
    }
  }
}

void AddAction(XmlText& t, const IOOutputAction* io, const PTZAction* ptz,
               const AudioPlayAction* play) {
  t.Take(MakeIOOutputActionXml(io));
  if (ptz != nullptr) {
    char* p = MakePtzActionXml(ptz);
    if (p != nullptr) t.Take(p);  // an unknown type is left out
  }
  if (play != nullptr) t.Take(MakeAudioPlayActionXml(play));
}

void AddSpans(XmlText& t, const TimeSpanList& spans) { t.Take(MakeEnableTimeListXml(&spans)); }

int Clamp(int32_t n, int max) { return n < 0 ? 0 : (n > max ? max : n); }

void SetOutputDefaults(OutputChannel* ch) {
  SafeStrCopy(ch->ChannelType, sizeof(ch->ChannelType), "output");
  SafeStrCopy(ch->TriggerType, sizeof(ch->TriggerType), "HIGH");
  ch->Duration = 10;
  ch->DayEnable = 1;
  ch->NightEnable = 1;
}

// Port numbers 1..4 and defaults for channels that never got a trigger.
void FinishOutputChannels(OutputAlarm* c) {
  for (int i = 0; i < kOutputChannels; ++i) {
    OutputChannel& ch = c->Channels[i];
    ch.PortIndex = i + 1;
    if (ch.TriggerType[0] == '\0') SetOutputDefaults(&ch);
  }
}

void SetFaceDefaults(FaceDetect* c) {
  c->EnableDay = c->EnableNight = 1;
  c->drawrect = 1;
  c->Io.Count = 1;
  c->Io.Entries[0].PortIndex = 1;
  c->width = c->height = 100;
  c->Threshold = 75;
  c->Sensitivity = 6;
}

void ReadFaceAttrs(IXML_NamedNodeMap* a, FaceDetect* c) {
  AttrInt(a, "EnableDay", &c->EnableDay);
  AttrInt(a, "EnableNight", &c->EnableNight);
  AttrInt(a, "Threshold", &c->Threshold);
  AttrInt(a, "Sensitivity", &c->Sensitivity);
  AttrInt(a, "xPos", &c->xPos);
  AttrInt(a, "yPos", &c->yPos);
  AttrInt(a, "width", &c->width);
  AttrInt(a, "height", &c->height);
}

void AddFaceAttrs(XmlText& t, const char* name, const FaceDetect* c) {
  t.OneLine(name);
  t.Int("EnableDay", c->EnableDay);
  t.Int("EnableNight", c->EnableNight);
  t.Int("Threshold", c->Threshold);
  t.Int("Sensitivity", c->Sensitivity);
  t.Int("xPos", c->xPos);
  t.Int("yPos", c->yPos);
  t.Int("width", c->width);
  t.Int("height", c->height);
  t.EndStart();
}

void AddFaceTail(XmlText& t, const char* name, const FaceDetect* c) {
  AddSpans(t, c->Spans);
  t.Addf("<AlarmAction drawrect=\"%d\" >\r\n", static_cast<int>(c->drawrect));
  AddAction(t, &c->Io, nullptr, &c->Play);
  t.Close("AlarmAction");
  t.Close(name);
}

void SetTempDefaults(Temp_humidity* c) {
  c->temp_enable = 1;
  c->temp_upper_limit = 90;
  c->temp_lower_limit = 15;
  c->temp_range_lower = -50;
  c->temp_range_upper = 100;
  c->humidity_enable = 1;
  c->humidity_upper_limit = 95;
  c->humidity_lower_limit = 10;
  c->humidity_range_upper = 100;
}

struct TempField {
  const char* name;
  int32_t Temp_humidity::*field;
};
const TempField kTempFields[] = {
    {"temp_enable", &Temp_humidity::temp_enable},
    {"temp_upper_limit", &Temp_humidity::temp_upper_limit},
    {"temp_lower_limit", &Temp_humidity::temp_lower_limit},
    {"temp_range_lower", &Temp_humidity::temp_range_lower},
    {"temp_range_upper", &Temp_humidity::temp_range_upper},
    {"humidity_enable", &Temp_humidity::humidity_enable},
    {"humidity_upper_limit", &Temp_humidity::humidity_upper_limit},
    {"humidity_lower_limit", &Temp_humidity::humidity_lower_limit},
    {"humidity_range_lower", &Temp_humidity::humidity_range_lower},
    {"humidity_range_upper", &Temp_humidity::humidity_range_upper},
};

struct LineField {
  const char* name;
  GateLine VideoGateAlarm::*line;
};
const LineField kGateLines[] = {{"Line1", &VideoGateAlarm::Line1},
                                {"Line2", &VideoGateAlarm::Line2}};

void ReadLine(IXML_NamedNodeMap* a, GateLine* l) {
  AttrInt(a, "fromx", &l->fromx);
  AttrInt(a, "fromy", &l->fromy);
  AttrInt(a, "tox", &l->tox);
  AttrInt(a, "toy", &l->toy);
}

void ReadPositions(IXML_NodeList* kids, PTZAction* c) {
  int n = 0;
  size_t pos = 0;
  while (IXML_Node* node = ListElement(kids, &pos)) {
    if (!NodeIs(node, "PTZPosition")) continue;
    if (n >= kPtzPositions) break;
    IxmlMap a = AttrList(node);
    AttrInt(a.get(), "PositionIndex", &c->Positions[n++]);
  }
  c->PositionCount = n;
}

void AddPositions(XmlText& t, const PTZAction* c) {
  for (int i = 0; i < Clamp(c->PositionCount, kPtzPositions); ++i) {
    t.Open("PTZPosition");
    t.Int("PositionIndex", c->Positions[i]);
    t.EndEmpty();
  }
}

}  // namespace

extern "C" {

// Shared action elements.

char* MakeIOOutputActionXml(const IOOutputAction* c) {
  XmlText t;
  t.Container("IOOutputAction");
  for (const OutputChannelAction& e : c->Entries) {
    t.Addf("<OutputChannelAction Enable=\"%d\" PortIndex=\"%d\" /> \r\n", static_cast<int>(e.Enable),
           static_cast<int>(e.PortIndex));
  }
  t.Close("IOOutputAction");
  return t.Release();
}

char* MakePtzActionXml(const PTZAction* c) {
  const char* type = c->ActionType;
  bool loop = strcmp(type, "PositionLoop") == 0;
  bool walk = strcmp(type, "PositionWalk") == 0;
  bool preset = strcmp(type, "PresetPosition") == 0;
  if (!loop && !walk && !preset) {
    char shown[sizeof(c->ActionType)];
    SafeStrCopy(shown, sizeof(shown), type);
    CFG_LOG("unknown pzt action type %s", shown);
    return nullptr;
  }
  XmlText t;
  t.Open("PTZAction");
  t.Int("Enable", c->Enable);
  t.Esc("ActionType", c->ActionType);
  t.EndStart();
  if (preset) {
    t.Container("PresetPosition");
    t.Open("PTZPosition");
    t.Int("PositionIndex", c->Interval);
    t.EndEmpty();
    t.Close("PresetPosition");
  } else {
    t.Open(type);
    t.Int("Interval", c->Interval);
    t.Int(loop ? "Duration" : "WalkCount", c->Duration);
    t.EndStart();
    AddPositions(t, c);
    t.Close(type);
  }
  t.Close("PTZAction");
  return t.Release();
}

char* MakeAudioPlayActionXml(const AudioPlayAction* c) {
  XmlText t;
  t.OneLine("AudioPlayAction");
  t.Int("Enable", c->Enable);
  t.Int("Times", c->Times);
  t.Int("Intervel", c->Intervel);
  t.Esc("FileName", c->FileName);
  t.EndEmpty();
  return t.Release();
}

int ReadIOOutputAction(IXML_NodeList* children, IOOutputAction* c) {
  memset(c, 0, sizeof(*c));
  int n = 0;
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    if (!NodeIs(node, "OutputChannelAction")) continue;
    if (n >= kOutputActions) break;
    IxmlMap a = AttrList(node);
    OutputChannelAction& e = c->Entries[n++];
    AttrInt(a.get(), "Enable", &e.Enable);
    AttrInt(a.get(), "PortIndex", &e.PortIndex);
    if (static_cast<uint32_t>(e.Enable) > 1) e.Enable = 0;
  }
  c->Count = n;
  for (int i = 0; i < kOutputActions; ++i) c->Entries[i].PortIndex = i + 1;
  return 0;
}

int ReadPtzAction(IXML_NodeList* children, IXML_NamedNodeMap* attrs, PTZAction* c) {
  AttrInt(attrs, "Enable", &c->Enable);
  AttrText(attrs, "ActionType", c->ActionType);
  IXML_Node* node = FirstChildByName(children, c->ActionType);
  if (node == nullptr) return 0;
  IxmlList kids = ChildList(node);
  IxmlMap a = AttrList(node);
  if (strcmp(c->ActionType, "PresetPosition") == 0) {
    size_t pos = 0;
    while (IXML_Node* p = ListElement(kids.get(), &pos)) {
      if (!NodeIs(p, "PTZPosition")) continue;
      IxmlMap pa = AttrList(p);
      AttrInt(pa.get(), "PositionIndex", &c->Interval);  // the last one wins
    }
  } else if (strcmp(c->ActionType, "PositionLoop") == 0) {
    AttrInt(a.get(), "Interval", &c->Interval);
    AttrInt(a.get(), "Duration", &c->Duration);
    ReadPositions(kids.get(), c);
  } else if (strcmp(c->ActionType, "PositionWalk") == 0) {
    AttrInt(a.get(), "Interval", &c->Interval);
    AttrInt(a.get(), "WalkCount", &c->Duration);
    ReadPositions(kids.get(), c);
  }
  return 0;
}

int ReadAudioPlayAction(IXML_NamedNodeMap* a, AudioPlayAction* c) {
  memset(c, 0, sizeof(*c));
  c->Times = 1;
  AttrInt(a, "Enable", &c->Enable);
  AttrInt(a, "Times", &c->Times);
  AttrInt(a, "Intervel", &c->Intervel);
  AttrText(a, "FileName", c->FileName);
  return 0;
}

int ReadAlarmOutputAction(IXML_NamedNodeMap* a, IOOutputAction* area) {
  OldOutputBlock b = {};
  b.One = 1;
  b.Mark = OLD_OUTPUT_ACTION_MARK;
  b.PortIndex = 1;
  b.TriggerType = 1;
  b.Duration = 10;
  AttrInt(a, "Enable", &b.Enable);
  AttrInt(a, "PortIndex", &b.PortIndex);
  char trigger[32];
  if (AttrText(a, "TriggerType", trigger)) b.TriggerType = strcmp(trigger, "HIGH") == 0 ? 1 : 0;
  AttrInt(a, "Duration", &b.Duration);
  memcpy(area, &b, sizeof(*area));
  return 0;
}

// Kind writers.

char* Alarm_InputToXml(const InputAlarm* c) {
  XmlText t;
  t.Container("InputAlarm");
  for (int i = 0; i < Clamp(c->Count, kAlarmChannels); ++i) {
    const AlarmChannel& ch = c->Channels[i];
    t.Open("AlarmChannel");
    t.Int("PortIndex", ch.PortIndex);
    t.Esc("ChannelType", ch.ChannelType);
    t.Esc("TriggerType", ch.TriggerType);
    t.Int("Enable", ch.Enable);
    t.EndStart();
    AddSpans(t, ch.Spans);
    t.Container("AlarmAction");
    AddAction(t, &ch.Io, &ch.Ptz, &ch.Play);
    t.Close("AlarmAction");
    t.Close("AlarmChannel");
  }
  t.Close("InputAlarm");
  return t.Release();
}

char* Alarm_MotionDetectToXml(const MotionDetectAlarm* c) {
  XmlText t;
  t.Open("MotionDetectAlarm");
  t.Int("Enable", c->Enable);
  t.Int("BlockCount", c->BlockCount);
  t.Esc("BlockConfig", c->BlockConfig);
  t.Int("Sensitivity", c->Sensitivity);
  t.Int("AlarmThreshold", c->AlarmThreshold);
  t.Int("DayNightSwitch", c->DayNightSwitch);
  t.Int("NightSensitivity", c->NightSensitivity);
  t.Int("NightAlarmThreshold", c->NightAlarmThreshold);
  t.Time("NightStartTime", c->NightStartTime, false);
  t.Time("NightEndTime", c->NightEndTime, false);
  t.EndStart();
  AddSpans(t, c->Spans);
  t.Container("AlarmAction");
  AddAction(t, &c->Io, &c->Ptz, &c->Play);
  t.Close("AlarmAction");
  t.Close("MotionDetectAlarm");
  return t.Release();
}

static char* VideoLostLike(const char* name, const VideoLostAlarm* c) {
  XmlText t;
  t.Open(name);
  t.Int("Enable", c->Enable);
  t.EndStart();
  AddSpans(t, c->Spans);
  t.Container("AlarmAction");
  AddAction(t, &c->Io, nullptr, nullptr);
  t.Close("AlarmAction");
  t.Close(name);
  return t.Release();
}

char* Alarm_VideoLostToXml(const VideoLostAlarm* c) { return VideoLostLike("VideoLostAlarm", c); }
char* Alarm_VideoCoverToXml(const VideoCoverAlarm* c) { return VideoLostLike("VideoCoverAlarm", c); }

char* Alarm_StorageFullToXml(const StorageFullAlarm* c) {
  XmlText t;
  t.Open("StorageFullAlarm");
  t.Int("Enable", c->Enable);
  t.Int("Threshold", c->Threshold);
  t.EndStart();
  t.Container("AlarmAction");
  AddAction(t, &c->Io, nullptr, nullptr);
  t.Close("AlarmAction");
  t.Close("StorageFullAlarm");
  return t.Release();
}

char* Alarm_AudioToXml(const AudioAlarm* c) {
  XmlText t;
  t.Open("AudioAlarm");
  t.Int("enable_babycry", c->enable_babycry);
  t.Int("sensity_babycry", c->sensity_babycry);
  t.Int("enable_lsd", c->enable_lsd);
  t.Int("sensity_lsd", c->sensity_lsd);
  t.EndEmpty();
  return t.Release();
}

char* Alarm_VideoGateToXml(const VideoGateAlarm* c) {
  XmlText t;
  t.OneLine("VideoGate");
  t.Int("Enable", c->Enable);
  t.Int("Sensitivity", c->Sensitivity);
  t.EndStart();
  for (const LineField& l : kGateLines) {
    const GateLine& g = c->*l.line;
    t.OneLine(l.name);
    t.Int("fromx", g.fromx);
    t.Int("fromy", g.fromy);
    t.Int("tox", g.tox);
    t.Int("toy", g.toy);
    t.EndEmpty();
  }
  AddSpans(t, c->Spans);
  t.Container("AlarmAction");
  AddAction(t, &c->Io, nullptr, &c->Play);
  t.Close("AlarmAction");
  t.Close("VideoGate");
  return t.Release();
}

char* Alarm_PdToXml(const PdAlarm* c) {
  XmlText t;
  AddFaceAttrs(t, "VideoPD", &c->Detect);
  t.Addf("<Polygon PointCnt=\"%d\">\r\n", static_cast<int>(c->PointCnt));
  for (int i = 0; i < Clamp(c->PointCnt, kPolygonPoints); ++i) {
    t.Addf("<Point x=\"%d\"  y=\"%d\"/>\r\n", static_cast<int>(c->Points[i].x),
           static_cast<int>(c->Points[i].y));
  }
  t.Close("Polygon");
  AddFaceTail(t, "VideoPD", &c->Detect);
  return t.Release();
}

char* Alarm_FdToXml(const FaceDetect* c) {
  XmlText t;
  AddFaceAttrs(t, "FaceDetect", c);
  AddFaceTail(t, "FaceDetect", c);
  return t.Release();
}

char* Alarm_TempHumidityToXml(const Temp_humidity* c) {
  XmlText t;
  t.Open("Temp_humidity");
  for (const TempField& f : kTempFields) t.Int(f.name, c->*f.field);
  t.EndStart();
  t.Container("AlarmAction");
  AddAction(t, &c->Io, nullptr, nullptr);
  t.Close("AlarmAction");
  t.Close("Temp_humidity");
  return t.Release();
}

char* Alarm_OutputToXml(const OutputAlarm* c) {
  XmlText t;
  t.Container("OutputAlarm");
  for (const OutputChannel& ch : c->Channels) {
    t.Open("OutputChannel");
    t.Int("PortIndex", ch.PortIndex);
    t.Esc("ChannelType", ch.ChannelType);
    t.Esc("TriggerType", ch.TriggerType);
    t.Int("Duration", ch.Duration);
    t.Int("DayEnable", ch.DayEnable);
    t.Int("NightEnable", ch.NightEnable);
    t.EndEmpty();
  }
  t.Close("OutputAlarm");
  return t.Release();
}

char* AlarmConfigToXml(const AlarmConfig* c) {
  XmlText t;
  t.Container("AlarmConfig");
  t.Take(Alarm_InputToXml(&c->Input));
  t.Take(Alarm_MotionDetectToXml(&c->Motion));
  t.Take(Alarm_VideoLostToXml(&c->VideoLost));
  t.Take(Alarm_VideoCoverToXml(&c->VideoCover));
  t.Take(Alarm_StorageFullToXml(&c->StorageFull));
  t.Take(Alarm_AudioToXml(&c->Sound));
  t.Take(Alarm_VideoGateToXml(&c->VideoGate));
  t.Take(Alarm_PdToXml(&c->Pd));
  t.Take(Alarm_FdToXml(&c->Face));
  t.Take(Alarm_TempHumidityToXml(&c->TempHumidity));
  t.Take(Alarm_OutputToXml(&c->Output));
  t.Close("AlarmConfig");
  return t.Release();
}

// Kind readers: each takes its element.

int ReadAlarmChannel(IXML_Node* element, AlarmChannel* ch) {
  memset(ch, 0, sizeof(*ch));
  IxmlMap a = AttrList(element);
  AttrInt(a.get(), "PortIndex", &ch->PortIndex);
  AttrText(a.get(), "ChannelType", ch->ChannelType);
  AttrText(a.get(), "TriggerType", ch->TriggerType);
  AttrInt(a.get(), "Enable", &ch->Enable);
  ReadKindChildren(element, &ch->Spans, ActionSet{&ch->Io, &ch->Ptz, &ch->Play, false}, nullptr);
  return 0;
}

int ReadInputAlarm(IXML_Node* element, InputAlarm* c) {
  IxmlList kids = ChildList(element);
  int n = 0;
  size_t pos = 0;
  while (IXML_Node* node = ListElement(kids.get(), &pos)) {
    if (!NodeIs(node, "AlarmChannel")) continue;
    if (n >= kAlarmChannels) break;
    ReadAlarmChannel(node, &c->Channels[n++]);
  }
  c->Count = n;
  return 0;
}

int ReadMotionDetectAlarm(IXML_Node* element, MotionDetectAlarm* c) {
  IxmlMap a = AttrList(element);
  AttrInt(a.get(), "Enable", &c->Enable);
  AttrInt(a.get(), "BlockCount", &c->BlockCount);
  AttrText(a.get(), "BlockConfig", c->BlockConfig);
  AttrInt(a.get(), "Sensitivity", &c->Sensitivity);
  AttrInt(a.get(), "AlarmThreshold", &c->AlarmThreshold);
  AttrInt(a.get(), "DayNightSwitch", &c->DayNightSwitch);
  AttrInt(a.get(), "NightSensitivity", &c->NightSensitivity);
  AttrInt(a.get(), "NightAlarmThreshold", &c->NightAlarmThreshold);
  AttrTime(a.get(), "NightStartTime", c->NightStartTime);
  AttrTime(a.get(), "NightEndTime", c->NightEndTime);
  ReadKindChildren(element, &c->Spans, ActionSet{&c->Io, &c->Ptz, &c->Play, false}, nullptr);
  return 0;
}

int ReadVideoLostAlarm(IXML_Node* element, VideoLostAlarm* c) {
  IxmlMap a = AttrList(element);
  AttrInt(a.get(), "Enable", &c->Enable);
  ReadKindChildren(element, &c->Spans, ActionSet{&c->Io, nullptr, nullptr, false}, nullptr);
  return 0;
}

int ReadStorageFullAlarm(IXML_Node* element, StorageFullAlarm* c) {
  IxmlMap a = AttrList(element);
  AttrInt(a.get(), "Enable", &c->Enable);
  AttrInt(a.get(), "Threshold", &c->Threshold);
  ReadKindChildren(element, nullptr, ActionSet{&c->Io, nullptr, nullptr, false}, nullptr);
  return 0;
}

int ReadAudioAlarm(IXML_Node* element, AudioAlarm* c) {
  memset(c, 0, sizeof(*c));
  IxmlMap a = AttrList(element);
  AttrInt(a.get(), "enable_babycry", &c->enable_babycry);
  AttrInt(a.get(), "sensity_babycry", &c->sensity_babycry);
  AttrInt(a.get(), "enable_lsd", &c->enable_lsd);
  AttrInt(a.get(), "sensity_lsd", &c->sensity_lsd);
  return 0;
}

int ReadVideoGateAlarm(IXML_Node* element, VideoGateAlarm* c) {
  memset(c, 0, sizeof(*c));
  c->Sensitivity = 90;
  IxmlMap a = AttrList(element);
  AttrInt(a.get(), "Enable", &c->Enable);
  AttrInt(a.get(), "Sensitivity", &c->Sensitivity);
  IxmlList kids = ChildList(element);
  for (const LineField& l : kGateLines) {
    IXML_Node* node = FirstChildByName(kids.get(), l.name);
    if (node == nullptr) continue;
    IxmlMap la = AttrList(node);
    ReadLine(la.get(), &(c->*l.line));
  }
  ReadKindChildren(element, &c->Spans, ActionSet{&c->Io, nullptr, &c->Play, false}, nullptr);
  return 0;
}

int ReadFaceDetect(IXML_Node* element, FaceDetect* c) {
  memset(c, 0, sizeof(*c));
  SetFaceDefaults(c);
  IxmlMap a = AttrList(element);
  ReadFaceAttrs(a.get(), c);
  ReadKindChildren(element, &c->Spans, ActionSet{&c->Io, nullptr, &c->Play, false}, &c->drawrect);
  return 0;
}

int ReadPdAlarm(IXML_Node* element, PdAlarm* c) {
  memset(c, 0, sizeof(*c));
  FaceDetect* d = &c->Detect;
  SetFaceDefaults(d);
  IxmlMap a = AttrList(element);
  ReadFaceAttrs(a.get(), d);
  ReadKindChildren(element, &d->Spans, ActionSet{&d->Io, nullptr, &d->Play, false}, &d->drawrect);
  IxmlList kids = ChildList(element);
  IXML_Node* poly = FirstChildByName(kids.get(), "Polygon");
  if (poly != nullptr) {
    IxmlMap pa = AttrList(poly);
    AttrInt(pa.get(), "PointCnt", &c->PointCnt);
    IxmlList points = ChildList(poly);
    int n = 0;
    size_t pos = 0;
    while (IXML_Node* p = ListElement(points.get(), &pos)) {
      if (!NodeIs(p, "Point")) continue;
      if (n >= kPolygonPoints) break;
      IxmlMap xy = AttrList(p);
      AttrInt(xy.get(), "x", &c->Points[n].x);
      AttrInt(xy.get(), "y", &c->Points[n].y);
      ++n;
    }
    c->PointCnt = n;  // whatever PointCnt said
  }
  return 0;
}

int ReadTempHumidity(IXML_Node* element, Temp_humidity* c) {
  memset(c, 0, sizeof(*c));
  SetTempDefaults(c);
  c->Io.Count = 1;
  c->Io.Entries[0].PortIndex = 1;
  IxmlMap a = AttrList(element);
  for (const TempField& f : kTempFields) AttrInt(a.get(), f.name, &(c->*f.field));
  ReadKindChildren(element, nullptr, ActionSet{&c->Io, nullptr, nullptr, true}, nullptr);
  return 0;
}

int ReadOutputChannel(IXML_Node* element, OutputChannel* ch) {
  SetOutputDefaults(ch);
  IxmlMap a = AttrList(element);
  AttrInt(a.get(), "PortIndex", &ch->PortIndex);
  AttrText(a.get(), "ChannelType", ch->ChannelType);
  AttrText(a.get(), "TriggerType", ch->TriggerType);
  AttrInt(a.get(), "Duration", &ch->Duration);
  AttrInt(a.get(), "DayEnable", &ch->DayEnable);
  AttrInt(a.get(), "NightEnable", &ch->NightEnable);
  return 0;
}

int ReadOutputAlarm(IXML_Node* element, OutputAlarm* c) {
  memset(c, 0, sizeof(*c));
  IxmlList kids = ChildList(element);
  int n = 0;
  size_t pos = 0;
  while (IXML_Node* node = ListElement(kids.get(), &pos)) {
    if (!NodeIs(node, "OutputChannel")) continue;
    if (n >= kOutputChannels) break;
    ReadOutputChannel(node, &c->Channels[n++]);
  }
  c->Count = n;
  FinishOutputChannels(c);
  return 0;
}

// Output migration.

int MigrateAlarmOutputAction(IOOutputAction* area, OutputAlarm* out) {
  OldOutputBlock b;
  memcpy(&b, area, sizeof(b));
  if (b.Mark != OLD_OUTPUT_ACTION_MARK) return 0;
  memset(area, 0, sizeof(*area));
  area->Count = 1;
  area->Entries[0].Enable = b.Enable;
  area->Entries[0].PortIndex = 1;
  out->Count = 1;
  OutputChannel& ch = out->Channels[0];
  ch.PortIndex = 1;
  ch.DayEnable = ch.NightEnable = 1;
  ch.Duration = b.Duration;
  SafeStrCopy(ch.TriggerType, sizeof(ch.TriggerType), b.TriggerType != 0 ? "HIGH" : "LOW");
  return 1;
}

void NormalizeOutputChannelActions(IOOutputAction* area) {
  for (int i = 0; i < kOutputActions; ++i) {
    OutputChannelAction& e = area->Entries[i];
    if (static_cast<uint32_t>(e.Enable) > 1) e.Enable = 0;
    e.PortIndex = i + 1;
  }
}

int FixupAlarmOutputs(AlarmConfig* c) {
  // Only input channel 0 is migrated; every converted block writes output
  // channel 0, so the last kind in this order decides it.
  IOOutputAction* const migrate[] = {
      &c->Input.Channels[0].Io, &c->Motion.Io, &c->VideoLost.Io, &c->VideoCover.Io,
      &c->StorageFull.Io,       &c->VideoGate.Io, &c->Pd.Detect.Io,     &c->Face.Io,
  };
  int converted = 0;
  for (IOOutputAction* area : migrate) converted |= MigrateAlarmOutputAction(area, &c->Output);
  IOOutputAction* const normalize[] = {
      &c->Motion.Io,          &c->Input.Channels[0].Io, &c->Input.Channels[1].Io,
      &c->Input.Channels[2].Io, &c->Input.Channels[3].Io, &c->VideoLost.Io,
      &c->VideoCover.Io,      &c->StorageFull.Io,       &c->Pd.Detect.Io,
      &c->Face.Io,            &c->VideoGate.Io,
  };
  for (IOOutputAction* area : normalize) NormalizeOutputChannelActions(area);
  FinishOutputChannels(&c->Output);
  return converted;
}

int ReadAlarmConfigSection(IXML_NodeList* children, AlarmConfig* c) {
  memset(c, 0, sizeof(*c));
  for (FaceDetect* f : {&c->Pd.Detect, &c->Face}) {
    f->EnableDay = f->EnableNight = 1;
    f->drawrect = 1;
    f->width = f->height = 100;
  }
  SetTempDefaults(&c->TempHumidity);
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    if (NodeIs(node, "InputAlarm")) ReadInputAlarm(node, &c->Input);
    else if (NodeIs(node, "OutputAlarm")) ReadOutputAlarm(node, &c->Output);
    else if (NodeIs(node, "MotionDetectAlarm")) ReadMotionDetectAlarm(node, &c->Motion);
    else if (NodeIs(node, "VideoLostAlarm")) ReadVideoLostAlarm(node, &c->VideoLost);
    else if (NodeIs(node, "VideoCoverAlarm")) ReadVideoLostAlarm(node, &c->VideoCover);
    else if (NodeIs(node, "StorageFullAlarm")) ReadStorageFullAlarm(node, &c->StorageFull);
    else if (NodeIs(node, "AudioAlarm")) ReadAudioAlarm(node, &c->Sound);
    else if (NodeIs(node, "VideoGate")) ReadVideoGateAlarm(node, &c->VideoGate);
    else if (NodeIs(node, "VideoPD")) ReadPdAlarm(node, &c->Pd);
    else if (NodeIs(node, "FaceDetect")) ReadFaceDetect(node, &c->Face);
    else if (NodeIs(node, "Temp_humidity")) ReadTempHumidity(node, &c->TempHumidity);
  }
  FixupAlarmOutputs(c);
  return 0;
}

}  // extern "C"
