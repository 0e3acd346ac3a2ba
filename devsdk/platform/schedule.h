// Weekly schedule windows (the alarm and record schedules).
#pragma once

#include "base/time_span.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the calling thread's last GetLocalTimeNow time lies in the window,
// both bounds included; 0 otherwise.
int TimeInWindow(const TimeSpan* window);
// Refreshes the local time; the first window of today (or of every day) that
// holds it, looking at no more than 8 days and 24 windows each; else NULL.
const TimeSpan* ScheduleFindActiveWindow(const TimeSpanList* schedule);
void ShowSchedule(const TimeSpanList* schedule);

#ifdef __cplusplus
}

// The same tests at a given local time (for the threads' step functions).
int TimeInWindowAt(const TimeSpan* window, const struct tm& now);
const TimeSpan* ScheduleFindActiveWindowAt(const TimeSpanList* schedule, const struct tm& now);
#endif
