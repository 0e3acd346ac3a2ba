// The stream readers against a stream service played in this process: the
// frame step's results (copy under the lock, bounds against the real frame
// memory, private data), the stream header's lengths, registration's
// diff_time limits, the start and stop results, a silent service, and the
// CMEM header shared by two processes.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/msg_queue.h"
#include "base/wire_le.h"
#include "dev_sdk.h"
#include "ipc/cmem.h"
#include "ipc/sdk_state.h"
#include "ipc/stream_client.h"
#include "ipc/stream_readers.h"

using devsdk::GetLeI32;
using devsdk::PutLe32;
using devsdk::PutLeI32;

namespace {

constexpr size_t kMem = 4096;  // frame memory of the test block

struct Lock {
  int result = 1;
  uint32_t offset = 0;
  int32_t length = 0;
  int32_t type = 0;
  double pts = 0;
  int32_t attr6 = 0, attr7 = 0;
};

// The fake service: answers by command; counts what it was asked.
struct Fake {
  std::mutex mu;
  uint32_t mem_size = kMem;
  Lock lock;
  int unlock_result = 0;
  bool scribble_on_unlock = false;
  std::vector<double> diffs;  // successive registrations; then 0
  size_t diff_next = 0;
  int32_t vol_length = 0;
  int vol_result = 0;
  int vol_silent = 0;     // header requests left unanswered first
  int vol_silent_ms = 0;  // how long each of them takes
  std::atomic<int> registers{0}, locks{0}, unlocks{0}, unregisters{0};
  unsigned char* frames = nullptr;  // frame memory, for the scribble

  int Answer(const unsigned char* req, unsigned char* rep) {
    std::lock_guard<std::mutex> g(mu);
    memcpy(rep, req, STREAM_MSG_BODY_SIZE);
    unsigned char* a = rep + STREAM_OFF_ARGS;
    int cmd = GetLeI32(req + STREAM_OFF_CMD);
    int result = 0;
    switch (cmd) {
      case 1:
        PutLe32(a, 0x90000000u);
        PutLe32(a + 4, mem_size);
        break;
      case 2: {
        ++registers;
        double d = diff_next < diffs.size() ? diffs[diff_next++] : 0;
        memcpy(a + 8, &d, 8);
        break;
      }
      case 3: ++unregisters; break;
      case 4:
        if (vol_silent > 0) {
          --vol_silent;
          usleep(static_cast<useconds_t>(vol_silent_ms) * 1000);
          return -1;
        }
        PutLeI32(a, vol_length);
        for (int i = 0; i < 128; ++i) a[4 + i] = static_cast<unsigned char>(i + 1);
        result = vol_result;
        break;
      case 6:
        ++locks;
        result = lock.result;
        PutLe32(a, lock.offset);
        PutLeI32(a + 4, lock.length);
        PutLeI32(a + 8, lock.type);
        memcpy(a + 16, &lock.pts, 8);
        PutLeI32(a + 24, lock.attr6);
        PutLeI32(a + 28, lock.attr7);
        break;
      case 7:
        ++unlocks;
        result = unlock_result;
        if (scribble_on_unlock && frames) memset(frames, 0xEE, kMem);
        break;
      default: break;
    }
    PutLeI32(rep + STREAM_OFF_RESULT, result);
    return 0;
  }
  static int Exchange(const unsigned char* req, unsigned char* rep, void* ctx) {
    return static_cast<Fake*>(ctx)->Answer(req, rep);
  }
};

struct Got {
  std::mutex mu;
  std::vector<unsigned char> bytes;
  int calls = 0, stream = -1, type = -1, attr6 = 0, attr7 = 0;
  double pts = 0;
};

int OnVideo(int stream, const void* frame, int length, int type, double pts, int a6, int a7, void* user) {
  Got* g = static_cast<Got*>(user);
  std::lock_guard<std::mutex> l(g->mu);
  g->bytes.assign(static_cast<const unsigned char*>(frame), static_cast<const unsigned char*>(frame) + length);
  g->calls++;
  g->stream = stream;
  g->type = type;
  g->pts = pts;
  g->attr6 = a6;
  g->attr7 = a7;
  return 0;
}

int OnAudio(const void* data, int length, int a6, void* user, double pts) {
  Got* g = static_cast<Got*>(user);
  std::lock_guard<std::mutex> l(g->mu);
  g->bytes.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + length);
  g->calls++;
  g->attr6 = a6;
  g->pts = pts;
  return 0;
}

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    block_.assign(CMEM_HEADER_SIZE + kMem, 0);
    memcpy(block_.data(), "qfcm", 4);
    PutLe32(block_.data() + CMEM_OFF_OFFSET, CMEM_HEADER_SIZE);
    for (size_t i = 0; i < kMem; ++i) block_[CMEM_HEADER_SIZE + i] = static_cast<unsigned char>(i * 7 + 3);
    fake_.frames = block_.data() + CMEM_HEADER_SIZE;
    devsdk::CmemUseMemory(block_.data(), block_.size());
    devsdk::StreamClientSetExchange(Fake::Exchange, &fake_);
    ASSERT_EQ(devsdk::StreamInterfaceMap(), 0);
    saved_private_ = g_enable_private_data;
    gSdkData.reader_base = 1606;
  }
  void TearDown() override {
    gSdkData.initialised.store(0);
    StreamInterfaceRelease();
    devsdk::StreamClientSetExchange(nullptr, nullptr);
    devsdk::CmemUseMemory(nullptr, 0);
    g_enable_private_data = saved_private_;
  }
  const unsigned char* Frames() const { return block_.data() + CMEM_HEADER_SIZE; }

  std::vector<unsigned char> block_;
  Fake fake_;
  int saved_private_ = 1;
};

