#include "reboot_schedule.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "platform_conf.h"

namespace {

constexpr int32_t kUnset = INT32_MIN;

}  // namespace

extern "C" int LoadRebootTime(RebootSchedule* schedule) {
  if (schedule == nullptr) return -1;
  // Read through the full reader; marks left in the fields show what the
  // file did not hold.
  PlatformConf conf;
  memset(&conf, 0, sizeof conf);
  conf.rebootHour = conf.rebootMinute = conf.rebootSecond = kUnset;
  conf.enaReboot = kUnset;
  if (platform_conf_read(&conf) != 0) return -1;

  // A reboottime of 2 characters or fewer is no time: taken as missing.
  const bool haveTime = conf.rebootHour != kUnset;
  const bool haveEnable = conf.enaReboot != kUnset;
  if (haveTime) {
    schedule->hour = conf.rebootHour;
    schedule->minute = conf.rebootMinute == kUnset ? 0 : conf.rebootMinute;
    schedule->second = conf.rebootSecond == kUnset ? 0 : conf.rebootSecond;
    if (schedule->second == 0) schedule->second = 1;
    if (schedule->second == 59) schedule->second = 58;
  } else {
    schedule->hour = 3;
    schedule->minute = 0;
    schedule->second = 1;
    char text[32];
    snprintf(text, sizeof text, "%02d:%02d:%02d", schedule->hour, schedule->minute, schedule->second);
    platform_conf_set("reboottime", text, 0);
  }
  // Only a missing key is written back: a stored enaReboot=0 stays off.
  if (haveEnable) {
    schedule->enaReboot = conf.enaReboot;
  } else {
    schedule->enaReboot = 1;
    platform_conf_set("enaReboot", "1", 1);
  }
  printf("reboot time %02d:%02d:%02d, enaReboot=%d\n", schedule->hour, schedule->minute, schedule->second,
         schedule->enaReboot);
  return 0;
}

extern "C" int CheckRebootTime(const RebootSchedule* schedule, const struct tm* local) {
  if (schedule == nullptr || local == nullptr) return 0;
  return local->tm_hour == schedule->hour && local->tm_min == schedule->minute &&
                 (local->tm_sec == schedule->second || local->tm_sec == schedule->second + 1)
             ? 1
             : 0;
}

namespace gatewarden {

WatchStep NextWatchStep(int64_t now_ms, const struct tm& local, const RebootSchedule& schedule,
                        WatchLoopState* state) {
  if (now_ms < state->pause_until_ms) {
    return {WatchAction::kSleep, static_cast<int>(state->pause_until_ms - now_ms)};
  }
  if (!state->checked || now_ms >= state->next_check_ms) {
    state->checked = true;
    state->next_check_ms = now_ms + kCheckPeriodMs;
    return {WatchAction::kCheck, 0};
  }
  if (schedule.enaReboot != 0 && CheckRebootTime(&schedule, &local)) {
    state->pause_until_ms = now_ms + kRestartPauseMs;
    return {WatchAction::kEndVigilcore, 0};
  }
  int64_t wait = state->next_check_ms - now_ms;
  if (wait > kTickMs) wait = kTickMs;
  return {WatchAction::kSleep, static_cast<int>(wait)};
}

}  // namespace gatewarden
