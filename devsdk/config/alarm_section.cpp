// The AlarmConfig section: the action elements every alarm kind shares, the
// kinds themselves, and the conversion of old per-alarm output actions into
// OutputAlarm.
#include <cstring>
#include <initializer_list>

#include "base/config_log.h"
#include "base/config_util.h"
#include "base/xml_dom.h"
#include "config/config_sections.h"
#include "config/xml_fields.h"
#include "config/xml_text.h"

namespace {

#define F(S, m, form, ...) XML_FIELD(S, m, form, __VA_ARGS__)

// Shared action elements.
const XmlField kOutputActionFields[] = {
    F(OutputChannelAction, Enable, kInt, XmlRule::kBit),
    F(OutputChannelAction, PortIndex, kInt),
};
const XmlField kPtzFields[] = {F(PTZAction, Enable, kInt), F(PTZAction, ActionType, kText)};
// A preset keeps its one position in Interval.
const XmlField kPresetFields[] = {XML_FIELD_AS(PTZAction, Interval, "PositionIndex", kInt)};
const XmlField kLoopFields[] = {F(PTZAction, Interval, kInt), F(PTZAction, Duration, kInt)};
const XmlField kWalkFields[] = {F(PTZAction, Interval, kInt), XML_FIELD_AS(PTZAction, Duration, "WalkCount", kInt)};
// One entry of PTZAction::Positions.
struct PtzPosition {
  int32_t PositionIndex;
};
static_assert(sizeof(PtzPosition) == sizeof(PTZAction::Positions[0]), "a position is one word");
const XmlField kPositionFields[] = {F(PtzPosition, PositionIndex, kInt)};
const XmlField kAudioPlayFields[] = {
    F(AudioPlayAction, Enable, kInt),
    F(AudioPlayAction, Times, kInt),
    F(AudioPlayAction, Intervel, kInt),
    F(AudioPlayAction, FileName, kText),
};
// The old AlarmOutputAction form is only read; its TriggerType text is
// turned into a number in code.
const XmlField kOldOutputFields[] = {
    F(OldOutputBlock, Enable, kInt),
    F(OldOutputBlock, PortIndex, kInt),
    F(OldOutputBlock, Duration, kInt),
};

// The alarm kinds.
const XmlField kAlarmChannelFields[] = {
    F(AlarmChannel, PortIndex, kInt),
    F(AlarmChannel, ChannelType, kText),
    F(AlarmChannel, TriggerType, kText),
    F(AlarmChannel, Enable, kInt),
};
const XmlField kMotionFields[] = {
    F(MotionDetectAlarm, Enable, kInt),
    F(MotionDetectAlarm, BlockCount, kInt),
    F(MotionDetectAlarm, BlockConfig, kText),
    F(MotionDetectAlarm, Sensitivity, kInt),
    F(MotionDetectAlarm, AlarmThreshold, kInt),
    F(MotionDetectAlarm, DayNightSwitch, kInt),
    F(MotionDetectAlarm, NightSensitivity, kInt),
    F(MotionDetectAlarm, NightAlarmThreshold, kInt),
    F(MotionDetectAlarm, NightStartTime, kTimeWide),
    F(MotionDetectAlarm, NightEndTime, kTimeWide),
};
const XmlField kVideoLostFields[] = {F(VideoLostAlarm, Enable, kInt)};
const XmlField kStorageFullFields[] = {F(StorageFullAlarm, Enable, kInt), F(StorageFullAlarm, Threshold, kInt)};
const XmlField kAudioAlarmFields[] = {
    F(AudioAlarm, enable_babycry, kInt),
    F(AudioAlarm, sensity_babycry, kInt),
    F(AudioAlarm, enable_lsd, kInt),
    F(AudioAlarm, sensity_lsd, kInt),
};
const XmlField kVideoGateFields[] = {F(VideoGateAlarm, Enable, kInt), F(VideoGateAlarm, Sensitivity, kInt)};
const XmlField kGateLineFields[] = {
    F(GateLine, fromx, kInt),
    F(GateLine, fromy, kInt),
    F(GateLine, tox, kInt),
    F(GateLine, toy, kInt),
};
const XmlField kFaceFields[] = {
    F(FaceDetect, EnableDay, kInt),   F(FaceDetect, EnableNight, kInt), F(FaceDetect, Threshold, kInt),
    F(FaceDetect, Sensitivity, kInt), F(FaceDetect, xPos, kInt),        F(FaceDetect, yPos, kInt),
    F(FaceDetect, width, kInt),       F(FaceDetect, height, kInt),
};
// Person detection's Polygon: PointCnt ends right at '>', and the reader
// counts the points itself.
const XmlField kPolygonFields[] = {F(PdAlarm, PointCnt, kInt, kXmlWriteOnly | kXmlNoSep)};
// A Point: two spaces after x (written beside the table), y ends at "/>".
const XmlField kPointFields[] = {F(PolygonPoint, x, kInt), F(PolygonPoint, y, kInt, kXmlNoSep)};
// Face and person detection carry drawrect on their AlarmAction element.
const XmlField kFaceActionFields[] = {F(FaceDetect, drawrect, kInt)};
const XmlField kTempFields[] = {
    F(Temp_humidity, temp_enable, kInt),          F(Temp_humidity, temp_upper_limit, kInt),
    F(Temp_humidity, temp_lower_limit, kInt),     F(Temp_humidity, temp_range_lower, kInt),
    F(Temp_humidity, temp_range_upper, kInt),     F(Temp_humidity, humidity_enable, kInt),
    F(Temp_humidity, humidity_upper_limit, kInt), F(Temp_humidity, humidity_lower_limit, kInt),
    F(Temp_humidity, humidity_range_lower, kInt), F(Temp_humidity, humidity_range_upper, kInt),
};
const XmlField kOutputChannelFields[] = {
    F(OutputChannel, PortIndex, kInt), F(OutputChannel, ChannelType, kText), F(OutputChannel, TriggerType, kText),
    F(OutputChannel, Duration, kInt),  F(OutputChannel, DayEnable, kInt),    F(OutputChannel, NightEnable, kInt),
};

#undef F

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

// The kind's EnableTimeList and AlarmAction children; face is the kind
// whose AlarmAction carries drawrect, if any.
void ReadKindChildren(IXML_Node* element, TimeSpanList* spans, const ActionSet& s, FaceDetect* face) {
  IxmlList kids = ChildList(element);
  size_t pos = 0;
  while (IXML_Node* node = ListElement(kids.get(), &pos)) {
    if (spans != nullptr && NodeIs(node, "EnableTimeList")) {
      IxmlList days = ChildList(node);
      ReadEnableTimeList(days.get(), spans);
    } else if (NodeIs(node, "AlarmAction")) {
      if (face != nullptr) {
        IxmlMap a = AttrList(node);
        ReadFields(a.get(), kFaceActionFields, face);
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

void AddFaceAttrs(XmlText& t, const char* name, const FaceDetect* c) {
  t.OneLine(name);
  WriteFields(t, kFaceFields, c);
  t.EndStart();
}

void AddFaceTail(XmlText& t, const char* name, const FaceDetect* c) {
  AddSpans(t, c->Spans);
  t.OneLine("AlarmAction");
  WriteFields(t, kFaceActionFields, c);
  t.EndStart();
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

struct LineField {
  const char* name;
  GateLine VideoGateAlarm::*line;
};
const LineField kGateLines[] = {{"Line1", &VideoGateAlarm::Line1},
                                {"Line2", &VideoGateAlarm::Line2}};

void ReadPositions(IXML_NodeList* kids, PTZAction* c) {
  int n = 0;
  size_t pos = 0;
  while (IXML_Node* node = ListElement(kids, &pos)) {
    if (!NodeIs(node, "PTZPosition")) continue;
    if (n >= kPtzPositions) break;
    IxmlMap a = AttrList(node);
    ReadFields(a.get(), kPositionFields, &c->Positions[n++]);
  }
  c->PositionCount = n;
}

void AddPositions(XmlText& t, const PTZAction* c) {
  for (int i = 0; i < Clamp(c->PositionCount, kPtzPositions); ++i) {
    t.Open("PTZPosition");
    WriteFields(t, kPositionFields, &c->Positions[i]);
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
    t.OneLine("OutputChannelAction");
    WriteFields(t, kOutputActionFields, &e);
    t.Add("/> \r\n");  // this element's own end: a space before the line break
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
  WriteFields(t, kPtzFields, c);
  t.EndStart();
  if (preset) {
    t.Container("PresetPosition");
    t.Open("PTZPosition");
    WriteFields(t, kPresetFields, c);
    t.EndEmpty();
    t.Close("PresetPosition");
  } else {
    t.Open(type);
    if (loop) {
      WriteFields(t, kLoopFields, c);
    } else {
      WriteFields(t, kWalkFields, c);
    }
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
  WriteFields(t, kAudioPlayFields, c);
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
    ReadFields(a.get(), kOutputActionFields, &e);
  }
  c->Count = n;
  for (int i = 0; i < kOutputActions; ++i) c->Entries[i].PortIndex = i + 1;
  return 0;
}

int ReadPtzAction(IXML_NodeList* children, IXML_NamedNodeMap* attrs, PTZAction* c) {
  ReadFields(attrs, kPtzFields, c);
  IXML_Node* node = FirstChildByName(children, c->ActionType);
  if (node == nullptr) return 0;
  IxmlList kids = ChildList(node);
  IxmlMap a = AttrList(node);
  if (strcmp(c->ActionType, "PresetPosition") == 0) {
    size_t pos = 0;
    while (IXML_Node* p = ListElement(kids.get(), &pos)) {
      if (!NodeIs(p, "PTZPosition")) continue;
      IxmlMap pa = AttrList(p);
      ReadFields(pa.get(), kPresetFields, c);  // the last one wins
    }
  } else if (strcmp(c->ActionType, "PositionLoop") == 0) {
    ReadFields(a.get(), kLoopFields, c);
    ReadPositions(kids.get(), c);
  } else if (strcmp(c->ActionType, "PositionWalk") == 0) {
    ReadFields(a.get(), kWalkFields, c);
    ReadPositions(kids.get(), c);
  }
  return 0;
}

int ReadAudioPlayAction(IXML_NamedNodeMap* a, AudioPlayAction* c) {
  memset(c, 0, sizeof(*c));
  c->Times = 1;  // played once unless told otherwise
  ReadFields(a, kAudioPlayFields, c);
  return 0;
}

int ReadAlarmOutputAction(IXML_NamedNodeMap* a, IOOutputAction* area) {
  OldOutputBlock b = {};
  b.One = 1;
  b.Mark = OLD_OUTPUT_ACTION_MARK;
  b.PortIndex = 1;
  b.TriggerType = 1;
  b.Duration = 10;
  ReadFields(a, kOldOutputFields, &b);
  char trigger[32];
  if (AttrText(a, "TriggerType", trigger)) b.TriggerType = strcmp(trigger, "HIGH") == 0 ? 1 : 0;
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
    WriteFields(t, kAlarmChannelFields, &ch);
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
  WriteFields(t, kMotionFields, c);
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
  WriteFields(t, kVideoLostFields, c);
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
  WriteFields(t, kStorageFullFields, c);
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
  WriteFields(t, kAudioAlarmFields, c);
  t.EndEmpty();
  return t.Release();
}

char* Alarm_VideoGateToXml(const VideoGateAlarm* c) {
  XmlText t;
  t.OneLine("VideoGate");
  WriteFields(t, kVideoGateFields, c);
  t.EndStart();
  for (const LineField& l : kGateLines) {
    t.OneLine(l.name);
    WriteFields(t, kGateLineFields, &(c->*l.line));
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
  t.OneLine("Polygon");
  WriteFields(t, kPolygonFields, c);
  t.EndStart();
  for (int i = 0; i < Clamp(c->PointCnt, kPolygonPoints); ++i) {
    t.OneLine("Point");
    WriteField(t, kPointFields[0], &c->Points[i]);
    t.Add(" ");
    WriteField(t, kPointFields[1], &c->Points[i]);
    t.EndEmpty();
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
  WriteFields(t, kTempFields, c);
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
    WriteFields(t, kOutputChannelFields, &ch);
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
  ReadFields(a.get(), kAlarmChannelFields, ch);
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
  ReadFields(a.get(), kMotionFields, c);
  ReadKindChildren(element, &c->Spans, ActionSet{&c->Io, &c->Ptz, &c->Play, false}, nullptr);
  return 0;
}

int ReadVideoLostAlarm(IXML_Node* element, VideoLostAlarm* c) {
  IxmlMap a = AttrList(element);
  ReadFields(a.get(), kVideoLostFields, c);
  ReadKindChildren(element, &c->Spans, ActionSet{&c->Io, nullptr, nullptr, false}, nullptr);
  return 0;
}

int ReadStorageFullAlarm(IXML_Node* element, StorageFullAlarm* c) {
  IxmlMap a = AttrList(element);
  ReadFields(a.get(), kStorageFullFields, c);
  ReadKindChildren(element, nullptr, ActionSet{&c->Io, nullptr, nullptr, false}, nullptr);
  return 0;
}

int ReadAudioAlarm(IXML_Node* element, AudioAlarm* c) {
  memset(c, 0, sizeof(*c));
  IxmlMap a = AttrList(element);
  ReadFields(a.get(), kAudioAlarmFields, c);
  return 0;
}

int ReadVideoGateAlarm(IXML_Node* element, VideoGateAlarm* c) {
  memset(c, 0, sizeof(*c));
  c->Sensitivity = 90;  // the default when the element has none
  IxmlMap a = AttrList(element);
  ReadFields(a.get(), kVideoGateFields, c);
  IxmlList kids = ChildList(element);
  for (const LineField& l : kGateLines) {
    IXML_Node* node = FirstChildByName(kids.get(), l.name);
    if (node == nullptr) continue;
    IxmlMap la = AttrList(node);
    ReadFields(la.get(), kGateLineFields, &(c->*l.line));
  }
  ReadKindChildren(element, &c->Spans, ActionSet{&c->Io, nullptr, &c->Play, false}, nullptr);
  return 0;
}

int ReadFaceDetect(IXML_Node* element, FaceDetect* c) {
  memset(c, 0, sizeof(*c));
  SetFaceDefaults(c);
  IxmlMap a = AttrList(element);
  ReadFields(a.get(), kFaceFields, c);
  ReadKindChildren(element, &c->Spans, ActionSet{&c->Io, nullptr, &c->Play, false}, c);
  return 0;
}

int ReadPdAlarm(IXML_Node* element, PdAlarm* c) {
  memset(c, 0, sizeof(*c));
  FaceDetect* d = &c->Detect;
  SetFaceDefaults(d);
  IxmlMap a = AttrList(element);
  ReadFields(a.get(), kFaceFields, d);
  ReadKindChildren(element, &d->Spans, ActionSet{&d->Io, nullptr, &d->Play, false}, d);
  IxmlList kids = ChildList(element);
  IXML_Node* poly = FirstChildByName(kids.get(), "Polygon");
  if (poly != nullptr) {
    IxmlList points = ChildList(poly);
    int n = 0;
    size_t pos = 0;
    while (IXML_Node* p = ListElement(points.get(), &pos)) {
      if (!NodeIs(p, "Point")) continue;
      if (n >= kPolygonPoints) break;
      IxmlMap xy = AttrList(p);
      ReadFields(xy.get(), kPointFields, &c->Points[n]);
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
  ReadFields(a.get(), kTempFields, c);
  ReadKindChildren(element, nullptr, ActionSet{&c->Io, nullptr, nullptr, true}, nullptr);
  return 0;
}

int ReadOutputChannel(IXML_Node* element, OutputChannel* ch) {
  SetOutputDefaults(ch);
  IxmlMap a = AttrList(element);
  ReadFields(a.get(), kOutputChannelFields, ch);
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
