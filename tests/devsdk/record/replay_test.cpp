// Replay sessions with real threads over a tmpfs card at /mnt/mmc0: a QFL
// file up to 23:59:58, an AVI file 00:00:05 the next day and ffmpeg's own
// MP4 after a gap, played from 23:59:51; and the pacing rules as tables.
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dev_sdk_record.h"
#include "media_fixture.h"
#include "record/replay_session.h"
#include "record/replayer.h"
#include "record_writers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using rectest::MakeMedia;
using rectest::ReadAll;
using rectest::RunHost;

// ---------------------------------------------------------------- rules

TEST(ReplayPace, FastAndSlowIntervals) {
  struct {
    bool fast;
    int32_t nominal, n, interval;
  } rows[] = {
      {true, 40, 2, 20},  {true, 40, 8, 10},  {true, 40, 0, 40},   {true, 40, -1, 10}, {true, 40, 1, 40},
      {false, 40, 4, 160}, {false, 40, 0, 40}, {false, 40, -3, 10}, {false, 40, 2000000000, INT32_MAX},
      {false, 33, 1, 33},
  };
  for (const auto& r : rows) {
    int32_t got = r.fast ? replay_pace::FastInterval(r.nominal, r.n) : replay_pace::SlowInterval(r.nominal, r.n);
    EXPECT_EQ(r.interval, got) << (r.fast ? "Fast " : "Slow ") << r.n;
  }
  EXPECT_EQ(40, replay_pace::Nominal(25));
  EXPECT_EQ(40, replay_pace::Nominal(0));
  EXPECT_EQ(33, replay_pace::Nominal(30));
}

TEST(ReplayPace, ReleaseCarryAndCatchUp) {
  struct {
    int64_t elapsed, target;
    bool release;
  } rel[] = {{10, 40, false}, {29, 40, false}, {30, 40, true}, {0, 40, true}, {-5, 40, true}, {50, 40, true},
             {10, 20, true}};
  for (const auto& r : rel) EXPECT_EQ(r.release, replay_pace::Release(r.elapsed, r.target)) << r.elapsed << "/" << r.target;
  struct {
    int64_t in;
    int32_t out;
  } carry[] = {{-201, 0}, {-200, -200}, {100, 100}, {101, 0}, {7, 7}};
  for (const auto& c : carry) EXPECT_EQ(c.out, replay_pace::KeepCarry(c.in)) << c.in;
  // interval, nominal, speed, ms since the key, key interval
  EXPECT_TRUE(replay_pace::CatchUp(10, 40, 4, 501, 2000));
  EXPECT_FALSE(replay_pace::CatchUp(10, 40, 4, 500, 2000));
  EXPECT_FALSE(replay_pace::CatchUp(40, 40, 1, 5000, 2000));
  EXPECT_FALSE(replay_pace::CatchUp(160, 40, 4, 5000, 2000));  // slow, not fast
}

TEST(ReplaySession, FileTimesAndCodecIds) {
  struct {
    const char* path;
    int rc, y, mo, d, h, mi, s;
  } rows[] = {
      {"/mnt/mmc0/schedule/20261215/235940-av_1.qfl", 0, 2026, 12, 15, 23, 59, 40},
      {"20261215/000005-av_1.avi", 0, 2026, 12, 15, 0, 0, 5},
      {"1215/000005-av_1.avi", -1, 0, 0, 0, 0, 0, 0},
      {"/mnt/mmc0/schedule/2026121x/000005-av_1.avi", -1, 0, 0, 0, 0, 0, 0},
      {"/mnt/mmc0/schedule/20261215/0000-av_1.avi", -1, 0, 0, 0, 0, 0, 0},
      {"no slash", -1, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& r : rows) {
    struct tm t;
    ASSERT_EQ(r.rc, recplay_parse_file_time(r.path, &t)) << r.path;
    if (r.rc != 0) continue;
    EXPECT_EQ(r.y - 1900, t.tm_year);
    EXPECT_EQ(r.mo - 1, t.tm_mon);
    EXPECT_EQ(r.d, t.tm_mday);
    EXPECT_EQ(r.h * 3600 + r.mi * 60 + r.s, t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec);
  }
  struct {
    const char* codec;
    int32_t video, audio;
  } ids[] = {{"H264", 1, 110}, {"H265", 2, 110}, {"H.265", 2, 110}, {"MPEG4", 3, 110}, {"MP4V", 1, 110},
             {"PCMU", 1, 102}, {"PCMA", 1, 101}, {"G711", 1, 110}, {"AAC", 1, 110}};
  for (const auto& i : ids) {
    EXPECT_EQ(i.video, RecPlayVideoCodecId(i.codec)) << i.codec;
    EXPECT_EQ(i.audio, RecPlayAudioCodecId(i.codec)) << i.codec;
  }
}

// ---------------------------------------------------------------- the card

using rectest::Packet;
using rectest::Probe;

struct Units {
  std::vector<Bytes> data;
  std::vector<bool> keys;
};

// `seconds` of 25-fps H.264 (GOP 50, no B frames), split at ffprobe's access units.
Units H264(const char* name, int seconds) {
  std::string path = MakeMedia(name, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", std::to_string(seconds),
                                      "-c:v", "libx264", "-g", "50", "-bf", "0", "-x264-params", "scenecut=0", "-f", "h264"});
  rectest::AccessUnits au = rectest::SplitAccessUnits(path);
  Units u;
  u.data = au.units;
  u.keys = au.keys;
  return u;
}

