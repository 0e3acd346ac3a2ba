// Scheduled MP3 tasks: the schedule files the server leaves in /tmp/oem/app,
// the task list and the player's step function.
#pragma once

#include <stdint.h>
#include <time.h>

#include <mutex>
#include <string>
#include <vector>

class CAccessLib;
class CAccessUtil;
struct ServiceContext;

constexpr int kSchdMaxSources = 20;

struct SchdSource {
  char path[128];
  int32_t seconds;
};

struct SchdTask {
  int32_t sourceCount;
  char tsk_guid[64];
  char tsk_name[64];
  char tsk_usr_guid[64];
  int32_t tsk_src_type;
  int32_t tsk_file_sec;
  int32_t tsk_job_type;
  char tsk_week_data[16];
  char tsk_start_time[32];
  int32_t tsk_has_dura;
  int32_t tsk_duration;
  int32_t tsk_has_stop_time;
  char tsk_stop_time[32];
  int32_t tsk_flag_random;
  int32_t tsk_flag_db_alarm;
  int32_t tsk_db_alm_level;
  char tsk_alm_aud_file[128];
  int32_t tsk_only_power;
  int32_t tsk_force_signal;
  int32_t tsk_play_volumn;
  int32_t tsk_freeze;
  int32_t tsk_trans_proto;
  int32_t played;
  SchdSource sources[kSchdMaxSources];
  // The local date (year * 1000 + day of year) of the last start matched
  // by its time of day: the repeated hour of a DST change does not start
  // it again.
  int32_t startedDay;
};

// Reads one schedule file's text: 1 with `out` filled when it has a task
// with a row, else 0. Sources beyond 20 and texts beyond their fields are
// not kept.
int ReadScheduleText(const char* text, SchdTask* out);
// "%04d-%02d-%02d %02d:%02d:%02d" as local time (DST decided by the zone);
// -1 when the text is not such a time.
time_t ScheduleTime(const char* text);

// The task list and its lock (the player holds it while it visits).
extern std::mutex g_schedlTaskMutex;
extern std::vector<SchdTask> g_schedlTaskList;

// What the player does in one pass.
struct SchdAction {
  enum Kind { kStop, kVolume, kAudioAlarm, kPlay } kind;
  std::string path;  // kPlay
  int value = 0;     // kVolume: play volume; kAudioAlarm: level
};

// The player's state between passes, with the inputs of this pass.
struct SchdPlayerState {
  int nMainIdx = 0;
  int nAuxIdx = 0;
  int ncur_play_onlysec = 0;
  int ncur_total_file_onlysec = -2;
  int playing = 0;
  int busy = 0;
  int stopCheck = 1;
  time_t endTime = 0;
  int startAnyway = 0;
  int lastDay = -1;  // local date of the previous pass
  // Inputs, set by the thread before each pass.
  int online = 0;
  int unitBusy = 0;
  int reload = 0;
};

// One pass at `now`; the actions in order.
std::vector<SchdAction> schedule_step(SchdPlayerState& state, std::vector<SchdTask>& tasks, time_t now);

// Reads the schedule files of `dir` for the relays' context; -1 none, 1
// reloaded, 0 player started.
int loadschdconf(CAccessUtil* util, const char* dir);
// loadschdconf of /tmp/oem/app/.
int LoadSchedules(CAccessUtil* util);
// Ends the schedule player (before the context goes away).
int StopSchedules();

// The player thread's life: running once started, the reload mark.
int ScheduleRunning();
// Stops the player thread and waits for it (unload and tests).
void StopSchedulePlayer();
void StartSchedulePlayer(ServiceContext* ctx);
void MarkScheduleReload();
