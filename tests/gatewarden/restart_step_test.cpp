// The main loop's timing as a step function, run on a simulated clock: when
// the daily restart ends Vigilcore, how often the services are checked, and
// a whole day of ticks.
#include <gtest/gtest.h>

#include <time.h>

#include <string>
#include <vector>

#include "reboot_schedule.h"

namespace {

using gatewarden::NextWatchStep;
using gatewarden::WatchAction;
using gatewarden::WatchLoopState;

struct Event {
  int64_t mono_ms;
  WatchAction action;
  int tod_s;  // local time of day, seconds
};

// Runs the loop from time of day start_ms for duration_ms; every sleep lasts
// its asked time plus late_ms (a slow machine), checks and restarts take no
// time.
std::vector<Event> RunLoop(const RebootSchedule& schedule, int64_t start_ms, int64_t duration_ms, int late_ms = 0) {
  std::vector<Event> events;
  WatchLoopState state;
  int64_t mono = 0;
  for (int guard = 0; mono < duration_ms && guard < 10000000; ++guard) {
    const int64_t tod_ms = (start_ms + mono) % (86400LL * 1000);
    const time_t t = static_cast<time_t>(tod_ms / 1000);
    struct tm local;
    gmtime_r(&t, &local);
    const gatewarden::WatchStep step = NextWatchStep(mono, local, schedule, &state);
    if (step.action == WatchAction::kSleep) {
      EXPECT_GT(step.sleep_ms, 0);
      EXPECT_LE(step.sleep_ms, 2000);
      mono += step.sleep_ms + late_ms;
      continue;
    }
    events.push_back({mono, step.action, static_cast<int>(tod_ms / 1000)});
  }
  return events;
}

int64_t Tod(int h, int m, int s, int ms = 0) { return ((h * 60LL + m) * 60 + s) * 1000 + ms; }

std::vector<int> KillSeconds(const std::vector<Event>& events) {
  std::vector<int> out;
  for (const Event& e : events)
    if (e.action == WatchAction::kEndVigilcore) out.push_back(e.tod_s);
  return out;
}

TEST(RestartStep, EndsVigilcoreOnceInsideTheTwoSecondWindow) {
  struct Case {
    const char* name;
    RebootSchedule schedule;  // as LoadRebootTime leaves it (0 -> 1, 59 -> 58)
    std::vector<int> allowed; // seconds of 04:30 at which the end may come
  } cases[] = {
      {"04:30:00 becomes :01", {4, 30, 1, 1}, {1, 2}},
      {"04:30:59 becomes :58", {4, 30, 58, 1}, {58, 59}},
      {"a second inside the minute", {4, 30, 17, 1}, {17, 18}},
      {"enaReboot 0: never", {4, 30, 1, 0}, {}},
  };
  for (const Case& c : cases) {
    // Phases of the loop against the wall clock's second.
    for (int phase : {0, 1, 250, 500, 999}) {
      SCOPED_TRACE(std::string(c.name) + ", phase " + std::to_string(phase));
      const auto events = RunLoop(c.schedule, Tod(4, 29, 50, phase), 80 * 1000);
      const std::vector<int> kills = KillSeconds(events);
      if (c.allowed.empty()) {
        EXPECT_TRUE(kills.empty());
        continue;
      }
      ASSERT_EQ(kills.size(), 1u);
      const int sec = kills[0] - static_cast<int>(Tod(4, 30, 0) / 1000);
      EXPECT_TRUE(sec == c.allowed[0] || sec == c.allowed[1]) << "at second " << sec;
    }
  }
}

TEST(RestartStep, ChecksAtOnceThenEveryThreeSecondsAndPausesAfterAnEnd) {
  const RebootSchedule schedule{4, 30, 1, 1};
  const auto events = RunLoop(schedule, Tod(4, 29, 50), 40 * 1000);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].action, WatchAction::kCheck);
  EXPECT_EQ(events[0].mono_ms, 0);
  int64_t lastCheck = -1, endAt = -1;
  for (const Event& e : events) {
    if (e.action == WatchAction::kEndVigilcore) {
      endAt = e.mono_ms;
      continue;
    }
    if (lastCheck >= 0) {
      if (endAt > lastCheck) {
        // The 2-s pause holds a due check back, to the pause's end at most.
        EXPECT_GE(e.mono_ms, endAt + 2000);
        EXPECT_LE(e.mono_ms, std::max(lastCheck + 3000, endAt + 2000));
      } else {
        EXPECT_EQ(e.mono_ms - lastCheck, 3000) << "at " << e.mono_ms;
      }
    }
    lastCheck = e.mono_ms;
  }
  ASSERT_GE(endAt, 0);
  // Nothing at all happens during the pause.
  for (const Event& e : events)
    if (e.mono_ms > endAt) {
      EXPECT_GE(e.mono_ms, endAt + 2000);
    }
}

TEST(RestartStep, ASimulatedDayEndsVigilcoreExactlyOnce) {
  struct Case {
    const char* name;
    RebootSchedule schedule;
    int late_ms;
    int64_t start;
  } cases[] = {
      {"the default 03:00:01", {3, 0, 1, 1}, 0, Tod(0, 0, 0)},
      {"just before midnight", {23, 59, 58, 1}, 0, Tod(12, 0, 0, 123)},
      {"every sleep 0.9 s late", {3, 0, 1, 1}, 900, Tod(0, 0, 0, 700)},
      {"the first second of the day (0:0:1)", {0, 0, 1, 1}, 0, Tod(23, 59, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto events = RunLoop(c.schedule, c.start, 86400LL * 1000, c.late_ms);
    const std::vector<int> kills = KillSeconds(events);
    ASSERT_EQ(kills.size(), 1u);
    const int at = static_cast<int>(Tod(c.schedule.hour, c.schedule.minute, c.schedule.second) / 1000);
    EXPECT_TRUE(kills[0] == at || kills[0] == at + 1) << kills[0];
  }
}

}  // namespace
