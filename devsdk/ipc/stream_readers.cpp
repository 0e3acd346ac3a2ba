#include "ipc/stream_readers.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "base/slog.h"
#include "base/wire_le.h"
#include "ipc/cmem.h"
#include "ipc/media_client.h"
#include "ipc/sdk_state.h"
#include "ipc/stream_client.h"
#include "ipc/wake_timer.h"

extern "C" {
int MediaMsgInitWait(int prockey);
int MediaMsgExit(void);
}

namespace devsdk {
namespace {

std::atomic<unsigned char*> g_virptr{nullptr};
std::atomic<unsigned> g_mem_size{0};

StreamReaderCtx g_video[4];
StreamReaderCtx g_audio[2];
StreamReaderCtx g_pcm[2];

constexpr int kVolBudgetMs = 5 * 60 * 1000;
std::atomic<int> g_vol_budget_ms{kVolBudgetMs};

const int kVideoKinds[4] = {STREAM_KIND_MAIN, STREAM_KIND_SUB, STREAM_KIND_THIRD, STREAM_KIND_YUV};

// The unregister of a stopping reader still goes out, but briefly: the
// stop must not wait long for a service that is not answering (release
// stops eight readers one after the other).
constexpr int kExitRequestMs = 300;
constexpr int kExitSilentMs = 20;

void SleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

// A reader's pauses end early once it is told to stop: a release stops
// eight readers one after the other.
void Pause(const StreamReaderCtx* ctx, int ms) {
  for (int left = ms; left > 0 && ctx->run.load() != 0; left -= 10) SleepMs(left < 10 ? left : 10);
}

double RegisterDiff(const unsigned char v[8]) {
  uint64_t bits = static_cast<uint64_t>(GetLe32(v)) | (static_cast<uint64_t>(GetLe32(v + 4)) << 32);
  double d;
  memcpy(&d, &bits, sizeof d);
  return d;
}

double PtsOf(const unsigned char* w) {
  uint64_t bits = static_cast<uint64_t>(GetLe32(w)) | (static_cast<uint64_t>(GetLe32(w + 4)) << 32);
  double d;
  memcpy(&d, &bits, sizeof d);
  return d;
}

bool Initialised() { return gSdkData.initialised.load() != 0; }

void Unregister(StreamReaderCtx* ctx, int kind, int id) {
  StreamClientSetCancel(nullptr);
  StreamClientSetLimitMs(StreamClientUnanswered() ? kExitSilentMs : kExitRequestMs);
  StreamReaderOp(3, kind, id, nullptr);
  StreamClientSetLimitMs(0);
  StreamClientSetCancel(&ctx->run);
}

// What differs between the video and the audio readers.
struct ReaderRules {
  double diff_limit;   // a registration answering more is tried again
  int diff_sleep_ms;
  bool video;
  FrameStep (*step)(StreamReaderCtx*, int, int);
};

const ReaderRules kVideoRules = {2000, 10, true, VideoFrameStep};
const ReaderRules kAudioRules = {100, 100, false, AudioFrameStep};

void RunReader(StreamReaderCtx* ctx, int kind, int id, const ReaderRules& rules) {
  const int stream = ctx->stream;
  ctx->tid.store(static_cast<int>(gettid()));
  StreamClientSetCancel(&ctx->run);
  SDK_LOG(8, "enter main loop, stream = %d", stream);
  StreamReadRecord rec;
  memset(&rec, 0, sizeof rec);  // the register value starts at 0 and keeps the last reply
  for (;;) {
    if (ctx->run.load() == 0) {
      SDK_LOG(8, "exit main loop, stream = %d", stream);
      Unregister(ctx, kind, id);
      break;
    }
    if (StreamReaderOp(2, kind, id, &rec) < 0) {
      if (!rules.video) SDK_LOG(8, "register audio reader of stream %d failed!", stream);
      Pause(ctx, 100);
      continue;
    }
    double diff = RegisterDiff(rec.value);
    if (diff > rules.diff_limit) {
      if (rules.video) SDK_LOG(8, "register video reader of stream %d ok, diff_time = %.0f, try again!", stream, diff);
      Pause(ctx, rules.diff_sleep_ms);
      continue;
    }
    if (rules.video) {
      SDK_LOG(8, "register video of stream %d ok, result diff_time = %.0f", stream, diff);
    } else {
      SDK_LOG(8, "register audio of stream %d ok, result diff_time = %.0f", stream, diff);
    }
    SDK_LOG(8, "enter reading loop, stream = %d", stream);
    while (ctx->run.load() != 0) {
      FrameStep r = rules.step(ctx, kind, id);
      if (r == FRAME_UNLOCK_FAILED) break;
      if (r == FRAME_LOCK_FAILED) Pause(ctx, 100);
      Pause(ctx, 10);
    }
    SDK_LOG(8, "exit reading loop, stream = %d", stream);
  }
  StreamClientSetCancel(nullptr);
  ctx->tid.store(0);
}

void* VideoThread(void* arg) {
  StreamReaderCtx* ctx = static_cast<StreamReaderCtx*>(arg);
  const int kind = VideoKind(ctx->stream);
  if (kind < 0) {
    SDK_LOG(8, "error stream = %d", ctx->stream);
    return nullptr;
  }
  RunReader(ctx, kind, gSdkData.reader_base + kind, kVideoRules);
  return nullptr;
}

void* AudioThread(StreamReaderCtx* ctx, int kind, int id) {
  ctx->copy.assign(STREAM_AUDIO_BUFFER, 0);
  RunReader(ctx, kind, id, kAudioRules);
  std::vector<unsigned char>().swap(ctx->copy);
  return nullptr;
}

void* CodedAudioThread(void* arg) {
  StreamReaderCtx* ctx = static_cast<StreamReaderCtx*>(arg);
  return AudioThread(ctx, STREAM_KIND_AUDIO, gSdkData.reader_base + 2 + ctx->stream);
}

void* PcmThread(void* arg) {
  StreamReaderCtx* ctx = static_cast<StreamReaderCtx*>(arg);
  return AudioThread(ctx, STREAM_KIND_PCM, gSdkData.reader_base + 4 + ctx->stream);
}

// Locks the next frame and checks it lies whole inside the frame memory.
// FRAME_NONE: nothing to read; FRAME_DROPPED: locked but outside (still to
// be unlocked); FRAME_DELIVERED: rec describes a readable frame.
FrameStep LockFrame(int kind, int id, StreamReadRecord* rec) {
  int r = StreamReaderOp(6, kind, id, rec);
  if (r < 0) return FRAME_LOCK_FAILED;
  if (r == 0) return FRAME_NONE;
  return rec->frame ? FRAME_DELIVERED : FRAME_DROPPED;
}

// Unlocks; a failed unlock ends the reading loop.
bool Unlock(int stream, int kind, int id) {
  if (StreamReaderOp(7, kind, id, nullptr) < 0) {
    SDK_LOG(8, "read unlock stream %d failed!", stream);
    return false;
  }
  return true;
}

int StartReader(StreamReaderCtx* ctx, int stream, void* (*fn)(void*), DevSdkVideoCallback video,
                DevSdkAudioCallback audio, void* user) {
  ctx->stream = stream;
  ctx->video = video;
  ctx->audio = audio;
  ctx->user = user;
  ctx->run.store(1);
  if (pthread_create(&ctx->thread, nullptr, fn, ctx) != 0) {
    ctx->run.store(0);
    return -1;
  }
  ctx->has_thread.store(true);
  return 0;
}

void JoinReader(StreamReaderCtx* ctx) {
  ctx->run.store(0);
  KeptDeadline::Hasten(ctx->tid.load());
  if (ctx->has_thread.load()) {
    pthread_join(ctx->thread, nullptr);
    ctx->has_thread.store(false);
  }
}

int StartAudioKind(StreamReaderCtx* group, int camera, int stream, DevSdkAudioCallback cb, void* user,
                   void* (*fn)(void*), const char* what) {
  if (camera != 0) return -1;
  if (stream < 0 || stream > 1) return -2;
  if (!Initialised()) return -4;
  StreamReaderCtx* ctx = &group[stream];
  if (ctx->has_thread.load()) {
    SDK_LOG(8, "Failed!!! camera %d, stream %d, %s already started.", camera, stream, what);
    return -6;
  }
  if (ctx->run.load() != 0) return -5;
  return StartReader(ctx, stream, fn, nullptr, cb, user) == 0 ? 0 : -6;
}

int StopKind(StreamReaderCtx* group, int count, int camera, int stream, bool log_ok) {
  if (camera != 0) return -1;
  if (stream < 0 || stream >= count) return -2;
  if (!Initialised()) return -3;
  StreamReaderCtx* ctx = &group[stream];
  if (ctx->run.load() == 0) return -4;
  JoinReader(ctx);
  if (log_ok) SDK_LOG(8, "ok");
  return 0;
}

}  // namespace

int VideoKind(int stream) { return stream >= 0 && stream < 4 ? kVideoKinds[stream] : -1; }
StreamReaderCtx* VideoReader(int stream) { return stream >= 0 && stream < 4 ? &g_video[stream] : nullptr; }
StreamReaderCtx* AudioReader(int stream) { return stream >= 0 && stream < 2 ? &g_audio[stream] : nullptr; }
StreamReaderCtx* PcmReader(int stream) { return stream >= 0 && stream < 2 ? &g_pcm[stream] : nullptr; }

void StreamVolBudgetSetMs(int ms) { g_vol_budget_ms.store(ms > 0 ? ms : kVolBudgetMs); }

size_t StreamFrameMemorySize() {
  if (!g_virptr.load()) return 0;
  return std::min<size_t>(g_mem_size.load(), CmemFrameSpace());
}

int StreamInterfaceMap() {
  unsigned phys = 0, size = 0;
  if (GetStreamMemInfo(&phys, &size) < 0 || phys == 0) {
    SLOG(8, 7, "Error: Memory return Invalid");
    return -1;
  }
  SLOG(8, 7, "stream phyaddr= %08x, size = %08d", phys, static_cast<int>(size));
  unsigned char* virt = static_cast<unsigned char*>(CMEM_phys_to_virt(phys, size));
  if (!virt) {
    // nOffset leaves no frame memory inside the segment.
    SLOG(8, 7, "Error: Memory return Invalid");
    return -1;
  }
  g_mem_size.store(size);
  g_virptr.store(virt);
  return 0;
}

namespace {

constexpr int kKeyFrameType = 1;

// After a dropped video frame the stream goes on at the next key frame,
// asked for at once (the main and sub streams have one to ask for).
FrameStep DropVideo(StreamReaderCtx* ctx) {
  if (!ctx->need_key && ctx->stream >= 0 && ctx->stream <= 1) MediaMsgRequestIdr(ctx->stream);
  ctx->need_key = true;
  return FRAME_DROPPED;
}

}  // namespace

FrameStep VideoFrameStep(StreamReaderCtx* ctx, int kind, int id) {
  StreamReadRecord rec;
  FrameStep got = LockFrame(kind, id, &rec);
  if (got == FRAME_LOCK_FAILED) {
    SDK_LOG(8, "read lock stream %d failed!", ctx->stream);
    return got;
  }
  if (got == FRAME_NONE) return got;
  // The service may reuse the frame's memory once it is unlocked: the
  // callback gets a copy made while the lock is held.
  size_t len = got == FRAME_DELIVERED ? static_cast<size_t>(rec.length) : 0;
  if (got == FRAME_DELIVERED) {
    if (ctx->copy.size() < len) ctx->copy.resize(len);
    memcpy(ctx->copy.data(), rec.frame, len);
  }
  if (!Unlock(ctx->stream, kind, id)) return FRAME_UNLOCK_FAILED;
  if (got == FRAME_DROPPED) {
    SDK_LOG(8, "drop frame of stream %d: offset outside the frame memory or length %d", ctx->stream,
            static_cast<int>(rec.length));
    return DropVideo(ctx);
  }
  if (g_enable_private_data == 1) {
    // The private data ends the frame; a frame of no more than that is none.
    if (len <= STREAM_PRIVATE_DATA) return DropVideo(ctx);
    len -= STREAM_PRIVATE_DATA;
  }
  if (ctx->need_key) {
    if (rec.type != kKeyFrameType) return FRAME_DROPPED;
    ctx->need_key = false;
  }
  if (ctx->video) {
    ctx->video(ctx->stream, ctx->copy.data(), static_cast<int>(len), rec.type, rec.pts, rec.attr6, rec.attr7,
               ctx->user);
  }
  ctx->last_pts = rec.pts;
  return FRAME_DELIVERED;
}

FrameStep AudioFrameStep(StreamReaderCtx* ctx, int kind, int id) {
  StreamReadRecord rec;
  FrameStep got = LockFrame(kind, id, &rec);
  if (got == FRAME_LOCK_FAILED) {
    SDK_LOG(8, "read lock stream %d failed!", ctx->stream);
    return got;
  }
  if (got == FRAME_NONE) return got;
  if (ctx->copy.size() < STREAM_AUDIO_BUFFER) ctx->copy.resize(STREAM_AUDIO_BUFFER);
  size_t len = 0;
  if (got == FRAME_DELIVERED) {
    len = std::min<size_t>(static_cast<size_t>(rec.length), STREAM_AUDIO_BUFFER);
    memcpy(ctx->copy.data(), rec.frame, len);
  }
  if (!Unlock(ctx->stream, kind, id)) return FRAME_UNLOCK_FAILED;
  if (got == FRAME_DROPPED) {
    SDK_LOG(8, "drop frame of stream %d: offset outside the frame memory or length %d", ctx->stream,
            static_cast<int>(rec.length));
    return FRAME_DROPPED;
  }
  if (ctx->audio) ctx->audio(ctx->copy.data(), static_cast<int>(len), rec.attr6, ctx->user, rec.pts);
  ctx->last_pts = rec.pts;
  return FRAME_DELIVERED;
}

}  // namespace devsdk

