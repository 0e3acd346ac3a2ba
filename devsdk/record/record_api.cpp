// The library's record entries: the day list, the day map and the replay
// sessions, forwarded to the record search and the player.
#include "record/record_api.h"

#include <stdlib.h>
#include <string.h>

#include <list>
#include <new>

#include "dev_sdk_record.h"
#include "record/replay_session.h"

namespace {

// Statically initialised: usable before and after the library's own start.
pthread_mutex_t g_replay_mutex = PTHREAD_MUTEX_INITIALIZER;

// A session handle: the session, the application's callback and its value.
struct ReplayHandle {
  RecPlaySession session;
  dev_sdk_replay_frame_cb cb = nullptr;
  int value = 0;
};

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

void replayer_data_cb(void* handle, bool first, int is_video, const unsigned char* data, int length,
                      uint64_t time_ms, int is_key) {
  ReplayHandle* h = static_cast<ReplayHandle*>(handle);
  if (h->cb != nullptr) h->cb(h, h->value, first ? 1 : 0, is_video, data, length, time_ms, is_key);
}

void* dev_sdk_replayer_create(dev_sdk_replay_frame_cb cb, int value) {
  ReplayHandle* h = new (std::nothrow) ReplayHandle;
  if (h == nullptr) return nullptr;
  h->cb = cb;
  h->value = value;
  recplay_init(&h->session, h, &g_replay_mutex, replayer_data_cb);
  return h;
}

int dev_sdk_replayer_control(void* session, int /*command*/, uint64_t time_ms) {
  if (session == nullptr) return -1;
  return recplay_play_at(&static_cast<ReplayHandle*>(session)->session, time_ms);
}

int dev_sdk_replayer_get_info(void* session, int* info) {
  if (session == nullptr || info == nullptr) return -1;
  RecPlaySession& s = static_cast<ReplayHandle*>(session)->session;
  pthread_mutex_lock(&s.mutex);
  info[0] = s.video_codec;
  info[1] = s.audio_codec;
  info[2] = s.width;
  info[3] = s.height;
  info[4] = s.sample_rate;
  info[5] = s.channels;
  pthread_mutex_unlock(&s.mutex);
  return 0;
}

int dev_sdk_replayer_destroy(void* session) {
  if (session == nullptr) return -1;
  ReplayHandle* h = static_cast<ReplayHandle*>(session);
  if (recplay_destroy(&h->session) != 0) return -1;
  delete h;
  return 0;
}

}  // extern "C"
