// Talk playback with the device calls recorded and the clock in the test's
// hand: how each codec plays, the outputs and LED of a talk, and the sync
// thread's passes.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "g711.h"
#include "talk_playback.h"

namespace {

struct Call {
  std::string what;
  int a, b, c;
  std::vector<unsigned char> data;
};

std::mutex g_mu;
std::vector<Call> g_calls;
std::atomic<uint32_t> g_nowMs{0};
std::atomic<int64_t> g_nowUs{0};
int g_startResult = 0;
std::atomic<int> g_events{0};
std::atomic<bool> g_virtualTime{false};
std::atomic<uint32_t> g_oversleepUs{0};  // every virtual sleep wakes this late
// While set, the sync thread's virtual sleeps wait (outside the queue's
// lock) and the test clock stands still; g_heldSleeps counts those waits.
std::atomic<bool> g_holdClock{false};
std::atomic<int> g_heldSleeps{0};
std::atomic<int> g_virtualSleeps{0};  // the sync thread's sleeps that moved the clock
std::thread::id g_testThread;  // its own sleeps (a sender's retries) are never held
std::vector<int64_t> g_playUs;            // virtual time of each play_audio (under g_mu)

void Record(const char* what, int a, int b, int c, const void* data = nullptr, int len = 0) {
  std::lock_guard<std::mutex> lock(g_mu);
  Call call{what, a, b, c, {}};
  if (data != nullptr && len > 0) call.data.assign(static_cast<const unsigned char*>(data),
                                                    static_cast<const unsigned char*>(data) + len);
  g_calls.push_back(std::move(call));
}

TalkOps RecordingOps() {
  TalkOps o{};
  o.stop_audio_play = [] { Record("stop_audio_play", 0, 0, 0); return 0; };
  o.start_talk = [](int mode) { Record("start_talk", mode, 0, 0); return g_startResult; };
  o.play_audio = [](const void* d, int len, int w1, int w2) {
    Record("play_audio", len, w1, w2, d, len);
    std::lock_guard<std::mutex> lock(g_mu);
    g_playUs.push_back(g_nowUs.load());
    return 0;
  };
  o.play_pcm = [](const void* d, int len) { Record("play_pcm", len, 0, 0, d, len); return 0; };
  o.playdata = [](const void* d, int len) { Record("playdata", len, 0, 0, d, len); return 0; };
  o.control_io_output = [](int ch, int v) { Record("io", ch, v, 0); return 0; };
  o.get_io_output_status = [](int, int* v) { *v = 0; return 0; };
  o.control_led = [](int gpio, int mode) { Record("led", gpio, mode, 0); return 0; };
  o.now_ms = [] { return g_nowMs.load(); };
  o.now_us = [] { return g_nowUs.load(); };
  o.sleep_us = [](uint32_t us) {
    // The sync thread's own waits (a pace or 10 ms) move the test clock;
    // the stopper's polls (50 and 200 ms) wait 1 ms of real time, so the
    // play-out limit is measured on the player's time alone.
    if (g_virtualTime.load() && us >= 50000) {
      usleep(1000);
    } else if (g_virtualTime.load()) {
      if (g_holdClock.load() && std::this_thread::get_id() != g_testThread) {
        g_heldSleeps.fetch_add(1);
        while (g_holdClock.load()) usleep(200);
      }
      if (std::this_thread::get_id() != g_testThread) g_virtualSleeps.fetch_add(1);
      g_nowUs.fetch_add(us + g_oversleepUs.load());
      g_nowMs.store(static_cast<uint32_t>(g_nowUs.load() / 1000));
      usleep(100);
    }
  };
  o.event = [](void*, int code, int flag) {
    if (code == 44 && flag == 1) g_events.fetch_add(1);
  };
  return o;
}

class TalkPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> lock(g_mu);
    g_calls.clear();
    g_nowMs = 1000;
    g_nowUs = 1000000;
    g_startResult = 0;
    g_events = 0;
    g_virtualTime = false;
    g_oversleepUs = 0;
    g_holdClock = false;
    g_heldSleeps = 0;
    g_virtualSleeps = 0;
    g_testThread = std::this_thread::get_id();
    g_playUs.clear();
  }
  std::vector<Call> Calls(const char* what = nullptr) {
    std::lock_guard<std::mutex> lock(g_mu);
    std::vector<Call> out;
    for (const Call& c : g_calls)
      if (what == nullptr || c.what == what) out.push_back(c);
    return out;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> lock(g_mu);
    g_calls.clear();
  }
};

std::vector<unsigned char> Bytes(size_t n, unsigned char fill = 0x55) { return std::vector<unsigned char>(n, fill); }

