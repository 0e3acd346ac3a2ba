// One played record file: a loader thread reads its frames through the
// file's reader and hands them to the owner's callbacks, video paced at the
// frame interval of the current speed.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <thread>

#include "record/video_file.h"

typedef int (*ReplayOwnerCb)(void* owner);
typedef void (*ReplayVideoCb)(void* owner, const unsigned char* data, int length, int32_t time_ms, int is_key);
typedef void (*ReplayAudioCb)(void* owner, const unsigned char* data, int length, int32_t time_ms);

// The pacing rules as step functions of the time, for the loader thread and
// the tests alike.
namespace replay_pace {
// 1000 / rate, or 40 when the rate is 0.
int32_t Nominal(uint32_t frame_rate);
// The interval after Fast(n) and Slow(n) (n already 0 -> 1).
int32_t FastInterval(int32_t nominal, int32_t n);
int32_t SlowInterval(int32_t nominal, int32_t n);
// A paced video frame `elapsed_ms` after the previous one with `target_ms`
// (carry + interval) to wait in all: true when it leaves now.
bool Release(int64_t elapsed_ms, int64_t target_ms);
// The carry kept for the next frame: differences beyond -200/+100 ms are forgotten.
int32_t KeepCarry(int64_t carry);
// Fast-forward catch-up: true when the player jumps to the next key frame.
bool CatchUp(int32_t interval, int32_t nominal, int32_t speed, int64_t since_key_ms, int32_t key_interval);
}  // namespace replay_pace

class CReplayer {
 public:
  CReplayer(const char* path, void* owner);
  ~CReplayer();
  CReplayer(const CReplayer&) = delete;
  CReplayer& operator=(const CReplayer&) = delete;

  void SetCallbacks(ReplayOwnerCb hold_back, ReplayOwnerCb end, ReplayVideoCb video, ReplayAudioCb audio);
  // Opens the reader, seeks to `offset_s` and starts the loader thread; 0 or -1.
  int Start(int offset_s = 0);
  int Stop();
  int Seek(int seconds);
  int Pause();
  int Resume();
  int Fast(int n);
  int Slow(int n);
  int FrameSkip();
  int IsEnd();

  const VideoStreamParam& video() const { return video_; }
  const AudioStreamParam& audio() const { return audio_; }
  int stream_flags() const { return stream_flags_; }
  int32_t frame_interval();
  int32_t speed();
  // True on the player's own loader thread (a callback runs there).
  bool OnLoaderThread() const;

  static void* LoaderThread(void* player);

 private:
  int32_t NominalLocked() const { return replay_pace::Nominal(video_.frame_rate); }
  bool Ready();
  void Loop();

  void* owner_;
  char path_[256];
  int32_t end_ = 0;
  int32_t pause_ = 0;
  int32_t skip_ = 0;
  int32_t speed_ = 1;
  int32_t frame_interval_ = 40;
  int32_t duration_ = 0;
  int32_t key_frame_interval_ = 0;
  int32_t stream_flags_ = 0;
  VideoStreamParam video_{};
  AudioStreamParam audio_{};
  CVideoFile* reader_ = nullptr;
  pthread_mutex_t mutex_;
  std::thread thread_;
  std::atomic<int32_t> running_{0};
  ReplayOwnerCb hold_back_ = nullptr;
  ReplayOwnerCb end_cb_ = nullptr;
  ReplayVideoCb video_cb_ = nullptr;
  ReplayAudioCb audio_cb_ = nullptr;
};