// ---------------------------------------------------------------- frame step

TEST_F(StreamTest, FrameStepResults) {
  struct Case {
    const char* name;
    bool video;
    int private_data;
    uint32_t mem_size;  // the size the service reports
    Lock lock;
    int unlock_result;
    devsdk::FrameStep want;
    int want_unlocks;
    int want_length;  // delivered bytes, from the frame's offset
  } cases[] = {
      {"lock fails", true, 1, kMem, {-1, 0, 100}, 0, devsdk::FRAME_LOCK_FAILED, 0, -1},
      {"no frame", true, 1, kMem, {0, 0, 100}, 0, devsdk::FRAME_NONE, 0, -1},
      {"private data cut", true, 1, kMem, {1, 64, 1000, 1, 40.0, 6, 7}, 0, devsdk::FRAME_DELIVERED, 1, 984},
      {"no private data", true, 0, kMem, {1, 64, 1000, 0, 80.0, 6, 7}, 0, devsdk::FRAME_DELIVERED, 1, 1000},
      {"16 bytes with private data", true, 1, kMem, {1, 0, 16}, 0, devsdk::FRAME_DROPPED, 1, -1},
      {"17 bytes with private data", true, 1, kMem, {1, 0, 17}, 0, devsdk::FRAME_DELIVERED, 1, 1},
      {"to the last byte", true, 0, kMem, {1, kMem - 10, 10}, 0, devsdk::FRAME_DELIVERED, 1, 10},
      {"past the end", true, 0, kMem, {1, kMem - 10, 11}, 0, devsdk::FRAME_DROPPED, 1, -1},
      {"split at the end", true, 0, kMem, {1, kMem - 100, 1000}, 0, devsdk::FRAME_DROPPED, 1, -1},
      {"offset past", true, 0, kMem, {1, kMem + 1, 1}, 0, devsdk::FRAME_DROPPED, 1, -1},
      {"offset wraps", true, 0, kMem, {1, 0xFFFFFFF0u, 100}, 0, devsdk::FRAME_DROPPED, 1, -1},
      {"length 0", true, 0, kMem, {1, 0, 0}, 0, devsdk::FRAME_DROPPED, 1, -1},
      {"length negative", true, 0, kMem, {1, 0, -5}, 0, devsdk::FRAME_DROPPED, 1, -1},
      // The service claims more memory than the segment holds.
      {"beyond the segment", true, 0, 1u << 20, {1, 4000, 200}, 0, devsdk::FRAME_DROPPED, 1, -1},
      {"unlock fails", true, 0, kMem, {1, 0, 100}, -1, devsdk::FRAME_UNLOCK_FAILED, 1, -1},
      {"audio", false, 1, kMem, {1, 100, 300, 1, 64.0, 2}, 0, devsdk::FRAME_DELIVERED, 1, 300},
      {"audio past the end", false, 1, kMem, {1, 100, kMem}, 0, devsdk::FRAME_DROPPED, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.mem_size = c.mem_size;
    ASSERT_EQ(devsdk::StreamInterfaceMap(), 0);
    fake_.lock = c.lock;
    fake_.unlock_result = c.unlock_result;
    fake_.unlocks = 0;
    g_enable_private_data = c.private_data;
    Got got;
    StreamReaderCtx ctx;
    ctx.stream = 1;
    ctx.user = &got;
    ctx.video = OnVideo;
    ctx.audio = OnAudio;
    devsdk::FrameStep r = c.video ? devsdk::VideoFrameStep(&ctx, 1, 1607) : devsdk::AudioFrameStep(&ctx, 2, 1608);
    EXPECT_EQ(r, c.want);
    EXPECT_EQ(fake_.unlocks.load(), c.want_unlocks);
    if (c.want_length < 0) {
      EXPECT_EQ(got.calls, 0);
      continue;
    }
    ASSERT_EQ(got.calls, 1);
    ASSERT_EQ(got.bytes.size(), static_cast<size_t>(c.want_length));
    EXPECT_EQ(0, memcmp(got.bytes.data(), Frames() + c.lock.offset, got.bytes.size()));
    EXPECT_EQ(got.pts, c.lock.pts);
    EXPECT_EQ(ctx.last_pts, c.lock.pts);
    EXPECT_EQ(got.attr6, c.lock.attr6);
    if (c.video) {
      EXPECT_EQ(got.stream, 1);
      EXPECT_EQ(got.type, c.lock.type);
      EXPECT_EQ(got.attr7, c.lock.attr7);
    }
  }
}

TEST_F(StreamTest, CallbacksGetTheFrameAsItWasUnderTheLock) {
  fake_.scribble_on_unlock = true;
  g_enable_private_data = 0;
  std::vector<unsigned char> want(Frames() + 200, Frames() + 200 + 500);
  for (bool video : {true, false}) {
    SCOPED_TRACE(video ? "video" : "audio");
    memcpy(block_.data() + CMEM_HEADER_SIZE + 200, want.data(), want.size());
    fake_.lock = {1, 200, 500, 1};
    Got got;
    StreamReaderCtx ctx;
    ctx.user = &got;
    ctx.video = OnVideo;
    ctx.audio = OnAudio;
    ASSERT_EQ(video ? devsdk::VideoFrameStep(&ctx, 0, 1606) : devsdk::AudioFrameStep(&ctx, 4, 1610),
              devsdk::FRAME_DELIVERED);
    EXPECT_EQ(Frames()[200], 0xEE);  // the service did reuse it
    EXPECT_EQ(got.bytes, want);
  }
}

// After a dropped video frame the P-frames that follow are held back; the
// stream goes on at the next key frame. Audio has no such rule.
TEST_F(StreamTest, VideoGoesOnAtTheNextKeyFrameAfterADrop) {
  g_enable_private_data = 0;
  struct Step {
    Lock lock;
    devsdk::FrameStep want;
    bool delivered;
  } steps[] = {
      {{1, 0, 100, 1}, devsdk::FRAME_DELIVERED, true},       // key
      {{1, 100, 100, 0}, devsdk::FRAME_DELIVERED, true},     // P
      {{1, kMem - 10, 100, 0}, devsdk::FRAME_DROPPED, false},  // outside: dropped
      {{1, 200, 100, 0}, devsdk::FRAME_DROPPED, false},      // P without its reference
      {{1, 300, 0, 0}, devsdk::FRAME_DROPPED, false},        // dropped again while waiting
      {{1, 400, 100, 1}, devsdk::FRAME_DELIVERED, true},     // key: goes on
      {{1, 500, 100, 0}, devsdk::FRAME_DELIVERED, true},
  };
  Got got;
  StreamReaderCtx ctx;
  ctx.user = &got;
  ctx.video = OnVideo;
  int calls = 0, unlocks = 0;
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    SCOPED_TRACE(i);
    fake_.lock = steps[i].lock;
    fake_.unlocks = 0;
    EXPECT_EQ(devsdk::VideoFrameStep(&ctx, 0, 1606), steps[i].want);
    EXPECT_EQ(fake_.unlocks.load(), 1) << "every frame is unlocked";
    unlocks += fake_.unlocks.load();
    if (steps[i].delivered) ++calls;
    EXPECT_EQ(got.calls, calls);
  }
  EXPECT_EQ(unlocks, 7);
  EXPECT_EQ(got.type, 0);
  EXPECT_FALSE(ctx.need_key);
}