TEST_F(TalkPlaybackTest, NothingIsPlayedBeforeAStart) {
  TalkPlayback t(RecordingOps());
  const auto b = Bytes(100);
  EXPECT_EQ(t.SendDualtalkData(b.data(), 100, 0, 0), 0);
  EXPECT_TRUE(Calls("playdata").empty());
}

TEST_F(TalkPlaybackTest, EachCodecPlaysItsWay) {
  struct Case {
    int codec;
    int len;
    const char* call;
    std::vector<int> lens;  // played lengths in order
  };
  const Case cases[] = {
      {12, 640, "play_audio", {640}},
      {14, 320, "play_audio", {320}},
      {4, 160, "play_audio", {320}},
      // A long u-law packet is decoded in pieces, not cut.
      {4, 20000, "play_audio", {32000, 8000}},
      {22, 1000, "play_pcm", {1000}},
      {2, 500, "playdata", {500}},
      {20, 700, "playdata", {700}},
  };
  for (const Case& c : cases) {
    TalkPlayback t(RecordingOps());
    ASSERT_EQ(t.StartDualtalk(c.codec, 16000, -1, -1, -1, 2, 0, 0), 1);
    ClearCalls();
    const auto b = Bytes(static_cast<size_t>(c.len), 0x2A);
    EXPECT_EQ(t.SendDualtalkData(b.data(), c.len, 0, 0), 1) << c.codec;
    const auto calls = Calls(c.call);
    ASSERT_EQ(calls.size(), c.lens.size()) << c.codec;
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].a, c.lens[i]) << c.codec;
      if (c.call == std::string("play_audio")) {
        EXPECT_EQ(calls[i].b, 16000);
        EXPECT_EQ(calls[i].c, 1);
      }
    }
    if (c.codec == 4) {
      int16_t expect = G711_UlawToLinear(0x2A);
      int16_t got;
      memcpy(&got, calls[0].data.data(), 2);
      EXPECT_EQ(got, expect);
    }
  }
}

TEST_F(TalkPlaybackTest, OutputsAndLedOfATalk) {
  TalkPlayback t(RecordingOps());
  ASSERT_EQ(t.StartDualtalk(20, 16000, 1, -1, 0, 0, 0, 0), 1);
  auto start = Calls("start_talk");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].a, 20);  // AAC talk
  auto io = Calls("io");
  ASSERT_EQ(io.size(), 2u);
  EXPECT_EQ(io[0].a, 1);
  EXPECT_EQ(io[0].b, 1);
  EXPECT_EQ(io[1].a, 3);
  EXPECT_EQ(io[1].b, 0);
  auto led = Calls("led");
  ASSERT_EQ(led.size(), 1u);
  EXPECT_EQ(led[0].b, 1);
  ClearCalls();
  ASSERT_EQ(t.StopDualtalk(), 1);
  io = Calls("io");
  ASSERT_EQ(io.size(), 2u);
  EXPECT_EQ(io[0].a, 1);
  EXPECT_EQ(io[0].b, 0);
  EXPECT_EQ(io[1].a, 3);
  EXPECT_EQ(io[1].b, 1);
  led = Calls("led");
  ASSERT_EQ(led.size(), 1u);
  EXPECT_EQ(led[0].b, 100);
  EXPECT_EQ(t.DualtalkState(), 0);
}

// A failed talk start leaves no sync thread behind.
TEST_F(TalkPlaybackTest, FailedStartStartsNoSyncThread) {
  TalkPlayback t(RecordingOps());
  g_startResult = -1;
  EXPECT_EQ(t.StartDualtalk(12, 16000, -1, -1, -1, 1, 2, 3), 0);
  EXPECT_FALSE(t.SyncThreadRunning());
  EXPECT_EQ(t.DualtalkState(), 0);
  g_startResult = 0;
  EXPECT_EQ(t.StartDualtalk(12, 16000, -1, -1, -1, 1, 2, 3), 1);
  EXPECT_TRUE(t.SyncThreadRunning());
  EXPECT_EQ(t.StopDualtalk(), 1);
  EXPECT_FALSE(t.SyncThreadRunning());
}

TEST_F(TalkPlaybackTest, PaceByRate) {
  TalkPlayback t(RecordingOps());
  t.StartDualtalk(12, 32000, -1, -1, -1, 0, 0, 0);
  EXPECT_EQ(t.PaceUs(), 35200u);
  t.StartDualtalk(12, 16000, -1, -1, -1, 0, 0, 0);
  EXPECT_EQ(t.PaceUs(), 25400u);
}