using namespace devsdk;

extern "C" {

int StreamInterfaceInit(int prockey) {
  if (MediaMsgInitWait(prockey) < 0 || StreamMsgInitWait(prockey) < 0) {
    SLOG(8, 7, "MediaMsgInit(%d) failed!", prockey);
    return -1;
  }
  return StreamInterfaceMap();
}

int StreamInterfaceRelease(void) {
  if (g_mem_size.load() == 0) SLOG(8, 7, "Error: Maping size is zero!!");
  g_virptr.store(nullptr);
  g_mem_size.store(0);
  MediaMsgExit();
  StreamMsgExit();
  return 0;
}

int StreamReaderOp(int op, int kind, int reader_id, StreamReadRecord* rec) {
  unsigned char* virt = g_virptr.load();
  if (!virt) return -1;
  switch (op) {
    case 2: {
      unsigned char value[8] = {};
      if (rec) memcpy(value, rec->value, 8);
      int r = RegisterStreamReader(kind, reader_id, value);
      if (rec) memcpy(rec->value, value, 8);
      return r;
    }
    case 3: return UnRegisterStreamReader(kind, reader_id);
    case 4: {
      unsigned char out[STREAM_VOL_TAKEN] = {};
      int r = GetStreamVol(kind, out);
      if (r < 0) return r;
      int32_t len = GetLeI32(out);
      // The reply holds at most 128 header bytes; another length is no header.
      if (len < 0 || len > STREAM_VOL_MAX) return -1;
      if (rec) {
        memcpy(rec->header, out + 4, static_cast<size_t>(len));
        rec->length = len;
      }
      return r;
    }
    case 5: {
      int words[4] = {};
      int r = StreamGetEntryinfo(kind, reader_id, words);
      if (r > 0 && rec) memcpy(rec->entry, words, sizeof words);
      return r;
    }
    case 6: {
      unsigned char w[32] = {};
      int r = StreamReadLock(kind, reader_id, w);
      if (r > 0 && rec) {
        uint32_t offset = GetLe32(w);
        int32_t length = GetLeI32(w + 4);
        size_t space = StreamFrameMemorySize();
        // Only a frame that lies whole inside the frame memory is read: the
        // offset and length come from another process.
        bool inside = length > 0 && offset <= space && static_cast<size_t>(length) <= space - offset;
        rec->frame = inside ? virt + offset : nullptr;
        rec->length = length;
        rec->type = GetLeI32(w + 8);
        rec->word3 = GetLeI32(w + 12);
        rec->pts = PtsOf(w + 16);
        rec->attr6 = GetLeI32(w + 24);
        rec->attr7 = GetLeI32(w + 28);
      }
      return r;
    }
    case 7: return StreamReadUnlock(kind, reader_id);
    default: return -1;
  }
}

int dev_sdk_start_video(int camera, int stream, DevSdkVideoCallback callback, void* user) {
  if (camera != 0) return -1;
  if (stream < 0 || stream > 3) return -2;
  StreamReaderCtx* ctx = &g_video[stream];
  if (ctx->has_thread.load()) {
    SDK_LOG(8, "Failed!!! camera %d, stream %d, video already started.", camera, stream);
    return -6;
  }
  if (!Initialised()) return -3;
  if (ctx->run.load() != 0) return -4;
  return StartReader(ctx, stream, VideoThread, callback, nullptr, user) == 0 ? 0 : -5;
}

int dev_sdk_start_audio(int camera, int stream, DevSdkAudioCallback callback, void* user) {
  return StartAudioKind(g_audio, camera, stream, callback, user, CodedAudioThread, "audio");
}

int dev_sdk_start_audiopcm(int camera, int stream, DevSdkAudioCallback callback, void* user) {
  return StartAudioKind(g_pcm, camera, stream, callback, user, PcmThread, "audio pcm");
}

int dev_sdk_stop_video(int camera, int stream) { return StopKind(g_video, 4, camera, stream, false); }
int dev_sdk_stop_audio(int camera, int stream) { return StopKind(g_audio, 2, camera, stream, true); }
int dev_sdk_stop_audiopcm(int camera, int stream) { return StopKind(g_pcm, 2, camera, stream, true); }

int dev_sdk_get_video_vol(int stream, void* buffer, int capacity, int* length) {
  if (length) *length = 0;
  if (stream < 0 || stream > 2) {
    SDK_LOG(8, "error stream = %d", stream);
    return -1;
  }
  const int kind = kVideoKinds[stream];
  // 30000 tries 10 ms apart, and never longer than their budget on the
  // monotonic clock: a try to a silent service lasts up to the request limit.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(g_vol_budget_ms.load());
  const int limit_ms = StreamClientDefaultLimitMs();
  StreamReadRecord rec;
  for (int i = 0; i < 30000; ++i) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    memset(&rec, 0, sizeof rec);
    StreamClientSetLimitMs(static_cast<int>(std::min<long long>(left, limit_ms)));
    int r = StreamReaderOp(4, kind, 0, &rec);
    StreamClientSetLimitMs(0);
    if (r >= 0) {
      if (rec.length >= capacity || !buffer) return -1;
      memcpy(buffer, rec.header, static_cast<size_t>(rec.length));
      if (length) *length = rec.length;
      return rec.length == 0 ? -1 : 0;
    }
    if (stream != 2 && access("/tmp/stream.lost.flag", F_OK) == 0) break;
    SleepMs(10);
  }
  return -1;
}

}  // extern "C"