TEST_F(StreamTest, AudioFramesAreCutTo20480) {
  std::vector<unsigned char> big(CMEM_HEADER_SIZE + 30000, 0x5A);
  memcpy(big.data(), block_.data(), CMEM_HEADER_SIZE);
  devsdk::CmemUseMemory(big.data(), big.size());
  fake_.mem_size = 30000;
  ASSERT_EQ(devsdk::StreamInterfaceMap(), 0);
  fake_.lock = {1, 0, 30000, 1};
  Got got;
  StreamReaderCtx ctx;
  ctx.user = &got;
  ctx.audio = OnAudio;
  ASSERT_EQ(devsdk::AudioFrameStep(&ctx, 2, 1608), devsdk::FRAME_DELIVERED);
  EXPECT_EQ(got.bytes.size(), 20480u);
}

// ---------------------------------------------------------------- reader op

TEST_F(StreamTest, StreamHeaderLengths) {
  struct Case {
    int32_t length;
    int result;
    int want;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {128, 0, 0}, {129, 0, -1}, {300, 0, -1}, {-1, 0, -1}, {20, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    fake_.vol_length = c.length;
    fake_.vol_result = c.result;
    StreamReadRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.length = -7;
    EXPECT_EQ(StreamReaderOp(4, 0, 0, &rec), c.want);
    if (c.want < 0) continue;
    EXPECT_EQ(rec.length, c.length);
    for (int i = 0; i < c.length; ++i) ASSERT_EQ(rec.header[i], i + 1);
    EXPECT_EQ(rec.header[c.length], 0);
  }
  // The public call: a header of `capacity` bytes or more does not fit.
  gSdkData.initialised.store(1);
  unsigned char buf[64];
  int len = -1;
  fake_.vol_result = 0;
  fake_.vol_length = 20;
  EXPECT_EQ(dev_sdk_get_video_vol(0, buf, sizeof buf, &len), 0);
  EXPECT_EQ(len, 20);
  EXPECT_EQ(buf[19], 20);
  fake_.vol_length = 64;
  EXPECT_EQ(dev_sdk_get_video_vol(0, buf, sizeof buf, &len), -1);
  EXPECT_EQ(len, 0);
  fake_.vol_length = 0;
  EXPECT_EQ(dev_sdk_get_video_vol(1, buf, sizeof buf, &len), -1);
  EXPECT_EQ(dev_sdk_get_video_vol(3, buf, sizeof buf, &len), -1);
}

// The header call keeps its budget while the service is silent, and takes a
// header that comes within it.
TEST_F(StreamTest, StreamHeaderCallKeepsItsBudget) {
  gSdkData.initialised.store(1);
  struct Case {
    int silent, silent_ms, budget_ms, want;
    long min_ms, max_ms;
  } cases[] = {
      {3, 20, 5000, 0, 60, 5000},         // answered on the fourth try
      {1000000, 50, 300, -1, 300, 3000},  // never: out once the budget is spent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget_ms);
    fake_.vol_silent = c.silent;
    fake_.vol_silent_ms = c.silent_ms;
    fake_.vol_length = 20;
    devsdk::StreamVolBudgetSetMs(c.budget_ms);
    unsigned char buf[64];
    int len = -1;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(dev_sdk_get_video_vol(0, buf, sizeof buf, &len), c.want);
    long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
    EXPECT_GE(ms, c.min_ms);
    EXPECT_LT(ms, c.max_ms);
    EXPECT_EQ(len, c.want == 0 ? 20 : 0);
  }
  devsdk::StreamVolBudgetSetMs(0);
}

TEST_F(StreamTest, OpsFailWhileTheInterfaceIsUnset) {
  StreamInterfaceRelease();
  StreamReadRecord rec;
  for (int op : {2, 3, 4, 5, 6, 7}) EXPECT_EQ(StreamReaderOp(op, 0, 1606, &rec), -1) << op;
  EXPECT_EQ(fake_.registers.load() + fake_.locks.load(), 0);
}

// ---------------------------------------------------------------- threads

bool WaitUntil(const std::function<bool()>& f, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    usleep(5000);
  }
  return f();
}

