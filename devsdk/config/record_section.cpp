// The RecordConfig section and the weekly schedule (EnableTimeList).
#include <cstring>

#include "base/config_util.h"
#include "base/xml_dom.h"
#include "config/config_sections.h"
#include "config/xml_text.h"

namespace {

// The three triggers, each with a record block and a capture block.
struct Trigger {
  const char* record;
  const char* capture;
  RecordBlock RecordConfig::*record_block;
  CaptureBlock RecordConfig::*capture_block;
};

const Trigger kTriggers[] = {
    {"MotionDetectRecord", "MotionDetectCapture", &RecordConfig::MotionDetectRecord,
     &RecordConfig::MotionDetectCapture},
    {"InputAlarmRecord", "InputAlarmCapture", &RecordConfig::InputAlarmRecord,
     &RecordConfig::InputAlarmCapture},
    {"LinkdownRecord", "LinkdownCapture", &RecordConfig::LinkdownRecord,
     &RecordConfig::LinkdownCapture},
};

void AddRecordBlock(XmlText& t, const char* name, const RecordBlock& b) {
  t.Open(name);
  t.Int("Stream", b.Stream);
  t.Esc("FileFormat", b.FileFormat);
  t.Esc("MediaType", b.MediaType);
  t.Int("PreRecordTime", b.PreRecordTime);
  t.Int("RecordTime", b.RecordTime);
  t.Int("LocalStore", b.LocalStore);
  t.Int("RemoteStore", b.RemoteStore);
  t.Int("FtpUpload", b.FtpUpload);
  t.Int("EmailUpload", b.EmailUpload);
  t.EndEmpty();
}

void AddCaptureBlock(XmlText& t, const char* name, const CaptureBlock& b) {
  t.Open(name);
  t.Int("PreTakeTime", b.PreTakeTime);
  t.Int("sendoutInterval", b.sendoutInterval);
  t.Int("TotalTakeTime", b.TotalTakeTime);
  t.Int("LocalStore", b.LocalStore);
  t.Int("RemoteStore", b.RemoteStore);
  t.Int("FtpUpload", b.FtpUpload);
  t.Int("EmailUpload", b.EmailUpload);
  t.Int("Stream", b.Stream);
  t.EndEmpty();
}

void ReadCommon(IXML_NamedNodeMap* a, RecordCommon* c) {
  memset(c, 0, sizeof(*c));
  AttrInt(a, "LocalEnable", &c->LocalEnable);
  AttrInt(a, "RemoteEnable", &c->RemoteEnable);
  AttrText(a, "StorageSequence", c->StorageSequence);
  AttrText(a, "MountParam", c->MountParam);
  AttrText(a, "StoragePolicy", c->StoragePolicy);
  AttrNarrow(a, "RecordFileSize", &c->RecordFileSize);
  AttrNarrow(a, "timelapseEnable", &c->timelapseEnable);
  // The whole 32-bit field, as the writer wrote it.
  AttrInt(a, "recordFileKeeyDays", &c->recordFileKeeyDays);
}

void ReadSchedule(IXML_Node* node, ScheduleRecord* s) {
  memset(s, 0, sizeof(*s));
  IxmlMap a = AttrList(node);
  AttrInt(a.get(), "Stream", &s->Stream);
  AttrInt(a.get(), "LocalStore", &s->LocalStore);
  AttrInt(a.get(), "RemoteStore", &s->RemoteStore);
  AttrInt(a.get(), "JpegInterval", &s->JpegInterval);
  AttrInt(a.get(), "FtpUpload", &s->FtpUpload);
  AttrInt(a.get(), "EmailUpload", &s->EmailUpload);
  AttrText(a.get(), "FileFormat", s->FileFormat);
  AttrText(a.get(), "MediaType", s->MediaType);
  IxmlList kids = ChildList(node);
  size_t pos = 0;
  while (IXML_Node* k = ListElement(kids.get(), &pos)) {
    if (!NodeIs(k, "EnableTimeList")) continue;
    IxmlList days = ChildList(k);
    ReadEnableTimeList(days.get(), &s->Spans);
  }
}

void ReadSpanTime(IXML_NamedNodeMap* a, const char* name, int32_t* h, int32_t* m, int32_t* s) {
  char text[16];
  const char* v = AttrRaw(a, name);
  LowerText(v, text, sizeof(text));
  int hh, mm, ss;
  GetTime(v != nullptr ? text : nullptr, &hh, &mm, &ss);
  *h = hh;
  *m = mm;
  *s = ss;
}

}  // namespace

