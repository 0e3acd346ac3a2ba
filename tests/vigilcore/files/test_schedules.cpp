// Schedule files and the player's step function, run without sleeping.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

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
                           "<tsk_start_time val=\"2024-05-06 08:00:00\"/><tsk_play_volumn val=\"9\"/></row><srcs>" +
                           srcs + "</srcs></task></x>";
  SchdTask t;
  ASSERT_EQ(ReadScheduleText(text.c_str(), &t), 1);
  EXPECT_EQ(t.sourceCount, 20);
  EXPECT_STREQ(t.sources[19].path, "/tmp/oem/mp3/19.mp3");
  EXPECT_EQ(t.sources[19].seconds, 19);
  EXPECT_EQ(strlen(t.tsk_name), 63u);
  EXPECT_EQ(t.tsk_job_type, 7);
  EXPECT_EQ(t.tsk_play_volumn, 9);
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
