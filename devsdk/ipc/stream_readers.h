// The stream interface (the CMEM frame memory mapped through the stream
// service), the reader operation and the video, audio and audio-PCM reader
// threads behind dev_sdk_start_video / _audio / _audiopcm.
#pragma once

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <vector>

#include "dev_sdk_stream.h"

// The audio readers' copy of a frame.
#define STREAM_AUDIO_BUFFER 20480
// Bytes of private data that end each video frame while it is enabled.
#define STREAM_PRIVATE_DATA 16

enum StreamKind { STREAM_KIND_MAIN = 0, STREAM_KIND_SUB = 1, STREAM_KIND_AUDIO = 2, STREAM_KIND_PCM = 4,
                  STREAM_KIND_THIRD = 5, STREAM_KIND_YUV = 6 };

// The caller's record of StreamReaderOp (in this process only).
struct StreamReadRecord {
  const unsigned char* frame;  // op 6: the frame in the frame memory, NULL when it lies outside it
  int32_t length;              // op 6 frame length; op 4 header length
  int32_t type;                // op 6 frame type (1 key frame)
  int32_t word3;
  double pts;
  int32_t attr6;
  int32_t attr7;
  unsigned char value[8];      // op 2: the register value in and out (diff_time)
  int32_t entry[4];            // op 5
  unsigned char header[192];   // op 4: the stream header
};

struct StreamReaderCtx {
  int stream = 0;
  std::atomic<int> run{0};
  double last_pts = 0;
  void* user = nullptr;
  DevSdkVideoCallback video = nullptr;
  DevSdkAudioCallback audio = nullptr;
  pthread_t thread{};
  std::atomic<bool> has_thread{false};
  // The reader thread's kernel id while it runs (0 before and after): a
  // stop wakes it from a wait on the stream service.
  std::atomic<int> tid{0};
  // The frame copied under its read lock; the callback gets this copy.
  std::vector<unsigned char> copy;
  // Video: set by a dropped frame; the frames after it are held back up to
  // the next key frame (P-frames without their reference do not decode).
  bool need_key = false;
};

extern "C" {
int StreamInterfaceInit(int prockey);
int StreamInterfaceRelease(void);
int StreamReaderOp(int op, int kind, int reader_id, StreamReadRecord* rec);
}

namespace devsdk {

// The second half of StreamInterfaceInit: the frame memory's place and size
// from the stream service; 0 or -1.
int StreamInterfaceMap();
// The frame memory's size as far as it lies inside the attached segment.
size_t StreamFrameMemorySize();

enum FrameStep { FRAME_LOCK_FAILED = -1, FRAME_UNLOCK_FAILED = -2, FRAME_NONE = 0, FRAME_DELIVERED = 1,
                 FRAME_DROPPED = 2 };
// One pass of a reader: lock the next frame, copy it, unlock, call back.
FrameStep VideoFrameStep(StreamReaderCtx* ctx, int kind, int reader_id);
FrameStep AudioFrameStep(StreamReaderCtx* ctx, int kind, int reader_id);

// The whole time dev_sdk_get_video_vol may try for (5 minutes); 0 restores it.
void StreamVolBudgetSetMs(int ms);

// Video stream 0..3 → its kind, -1 outside.
int VideoKind(int stream);
// The reader contexts: video 0..3, audio 0..1, audio PCM 0..1.
StreamReaderCtx* VideoReader(int stream);
StreamReaderCtx* AudioReader(int stream);
StreamReaderCtx* PcmReader(int stream);

}  // namespace devsdk