extern "C" {

char* MakeEnableTimeListXml(const TimeSpanList* list) {
  XmlText t;
  t.Container("EnableTimeList");
  int days = list->Count < 0 ? 0 : (list->Count > kMaxWorkdays ? kMaxWorkdays : list->Count);
  for (int d = 0; d < days; ++d) {
    const Workday& w = list->Days[d];
    t.Open("Workday");
    t.Int("Day", w.Day);
    t.EndStart();
    int spans = w.SpanCount < 0 ? 0 : (w.SpanCount > kMaxTimeSpans ? kMaxTimeSpans : w.SpanCount);
    for (int i = 0; i < spans; ++i) {
      const TimeSpan& s = w.Spans[i];
      t.Open("TimeSpan");
      t.Addf("StartTime=\"%2d:%2d:%2d\"\r\n", s.StartHour, s.StartMinute, s.StartSecond);
      t.Addf("EndTime=\"%2d:%2d:%2d\"\r\n", s.EndHour, s.EndMinute, s.EndSecond);
      t.EndEmpty();
    }
    t.Close("Workday");
  }
  t.Close("EnableTimeList");
  return t.Release();
}

int ReadEnableTimeList(IXML_NodeList* children, TimeSpanList* list) {
  int days = 0;
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    if (!NodeIs(node, "Workday")) continue;
    if (days >= kMaxWorkdays) break;
    Workday& w = list->Days[days++];
    memset(&w, 0, sizeof(w));
    IxmlMap a = AttrList(node);
    AttrInt(a.get(), "Day", &w.Day);
    IxmlList spans = ChildList(node);
    size_t sp = 0;
    while (IXML_Node* s = ListElement(spans.get(), &sp)) {
      if (!NodeIs(s, "TimeSpan")) continue;
      if (w.SpanCount >= kMaxTimeSpans) break;
      TimeSpan& ts = w.Spans[w.SpanCount++];
      IxmlMap sa = AttrList(s);
      ReadSpanTime(sa.get(), "StartTime", &ts.StartHour, &ts.StartMinute, &ts.StartSecond);
      ReadSpanTime(sa.get(), "EndTime", &ts.EndHour, &ts.EndMinute, &ts.EndSecond);
    }
  }
  list->Count = days;
  return 0;
}

char* MakeRecordCfgXml(const RecordConfig* c) {
  XmlText t;
  t.Container("RecordConfig");
  const RecordCommon& m = c->Common;
  t.Open("Common");
  t.Int("LocalEnable", m.LocalEnable);
  t.Esc("StorageSequence", m.StorageSequence);
  t.Int("RemoteEnable", m.RemoteEnable);
  t.Esc("MountParam", m.MountParam);
  t.Esc("StoragePolicy", m.StoragePolicy);
  t.Int("RecordFileSize", m.RecordFileSize);
  t.Int("timelapseEnable", m.timelapseEnable);
  t.Int("recordFileKeeyDays", m.recordFileKeeyDays);
  t.EndEmpty();
  const ScheduleRecord& s = c->Schedule;
  t.Open("ScheduleRecord");
  t.Int("Stream", s.Stream);
  t.Esc("FileFormat", s.FileFormat);
  t.Esc("MediaType", s.MediaType);
  t.Int("LocalStore", s.LocalStore);
  t.Int("RemoteStore", s.RemoteStore);
  t.Int("JpegInterval", s.JpegInterval);
  t.Int("FtpUpload", s.FtpUpload);
  t.Int("EmailUpload", s.EmailUpload);
  t.EndStart();
  t.Take(MakeEnableTimeListXml(&s.Spans));
  t.Close("ScheduleRecord");
  for (const Trigger& g : kTriggers) {
    AddRecordBlock(t, g.record, c->*g.record_block);
    AddCaptureBlock(t, g.capture, c->*g.capture_block);
  }
  t.Close("RecordConfig");
  return t.Release();
}

int ReadRecordBlock(IXML_NamedNodeMap* a, RecordBlock* b) {
  memset(b, 0, sizeof(*b));
  b->Stream = 1;
  AttrInt(a, "Stream", &b->Stream);
  AttrInt(a, "PreRecordTime", &b->PreRecordTime);
  AttrInt(a, "RecordTime", &b->RecordTime);
  AttrInt(a, "LocalStore", &b->LocalStore);
  AttrInt(a, "RemoteStore", &b->RemoteStore);
  AttrInt(a, "FtpUpload", &b->FtpUpload);
  AttrInt(a, "EmailUpload", &b->EmailUpload);
  AttrInt(a, "StopNoAlarm", &b->StopNoAlarm);
  AttrText(a, "FileFormat", b->FileFormat);
  AttrText(a, "MediaType", b->MediaType);
  return 0;
}

int ReadCaptureBlock(IXML_NamedNodeMap* a, CaptureBlock* b) {
  memset(b, 0, sizeof(*b));
  b->Stream = 1;
  AttrNarrow(a, "PreTakeTime", &b->PreTakeTime);
  AttrNarrow(a, "sendoutInterval", &b->sendoutInterval);
  AttrInt(a, "TotalTakeTime", &b->TotalTakeTime);
  AttrInt(a, "LocalStore", &b->LocalStore);
  AttrInt(a, "RemoteStore", &b->RemoteStore);
  AttrInt(a, "FtpUpload", &b->FtpUpload);
  AttrInt(a, "EmailUpload", &b->EmailUpload);
  AttrInt(a, "StopNoAlarm", &b->StopNoAlarm);
  AttrInt(a, "Stream", &b->Stream);
  return 0;
}

int ReadRecordConfigSection(IXML_NodeList* children, RecordConfig* c) {
  memset(c, 0, sizeof(*c));
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    IxmlMap a = AttrList(node);
    if (NodeIs(node, "Common")) {
      ReadCommon(a.get(), &c->Common);
      continue;
    }
    if (NodeIs(node, "ScheduleRecord")) {
      ReadSchedule(node, &c->Schedule);
      continue;
    }
    for (const Trigger& g : kTriggers) {
      if (NodeIs(node, g.record)) ReadRecordBlock(a.get(), &(c->*g.record_block));
      if (NodeIs(node, g.capture)) ReadCaptureBlock(a.get(), &(c->*g.capture_block));
    }
  }
  return 0;
}

}  // extern "C"