TEST_F(StreamTest, RegistrationDiffTimeLimits) {
  gSdkData.initialised.store(1);
  fake_.lock = {0};
  struct Case {
    const char* kind;
    double diff;
    bool reads;
  } cases[] = {{"video", 2000, true}, {"video", 2000.5, false}, {"audio", 100, true}, {"audio", 100.5, false},
               {"pcm", 100, true},    {"pcm", 100.5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.diff));
    {
      std::lock_guard<std::mutex> g(fake_.mu);
      fake_.diffs.assign(50, c.diff);
      fake_.diff_next = 0;
    }
    fake_.registers = 0;
    fake_.locks = 0;
    fake_.unregisters = 0;
    Got got;
    std::string k = c.kind;
    int rc = k == "video" ? dev_sdk_start_video(0, 0, OnVideo, &got)
                          : k == "audio" ? dev_sdk_start_audio(0, 1, OnAudio, &got)
                                         : dev_sdk_start_audiopcm(0, 0, OnAudio, &got);
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(WaitUntil([&] { return fake_.registers.load() >= 2 || fake_.locks.load() >= 2; }, 2000));
    usleep(50 * 1000);
    rc = k == "video" ? dev_sdk_stop_video(0, 0) : k == "audio" ? dev_sdk_stop_audio(0, 1) : dev_sdk_stop_audiopcm(0, 0);
    EXPECT_EQ(rc, 0);
    if (c.reads) {
      EXPECT_EQ(fake_.registers.load(), 1);
      EXPECT_GE(fake_.locks.load(), 2);
    } else {
      EXPECT_GE(fake_.registers.load(), 2);
      EXPECT_EQ(fake_.locks.load(), 0);
    }
    EXPECT_EQ(fake_.unregisters.load(), 1);
  }
}

