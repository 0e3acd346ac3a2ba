// The daily restart of the alarm service and the timing of the supervisor's
// main loop.
#pragma once

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

// The daily restart time and whether it is enabled (0: no daily restart).
struct RebootSchedule {
  int32_t hour;
  int32_t minute;
  int32_t second;
  int32_t enaReboot;
};

// Fills `schedule` from platform.conf: reboottime ("%d:%d:%d"; a second of
// 0 becomes 1 and one of 59 becomes 58, so that the two-second window below
// stays inside the minute) and enaReboot. A key that is missing is written
// back with its default (reboottime=03:00:01, enaReboot=1 at the top) and
// used; a key that is present keeps its stored value. 0, or -1 with the
// schedule untouched when the file cannot be read.
int LoadRebootTime(struct RebootSchedule* schedule);

// 1 when `local` falls on the restart time: hour and minute equal, the
// second equal to the stored one or the one after it; else 0.
int CheckRebootTime(const struct RebootSchedule* schedule, const struct tm* local);

#ifdef __cplusplus
}

namespace gatewarden {

// What the main loop does next.
enum class WatchAction {
  kCheck,         // look for the services and start what is missing
  kEndVigilcore,  // the daily restart
  kSleep,         // wait sleep_ms
};

struct WatchStep {
  WatchAction action;
  int sleep_ms;  // kSleep only
};

// The loop's memory between steps (monotonic milliseconds).
struct WatchLoopState {
  bool checked = false;        // no check yet: the first step checks at once
  int64_t next_check_ms = 0;   // the next check is due then
  int64_t pause_until_ms = 0;  // after a restart: nothing before then
};

constexpr int kCheckPeriodMs = 3000;
constexpr int kRestartPauseMs = 2000;
constexpr int kTickMs = 1000;

// One step of the main loop at monotonic time now_ms and local time `local`:
// a check at once and then every 3 s; the restart when the schedule says so,
// followed by a 2-s pause (which also holds back a due check, as the
// restart's own sleep does); otherwise a sleep of at most 1 s.
WatchStep NextWatchStep(int64_t now_ms, const struct tm& local, const RebootSchedule& schedule,
                        WatchLoopState* state);

}  // namespace gatewarden
#endif
