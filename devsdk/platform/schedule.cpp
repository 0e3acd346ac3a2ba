#include "platform/schedule.h"

#include <time.h>

#include "base/slog.h"
#include "platform/clock_util.h"

namespace {

int Clamp(int32_t n, int cap) { return n < 0 ? 0 : (n > cap ? cap : n); }

}  // namespace

int TimeInWindowAt(const TimeSpan* w, const struct tm& now) {
  if (!w) return 0;
  if (now.tm_hour < w->StartHour || now.tm_hour > w->EndHour) return 0;
  long t = now.tm_hour * 3600L + now.tm_min * 60L + now.tm_sec;
  long start = w->StartHour * 3600L + w->StartMinute * 60L + w->StartSecond;
  long end = w->EndHour * 3600L + w->EndMinute * 60L + w->EndSecond;
  return start <= t && t <= end ? 1 : 0;
}

const TimeSpan* ScheduleFindActiveWindowAt(const TimeSpanList* s, const struct tm& now) {
  if (!s) return nullptr;
  int days = Clamp(s->Count, kMaxWorkdays);
  for (int d = 0; d < days; ++d) {
    const Workday& day = s->Days[d];
    if (day.Day != 7 && day.Day != now.tm_wday) continue;
    int spans = Clamp(day.SpanCount, kMaxTimeSpans);
    for (int i = 0; i < spans; ++i) {
      if (TimeInWindowAt(&day.Spans[i], now)) return &day.Spans[i];
    }
  }
  return nullptr;
}

extern "C" {

int TimeInWindow(const TimeSpan* window) { return TimeInWindowAt(window, ThreadLocalTime()); }

const TimeSpan* ScheduleFindActiveWindow(const TimeSpanList* schedule) {
  return ScheduleFindActiveWindowAt(schedule, *GetLocalTimeNow());
}

void ShowSchedule(const TimeSpanList* s) {
  if (!s) return;
  int days = Clamp(s->Count, kMaxWorkdays);
  for (int d = 0; d < days; ++d) {
    const Workday& day = s->Days[d];
    int spans = Clamp(day.SpanCount, kMaxTimeSpans);
    for (int i = 0; i < spans; ++i) {
      const TimeSpan& w = day.Spans[i];
      SLOG(8, 7, "workday:%d, %02d:%02d:%02d - %02d:%02d:%02d", day.Day, w.StartHour, w.StartMinute,
           w.StartSecond, w.EndHour, w.EndMinute, w.EndSecond);
    }
  }
}

}  // extern "C"