TEST_F(StreamTest, StartAndStopResults) {
  Got got;
  // Not initialised.
  EXPECT_EQ(dev_sdk_start_video(0, 0, OnVideo, &got), -3);
  EXPECT_EQ(dev_sdk_start_audio(0, 0, OnAudio, &got), -4);
  EXPECT_EQ(dev_sdk_start_audiopcm(0, 0, OnAudio, &got), -4);
  EXPECT_EQ(dev_sdk_stop_video(0, 0), -3);
  EXPECT_EQ(dev_sdk_stop_audio(0, 0), -3);
  EXPECT_EQ(dev_sdk_stop_audiopcm(0, 0), -3);
  struct Case {
    int (*start)(int, int);
    int (*stop)(int, int);
    int camera, stream, want_start, want_stop;
  };
  auto video = [](int cam, int s) { return dev_sdk_start_video(cam, s, OnVideo, nullptr); };
  auto audio = [](int cam, int s) { return dev_sdk_start_audio(cam, s, OnAudio, nullptr); };
  auto pcm = [](int cam, int s) { return dev_sdk_start_audiopcm(cam, s, OnAudio, nullptr); };
  gSdkData.initialised.store(1);
  Case cases[] = {
      {video, dev_sdk_stop_video, 1, 0, -1, -1}, {video, dev_sdk_stop_video, 0, 4, -2, -2},
      {video, dev_sdk_stop_video, 0, -1, -2, -2}, {audio, dev_sdk_stop_audio, 1, 0, -1, -1},
      {audio, dev_sdk_stop_audio, 0, 2, -2, -2},  {pcm, dev_sdk_stop_audiopcm, 0, 2, -2, -2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.start(c.camera, c.stream), c.want_start) << c.camera << "/" << c.stream;
    EXPECT_EQ(c.stop(c.camera, c.stream), c.want_stop) << c.camera << "/" << c.stream;
  }
  // Not running; then a second start while the first runs.
  EXPECT_EQ(dev_sdk_stop_video(0, 3), -4);
  EXPECT_EQ(dev_sdk_stop_audiopcm(0, 1), -4);
  fake_.lock = {0};
  ASSERT_EQ(dev_sdk_start_video(0, 3, OnVideo, &got), 0);
  EXPECT_EQ(dev_sdk_start_video(0, 3, OnVideo, &got), -6);
  ASSERT_EQ(dev_sdk_start_audiopcm(0, 1, OnAudio, &got), 0);
  EXPECT_EQ(dev_sdk_start_audiopcm(0, 1, OnAudio, &got), -6);
  // A still-set thread is found even before initialisation.
  gSdkData.initialised.store(0);
  EXPECT_EQ(dev_sdk_start_video(0, 3, OnVideo, &got), -6);
  gSdkData.initialised.store(1);
  EXPECT_EQ(dev_sdk_stop_video(0, 3), 0);
  EXPECT_EQ(dev_sdk_stop_audiopcm(0, 1), 0);
  EXPECT_EQ(dev_sdk_stop_video(0, 3), -4);
}

// ---------------------------------------------------------------- silent service

void ClearCmem() {
  CMEM_delete_shm();
  int s = shmget(ftok("/opt/ch", CMEM_KEY_ID), 0, 0);
  if (s >= 0) shmctl(s, IPC_RMID, nullptr);
}

TEST(StreamSilent, StopsAndRequestsEndOnASilentService) {
  mkdir("/opt/ch", 0755);
  ClearCmem();
  // A queue nobody reads and a real block.
  ASSERT_EQ(StreamMsgInit(11), 0);
  Fake fake;
  devsdk::StreamClientSetExchange(Fake::Exchange, &fake);
  ASSERT_EQ(devsdk::StreamInterfaceMap(), 0);
  devsdk::StreamClientSetExchange(nullptr, nullptr);

  // A request given up answers -1, in its time limit.
  auto t0 = std::chrono::steady_clock::now();
  devsdk::StreamClientSetLimitMs(200);
  unsigned char w[32];
  EXPECT_EQ(StreamReadLock(0, 1606, w), -1);
  devsdk::StreamClientSetLimitMs(0);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 190);
  EXPECT_LT(ms, 1000);

  gSdkData.initialised.store(1);
  gSdkData.reader_base = 1606;
  Got got;
  ASSERT_EQ(dev_sdk_start_video(0, 0, OnVideo, &got), 0);
  ASSERT_EQ(dev_sdk_start_video(0, 1, OnVideo, &got), 0);
  ASSERT_EQ(dev_sdk_start_audiopcm(0, 0, OnAudio, &got), 0);
  usleep(300 * 1000);  // each is blocked in a request or behind one
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(dev_sdk_stop_video(0, 0), 0);
  EXPECT_EQ(dev_sdk_stop_video(0, 1), 0);
  EXPECT_EQ(dev_sdk_stop_audiopcm(0, 0), 0);
  ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(ms, 1000);
  EXPECT_EQ(got.calls, 0);

  // The release stops all eight readers, each blocked on the silent service.
  for (int s = 0; s < 4; ++s) ASSERT_EQ(dev_sdk_start_video(0, s, OnVideo, &got), 0);
  for (int s = 0; s < 2; ++s) ASSERT_EQ(dev_sdk_start_audio(0, s, OnAudio, &got), 0);
  for (int s = 0; s < 2; ++s) ASSERT_EQ(dev_sdk_start_audiopcm(0, s, OnAudio, &got), 0);
  usleep(300 * 1000);
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(dev_sdk_release(), 0);
  ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(ms, 1000);
  EXPECT_EQ(dev_sdk_stop_video(0, 0), -3);  // released: not initialised
  EXPECT_EQ(got.calls, 0);
  gSdkData.initialised.store(0);
  StreamInterfaceRelease();
  int q = msgget(ftok("/opt/ch", 21), 0);
  if (q >= 0) msgctl(q, IPC_RMID, nullptr);
  ClearCmem();
}

