#include "ipc/media_read_thread.h"

#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/wire_le.h"
#include "ipc/sdk_state.h"
#include "ipc/stream_readers.h"

namespace {

constexpr int kHeaderTries = 30000;
constexpr int kVideoRegisterTries = 500;
constexpr double kDiffLimit = 100;

void SleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

double RegisterDiff(const unsigned char v[8]) {
  const uint64_t bits =
      static_cast<uint64_t>(devsdk::GetLe32(v)) | (static_cast<uint64_t>(devsdk::GetLe32(v + 4)) << 32);
  double d;
  memcpy(&d, &bits, sizeof d);
  return d;
}

bool Running(const MediaReadBlock* b) { return b->run.load() != 0; }

// The stream header: tried every 10 ms; a lost stream (its flag file) ends
// the tries of the video kinds early, and so does a stop.
bool FetchHeader(MediaReadBlock* b, std::vector<unsigned char>* header) {
  const int kind = static_cast<int>(b->stream);
  for (int i = 0; i < kHeaderTries && Running(b); ++i) {
    StreamReadRecord rec;
    memset(&rec, 0, sizeof rec);
    if (StreamReaderOp(4, kind, 0, &rec) >= 0 && rec.length > 0 &&
        static_cast<size_t>(rec.length) <= sizeof rec.header) {
      header->assign(rec.header, rec.header + rec.length);
      return true;
    }
    if ((kind == 0 || kind == 1 || kind == 5) && access("/tmp/stream.lost.flag", F_OK) == 0) break;
    SleepMs(10);
  }
  return false;
}

// One frame of `kind`: 1 delivered into `copy`, 0 none or dropped, -1 the
// lock failed, -2 the unlock failed.
int ReadFrame(int kind, int id, std::vector<unsigned char>* copy, StreamReadRecord* rec) {
  memset(rec, 0, sizeof *rec);
  const int r = StreamReaderOp(6, kind, id, rec);
  if (r < 0) return -1;
  if (r == 0) return 0;
  // The frame memory may be reused once unlocked: copy it first.
  const bool inside = rec->frame != nullptr && rec->length > 0;
  if (inside) copy->assign(rec->frame, rec->frame + rec->length);
  if (StreamReaderOp(7, kind, id, nullptr) < 0) return -2;
  return inside ? 1 : 0;
}

void LogReadFailure(int r, int kind) {
  if (r == -1) {
    SDK_LOG(8, "read lock stream %d failed!", kind);
  } else {
    SDK_LOG(8, "read unlock stream %d failed!", kind);
  }
}

void Exit(MediaReadBlock* b, int kind, bool video, int audioKind, bool audio) {
  if (video) StreamReaderOp(3, kind, b->reader_id, nullptr);
  if (audio) StreamReaderOp(3, audioKind, b->reader_id, nullptr);
  SDK_LOG(8, "exit");
  b->exited.store(1);
  b->run.store(0);
}

}  // namespace

