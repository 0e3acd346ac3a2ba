// A replay session: plays the unit's recordings from a moment on, file
// after file, handing every frame with its absolute time to a frame sink.
#pragma once

#include <pthread.h>
#include <stdint.h>
#include <time.h>

#include <atomic>
#include <mutex>
#include <thread>

class CReplayer;

// The frame sink: the owner handle, first, is-video, data, length, time in
// ms since the epoch, is-key.
typedef void (*RecPlayFrameCb)(void* handle, bool first, int is_video, const unsigned char* data, int length,
                               uint64_t time_ms, int is_key);

struct RecPlaySession {
  uint64_t start_ms = 0;
  int32_t duration_ms = 0;
  int32_t video_codec = 0;
  int32_t audio_codec = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t frame_rate = 0;
  int32_t sample_rate = 0;
  int32_t channels = 0;
  void* owner = nullptr;
  uint8_t first_video = 0;
  CReplayer* player = nullptr;
  RecPlayFrameCb frame_cb = nullptr;
  pthread_mutex_t mutex;
  pthread_mutex_t* replay_mutex = nullptr;
  // Starts are serialised; the next-file thread is kept and joined.
  std::mutex start_mutex;
  std::mutex next_mutex;
  std::thread next_thread;
  bool next_active = false;
  bool stopping = false;
};

RecPlaySession* recplay_init(RecPlaySession* s, void* handle, pthread_mutex_t* replay_mutex, RecPlayFrameCb cb);
// Stops (joining the next-file thread); -1 from the session's own threads.
int recplay_destroy(RecPlaySession* s);
int recplay_stop(RecPlaySession* s);
int new_recplay(RecPlaySession* s, uint64_t time_ms);
int recplay_play_at(RecPlaySession* s, uint64_t time_ms);
int recplay_parse_file_time(const char* path, struct tm* out);
void recplay_send_frame(RecPlaySession* s, void* handle, bool first, int is_video, const unsigned char* data,
                        int length, uint64_t time_ms, int is_key);
void recplay_lock(RecPlaySession* s);
void recplay_unlock(RecPlaySession* s);
// The session's player (under the session mutex), for control calls.
template <typename F>
int recplay_with_player(RecPlaySession* s, F f);

// The player's callbacks; owner is the session.
void Replay_SendVideoFrame(void* session, const unsigned char* data, int length, int32_t offset_ms, int is_key);
void Replay_SendAudioFrame(void* session, const unsigned char* data, int length, int32_t offset_ms);
int replay_isneed_wait(void* owner);
int replay_readerror_db(void* owner);
void* replay_next_thread(void* session);

// Codec ids of the session from the reader's codec names.
int32_t RecPlayVideoCodecId(const char* codec);
int32_t RecPlayAudioCodecId(const char* codec);

template <typename F>
int recplay_with_player(RecPlaySession* s, F f) {
  pthread_mutex_lock(&s->mutex);
  int rc = s->player != nullptr ? f(s->player) : -1;
  pthread_mutex_unlock(&s->mutex);
  return rc;
}