// A reply that no request of ours waits for (one a process before us left,
// or the late reply of a request given up, queued before the next request
// or coming just ahead of its answer) is never taken for the answer of a
// later request of the same command; a reply lost for good holds up
// requests of its command for the request limit, and no other.
TEST(StreamQueue, LeftOverRepliesAreNotTakenForAnswers) {
  mkdir("/opt/ch", 0755);
  ClearCmem();
  int old = msgget(ftok("/opt/ch", 21), 0);
  if (old >= 0) msgctl(old, IPC_RMID, nullptr);
  ASSERT_EQ(StreamMsgInit(11), 0);
  const int qid = msgget(ftok("/opt/ch", 21), 0);
  ASSERT_GE(qid, 0);
  auto reply = [qid](int cmd, int result) {
    IpcMsg<STREAM_MSG_BODY_SIZE> m{};
    m.mtype = 11;
    PutLeI32(m.body + STREAM_OFF_SRC, 11);
    PutLeI32(m.body + STREAM_OFF_CMD, cmd);
    PutLeI32(m.body + STREAM_OFF_RESULT, result);
    return msgsnd(qid, &m, STREAM_MSG_BODY_SIZE, 0);
  };
  // The service answers in order: each request with result 2, while
  // kDrop it answers nothing, while kHold it keeps the requests and answers
  // them with result 5 before any later one (or, once it answers again, on
  // its own 50 ms later): a slow service's late replies.
  enum { kAnswer, kDrop, kHold };
  std::atomic<int> mode{kAnswer};
  std::atomic<bool> stop{false};
  std::thread service([&] {
    IpcMsg<STREAM_MSG_BODY_SIZE> m;
    std::vector<int> held;
    std::chrono::steady_clock::time_point due{};
    auto answerHeld = [&] {
      for (int c : held) reply(c, 5);
      held.clear();
      due = {};
    };
    while (!stop.load()) {
      const int now = mode.load();
      if (now == kAnswer && !held.empty()) {
        if (due == std::chrono::steady_clock::time_point{}) due = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        if (std::chrono::steady_clock::now() >= due) answerHeld();
      }
      if (msgrcv(qid, &m, STREAM_MSG_BODY_SIZE, 21, IPC_NOWAIT) < 0) {
        usleep(1000);
        continue;
      }
      const int cmd = GetLeI32(m.body + STREAM_OFF_CMD);
      if (now == kDrop) continue;
      if (now == kHold) {
        held.push_back(cmd);
        continue;
      }
      answerHeld();
      reply(cmd, 2);
    }
  });
  auto givenUp = [&](int how) {
    mode.store(how);
    devsdk::StreamClientSetLimitMs(100);
    EXPECT_EQ(StreamReadUnlock(0, 1606), -1);
    devsdk::StreamClientSetLimitMs(0);
  };
  ASSERT_EQ(reply(STREAM_CMD_READ_UNLOCK, 5), 0);  // left before the start
  EXPECT_EQ(StreamReadUnlock(0, 1606), 2);

  // Given up; its late reply is queued before the next request.
  givenUp(kDrop);
  ASSERT_EQ(reply(STREAM_CMD_READ_UNLOCK, 5), 0);
  mode.store(kAnswer);
  EXPECT_EQ(StreamReadUnlock(0, 1606), 2);
  EXPECT_EQ(StreamReadUnlock(0, 1606), 2);

  // Given up; the service answers it later, and before any request sent
  // after it.
  givenUp(kHold);
  mode.store(kAnswer);
  EXPECT_EQ(StreamReadUnlock(0, 1606), 2);
  EXPECT_EQ(StreamReadUnlock(0, 1606), 2);

  // A reply that never comes: a request of another command goes out at once
  // (its answer is told apart by its command); those of the same command
  // are held up until the request limit has passed since the give-up, and
  // answered after it.
  givenUp(kDrop);
  mode.store(kAnswer);
  EXPECT_EQ(UnRegisterStreamReader(0, 1606), 2);
  const auto lost = std::chrono::steady_clock::now();
  int r = -1;
  for (int i = 0; i < 3 && r != 2; ++i) r = StreamReadUnlock(0, 1606);
  EXPECT_EQ(r, 2);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lost).count(),
            5000);
  EXPECT_EQ(StreamReadUnlock(0, 1606), 2);
  stop.store(true);
  service.join();
  StreamMsgExit();
  msgctl(qid, IPC_RMID, nullptr);
  ClearCmem();
}

