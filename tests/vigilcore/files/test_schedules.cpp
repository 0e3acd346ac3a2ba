// Schedule files and the player's step function, run without sleeping.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "schedules.h"

namespace {

void Zone(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
}

std::string Stamp(time_t t) {
  struct tm lt;
  localtime_r(&t, &lt);
  char b[40];
  snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour,
           lt.tm_min, lt.tm_sec);
  return b;
}

time_t Local(int y, int mo, int d, int h, int mi, int s) {
  char b[40];
  snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  return ScheduleTime(b);
}

SchdTask Task(int type, time_t start, std::vector<int> secs, const char* week = "1111111") {
  SchdTask t{};
  t.tsk_job_type = type;
  snprintf(t.tsk_start_time, sizeof t.tsk_start_time, "%s", Stamp(start).c_str());
  snprintf(t.tsk_week_data, sizeof t.tsk_week_data, "%s", week);
  snprintf(t.tsk_name, sizeof t.tsk_name, "t");
  t.tsk_play_volumn = 6;
  t.tsk_flag_random = 1;
  t.startedDay = -1;
  for (size_t i = 0; i < secs.size(); ++i) {
    snprintf(t.sources[i].path, sizeof t.sources[i].path, "/tmp/oem/mp3/s%zu.mp3", i + 1);
    t.sources[i].seconds = secs[i];
  }
  t.sourceCount = static_cast<int32_t>(secs.size());
  return t;
}

// Passes one a second from `from` for `n` seconds; "second:path" of each play.
std::vector<std::string> Plays(SchdPlayerState& st, std::vector<SchdTask>& tasks, time_t from, int n,
                               int* stops = nullptr) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    for (const SchdAction& a : schedule_step(st, tasks, from + i)) {
      if (a.kind == SchdAction::kPlay) out.push_back(std::to_string(i) + ":" + a.path);
      if (a.kind == SchdAction::kStop && stops) ++*stops;
    }
  }
  return out;
}

const std::string kS1 = "/tmp/oem/mp3/s1.mp3", kS2 = "/tmp/oem/mp3/s2.mp3";

TEST(ScheduleStep, DailyTaskPlaysItsSourcesInOrder) {
  const struct {
    const char* tz;
    int y, mo, d, h, mi, s;
  } zones[] = {
      {"UTC", 2024, 5, 6, 12, 0, 0},
      {"Asia/Shanghai", 2024, 5, 6, 3, 0, 0},          // UTC+8 early morning: the UTC date is yesterday
      {"Europe/Berlin", 2024, 3, 31, 3, 30, 0},        // DST begins at 02:00
      {"Europe/Berlin", 2024, 10, 27, 2, 30, 0},       // the repeated hour
      {"America/St_Johns", 2024, 1, 15, 23, 59, 57},  // over midnight
  };
  for (const auto& z : zones) {
    SCOPED_TRACE(z.tz);
    Zone(z.tz);
    const time_t start = Local(z.y, z.mo, z.d, z.h, z.mi, z.s);
    ASSERT_GT(start, 0);
    std::vector<SchdTask> tasks = {Task(0, start, {2, 2})};
    SchdPlayerState st;
    int stops = 0;
    EXPECT_EQ(Plays(st, tasks, start - 3, 12, &stops), (std::vector<std::string>{"3:" + kS1, "5:" + kS2}));
    EXPECT_GT(stops, 0);
  }
}

// Several schedules: each plays at its own time wherever it stands in the
// list, frozen ones between them or not.
TEST(ScheduleStep, EveryTaskOfTheListPlaysAtItsTime) {
  Zone("UTC");
  const time_t start = Local(2024, 5, 6, 12, 0, 0);
  SchdTask frozen = Task(0, start + 3, {1});
  frozen.tsk_freeze = 1;
  const struct {
    const char* what;
    std::vector<SchdTask> tasks;
    std::vector<std::string> plays;
  } cases[] = {
      {"later first", {Task(0, start + 8, {1}), Task(0, start + 3, {2})}, {"3:" + kS1, "8:" + kS1}},
      {"frozen between", {Task(0, start + 8, {1}), frozen, Task(0, start + 3, {2})}, {"3:" + kS1, "8:" + kS1}},
      {"in order, two sources", {Task(0, start + 3, {2, 2}), Task(0, start + 9, {1}), frozen},
       {"3:" + kS1, "5:" + kS2, "9:" + kS1}},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    SchdPlayerState st;
    EXPECT_EQ(Plays(st, c.tasks, start, 14), c.plays);
  }
}