// Type 2: nothing plays before target seconds after the start, also across
// the 32-bit clock's wrap; then one packet a pass, paced.
TEST_F(TalkPlaybackTest, TimeStartedBroadcastWaitsItsSeconds) {
  for (uint32_t start : {1000u, 0xFFFFF000u}) {
    g_nowMs = start;
    TalkPlayback t(RecordingOps());
    t.SetManualSync(true);
    ASSERT_EQ(t.StartDualtalk(12, 16000, -1, -1, -1, 1, 2, 3), 1);
    const auto b = Bytes(100);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(t.SendDualtalkData(b.data(), 100, 0, 0), 1);
    for (uint32_t at : {0u, 1000u, 2999u}) {
      const SyncPassResult r = t.SyncPass(start + at);
      EXPECT_FALSE(r.havePacket) << start << " +" << at;
      EXPECT_EQ(r.sleepUs, 10000u);
    }
    SyncPassResult r = t.SyncPass(start + 3000);
    EXPECT_TRUE(r.havePacket) << start;
    EXPECT_TRUE(r.paced);
    r = t.SyncPass(start + 3025);
    EXPECT_TRUE(r.havePacket);
    EXPECT_EQ(t.Queued(), 3u);
  }
}

// Type 1: the first packet with a sync flag starts the count; the packet
// after `target` switches to mode 3 and reports event 44 once.
TEST_F(TalkPlaybackTest, CountStartedBroadcastReportsTheTargetOnce) {
  TalkPlayback t(RecordingOps());
  t.SetManualSync(true);
  ASSERT_EQ(t.StartDualtalk(12, 16000, -1, -1, -1, 1, 1, 0), 1);
  const auto b = Bytes(100);
  ASSERT_EQ(t.SendDualtalkData(b.data(), 100, 1, 10), 1);
  EXPECT_EQ(t.SyncMode(), 1);
  // Within 200 ms of the first packet nothing plays in mode 1.
  EXPECT_FALSE(t.SyncPass(g_nowMs + 100).havePacket);
  for (int i = 2; i <= 10; ++i) ASSERT_EQ(t.SendDualtalkData(b.data(), 100, 0, 0), 1);
  EXPECT_EQ(t.SyncMode(), 1);
  EXPECT_EQ(g_events.load(), 0);
  ASSERT_EQ(t.SendDualtalkData(b.data(), 100, 0, 0), 1);  // the 11th
  EXPECT_EQ(t.SyncMode(), 3);
  EXPECT_EQ(g_events.load(), 1);
  ASSERT_EQ(t.SendDualtalkData(b.data(), 100, 0, 0), 1);
  EXPECT_EQ(g_events.load(), 1);
  const SyncPassResult r = t.SyncPass(g_nowMs + 10);
  EXPECT_TRUE(r.havePacket);
  EXPECT_EQ(t.SyncMode(), 0);
}

TEST_F(TalkPlaybackTest, AnOverfullQueueIsTrimmedToFive) {
  TalkPlayback t(RecordingOps());
  t.SetManualSync(true);
  ASSERT_EQ(t.StartDualtalk(12, 16000, -1, -1, -1, 1, 1, 0), 1);
  const auto b = Bytes(10);
  ASSERT_EQ(t.SendDualtalkData(b.data(), 10, 1, 200), 1);  // trimming allowed from here
  for (int i = 0; i < 150; ++i) t.SendDualtalkData(b.data(), 10, 1, 200);
  ASSERT_EQ(t.Queued(), 151u);
  const SyncPassResult r = t.SyncPass(g_nowMs + 500);
  EXPECT_TRUE(r.havePacket);
  EXPECT_EQ(t.Queued(), 5u);
}

// A time-started broadcast is never trimmed: its queue stops at 8 MiB and
// counts what it dropped.
TEST_F(TalkPlaybackTest, QueuedBytesAreCapped) {
  TalkPlayback t(RecordingOps());
  t.SetManualSync(true);
  ASSERT_EQ(t.StartDualtalk(12, 16000, -1, -1, -1, 1, 2, 30), 1);
  const auto b = Bytes(64 * 1024);
  for (int i = 0; i < 130; ++i) EXPECT_EQ(t.SendDualtalkData(b.data(), static_cast<int>(b.size()), 0, 0), 1);
  EXPECT_EQ(t.QueuedBytes(), TalkPlayback::kQueueByteCap);
  EXPECT_EQ(t.DroppedOverCap(), 2);
}