// A reader stopped while its read-lock reply is on the way still takes that
// frame and unlocks it (the service holds a locked frame until then): the
// stop leaves a reply in flight a short time, and the unlock goes out.
TEST(StreamQueue, AFrameLockedAsTheReaderStopsIsUnlocked) {
  using Clock = std::chrono::steady_clock;
  mkdir("/opt/ch", 0755);
  ClearCmem();
  int old = msgget(ftok("/opt/ch", 21), 0);
  if (old >= 0) msgctl(old, IPC_RMID, nullptr);
  ASSERT_EQ(StreamMsgInit(11), 0);
  Fake mapper;
  devsdk::StreamClientSetExchange(Fake::Exchange, &mapper);
  ASSERT_EQ(devsdk::StreamInterfaceMap(), 0);
  devsdk::StreamClientSetExchange(nullptr, nullptr);
  const int qid = msgget(ftok("/opt/ch", 21), 0);
  ASSERT_GE(qid, 0);
  const int savedPrivate = g_enable_private_data;
  g_enable_private_data = 0;
  gSdkData.initialised.store(1);
  gSdkData.reader_base = 1606;

  // The service answers at once, but holds its first read-lock reply (a
  // 16-byte frame) until `release`.
  std::atomic<bool> stop{false}, held{false}, release{false};
  std::atomic<int> unlocks{0};
  Clock::time_point sentAt{};
  std::thread service([&] {
    IpcMsg<STREAM_MSG_BODY_SIZE> m;
    bool first = true;
    while (!stop.load()) {
      if (msgrcv(qid, &m, STREAM_MSG_BODY_SIZE, 21, IPC_NOWAIT) < 0) {
        usleep(100);
        continue;
      }
      const int cmd = GetLeI32(m.body + STREAM_OFF_CMD);
      int result = 0;
      if (cmd == STREAM_CMD_READ_LOCK && first) {
        first = false;
        held.store(true);
        while (!release.load() && !stop.load()) usleep(100);
        result = 1;
        PutLe32(m.body + STREAM_OFF_ARGS, 0);
        PutLeI32(m.body + STREAM_OFF_ARGS + 4, 16);
        PutLeI32(m.body + STREAM_OFF_ARGS + 8, 1);
      }
      if (cmd == STREAM_CMD_READ_UNLOCK) ++unlocks;
      m.mtype = 11;
      PutLeI32(m.body + STREAM_OFF_RESULT, result);
      msgsnd(qid, &m, STREAM_MSG_BODY_SIZE, 0);
      if (result == 1) sentAt = Clock::now();
    }
  });
  Got got;
  ASSERT_EQ(dev_sdk_start_video(0, 0, OnVideo, &got), 0);
  for (int i = 0; i < 2000 && !held.load(); ++i) usleep(1000);
  ASSERT_TRUE(held.load()) << "the reader asked for a frame";
  const Clock::time_point stopAt = Clock::now();
  std::thread stopper([] { EXPECT_EQ(dev_sdk_stop_video(0, 0), 0); });
  while (devsdk::VideoReader(0)->run.load() != 0) std::this_thread::yield();
  // The reply comes a little after the stop: a reader that gave up its wait
  // at once would drop it.
  usleep(3000);
  release.store(true);
  stopper.join();
  stop.store(true);
  service.join();
  g_enable_private_data = savedPrivate;
  gSdkData.initialised.store(0);
  StreamInterfaceRelease();
  msgctl(qid, IPC_RMID, nullptr);
  ClearCmem();
  const long long lateMs = std::chrono::duration_cast<std::chrono::milliseconds>(sentAt - stopAt).count();
  if (lateMs >= 8) {
    // A loaded machine sent the held reply after the time a stop leaves it.
    GTEST_SKIP() << "the held reply went out " << lateMs << " ms after the stop";
  }
  EXPECT_EQ(got.calls, 1) << "the frame in flight was taken";
  EXPECT_EQ(unlocks.load(), 1) << "and unlocked";
}