extern "C" {

void* thread_media(void* arg) {
  MediaReadBlock* b = static_cast<MediaReadBlock*>(arg);
  prctl(PR_SET_NAME, "thread_media", 0, 0, 0);
  const int stream = static_cast<int>(b->stream);
  if (b->stream > 6) {
    SDK_LOG(8, "not support stream_no %u", b->stream);
    b->exited.store(1);
    b->run.store(0);
    return nullptr;
  }
  int audioKind = 2;
  if (stream == 2 || stream == 4) {
    b->video = 0;
    b->audio = 1;
    audioKind = stream;
  } else if (stream == 6) {
    b->audio = 0;
  }
  const bool video = b->video != 0;
  const int id = b->reader_id;
  if (video) {
    std::vector<unsigned char> header;
    if (!FetchHeader(b, &header)) {
      SDK_LOG(8, "stream %d: get vol failed!!!!!!", stream);
      if (b->callback) b->callback(0, 2, nullptr, 0, 0, 0, 0, b->user);
      Exit(b, stream, false, audioKind, false);
      return nullptr;
    }
    SDK_LOG(8, "stream %d: got and set vol ok!", stream);
    if (b->callback) b->callback(0, 2, header.data(), static_cast<int>(header.size()), 0, 0, 0, b->user);
    StreamReadRecord rec;
    memset(&rec, 0, sizeof rec);
    int tries = 0;
    for (;; ++tries) {
      if (!Running(b)) {
        Exit(b, stream, false, audioKind, false);
        return nullptr;
      }
      if (tries >= kVideoRegisterTries) {
        SDK_LOG(8, "register reader of video %d failed after trying %d times!", stream, tries);
        Exit(b, stream, false, audioKind, false);
        return nullptr;
      }
      if (StreamReaderOp(2, stream, id, &rec) < 0) {
        SleepMs(100);
        continue;
      }
      const double diff = RegisterDiff(rec.value);
      if (diff > kDiffLimit) {
        SleepMs(20);
        continue;
      }
      SDK_LOG(8, "register reader of stream %d ok, result diff_time = %.0f", stream, diff);
      break;
    }
  }
  bool audio = false;
  if (b->audio != 0 && b->want_audio != 0) {
    StreamReadRecord rec;
    memset(&rec, 0, sizeof rec);
    while (Running(b)) {
      if (StreamReaderOp(2, audioKind, id, &rec) < 0) {
        SleepMs(10);
        continue;
      }
      const double diff = RegisterDiff(rec.value);
      if (diff > kDiffLimit) {
        SleepMs(20);
        continue;
      }
      SDK_LOG(8, "register reader of audio %d ok, result diff_time = %.0f", audioKind, diff);
      audio = true;
      break;
    }
  }
  std::vector<unsigned char> copy;
  copy.reserve(STREAM_AUDIO_BUFFER);
  bool keySeen = false;
  while (Running(b)) {
    bool delivered = false;
    StreamReadRecord rec;
    if (video) {
      const int r = ReadFrame(stream, id, &copy, &rec);
      if (r < 0) {
        LogReadFailure(r, stream);
        break;
      }
      // Frames before the first key frame cannot be decoded.
      if (r == 1 && rec.type >= 1) keySeen = true;
      size_t len = copy.size();
      // As for the video reader: the private data that ends a frame is not
      // the codec's.
      if (r == 1 && g_enable_private_data == 1) len = len > STREAM_PRIVATE_DATA ? len - STREAM_PRIVATE_DATA : 0;
      if (r == 1 && keySeen && len > 0) {
        if (b->callback) {
          b->callback(rec.pts, 0, copy.data(), static_cast<int>(len), rec.type, rec.attr6, rec.attr7, b->user);
        }
        delivered = true;
      }
    }
    if (audio) {
      const int r = ReadFrame(audioKind, id, &copy, &rec);
      if (r < 0) {
        LogReadFailure(r, audioKind);
        break;
      }
      if (r == 1) {
        if (b->callback) {
          b->callback(rec.pts, 1, copy.data(), static_cast<int>(copy.size()), 1, rec.attr6, rec.attr7, b->user);
        }
        delivered = true;
      }
    }
    SleepMs(delivered ? 2 : 10);
  }
  Exit(b, stream, video, audioKind, audio);
  return nullptr;
}

int start_media_read_thread(MediaReadBlock* b) {
  if (b == nullptr) {
    SDK_LOG(16, "param is NULL. failed!");
    return -1;
  }
  b->exited.store(0);
  b->run.store(1);
  if (pthread_create(&b->thread, nullptr, thread_media, b) != 0) {
    SDK_LOG(16, "pthread_create thread_media failed");
    b->has_thread.store(false);
    b->run.store(0);
    b->exited.store(1);
    return -1;
  }
  b->has_thread.store(true);
  SDK_LOG(8, "thread_media is started, enjoy!");
  return 0;
}

int stop_media_read_thread(MediaReadBlock* b) {
  if (b == nullptr) {
    SDK_LOG(16, "param is NULL. failed!");
    return -1;
  }
  if (!b->has_thread.load()) return 0;
  b->run.store(0);
  if (pthread_join(b->thread, nullptr) != 0) SDK_LOG(16, "join failed");
  b->has_thread.store(false);
  return 0;
}

}  // extern "C"
