// The schedule player: one pass a second over g_schedlTaskList, in local
// time. schedule_step decides; the thread carries the actions out.
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "access_lib.h"
#include "dev_sdk_config.h"
#include "schedules.h"
#include "service_context.h"

namespace {

void Stop(std::vector<SchdAction>* out) { out->push_back({SchdAction::kStop, "", 0}); }

int LocalDay(const struct tm& lt) { return (lt.tm_year + 1900) * 1000 + lt.tm_yday; }

bool SameTimeOfDay(const struct tm& a, const struct tm& b) {
  return a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// A new local day: the daily tasks may play again.
void NewDay(SchdPlayerState& st, std::vector<SchdTask>& tasks, int today) {
  if (st.lastDay >= 0 && today != st.lastDay) {
    for (SchdTask& t : tasks) {
      if (t.tsk_job_type != 1) t.played = 0;
    }
  }
  st.lastDay = today;
}

// True when the pass ends before the tasks: while the server is connected
// or the unit is busy. A reload starts the list over.
bool PassHeld(SchdPlayerState& st, std::vector<SchdAction>* out) {
  if (st.online) {
    // Once: the server's own prompts play while it is connected.
    if (st.playing) {
      Stop(out);
      st.playing = 0;
    }
    return true;
  }
  if (st.reload) {
    st.reload = 0;
    st.nMainIdx = 0;
    st.nAuxIdx = 0;
    st.playing = 0;
  }
  if (st.unitBusy) {
    st.busy = 1;
    return true;
  }
  return false;
}

// A second of the source that plays; true while it plays on. At its end
// the next source of the task is due, at the end of the task's duration
// (or past its stop time) the next task.
bool PlaysOn(SchdPlayerState& st, time_t now) {
  if (st.busy || !st.playing) return false;
  --st.ncur_play_onlysec;
  if (st.ncur_total_file_onlysec > 0) --st.ncur_total_file_onlysec;
  printf("play only =%d, total=%d, nAuxIdx=%d, nMainIdx=%d\n", st.ncur_play_onlysec, st.ncur_total_file_onlysec,
         st.nAuxIdx, st.nMainIdx);
  if (st.ncur_total_file_onlysec == 0) {
    st.nMainIdx += 1;
    st.nAuxIdx = 0;
    st.playing = 0;
  } else if (st.ncur_play_onlysec != 0) {
    if (st.stopCheck == 1 && st.endTime != 0 && st.endTime <= now) {
      st.nAuxIdx = 0;
      st.nMainIdx += 1;
      st.playing = 0;
    }
    return true;
  } else {
    st.playing = 0;
    st.nAuxIdx += 1;
  }
  return false;
}

// A source of the task still to come starts anyway while the duration
// lasts; past the last one a looping task (random 3) or one with time left
// (random 0) starts over from the first. True when it starts over.
bool StartsOver(SchdPlayerState& st, const SchdTask& t) {
  if (st.nAuxIdx < t.sourceCount) {
    if (st.ncur_total_file_onlysec == -1 || st.ncur_total_file_onlysec > 0) st.startAnyway = 1;
    return false;
  }
  if (t.tsk_flag_random == 3 || (t.tsk_flag_random == 0 && st.ncur_total_file_onlysec > 0)) {
    st.startAnyway = 1;
    st.nAuxIdx = 0;
    return true;
  }
  return false;
}

// Once (1) played, or weekly (7) and not today's day of the week.
bool NotToday(const SchdTask& t, const struct tm& lnow) {
  const int type = t.tsk_job_type;
  return (type == 1 && t.played) ||
         (type == 7 && (lnow.tm_wday >= static_cast<int>(strnlen(t.tsk_week_data, sizeof t.tsk_week_data)) ||
                        t.tsk_week_data[lnow.tm_wday] != '1'));
}

// Plays source nAuxIdx of t (the first on a fresh start) after stopping
// what played.
void StartSource(SchdPlayerState& st, SchdTask& t, bool fresh, bool byTime, int today, time_t stop,
                 std::vector<SchdAction>* out) {
  const int type = t.tsk_job_type;
  const int kind = type == 0 ? 1 : type == 1 ? 2 : 3;  // as the logs number them
  Stop(out);
  int src = st.nAuxIdx;
  if (fresh) {
    st.ncur_total_file_onlysec = t.tsk_has_dura == 1 ? t.tsk_duration : -1;
    st.stopCheck = t.tsk_has_stop_time;
    src = 0;
    printf("%d nAuxIdx=%d, ncur_total_file_onlysec=%d\n", kind, st.nAuxIdx, st.ncur_total_file_onlysec);
  }
  if (t.tsk_flag_db_alarm == 1) out->push_back({SchdAction::kAudioAlarm, "", t.tsk_db_alm_level});
  out->push_back({SchdAction::kVolume, "", t.tsk_play_volumn});
  out->push_back({SchdAction::kPlay, t.sources[src].path, 0});
  printf("SchdTskThd %d play =%s..%s.\n", kind, t.tsk_name, t.sources[src].path);
  st.ncur_play_onlysec = t.sources[src].seconds;
  t.played = 1;
  if (byTime) t.startedDay = today;
  st.nAuxIdx = src;
  if (fresh) st.endTime = stop >= 0 ? stop : 0;
  st.startAnyway = 0;
  st.playing = 1;
}

// What the visit of one task came to.
enum class Visit {
  kNext,     // on to the next task
  kWaiting,  // not its turn: on to the next task unless a source plays
  kPlayed,   // one of its sources starts
};

Visit VisitTask(SchdPlayerState& st, SchdTask& t, const struct tm& lnow, int today, time_t now,
                std::vector<SchdAction>* out) {
  const time_t start = ScheduleTime(t.tsk_start_time);
  const time_t stop = ScheduleTime(t.tsk_stop_time);
  const bool restart = StartsOver(st, t);
  // An unreadable start time never plays.
  bool byTime = false;
  if (start >= 0) {
    struct tm lstart;
    localtime_r(&start, &lstart);
    byTime = SameTimeOfDay(lnow, lstart) && t.startedDay != today;
  }
  const bool due = start >= 0 && (byTime || st.startAnyway) && start <= now;
  if (!due) return Visit::kWaiting;
  // Its time of day come again: a new start from the first source (a
  // finished daily task would otherwise never play again).
  if (byTime && st.nAuxIdx >= t.sourceCount) st.nAuxIdx = 0;
  if (t.tsk_has_stop_time == 1 && stop >= 0 && stop <= now) {
    st.startAnyway = 0;
    return Visit::kNext;
  }
  if (st.nAuxIdx >= t.sourceCount) {
    Stop(out);
    st.startAnyway = 0;
    return Visit::kNext;
  }
  if (NotToday(t, lnow)) {
    st.startAnyway = 0;
    return Visit::kNext;
  }
  const int type = t.tsk_job_type;
  if (type != 0 && type != 1 && type != 7) return Visit::kWaiting;
  const bool fresh = !restart && st.nAuxIdx == 0;
  if (fresh && t.tsk_has_dura == 1 && t.played) return Visit::kWaiting;
  StartSource(st, t, fresh, byTime, today, stop, out);
  return Visit::kPlayed;
}

}  // namespace

std::vector<SchdAction> schedule_step(SchdPlayerState& st, std::vector<SchdTask>& tasks, time_t now) {
  std::vector<SchdAction> out;
  struct tm lnow;
  localtime_r(&now, &lnow);
  const int today = LocalDay(lnow);
  NewDay(st, tasks, today);
  if (PassHeld(st, &out) || PlaysOn(st, now)) return out;
  const int n = static_cast<int>(tasks.size());
  if (st.nMainIdx >= n) {
    st.nMainIdx = 0;
    st.nAuxIdx = 0;
    st.playing = 0;
  }
  if (n == 0) {
    Stop(&out);
    st.busy = 0;
    return out;
  }
  bool played = false;
  for (int i = 0; i < n && !played; ++i) {
    SchdTask& t = tasks[static_cast<size_t>(i)];
    if (t.tsk_freeze == 1 || i < st.nMainIdx) {
      if (st.nMainIdx < i + 1) st.nMainIdx = i + 1;
      continue;
    }
    st.nMainIdx = i;
    const Visit v = VisitTask(st, t, lnow, today, now, &out);
    if (v == Visit::kWaiting && st.playing) break;
    played = v == Visit::kPlayed;
  }
  if (!played && !st.playing) {
    printf("SchdTskThd return.no task..");
    Stop(&out);
    // Nothing plays: the next pass visits every task again from the first.
    // (Left at the last visited task, every earlier one would be skipped
    // for good: with several schedules only the last would ever play.)
    st.nMainIdx = 0;
    st.nAuxIdx = 0;
    st.ncur_total_file_onlysec = SchdPlayerState().ncur_total_file_onlysec;
  }
  st.busy = 0;
  return out;
}

namespace {

std::atomic<int> g_running{0};
std::atomic<int> g_reload{0};
std::atomic<int> g_stop{0};
std::thread g_player;
std::mutex g_playerMutex;
std::mutex g_sleepMutex;
std::condition_variable g_sleepCv;

void LogIf(ServiceContext* ctx, const char* msg) {
  write_bug_log_if("SchdTskThd", msg, ctx != nullptr ? ctx->needLog.load() : 0, 0);
}

void Run(ServiceContext* ctx, const std::vector<SchdAction>& actions) {
  for (const SchdAction& a : actions) {
    switch (a.kind) {
      case SchdAction::kStop:
        dev_sdk_stop_audio_file();
        break;
      case SchdAction::kVolume:
        dev_sdk_set_audio_volumn(ctx->normalCapVol.load(), a.value);
        break;
      case SchdAction::kAudioAlarm: {
        AudioAlarm aa{};
        if (dev_sdk_get_AudioAlarm(&aa) == 0) {
          aa.enable_lsd = 1;
          aa.sensity_lsd = a.value;
          dev_sdk_set_AudioAlarmAlarm(&aa);
        }
        break;
      }
      case SchdAction::kPlay:
        dev_sdk_play_audio_file(a.path.c_str(), 0, 0);
        LogIf(ctx, "start play");
        break;
    }
  }
}

void SchdTskThd(ServiceContext* ctx) {
  printf("SchdTskThd 1\n");
  SchdPlayerState st;
  while (g_stop.load() == 0) {
    CAccessLib* lib = ctx->accessLib;
    if (lib == nullptr || ctx->deviceLib == nullptr) break;
    st.online = ctx->bDeviceOnline.load();
    st.unitBusy = lib->m_nAVState.load() >= 2 || lib->m_nBroadcastState.load() > 0 || lib->m_nAlarmState.load() > 0;
    if (g_reload.exchange(0) != 0) {
      LogIf(ctx, "new schd task file coming");
      st.reload = 1;
    }
    std::vector<SchdAction> actions;
    {
      std::lock_guard<std::mutex> lock(g_schedlTaskMutex);
      actions = schedule_step(st, g_schedlTaskList, time(nullptr));
    }
    // The device requests go outside the list lock.
    Run(ctx, actions);
    std::unique_lock<std::mutex> lock(g_sleepMutex);
    g_sleepCv.wait_for(lock, std::chrono::seconds(1), [] { return g_stop.load() != 0; });
  }
  printf("SchdTskThd exit...");
  dev_sdk_stop_audio_file();
  printf("SchdTskThd exit 2");
  LogIf(ctx, "SchdTskThd out");
}

}  // namespace

int ScheduleRunning() { return g_running.load(); }

void MarkScheduleReload() { g_reload = 1; }

void StartSchedulePlayer(ServiceContext* ctx) {
  std::lock_guard<std::mutex> lock(g_playerMutex);
  if (g_running.exchange(1) != 0) return;
  g_stop = 0;
  g_player = std::thread(SchdTskThd, ctx);
}

void StopSchedulePlayer() {
  std::lock_guard<std::mutex> lock(g_playerMutex);
  {
    std::lock_guard<std::mutex> s(g_sleepMutex);
    g_stop = 1;
  }
  g_sleepCv.notify_all();
  if (g_player.joinable()) g_player.join();
  g_running = 0;
  g_reload = 0;
}