void MkdirP(const std::string& path) {
  std::string cur;
  std::istringstream in(path);
  std::string part;
  while (std::getline(in, part, '/')) {
    if (part.empty()) continue;
    cur += "/" + part;
    mkdir(cur.c_str(), 0755);
  }
}

Bytes ReadBytes(const std::string& path) {
  std::string s = ReadAll(path);
  return Bytes(s.begin(), s.end());
}

bool Save(const std::string& path, const Bytes& b) {
  MkdirP(path.substr(0, path.rfind('/')));
  return recsim::SaveFile(path, b);
}

void PutLe32(Bytes* b, size_t off, int32_t v) {
  for (int i = 0; i < 4; i++) (*b)[off + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

bool Sidecar(const std::string& path, int32_t start, int32_t end) {
  Bytes b(304, 0);
  PutLe32(&b, 260, start);
  PutLe32(&b, 268, end);
  return Save(path + ".info", b);
}

struct Got {
  bool first;
  int video;
  int key;
  uint64_t time;
  Bytes data;
  std::chrono::steady_clock::time_point at;
};

struct Sink {
  std::mutex mu;
  std::vector<Got> frames;
  void* handle = nullptr;
  std::atomic<int> inner_rc{1};  // what a stop from inside the callback returned
  std::atomic<bool> stop_inside{false};
  size_t Count() {
    std::lock_guard<std::mutex> l(mu);
    return frames.size();
  }
};

Sink* g_sink = nullptr;

// The mean gap between the callbacks of frames [from, from + n] against a
// nominal interval. The player keeps each frame to a schedule of one interval
// after the previous one was due, and a frame held up more than 200 ms
// behind it restarts the schedule rather than racing to catch up: a gap
// longer than 200 ms (the thread got no processor, the machine busy
// elsewhere) counts as one interval and is counted as a hold-up. A player
// that waits a fixed time after its work, drifting late frame by frame, or
// one that bursts, still moves the mean.
struct PacedGaps {
  double mean_ms;
  int holdups;
};
PacedGaps PacedMean(const std::vector<Got>& got, size_t from, size_t n, double interval_ms) {
  double sum = 0;
  int holdups = 0;
  for (size_t i = from + 1; i <= from + n; ++i) {
    double gap = std::chrono::duration<double, std::milli>(got[i].at - got[i - 1].at).count();
    if (gap > 200) {
      ++holdups;
      gap = interval_ms;
    }
    sum += gap;
  }
  return {sum / static_cast<double>(n), holdups};
}

void OnFrame(void* handle, int value, int first, int is_video, const unsigned char* data, int length,
             uint64_t time_ms, int is_key) {
  Sink* sink = g_sink;
  if (sink == nullptr || value != 7) return;
  if (sink->stop_inside.exchange(false)) {
    sink->inner_rc = dev_sdk_replayer_destroy(handle) * 10 + dev_sdk_replayer_control(handle, 0, 0);
  }
  std::lock_guard<std::mutex> l(sink->mu);
  sink->frames.push_back({first != 0, is_video, is_key, time_ms, Bytes(data, data + length),
                          std::chrono::steady_clock::now()});
}

const char* kCard = "/mnt/mmc0";
const char* kDay1 = "/mnt/mmc0/schedule/20261215/";
const char* kDay2 = "/mnt/mmc0/schedule/20261216/";

int32_t Epoch(int y, int mo, int d, int h, int mi, int s) {
  struct tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  t.tm_isdst = -1;
  return static_cast<int32_t>(mktime(&t));
}

class ReplayCard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qfl_units_ = new Units(H264("replay18.h264", 18));
    avi_units_ = new Units(H264("replay4.h264", 4));
    mp4_path_ = new std::string(MakeMedia("replay2.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "2",
                                                          "-c:v", "libx264", "-g", "50", "-bf", "0", "-pix_fmt", "yuv420p", "-f", "mp4"}));
  }
  static void TearDownTestSuite() {
    delete qfl_units_;
    delete avi_units_;
    delete mp4_path_;
  }
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    MkdirP(kCard);
    ASSERT_EQ(mount("tmpfs", kCard, "tmpfs", 0, "size=16m"), 0) << strerror(errno);
    ReplayQueryCacheClear();
    ASSERT_EQ(qfl_units_->data.size(), 450u);
    ASSERT_EQ(avi_units_->data.size(), 100u);
    ASSERT_FALSE(mp4_path_->empty());

    recsim::QflOptions q;
    q.width = 160;
    q.height = 120;
    q.stream_flags = 0x001;
    std::vector<recsim::MediaFrame> qf;
    for (size_t n = 0; n < qfl_units_->data.size(); ++n)
      qf.push_back({true, qfl_units_->keys[n], static_cast<uint32_t>(n * 40), qfl_units_->data[n]});
    qfl_ = std::string(kDay1) + "235940-av_1.qfl";
    ASSERT_TRUE(Save(qfl_, recsim::WriteQfl(q, qf).bytes));
    ASSERT_TRUE(Sidecar(qfl_, Epoch(2026, 12, 15, 23, 59, 40), Epoch(2026, 12, 15, 23, 59, 58)));

    recsim::AviOptions a;
    a.width = 160;
    a.height = 120;
    std::vector<recsim::MediaFrame> af;
    for (size_t n = 0; n < avi_units_->data.size(); ++n) {
      af.push_back({true, avi_units_->keys[n], 0, avi_units_->data[n]});
      af.push_back({false, false, 0, Bytes(320, static_cast<uint8_t>(n))});
    }
    avi_ = std::string(kDay2) + "000005-av_1.avi";
    ASSERT_TRUE(Save(avi_, recsim::WriteAvi(a, af).bytes));
    ASSERT_TRUE(Sidecar(avi_, Epoch(2026, 12, 16, 0, 0, 5), Epoch(2026, 12, 16, 0, 0, 9)));

    mp4_ = std::string(kDay2) + "000100-av_1.mp4";
    ASSERT_TRUE(Save(mp4_, ReadBytes(*mp4_path_)));
    ASSERT_TRUE(Sidecar(mp4_, Epoch(2026, 12, 16, 0, 1, 0), Epoch(2026, 12, 16, 0, 1, 2)));
    g_sink = &sink_;
  }
  void TearDown() override {
    g_sink = nullptr;
    ReplayQueryCacheClear();
    umount2(kCard, MNT_DETACH);
  }
  // Waits until `n` frames arrived or `ms` passed.
  bool WaitFrames(size_t n, int ms) {
    for (int i = 0; i < ms / 10; ++i) {
      if (sink_.Count() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return sink_.Count() >= n;
  }
  static uint64_t Ms(int32_t epoch) { return static_cast<uint64_t>(static_cast<int64_t>(epoch)) * 1000; }

  static Units* qfl_units_;
  static Units* avi_units_;
  static std::string* mp4_path_;
  std::string qfl_, avi_, mp4_;
  Sink sink_;
};
Units* ReplayCard::qfl_units_ = nullptr;
Units* ReplayCard::avi_units_ = nullptr;
std::string* ReplayCard::mp4_path_ = nullptr;

TEST_F(ReplayCard, PlaysAcrossMidnightAndAGapThenFallsIdle) {
  void* h = dev_sdk_replayer_create(OnFrame, 7);
  ASSERT_NE(h, nullptr);
  int info[6] = {0};
  EXPECT_EQ(-1, dev_sdk_replayer_get_info(h, nullptr));
  ASSERT_EQ(0, dev_sdk_replayer_control(h, 0, Ms(Epoch(2026, 12, 15, 23, 59, 51))));
  ASSERT_EQ(0, dev_sdk_replayer_get_info(h, info));
  EXPECT_EQ(1, info[0]);
  EXPECT_EQ(160, info[2]);
  EXPECT_EQ(120, info[3]);

  std::vector<Packet> mp4 = Probe(mp4_);
  size_t mp4_video = 0;
  for (const Packet& p : mp4) mp4_video += p.stream == 0;
  const size_t qfl_n = 450 - 250, avi_n = 100 + 100;  // from the key at 10 s; AVI video + audio
  const size_t total = qfl_n + avi_n + mp4_video;
  ASSERT_TRUE(WaitFrames(total, 30000)) << sink_.Count() << " of " << total;
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  std::vector<Got> got;
  {
    std::lock_guard<std::mutex> l(sink_.mu);
    got = sink_.frames;
  }
  ASSERT_EQ(total, got.size()) << "frames after the last file";

  // QFL: the key at or before 23:59:51 (10 s into the file), flagged first.
  const uint64_t qfl_start = Ms(Epoch(2026, 12, 15, 23, 59, 40));
  for (size_t i = 0; i < qfl_n; ++i) {
    SCOPED_TRACE("qfl " + std::to_string(i));
    ASSERT_EQ(1, got[i].video);
    EXPECT_EQ(i == 0, got[i].first);
    EXPECT_EQ(qfl_start + (250 + i) * 40, got[i].time);
    EXPECT_EQ(qfl_units_->keys[250 + i], got[i].key != 0);
    EXPECT_EQ(qfl_units_->data[250 + i], got[i].data);
  }
  // AVI the next day: video in order from its own start, G.711 between.
  const uint64_t avi_start = Ms(Epoch(2026, 12, 16, 0, 0, 5));
  size_t v = 0, a = 0;
  for (size_t i = qfl_n; i < qfl_n + avi_n; ++i) {
    SCOPED_TRACE("avi " + std::to_string(i - qfl_n));
    EXPECT_EQ(got[i].video == 1 && v == 0, got[i].first);
    if (got[i].video) {
      EXPECT_EQ(avi_units_->data[v], got[i].data);
      EXPECT_EQ(avi_units_->keys[v], got[i].key != 0);
      // The AVI reader's seek to 0 reports the last second sharing key
      // frame 0 (second 1) and counts on from there: 1040 ms first.
      EXPECT_EQ(avi_start + 1000 + (v + 1) * 40, got[i].time);
      ++v;
    } else {
      EXPECT_EQ(Bytes(320, static_cast<uint8_t>(a)), got[i].data);
      ++a;
    }
  }
  EXPECT_EQ(100u, v);
  EXPECT_EQ(100u, a);
  // MP4 after the gap: every video sample, key flags as ffprobe's.
  const uint64_t mp4_start = Ms(Epoch(2026, 12, 16, 0, 1, 0));
  size_t k = 0;
  for (const Packet& p : mp4) {
    if (p.stream != 0) continue;
    const Got& g = got[qfl_n + avi_n + k];
    SCOPED_TRACE("mp4 " + std::to_string(k));
    EXPECT_EQ(1, g.video);
    EXPECT_EQ(k == 0, g.first);
    EXPECT_EQ(p.key, g.key != 0);
    EXPECT_GE(g.time, mp4_start);
    if (k > 0) {
      EXPECT_GT(g.time, got[qfl_n + avi_n + k - 1].time);
    }
    ++k;
  }
  // Mean video interval over 100 QFL frames.
  PacedGaps paced = PacedMean(got, 0, 100, 40.0);
  EXPECT_NEAR(40.0, paced.mean_ms, 4.0) << paced.holdups << " hold-ups over 200 ms";
  EXPECT_LE(paced.holdups, 10) << "too few paced frames to measure";
  EXPECT_EQ(0, dev_sdk_replayer_destroy(h));
}

TEST_F(ReplayCard, DestroyMidFileDuringTheNextFileStepAndFromItsOwnCallback) {
  // Mid-file.
  void* h = dev_sdk_replayer_create(OnFrame, 7);
  ASSERT_EQ(0, dev_sdk_replayer_control(h, 0, Ms(Epoch(2026, 12, 16, 0, 0, 5))));
  ASSERT_TRUE(WaitFrames(10, 5000));
  EXPECT_EQ(0, dev_sdk_replayer_destroy(h));
  size_t n = sink_.Count();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(n, sink_.Count()) << "frames after destroy";

  // Near the end of the QFL file: destroyed while the next file starts.
  for (int delay_ms : {60, 90, 120, 150}) {
    void* h2 = dev_sdk_replayer_create(OnFrame, 7);
    ASSERT_EQ(0, dev_sdk_replayer_control(h2, 0, Ms(Epoch(2026, 12, 15, 23, 59, 57))));
    size_t before = sink_.Count();
    ASSERT_TRUE(WaitFrames(before + 20, 5000));  // the last 2 s: 50 frames
    std::this_thread::sleep_for(std::chrono::milliseconds(30 * 40 + delay_ms));
    EXPECT_EQ(0, dev_sdk_replayer_destroy(h2));
  }

  // From inside its own frame callback: refused, and the session plays on.
  void* h3 = dev_sdk_replayer_create(OnFrame, 7);
  ASSERT_EQ(0, dev_sdk_replayer_control(h3, 0, Ms(Epoch(2026, 12, 16, 0, 0, 5))));
  size_t before = sink_.Count();
  sink_.stop_inside = true;
  ASSERT_TRUE(WaitFrames(before + 20, 5000));
  EXPECT_EQ(-11, sink_.inner_rc.load());
  EXPECT_EQ(0, dev_sdk_replayer_destroy(h3));
}

// Across the summer-time start in Berlin (02:00 CET becomes 03:00 CEST): the
// next file's times come from its own local start, an hour of wall clock later.
TEST_F(ReplayCard, AcrossTheSummerTimeStart) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  const std::string day = "/mnt/mmc0/schedule/20260329/";
  const std::string first = day + "015950-av_1.qfl";
  recsim::QflOptions q;
  q.width = 160;
  q.height = 120;
  q.stream_flags = 0x001;
  std::vector<recsim::MediaFrame> qf;
  for (size_t n = 0; n < 250; ++n)
    qf.push_back({true, qfl_units_->keys[n], static_cast<uint32_t>(n * 40), qfl_units_->data[n]});
  ASSERT_TRUE(Save(first, recsim::WriteQfl(q, qf).bytes));
  const int32_t first_start = Epoch(2026, 3, 29, 1, 59, 50);
  ASSERT_TRUE(Sidecar(first, first_start, first_start + 10));
  const std::string second = day + "030005-av_1.avi";
  ASSERT_TRUE(Save(second, ReadBytes(avi_)));
  const int32_t second_start = Epoch(2026, 3, 29, 3, 0, 5);
  ASSERT_EQ(first_start + 15, second_start) << "02:00 CET is 03:00 CEST";
  ASSERT_TRUE(Sidecar(second, second_start, second_start + 4));
  ReplayQueryCacheClear();

  void* h = dev_sdk_replayer_create(OnFrame, 7);
  ASSERT_EQ(0, dev_sdk_replayer_control(h, 0, Ms(Epoch(2026, 3, 29, 1, 59, 57))));
  // From the key at 6 s: 100 QFL frames, then the AVI's first video frame.
  ASSERT_TRUE(WaitFrames(102, 15000));
  std::vector<Got> got;
  {
    std::lock_guard<std::mutex> l(sink_.mu);
    got = sink_.frames;
  }
  EXPECT_EQ(Ms(first_start) + 6000, got[0].time);
  EXPECT_TRUE(got[0].first);
  EXPECT_EQ(Ms(first_start) + 249 * 40, got[99].time);
  EXPECT_TRUE(got[100].first);
  EXPECT_EQ(Ms(second_start) + 1040, got[100].time);
  EXPECT_EQ(0, dev_sdk_replayer_destroy(h));
}

TEST_F(ReplayCard, NothingToPlayAndTheLastFileEnds) {
  void* h = dev_sdk_replayer_create(OnFrame, 7);
  // After the last file of the last day: nothing at that moment.
  EXPECT_EQ(-1, dev_sdk_replayer_control(h, 0, Ms(Epoch(2026, 12, 16, 0, 5, 0))));
  // A day without recordings.
  EXPECT_EQ(-1, dev_sdk_replayer_control(h, 0, Ms(Epoch(2026, 12, 20, 12, 0, 0))));
  EXPECT_EQ(0, sink_.Count());
  EXPECT_EQ(0, dev_sdk_replayer_destroy(h));
}

}  // namespace