// ---------------------------------------------------------------- CMEM header

uint32_t HeaderWord(unsigned off) {
  int id = shmget(ftok("/opt/ch", CMEM_KEY_ID), 0, 0);
  if (id < 0) return 0xFFFFFFFFu;
  void* a = shmat(id, nullptr, SHM_RDONLY);
  if (a == reinterpret_cast<void*>(-1)) return 0xFFFFFFFFu;
  uint32_t v = devsdk::GetLe32(static_cast<unsigned char*>(a) + off);
  shmdt(a);
  return v;
}

TEST(Cmem, TwoProcessesShareTheHeader) {
  mkdir("/opt/ch", 0755);
  ClearCmem();
  // Another process creates the block and leaves.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(CMEM_init() == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(HeaderWord(CMEM_OFF_CREATE_PID), static_cast<uint32_t>(child));
  EXPECT_EQ(HeaderWord(CMEM_OFF_USERS_COUNT), 1u);

  ASSERT_EQ(CMEM_init(), 0);
  EXPECT_EQ(HeaderWord(CMEM_OFF_MAGIC), devsdk::GetLe32(reinterpret_cast<const unsigned char*>("qfcm")));
  EXPECT_EQ(HeaderWord(CMEM_OFF_CREATE_PID), static_cast<uint32_t>(child));
  EXPECT_EQ(HeaderWord(CMEM_OFF_OFFSET), 1024u);
  EXPECT_EQ(HeaderWord(CMEM_OFF_USERS_COUNT), 2u);
  EXPECT_EQ(HeaderWord(CMEM_OFF_USERS + 4), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(devsdk::CmemSegmentSize(), CMEM_DEFAULT_SIZE);
  ASSERT_EQ(CMEM_init(), 0);  // again: nothing added
  EXPECT_EQ(HeaderWord(CMEM_OFF_USERS_COUNT), 2u);

  // alloc and free mark the holder.
  ASSERT_NE(CMEM_alloc(4096), nullptr);
  EXPECT_EQ(HeaderWord(CMEM_OFF_ALLOC_PID), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(HeaderWord(CMEM_OFF_ALLOCED), 1u);
  EXPECT_EQ(CMEM_alloc(CMEM_DEFAULT_SIZE), nullptr);
  EXPECT_EQ(CMEM_free(), 0);
  EXPECT_EQ(HeaderWord(CMEM_OFF_ALLOCED), 0u);

  CMEM_exit();
  EXPECT_EQ(HeaderWord(CMEM_OFF_USERS_COUNT), 1u);
  EXPECT_EQ(HeaderWord(CMEM_OFF_USERS + 4), 0u);
  CMEM_exit();  // not in the list any more: unchanged
  EXPECT_EQ(HeaderWord(CMEM_OFF_USERS_COUNT), 1u);
  ClearCmem();
}

// A block made by another, smaller than the product's size, is sized by its
// real size; an nOffset that leaves no frame memory gives none.
TEST(Cmem, SegmentOfAnotherSizeAndItsOffset) {
  mkdir("/opt/ch", 0755);
  struct Case {
    size_t size;
    uint32_t offset;
    bool frames;
  } cases[] = {{65536, 1024, true},   {65536, 1023, false},  {65536, 0, false},    {65536, 512, false},
               {65536, 65535, true},  {65536, 65536, false}, {65536, 70000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.offset));
    ClearCmem();
    int id = shmget(ftok("/opt/ch", CMEM_KEY_ID), c.size, IPC_CREAT | 0660);
    ASSERT_GE(id, 0);
    unsigned char* a = static_cast<unsigned char*>(shmat(id, nullptr, 0));
    memcpy(a, "qfcm", 4);
    PutLe32(a + CMEM_OFF_OFFSET, c.offset);
    shmdt(a);
    ASSERT_EQ(CMEM_init(), 0);
    EXPECT_EQ(devsdk::CmemSegmentSize(), c.size);
    unsigned char* virt = static_cast<unsigned char*>(CMEM_phys_to_virt(0, 0));
    if (c.frames) {
      ASSERT_NE(virt, nullptr);
      EXPECT_EQ(devsdk::CmemFrameSpace(), c.size - c.offset);
      virt[c.size - c.offset - 1] = 1;  // the last byte is there
    } else {
      EXPECT_EQ(virt, nullptr);
      EXPECT_EQ(devsdk::CmemFrameSpace(), 0u);
    }
    CMEM_exit();
  }
  ClearCmem();
}

}  // namespace