// A packet longer than the 8192-byte play buffer is played in pieces from
// the queue, nothing cut; a stop during a time-started play-out ends within
// the play-out limit (virtual clock).
TEST_F(TalkPlaybackTest, SyncThreadPlaysLongPacketsWholeAndStopsBounded) {
  g_virtualTime = true;
  TalkPlayback t(RecordingOps());
  ASSERT_EQ(t.StartDualtalk(14, 16000, -1, -1, -1, 1, 2, 0), 1);
  for (int i = 0; i < 500 && Calls("play_audio").empty(); ++i) {
    const auto big = Bytes(20000, 0x11);
    t.SendDualtalkData(big.data(), 20000, 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (int i = 0; i < 500 && Calls("play_audio").size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  auto played = Calls("play_audio");
  ASSERT_GE(played.size(), 3u);
  EXPECT_EQ(played[0].a, 8192);
  EXPECT_EQ(played[1].a, 8192);
  EXPECT_EQ(played[2].a, 20000 - 2 * 8192);
  ASSERT_EQ(t.StopDualtalk(), 1);
  // A stop while a time-started broadcast still waits plays the queue out:
  // 2000 packets would take 51 s; the play-out ends after 20 s.
  TalkOps ops = RecordingOps();
  // The thread's start line: packets that come before it are freed.
  static std::atomic<int> begun;
  begun = 0;
  ops.diag = [](const char*, const char* text) {
    if (strstr(text, "ready in sync thread") != nullptr) begun = 1;
  };
  TalkPlayback w(ops);
  ASSERT_EQ(w.StartDualtalk(14, 16000, -1, -1, -1, 1, 2, 100000), 1);
  for (int i = 0; i < 2500 && begun.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(begun.load(), 1) << "the sync thread did not start";
  // Queued with the sync thread asleep, so no packet meets a held lock.
  g_heldSleeps = 0;
  g_holdClock = true;
  for (int i = 0; i < 5000 && g_heldSleeps.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GT(g_heldSleeps.load(), 0) << "the sync thread did not reach a wait";
  const auto small = Bytes(100, 0x22);
  for (int i = 0; i < 2000; ++i) w.SendDualtalkData(small.data(), 100, 1, 0);
  ASSERT_EQ(w.Queued(), 2000u);
  // The held sleep ends, then two passes that see the queue (and wait for
  // the start time) sleep too.
  const int sleeps = g_virtualSleeps.load();
  g_holdClock = false;
  for (int i = 0; i < 5000 && g_virtualSleeps.load() < sleeps + 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GE(g_virtualSleeps.load(), sleeps + 3);
  ClearCalls();
  const int64_t before = g_nowUs.load();
  ASSERT_EQ(w.StopDualtalk(), 1);
  const int64_t spentMs = (g_nowUs.load() - before) / 1000;
  // The sync thread's own waits move the shared clock too, so the 20 s may
  // start a few ms before `before` was read (19,989 seen under qemu-arm).
  EXPECT_GE(spentMs, 19900);
  EXPECT_LE(spentMs, 21000);
  const size_t n = Calls("play_audio").size();
  EXPECT_GT(n, 700u);  // about 20 s / 25.4 ms
  EXPECT_LT(n, 2000u);
  EXPECT_FALSE(w.SyncThreadRunning());
}

// The broadcast's pace holds when every sleep wakes late: each pass counts
// from the previous deadline, so 400 us late wake-ups do not add up (they
// made 25.8 ms of 25.4). The 80 packets are all queued while the clock
// is held with the sync thread asleep, so none meets a held lock (dropped)
// and the queue does not run dry however slowly the test thread runs.
TEST_F(TalkPlaybackTest, LateWakeUpsDoNotSlowThePace) {
  g_virtualTime = true;
  g_oversleepUs = 400;
  g_holdClock = true;
  TalkPlayback t(RecordingOps());
  ASSERT_EQ(t.StartDualtalk(12, 16000, -1, -1, -1, 1, 2, 0), 1);
  for (int i = 0; i < 5000 && g_heldSleeps.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GT(g_heldSleeps.load(), 0) << "the sync thread did not reach a wait";
  const auto pkt = Bytes(640, 0x33);
  for (int i = 0; i < 80; ++i) ASSERT_EQ(t.SendDualtalkData(pkt.data(), 640, 0, 0), 1);
  ASSERT_EQ(t.Queued(), 80u);
  g_holdClock = false;
  for (int i = 0; i < 5000 && Calls("play_audio").size() < 60; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::vector<int64_t> at;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    at = g_playUs;
  }
  ASSERT_GE(at.size(), 60u);
  const double meanUs = static_cast<double>(at[59] - at[10]) / 49.0;
  EXPECT_NEAR(meanUs, 25400.0, 25.4);
  ASSERT_EQ(t.StopDualtalk(), 1);
}

}  // namespace
