// The RecordConfig section and the weekly schedule (EnableTimeList).
#include <cstddef>
#include <cstring>

#include "base/config_util.h"
#include "base/xml_dom.h"
#include "config/config_sections.h"
#include "config/xml_fields.h"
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

#define F(m, form, ...) XML_FIELD(RecordBlock, m, form, __VA_ARGS__)
const XmlField kRecordBlockFields[] = {
    F(Stream, kInt),      F(FileFormat, kText),
    F(MediaType, kText),  F(PreRecordTime, kInt),
    F(RecordTime, kInt),  F(LocalStore, kInt),
    F(RemoteStore, kInt), F(FtpUpload, kInt),
    F(EmailUpload, kInt), F(StopNoAlarm, kInt, kXmlReadOnly),
};
#undef F

#define F(m, form, ...) XML_FIELD(CaptureBlock, m, form, __VA_ARGS__)
const XmlField kCaptureBlockFields[] = {
    F(PreTakeTime, kInt), F(sendoutInterval, kInt), F(TotalTakeTime, kInt),
    F(LocalStore, kInt),  F(RemoteStore, kInt),     F(FtpUpload, kInt),
    F(EmailUpload, kInt), F(Stream, kInt),          F(StopNoAlarm, kInt, kXmlReadOnly),
};
#undef F

// recordFileKeeyDays is read into the whole 32-bit field, as written.
#define F(m, form) XML_FIELD(RecordCommon, m, form)
const XmlField kCommonFields[] = {
    F(LocalEnable, kInt),    F(StorageSequence, kText), F(RemoteEnable, kInt),    F(MountParam, kText),
    F(StoragePolicy, kText), F(RecordFileSize, kInt),   F(timelapseEnable, kInt), F(recordFileKeeyDays, kInt),
};
#undef F

#define F(m, form) XML_FIELD(ScheduleRecord, m, form)
const XmlField kScheduleFields[] = {
    F(Stream, kInt),      F(FileFormat, kText),  F(MediaType, kText), F(LocalStore, kInt),
    F(RemoteStore, kInt), F(JpegInterval, kInt), F(FtpUpload, kInt),  F(EmailUpload, kInt),
};
#undef F

const XmlField kWorkdayFields[] = {XML_FIELD(Workday, Day, kInt)};

// A span's start and end, each three words from its hour on.
static_assert(offsetof(TimeSpan, StartSecond) == offsetof(TimeSpan, StartHour) + 8, "start time words");
static_assert(offsetof(TimeSpan, EndSecond) == offsetof(TimeSpan, EndHour) + 8, "end time words");
const XmlField kSpanFields[] = {
    MakeXmlField<int32_t[3]>("StartTime", offsetof(TimeSpan, StartHour), XmlForm::kTimeWide, XmlFieldOpts()),
    MakeXmlField<int32_t[3]>("EndTime", offsetof(TimeSpan, EndHour), XmlForm::kTimeWide, XmlFieldOpts()),
};

void AddRecordBlock(XmlText& t, const char* name, const RecordBlock& b) {
  t.Open(name);
  WriteFields(t, kRecordBlockFields, &b);
  t.EndEmpty();
}

void AddCaptureBlock(XmlText& t, const char* name, const CaptureBlock& b) {
  t.Open(name);
  WriteFields(t, kCaptureBlockFields, &b);
  t.EndEmpty();
}

void ReadCommon(IXML_NamedNodeMap* a, RecordCommon* c) {
  memset(c, 0, sizeof(*c));
  ReadFields(a, kCommonFields, c);
}

void ReadSchedule(IXML_Node* node, ScheduleRecord* s) {
  memset(s, 0, sizeof(*s));
  IxmlMap a = AttrList(node);
  ReadFields(a.get(), kScheduleFields, s);
  IxmlList kids = ChildList(node);
  size_t pos = 0;
  while (IXML_Node* k = ListElement(kids.get(), &pos)) {
    if (!NodeIs(k, "EnableTimeList")) continue;
    IxmlList days = ChildList(k);
    ReadEnableTimeList(days.get(), &s->Spans);
  }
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
    WriteFields(t, kWorkdayFields, &w);
    t.EndStart();
    int spans = w.SpanCount < 0 ? 0 : (w.SpanCount > kMaxTimeSpans ? kMaxTimeSpans : w.SpanCount);
    for (int i = 0; i < spans; ++i) {
      const TimeSpan& s = w.Spans[i];
      t.Open("TimeSpan");
      WriteFields(t, kSpanFields, &s);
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
    ReadFields(a.get(), kWorkdayFields, &w);
    IxmlList spans = ChildList(node);
    size_t sp = 0;
    while (IXML_Node* s = ListElement(spans.get(), &sp)) {
      if (!NodeIs(s, "TimeSpan")) continue;
      if (w.SpanCount >= kMaxTimeSpans) break;
      TimeSpan& ts = w.Spans[w.SpanCount++];
      IxmlMap sa = AttrList(s);
      for (const XmlField& f : kSpanFields) {
        int h, m, sec;
        // A missing time is logged as GetTime logs it; the span keeps 0:0:0.
        if (!ReadField(sa.get(), f, &ts)) GetTime(nullptr, &h, &m, &sec);
      }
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
  WriteFields(t, kCommonFields, &m);
  t.EndEmpty();
  const ScheduleRecord& s = c->Schedule;
  t.Open("ScheduleRecord");
  WriteFields(t, kScheduleFields, &s);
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
  b->Stream = 1;  // an element without Stream records the main stream
  ReadFields(a, kRecordBlockFields, b);
  return 0;
}

int ReadCaptureBlock(IXML_NamedNodeMap* a, CaptureBlock* b) {
  memset(b, 0, sizeof(*b));
  b->Stream = 1;  // an element without Stream takes the main stream
  ReadFields(a, kCaptureBlockFields, b);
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
