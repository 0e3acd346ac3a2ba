// The library's record entries: the day list, the day map and the replay
// sessions, forwarded to the record search and the player.
#include "record/record_api.h"

#include <stdlib.h>
#include <string.h>

#include <list>

#include "dev_sdk_record.h"

namespace {

// Statically initialised: usable before and after the library's own start.
pthread_mutex_t g_replay_mutex = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

pthread_mutex_t* RecordReplayMutex() { return &g_replay_mutex; }

extern "C" {

int dev_sdk_get_record_days(int* out, int count) {
  if (out == nullptr || count <= 0) return 0;
  std::list<int32_t> days;
  GetHasRecordDateList(&days);
  int n = 0;
  for (auto it = days.rbegin(); it != days.rend() && n < count; ++it) out[n++] = *it;
  return n;
}

int dev_sdk_get_record_distribution(int year, int month, int day, char* map) {
  ReplayLockGuard lock;
  return GetRecordDistribute(year, month, day, map);
}

}  // extern "C"