TEST(ScheduleStep, RepeatedDstHourDoesNotStartTwice) {
  Zone("Europe/Berlin");
  // 02:30 local happens twice on 2024-10-27, an hour apart.
  const time_t first = Local(2024, 10, 27, 2, 30, 0);
  struct tm lt;
  localtime_r(&first, &lt);
  std::vector<SchdTask> tasks = {Task(0, first, {2})};
  snprintf(tasks[0].tsk_start_time, sizeof tasks[0].tsk_start_time, "2024-10-27 02:30:00");
  SchdPlayerState st;
  const time_t from = std::min(first, first) - 3700;
  const std::vector<std::string> p = Plays(st, tasks, from, 3 * 3600);
  EXPECT_EQ(p.size(), 1u);
}

TEST(ScheduleStep, Rules) {
  Zone("Europe/Berlin");
  const time_t start = Local(2024, 5, 6, 8, 0, 0);  // a Monday
  struct Case {
    const char* what;
    SchdTask task;
    time_t from;
    size_t plays;
  };
  SchdTask frozen = Task(0, start, {1});
  frozen.tsk_freeze = 1;
  SchdTask otherDay = Task(7, start, {1}, "1011111");
  SchdTask monday = Task(7, start, {1}, "0100000");
  SchdTask bad = Task(0, start, {1});
  snprintf(bad.tsk_start_time, sizeof bad.tsk_start_time, "2024-13-01 08:00:00");
  SchdTask empty = Task(0, start, {});
  SchdTask weird = Task(5, start, {1});
  SchdTask future = Task(0, start + 86400, {1});
  SchdTask stopped = Task(0, start, {1});
  stopped.tsk_has_stop_time = 1;
  snprintf(stopped.tsk_stop_time, sizeof stopped.tsk_stop_time, "%s", Stamp(start - 10).c_str());
  const Case cases[] = {
      {"frozen", frozen, start - 2, 0},
      {"type 7 on another weekday", otherDay, start - 2, 0},
      {"type 7 on Monday", monday, start - 2, 1},
      {"unreadable start", bad, start - 2, 0},
      {"no sources", empty, start - 2, 0},
      {"unknown type", weird, start - 2, 0},
      {"start date still to come", future, start - 2, 0},
      {"stop time passed", stopped, start - 2, 0},
      {"late pass misses the second", Task(0, start, {1}), start + 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SchdTask> tasks = {c.task};
    SchdPlayerState st;
    EXPECT_EQ(Plays(st, tasks, c.from, 6).size(), c.plays);
  }
  // A frozen task is skipped and the next considered.
  {
    std::vector<SchdTask> tasks = {frozen, Task(0, start, {1})};
    SchdPlayerState st;
    EXPECT_EQ(Plays(st, tasks, start - 1, 3).size(), 1u);
  }
  // Type 1 plays once, type 0 again the next day.
  {
    std::vector<SchdTask> tasks = {Task(1, start, {1})};
    SchdPlayerState st;
    EXPECT_EQ(Plays(st, tasks, start - 1, 3).size(), 1u);
    EXPECT_EQ(Plays(st, tasks, start + 86400 - 1, 3).size(), 0u);
    std::vector<SchdTask> daily = {Task(0, start, {1})};
    SchdPlayerState s2;
    EXPECT_EQ(Plays(s2, daily, start - 1, 3).size(), 1u);
    EXPECT_EQ(Plays(s2, daily, start + 86400 - 1, 3).size(), 1u);
  }
  // A duration ends the task before its sources do.
  {
    SchdTask t = Task(0, start, {5, 5});
    t.tsk_has_dura = 1;
    t.tsk_duration = 3;
    std::vector<SchdTask> tasks = {t};
    SchdPlayerState st;
    EXPECT_EQ(Plays(st, tasks, start, 12), (std::vector<std::string>{"0:" + kS1}));
  }
  // A stop time ends the playing file.
  {
    SchdTask t = Task(0, start, {10});
    t.tsk_has_stop_time = 1;
    snprintf(t.tsk_stop_time, sizeof t.tsk_stop_time, "%s", Stamp(start + 3).c_str());
    std::vector<SchdTask> tasks = {t};
    SchdPlayerState st;
    std::vector<std::string> p;
    bool stoppedByEnd = false;
    for (int i = 0; i < 8; ++i) {
      for (const SchdAction& a : schedule_step(st, tasks, start + i))
        if (a.kind == SchdAction::kStop && i >= 3 && i <= 5) stoppedByEnd = true;
    }
    EXPECT_TRUE(stoppedByEnd);
    EXPECT_EQ(st.playing, 0);
  }
}

TEST(ScheduleStep, OnlineStopsOnceAndBusyWaits) {
  Zone("UTC");
  const time_t start = Local(2024, 5, 6, 8, 0, 0);
  std::vector<SchdTask> tasks = {Task(0, start, {10})};
  SchdPlayerState st;
  ASSERT_EQ(Plays(st, tasks, start, 1).size(), 1u);
  st.online = 1;
  int stops = 0;
  EXPECT_TRUE(Plays(st, tasks, start + 1, 5, &stops).empty());
  EXPECT_EQ(stops, 1);
  // Busy: nothing at all, the start passes unnoticed.
  std::vector<SchdTask> t2 = {Task(0, start + 100, {1})};
  SchdPlayerState s2;
  s2.unitBusy = 1;
  stops = 0;
  EXPECT_TRUE(Plays(s2, t2, start + 99, 3, &stops).empty());
  EXPECT_EQ(stops, 0);
}

// What the passes from `from` on did, one entry per event: "second:s1" for
// a start of source 1, "second:stop" for the first stop with nothing
// started after a play. The unit is busy in the passes listed in `busy`.
std::vector<std::string> Timeline(SchdPlayerState& st, std::vector<SchdTask>& tasks, time_t from, int n,
                                  const std::vector<int>& busy = {}) {
  std::vector<std::string> out;
  bool played = false;
  for (int i = 0; i < n; ++i) {
    st.unitBusy = std::find(busy.begin(), busy.end(), i) != busy.end() ? 1 : 0;
    bool stop = false, play = false;
    for (const SchdAction& a : schedule_step(st, tasks, from + i)) {
      if (a.kind == SchdAction::kPlay) {
        play = true;
        const std::string name = a.path.substr(a.path.rfind('/') + 1);
        out.push_back(std::to_string(i) + ":" + name.substr(0, name.find('.')));
      }
      if (a.kind == SchdAction::kStop) stop = true;
    }
    if (play) {
      played = true;
    } else if (stop && played) {
      out.push_back(std::to_string(i) + ":stop");
      played = false;
    }
  }
  return out;
}

// A daily task from `start` with its start-over rule, a duration (0: none)
// and a stop time `stopAfter` seconds after the start (0: none).
SchdTask Looping(time_t start, const std::vector<int>& secs, int random, int duration, int stopAfter) {
  SchdTask t = Task(0, start, secs);
  t.tsk_flag_random = random;
  t.tsk_has_dura = duration > 0 ? 1 : 0;
  t.tsk_duration = duration;
  if (stopAfter > 0) {
    t.tsk_has_stop_time = 1;
    snprintf(t.tsk_stop_time, sizeof t.tsk_stop_time, "%s", Stamp(start + stopAfter).c_str());
  }
  return t;
}

// Past its last source a task starts over from the first one: always with
// random 3 (up to its duration or stop time), with random 0 only while its
// duration runs; other values end with the last source. While the unit is
// busy the playing source's seconds are not counted; the pass after starts
// that source again from its beginning (or, for the first source of a task
// with a duration, lets it play on), and the task goes on from there.
TEST(ScheduleStep, StartOverRulesAndBusyPasses) {
  Zone("UTC");
  const time_t start = Local(2024, 5, 6, 8, 0, 0);
  const struct {
    const char* what;
    std::vector<int> secs;
    int random;
    int duration;           // 0: none
    int stopAfter;          // seconds after the start; 0: no stop time
    std::vector<int> busy;  // passes the unit is busy in
    std::vector<std::string> timeline;
  } cases[] = {
      {"3 loops on", {2, 2}, 3, 0, 0, {}, {"0:s1", "2:s2", "4:s1", "6:s2", "8:s1", "10:s2", "12:s1", "14:s2"}},
      {"3 loops until the duration is over", {2, 2}, 3, 7, 0, {}, {"0:s1", "2:s2", "4:s1", "6:s2", "7:stop"}},
      {"3 loops until the stop time", {2, 2}, 3, 0, 7, {}, {"0:s1", "2:s2", "4:s1", "6:s2", "8:stop"}},
      {"0 loops while the duration runs", {2, 2}, 0, 9, 0, {}, {"0:s1", "2:s2", "4:s1", "6:s2", "8:s1", "9:stop"}},
      {"0 without a duration plays once", {2, 2}, 0, 0, 0, {}, {"0:s1", "2:s2", "4:stop"}},
      {"1 plays once", {2, 2}, 1, 0, 0, {}, {"0:s1", "2:s2", "4:stop"}},
      {"1 plays once within a longer duration", {2, 2}, 1, 30, 0, {}, {"0:s1", "2:s2", "4:stop"}},
      {"busy: second source again", {3, 3}, 1, 0, 0, {4}, {"0:s1", "3:s2", "5:s2", "8:stop"}},
      {"busy three passes", {3, 3}, 1, 0, 0, {4, 5, 6}, {"0:s1", "3:s2", "7:s2", "10:stop"}},
      {"busy: first source again", {3, 3}, 1, 0, 0, {1}, {"0:s1", "2:s1", "5:s2", "8:stop"}},
      {"busy: a loop goes on", {3, 3}, 3, 0, 0, {4}, {"0:s1", "3:s2", "5:s2", "8:s1", "11:s2", "14:s1"}},
      {"busy: first source of a duration plays on", {3, 3}, 1, 20, 0, {1, 2}, {"0:s1", "6:s2", "9:stop"}},
      {"busy: a duration counts only the free passes", {3, 3}, 3, 8, 0, {1, 2}, {"0:s1", "6:s2", "9:s1", "11:stop"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SchdTask> tasks = {Looping(start, c.secs, c.random, c.duration, c.stopAfter)};
    SchdPlayerState st;
    EXPECT_EQ(Timeline(st, tasks, start, 16, c.busy), c.timeline);
  }
}

TEST(ScheduleStep, VolumeAndAlarmBeforeThePlay) {
  Zone("UTC");
  const time_t start = Local(2024, 5, 6, 8, 0, 0);
  SchdTask t = Task(0, start, {3});
  t.tsk_flag_db_alarm = 1;
  t.tsk_db_alm_level = 42;
  std::vector<SchdTask> tasks = {t};
  SchdPlayerState st;
  const std::vector<SchdAction> a = schedule_step(st, tasks, start);
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0].kind, SchdAction::kStop);
  EXPECT_EQ(a[1].kind, SchdAction::kAudioAlarm);
  EXPECT_EQ(a[1].value, 42);
  EXPECT_EQ(a[2].kind, SchdAction::kVolume);
  EXPECT_EQ(a[2].value, 6);
  EXPECT_EQ(a[3].kind, SchdAction::kPlay);
}

TEST(ScheduleFile, Reader) {
  std::string srcs;
  for (int i = 0; i < 25; ++i)
    srcs += "<src><src_info val=\"/tmp/oem/mp3/" + std::to_string(i) + ".mp3\"/><tm_long val=\"" + std::to_string(i) +
            "\"/></src>";
  const std::string text = "<?xml version=\"1.0\"?><x><task><row><tsk_name val=\"" + std::string(100, 'n') +
                           "\"/><tsk_job_type val=\"7\"/><tsk_week_data val=\"0100000\"/>"
                           "<tsk_start_time val=\"2024-05-06 08:00:00\"/><tsk_play_volumn val=\"9\"/><tsk_flag_random "
                           "val=\"3\"/></row><srcs>" +
                           srcs + "</srcs></task></x>";
  SchdTask t;
  ASSERT_EQ(ReadScheduleText(text.c_str(), &t), 1);
  EXPECT_EQ(t.sourceCount, 20);
  EXPECT_STREQ(t.sources[19].path, "/tmp/oem/mp3/19.mp3");
  EXPECT_EQ(t.sources[19].seconds, 19);
  EXPECT_EQ(strlen(t.tsk_name), 63u);
  EXPECT_EQ(t.tsk_job_type, 7);
  EXPECT_EQ(t.tsk_play_volumn, 9);
  EXPECT_EQ(t.tsk_flag_random, 3);
  EXPECT_EQ(ReadScheduleText("<task><srcs/></task>", &t), 0);
  EXPECT_EQ(ReadScheduleText("<task><row/></task>", &t), 1);
  EXPECT_EQ(t.sourceCount, 0);
  EXPECT_EQ(ReadScheduleText("not xml <", &t), 0);
  // A byte pair Mini-XML would take for a UTF-16 mark: not parsed.
  EXPECT_EQ(ReadScheduleText("<task><row><tsk_name val=\"\xFE\xFF\"/></row></task>", &t), 0);
  EXPECT_EQ(ScheduleTime("2024-05-06 08:00"), -1);
  EXPECT_EQ(ScheduleTime(""), -1);
}

}  // namespace
