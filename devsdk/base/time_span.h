// TimeSpanList: the weekly schedule (element EnableTimeList) shared by the
// record schedule and every alarm kind.
#pragma once

#include "base/config_layout.h"

enum { kMaxWorkdays = 8, kMaxTimeSpans = 24 };

struct TimeSpan {
  int32_t StartHour, StartMinute, StartSecond;
  int32_t EndHour, EndMinute, EndSecond;
};
CFG_LAYOUT(TimeSpan, 24);

struct Workday {
  int32_t Day;  // 0..6 a weekday, 7 every day
  int32_t SpanCount;
  TimeSpan Spans[kMaxTimeSpans];
};
CFG_LAYOUT(Workday, 584);

struct TimeSpanList {
  int32_t Count;
  Workday Days[kMaxWorkdays];
};
CFG_LAYOUT(TimeSpanList, 4676);
