// The combined media reader: one thread that reads a video kind and, when
// asked, the audio kind beside it, and hands the stream header, the video
// frames (from the first key frame on) and the audio frames to one
// callback. Each frame is copied while its read lock is held.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <atomic>

// part: 0 video frame, 1 audio frame, 2 the stream header (no data when it
// could not be fetched).
typedef int (*MediaReadCallback)(double pts, int part, const void* data, int length, int type, int attr6,
                                 int attr7, void* user);

struct MediaReadBlock {
  uint32_t stream = 0;       // the stream kind read: 0, 1, 5, 6 video; 2, 4 audio only
  int32_t reader_id = 0;
  int32_t want_audio = 0;    // the audio beside the video is wanted
  int32_t video = 1;         // set by the thread from the stream
  int32_t audio = 1;
  std::atomic<int> run{0};
  std::atomic<int> exited{1};
  pthread_t thread{};
  std::atomic<bool> has_thread{false};
  void* user = nullptr;
  MediaReadCallback callback = nullptr;
};

extern "C" {
void* thread_media(void* block);
// 0 started; -1 for a null block or when the thread cannot be made.
int start_media_read_thread(MediaReadBlock* block);
// 0 (also without a thread); -1 for a null block.
int stop_media_read_thread(MediaReadBlock* block);
}
