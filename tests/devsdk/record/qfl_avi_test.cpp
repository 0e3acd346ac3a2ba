// The QFL and AVI readers against files the recorder's own writers build,
// with H.264 made by ffmpeg at test time and ffprobe as the outside judge.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fw_test_util.h"
#include "media_fixture.h"
#include "record/avi_file.h"
#include "record/qfl_file.h"
#include "record_writers.h"

namespace {

using recsim::Bytes;
using recsim::MediaFrame;

const std::string kDir = REC_TEST_DIR;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs a host program (ffmpeg, ffprobe) and returns its stdout; "" on failure.
std::string RunHost(const std::vector<std::string>& argv) {
  const std::string out = kDir + "/run.out";
  unlink(out.c_str());
  pid_t pid = fwtest::Spawn(argv, out);
  if (pid <= 0) return "";
  int st = fwtest::WaitChild(pid, 60000);
  if (st == -1) {
    fwtest::StopChild(pid);
    return "";
  }
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return "";
  return ReadText(out);
}

using rectest::Packet;
using rectest::Probe;

// Four seconds of 25-fps H.264 (GOP 50, no B frames) split into access units.
struct Stream {
  std::vector<Bytes> units;
  std::vector<bool> keys;
};

const Stream& H264() {
  static Stream s = [] {
    Stream st;
    const std::string path = kDir + "/clip.h264";
    RunHost({"/usr/bin/ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "4",
         "-c:v", "libx264", "-g", "50", "-bf", "0", "-x264-params", "scenecut=0", "-f", "h264", path});
    rectest::AccessUnits au = rectest::SplitAccessUnits(path);
    st.units = au.units;
    st.keys = au.keys;
    return st;
  }();
  return s;
}

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// The stream as record frames: video every 40 ms, a 40-ms G.711 block after each.
std::vector<MediaFrame> AvFrames(bool audio) {
  std::vector<MediaFrame> out;
  const Stream& s = H264();
  for (size_t n = 0; n < s.units.size(); ++n) {
    out.push_back({true, s.keys[n], static_cast<uint32_t>(1000000 + n * 40), s.units[n]});
    if (audio) out.push_back({false, false, static_cast<uint32_t>(1000000 + n * 40), Pattern(320, uint8_t(n))});
  }
  return out;
}

struct Got {
  int len;
  int video, key;
  uint32_t time;
  Bytes data;
};

// Reads until a negative result, at most `limit` calls.
std::vector<Got> ReadAll(CVideoFile& f, int* last = nullptr, int limit = 100000) {
  std::vector<Got> out;
  int r = 0;
  for (int i = 0; i < limit; ++i) {
    unsigned char* buf = nullptr;
    Got g{};
    r = f.GetMediaFrame(&buf, &g.video, &g.key, &g.time);
    if (r < 0) break;
    if (r > 0) {
      g.len = r;
      g.data.assign(buf, buf + r);
      delete[] buf;
      out.push_back(g);
    }
  }
  if (last) *last = r;
  return out;
}

std::string Save(const std::string& name, const Bytes& b) {
  std::string path = kDir + "/" + name;
  EXPECT_TRUE(recsim::SaveFile(path, b));
  return path;
}

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// ------------------------------------------------------------------ QFL

// ffmpeg's per-picture checksums of an H.264 stream (its header lines left out).
std::string FrameMd5(const std::string& path) {
  std::string text = RunHost({"/usr/bin/ffmpeg", "-v", "error", "-f", "h264", "-i", path, "-f", "framemd5", "-"});
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') out += line + "\n";
  return out;
}

struct QflCase {
  const char* name;
  bool tail;
  int32_t inv_switch, inv_stride, inv_start;
};

class QflRoundTrip : public ::testing::TestWithParam<QflCase> {};

TEST_P(QflRoundTrip, OutputIsTheWritersInput) {
  const QflCase& c = GetParam();
  ASSERT_GT(H264().units.size(), 90u);
  recsim::QflOptions o;
  o.tail = c.tail;
  o.inversion_switch = c.inv_switch;
  o.inversion_stride = c.inv_stride;
  o.inversion_start = c.inv_start;
  o.config = Bytes(H264().units[0].begin(), H264().units[0].begin() + 20);
  std::vector<MediaFrame> frames = AvFrames(true);
  recsim::QflFile w = recsim::WriteQfl(o, frames);
  std::string path = Save(std::string("rt_") + c.name + ".qfl", w.bytes);

  CQflFile f;
  ASSERT_EQ(f.Open(path.c_str()), 1);
  std::vector<Got> got = ReadAll(f);
  ASSERT_EQ(got.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(got[i].video, frames[i].video ? 1 : 0) << i;
    EXPECT_EQ(got[i].key, frames[i].video && frames[i].key ? 1 : 0) << i;
    EXPECT_EQ(got[i].time, frames[i].time_ms) << i;
    EXPECT_EQ(got[i].data, frames[i].data) << i;
  }
  const size_t units = H264().units.size();
  EXPECT_EQ(f.GetDuration(), static_cast<int>((units - 1) * 40 / 1000));
  EXPECT_EQ(f.GetAudioFrameCount(), static_cast<int>(units));
  EXPECT_EQ(f.GetFrameRate(), 25);
  EXPECT_EQ(f.GetFrameInterval(), 40);
  EXPECT_EQ(f.GetFrameCount(), static_cast<int>(w.index[1]));
  int flags = 0;
  VideoStreamParam v{};
  AudioStreamParam a{};
  EXPECT_EQ(f.GetMeidaParam(&flags, &v, &a), 0);
  EXPECT_EQ(flags, 0x101);
  EXPECT_STREQ(v.codec, "H264");
  EXPECT_EQ(v.config_length, 20u);
  EXPECT_EQ(0, memcmp(v.config, o.config.data(), 20));
  EXPECT_STREQ(a.codec, "PCMU");
  EXPECT_EQ(a.sample_rate, 8000u);

  // The video read back decodes to the source's pictures.
  Bytes es;
  for (const Got& g : got)
    if (g.video) es.insert(es.end(), g.data.begin(), g.data.end());
  std::string back = Save(std::string("rt_") + c.name + ".h264", es);
  std::string want = FrameMd5(kDir + "/clip.h264");
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(want, FrameMd5(back));
}

INSTANTIATE_TEST_SUITE_P(Qfl, QflRoundTrip,
                         ::testing::Values(QflCase{"tail", true, 0, 0, 0}, QflCase{"scan", false, 0, 0, 0},
                                           QflCase{"inverted", true, 1, 16, 2},
                                           QflCase{"inverted_scan", false, 1, 16, 2}),
                         [](const ::testing::TestParamInfo<QflCase>& i) { return std::string(i.param.name); });

// Second -> the first frame read after the seek: the key frame at or before it.
TEST(QflSeek, SecondToKeyFrameAgainstTheStreamsKeys) {
  const Stream& s = H264();
  std::vector<uint32_t> key_times;
  for (size_t n = 0; n < s.keys.size(); ++n)
    if (s.keys[n]) key_times.push_back(static_cast<uint32_t>(n * 40));
  ASSERT_GE(key_times.size(), 2u);
  for (bool tail : {true, false}) {
    recsim::QflOptions o;
    o.tail = tail;
    std::string path = Save("seek.qfl", recsim::WriteQfl(o, AvFrames(true)).bytes);
    CQflFile f;
    ASSERT_EQ(f.Open(path.c_str()), 1);
    for (int sec = 0; sec < f.GetDuration(); ++sec) {
      ASSERT_EQ(f.SeekTimeOffset(sec), 0) << sec;
      EXPECT_EQ(f.GetCurrentTime(), sec * 1000);
      uint32_t want = 0;
      for (uint32_t k : key_times)
        if (k <= static_cast<uint32_t>(sec) * 1000) want = k;
      std::vector<Got> g = ReadAll(f, nullptr, 1);
      ASSERT_EQ(g.size(), 1u);
      EXPECT_EQ(g[0].time - 1000000, want) << "second " << sec << " tail " << tail;
      EXPECT_EQ(g[0].key, 1);
    }
    EXPECT_EQ(f.SeekTimeOffset(f.GetDuration()), -1);
    // Key moves: forward from the start reaches the second key, back returns to the first.
    ASSERT_EQ(f.SeekTimeOffset(0), 0);
    ReadAll(f, nullptr, 1);
    ASSERT_EQ(f.MoveNextKeyFrame(), 0);
    EXPECT_EQ(f.GetCurrentTime(), static_cast<int>(key_times[1]));
    ReadAll(f, nullptr, 1);
    // Back to the first key, reported at the last second that still points at it.
    ASSERT_EQ(f.MovePrevKeyFrame(), 0);
    EXPECT_EQ(f.GetCurrentTime(), static_cast<int>(key_times[1] / 1000 - 1) * 1000);
    std::vector<Got> g = ReadAll(f, nullptr, 1);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].time, 1000000u);
    // No key frame before the first one: nothing to move to.
    EXPECT_EQ(f.MovePrevKeyFrame(), -1);
  }
}

Bytes Small(uint8_t seed) { return Pattern(100, seed); }

// Video payload sizes from a seeded generator: lengths of 0 to 200 and of
// 2049 to 40000 in turn at random, so that headers fall across the ends of
// short reads and of runs of small frames, payloads are empty, and large
// ones reach past the largest read.
std::vector<size_t> MixedSizes() {
  std::vector<size_t> v;
  uint32_t seed = 7;
  for (int n = 0; n < 150; ++n) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t r = seed >> 8;
    v.push_back(r % 3 == 0 ? 2049 + r % 37952 : r % 201);
  }
  return v;
}

// Video frames of 3000 bytes but every tenth (from the `at`-th) of `large`
// (audio between): few large frames, so the files stay small.
std::vector<size_t> WindowSizes(size_t large, size_t at = 0) {
  std::vector<size_t> v(10, 3000);
  v[at] = large;
  return v;
}

// The scan of a file without tail reads frame headers through a window of
// 512 KiB (the frame buffer) that starts at a header, stepping over what a
// payload leaves past the window's end (and, before that, through shorter
// reads and 64- and 128-KiB windows). Frames as large as the window, headers
// across its end, damage and cuts there must give the counts, duration and
// key seconds the tail of the same frames gives.
TEST(QflEdges, TaillessScanAgreesWithTheTail) {
  struct Case {
    const char* what;
    std::vector<size_t> sizes;  // video payload sizes, repeated; audio chunks of 320 between
    size_t cut;                 // bytes cut off the end (the frames it reaches are lost)
    size_t stray;               // 8 stray bytes just before this offset (0: none)
    size_t broken;              // this frame's magic broken: it is lost (0: none)
  } cases[] = {
      {"small frames", {100}, 0, 0, 0},
      {"frames across the edge", {3000, 4000, 2500, 70000, 3100}, 0, 0, 0},
      {"frames across the edge, larger", {3000, 4000, 2500, 140000, 3100}, 0, 0, 0},
      {"frames of half the window", {200000, 65536, 65537}, 0, 0, 0},
      {"frames larger than the window", {200000, 131072, 131073}, 0, 0, 0},
      {"frames larger than the largest read", {3000, 32768, 32769, 40000}, 0, 0, 0},
      {"lengths of every kind", MixedSizes(), 0, 0, 0},
      {"a video header across a short read's end", {3000, 0, 3000, 100}, 0, 0, 0},
      {"an audio header across a short read's end", {3000, 0, 3000, 450}, 0, 0, 0},
      {"empty payloads", {0}, 0, 0, 0},
      {"last frame cut short", {3000, 70000}, 10, 0, 0},
      {"last header cut short", {3000, 70000}, 320 + 24 - 10, 0, 0},
      {"cut inside a payload larger than the largest read", {3000, 40000}, 320 + 24 + 1000, 0, 0},
      {"empty payloads, cut inside a video header", {0}, 320 + 24 + 24 - 5, 0, 0},
      {"stray bytes at half the window", {3000, 4000}, 0, 65536, 0},
      {"stray bytes at the edge", {3000, 4000}, 0, 131072, 0},
      {"stray bytes after a stepped-over payload", {3000}, 0, 50000, 0},
      {"stray bytes among small frames", {100}, 0, 40000, 0},
      {"broken magic on a frame larger than the largest read", {3000, 40000}, 0, 0, 42},
      {"broken magic on a short frame", {3000}, 0, 0, 43},
      // The 512-KiB window: the first one starts at the first frame (offset 404).
      {"a video header across the window's end", WindowSizes(524288 - 10 - 24 - 344), 0, 0, 0},
      {"an audio header across the window's end", WindowSizes(524288 - 10 - 24), 0, 0, 0},
      {"frames as large as the window, cut inside the last", WindowSizes(524288 - 24, 9), 320 + 24 + 1000, 0, 0},
      {"stray bytes at the window's end", {3000, 4000}, 0, 404 + 524288, 0},
  };
  for (const Case& c : cases) {
    std::vector<MediaFrame> fr;
    for (int n = 0; n < 150; ++n) {
      fr.push_back({true, n % 25 == 0, uint32_t(n * 40), Pattern(c.sizes[n % c.sizes.size()], uint8_t(n))});
      fr.push_back({false, false, uint32_t(n * 40), Pattern(320, uint8_t(n + 1))});
    }
    recsim::QflOptions x;
    x.tail = false;
    recsim::QflFile w = recsim::WriteQfl(x, fr);
    Bytes b = w.bytes;
    if (c.cut > 0) {
      b.resize(b.size() - c.cut);
      while (!fr.empty() && w.frame_offsets[fr.size() - 1] + 24 + fr.back().data.size() > b.size()) fr.pop_back();
    }
    if (c.broken > 0) {
      Put32(b, w.frame_offsets[c.broken], 0);
      fr.erase(fr.begin() + static_cast<long>(c.broken));
    }
    if (c.stray > 0) {
      size_t at = 0;
      while (at + 1 < w.frame_offsets.size() && w.frame_offsets[at + 1] < c.stray - 8) ++at;
      b.insert(b.begin() + w.frame_offsets[at + 1], {1, 2, 3, 4, 5, 6, 7, 8});
    }
    const size_t frames = fr.size();
    x.tail = true;
    CQflFile scanned, tailed;
    ASSERT_EQ(scanned.Open(Save("scan.qfl", b).c_str()), 1) << c.what;
    ASSERT_EQ(tailed.Open(Save("tail.qfl", recsim::WriteQfl(x, fr).bytes).c_str()), 1) << c.what;
    EXPECT_EQ(scanned.GetFrameCount(), tailed.GetFrameCount()) << c.what;
    EXPECT_EQ(scanned.GetAudioFrameCount(), tailed.GetAudioFrameCount()) << c.what;
    EXPECT_EQ(scanned.GetDuration(), tailed.GetDuration()) << c.what;
    EXPECT_EQ(scanned.GetKeyFrameInterval(), tailed.GetKeyFrameInterval()) << c.what;
    // One frame, empty ones included (ReadAll passes over those): its length.
    auto one = [](CQflFile& f, Got* g) {
      unsigned char* buf = nullptr;
      const int r = f.GetMediaFrame(&buf, &g->video, &g->key, &g->time);
      delete[] buf;
      return r;
    };
    for (int s = 0; s <= tailed.GetDuration(); ++s) {
      ASSERT_EQ(scanned.SeekTimeOffset(s), tailed.SeekTimeOffset(s)) << c.what << " second " << s;
      Got a{}, t{};
      const int la = one(scanned, &a), lt = one(tailed, &t);
      ASSERT_GE(la, 0) << c.what << " second " << s;
      EXPECT_EQ(la, lt) << c.what << " second " << s;
      EXPECT_EQ(a.time, t.time) << c.what << " second " << s;
      EXPECT_EQ(a.key, t.key) << c.what << " second " << s;
    }
    ASSERT_EQ(scanned.SeekTimeOffset(0), 0);
    size_t read = 0;
    for (Got g{}; one(scanned, &g) >= 0;) ++read;
    EXPECT_EQ(read, frames) << c.what;
  }
}

TEST(QflEdges, FilesTheRecorderMayLeave) {
  recsim::QflOptions o;
  {  // Header only: opens, no frame, duration 0, no seek.
    recsim::QflFile w = recsim::WriteQfl([] { recsim::QflOptions x; x.tail = false; return x; }(), {});
    ASSERT_EQ(w.bytes.size(), 404u);
    CQflFile f;
    ASSERT_EQ(f.Open(Save("hdr.qfl", w.bytes).c_str()), 1);
    EXPECT_EQ(f.GetDuration(), 0);
    EXPECT_EQ(f.SeekTimeOffset(0), -1);
    EXPECT_TRUE(ReadAll(f).empty());
  }
  {  // Under 404 bytes: refused.
    CQflFile f;
    EXPECT_EQ(f.Open(Save("short.qfl", Bytes(403, 0)).c_str()), -1);
  }
  {  // 820 bytes ending in a tail magic: never taken as a tail, the frame is scanned.
    recsim::QflOptions x;
    x.tail = false;
    recsim::QflFile w = recsim::WriteQfl(x, {{true, true, 0, Bytes(820 - 404 - 24, 0)}});
    ASSERT_EQ(w.bytes.size(), 820u);
    // Its last 416 bytes look like a tail of 5 s with its index at 0.
    Put32(w.bytes, 820 - 416, 0xDCFEAB03u);
    Put32(w.bytes, 820 - 416 + 4, 5000);
    Put32(w.bytes, 820 - 416 + 8, 0);
    CQflFile f;
    ASSERT_EQ(f.Open(Save("t820.qfl", w.bytes).c_str()), 1);
    EXPECT_EQ(f.GetDuration(), 0);
  }
  {  // Stray bytes between frames: resynchronised at a 4-byte step, indexed at the found header.
    std::vector<MediaFrame> fr;
    for (int n = 0; n < 100; ++n) fr.push_back({true, n % 25 == 0, uint32_t(n * 40), Small(uint8_t(n))});
    recsim::QflOptions x;
    x.tail = false;
    recsim::QflFile w = recsim::WriteQfl(x, fr);
    Bytes b = w.bytes;
    const size_t cut = w.frame_offsets[25];
    b.insert(b.begin() + cut, {1, 2, 3, 4, 5, 6, 7, 8});
    CQflFile f;
    ASSERT_EQ(f.Open(Save("stray.qfl", b).c_str()), 1);
    EXPECT_EQ(ReadAll(f).size(), 100u);
    ASSERT_EQ(f.SeekTimeOffset(1), 0);
    std::vector<Got> g = ReadAll(f, nullptr, 1);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].time, 1000u);
  }
  {  // No tail, first key at second 3: seconds 0-2 start at the file start and play the first frame.
    std::vector<MediaFrame> fr;
    for (int n = 0; n < 200; ++n) fr.push_back({true, n == 75 || n == 150, uint32_t(n * 40), Small(uint8_t(n))});
    recsim::QflOptions x;
    x.tail = false;
    CQflFile f;
    ASSERT_EQ(f.Open(Save("late_key.qfl", recsim::WriteQfl(x, fr).bytes).c_str()), 1);
    ASSERT_EQ(f.SeekTimeOffset(1), 0);
    std::vector<Got> g = ReadAll(f, nullptr, 1);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].time, 0u);
  }
  {  // Inversion 1/16/2 touches bytes 32, 48, ... of video only.
    Bytes payload = Pattern(100, 9);
    recsim::QflOptions x;
    recsim::QflFile w = recsim::WriteQfl(x, {{true, true, 0, payload}, {false, false, 0, payload}});
    x.inversion_switch = 1;
    x.inversion_stride = 16;
    x.inversion_start = 2;
    Bytes b = w.bytes;
    Put32(b, 372, 1);
    Put32(b, 376, 16);
    Put32(b, 380, 2);
    CQflFile f;
    ASSERT_EQ(f.Open(Save("inv.qfl", b).c_str()), 1);
    std::vector<Got> g = ReadAll(f);
    ASSERT_EQ(g.size(), 2u);
    for (size_t i = 0; i < payload.size(); ++i) {
      bool inv = i >= 32 && i % 16 == 0;
      EXPECT_EQ(g[0].data[i], inv ? uint8_t(~payload[i]) : payload[i]) << i;
    }
    EXPECT_EQ(g[1].data, payload);
  }
}

// Key-frame interval = duration x 1000 / key frames; 4000 without keys.
TEST(QflEdges, KeyFrameInterval) {
  struct Row { int every; int want; } rows[] = {{4, 4000}, {2, 2000}, {0, 4000}};
  for (const Row& r : rows) {
    std::vector<MediaFrame> fr;
    for (int sec = 0; sec < 600; ++sec) fr.push_back({true, r.every && sec % r.every == 0, uint32_t(sec * 1000), Small(1)});
    fr.push_back({true, false, 600000, Small(2)});
    CQflFile f;
    ASSERT_EQ(f.Open(Save("kfi.qfl", recsim::WriteQfl({}, fr).bytes).c_str()), 1);
    EXPECT_EQ(f.GetDuration(), 600);
    EXPECT_EQ(f.GetKeyFrameInterval(), r.want) << r.every;
  }
}

// A 31-minute file: the index holds 1800 seconds; later ones cannot be sought.
TEST(QflEdges, ThirtyOneMinutes) {
  std::vector<MediaFrame> fr;
  for (int sec = 0; sec <= 31 * 60; ++sec) fr.push_back({true, true, uint32_t(sec * 1000), Small(uint8_t(sec))});
  for (bool tail : {true, false}) {
    recsim::QflOptions o;
    o.tail = tail;
    CQflFile f;
    ASSERT_EQ(f.Open(Save("m31.qfl", recsim::WriteQfl(o, fr).bytes).c_str()), 1);
    EXPECT_EQ(f.GetDuration(), 31 * 60);
    EXPECT_EQ(f.GetFrameCount(), 1799);
    ASSERT_EQ(f.SeekTimeOffset(1799), 0);
    std::vector<Got> g = ReadAll(f, nullptr, 1);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].time, 1799000u);
    EXPECT_EQ(f.MoveNextKeyFrame(), -1);
    EXPECT_EQ(f.SeekTimeOffset(1800), -1);
    EXPECT_EQ(f.SeekTimeOffset(1859), -1);
  }
}

// Damaged files the recorder's crash or a bad card may leave: each one is
// refused or ends cleanly, none is read out of bounds.
TEST(QflEdges, DamagedFields) {
  std::vector<MediaFrame> fr;
  for (int n = 0; n < 100; ++n) fr.push_back({true, n % 25 == 0, uint32_t(n * 40), Small(uint8_t(n))});
  recsim::QflFile w = recsim::WriteQfl({}, fr);
  const size_t tail = w.bytes.size() - 416;
  {  // A payload length that would wrap past the buffer check ends reading.
    Bytes b = w.bytes;
    Put32(b, w.frame_offsets[10] + 12, 0xFFFFFFF0u);
    CQflFile f;
    ASSERT_EQ(f.Open(Save("biglen.qfl", b).c_str()), 1);
    int last = 0;
    EXPECT_EQ(ReadAll(f, &last).size(), 10u);
    EXPECT_EQ(last, -1);
  }
  {  // The largest length that fits the 512-KiB buffer is read; one more byte is not.
    for (uint32_t len : {524288u - 24u, 524288u - 23u}) {
      recsim::QflOptions x;
      x.tail = false;
      CQflFile f;
      ASSERT_EQ(f.Open(Save("maxlen.qfl", recsim::WriteQfl(x, {{true, true, 0, Bytes(len, 5)}}).bytes).c_str()), 1);
      EXPECT_EQ(ReadAll(f).size(), len == 524288u - 24u ? 1u : 0u) << len;
    }
  }
  {  // A tail whose index lies beyond the file: scanned instead.
    Bytes b = w.bytes;
    Put32(b, tail + 8, 0xFFFFFF00u);
    CQflFile f;
    ASSERT_EQ(f.Open(Save("badidx.qfl", b).c_str()), 1);
    EXPECT_EQ(f.GetDuration(), 3);
    EXPECT_EQ(ReadAll(f).size(), 100u);
  }
  {  // An index word beyond the frames fails the seek.
    Bytes b = w.bytes;
    Put32(b, w.index_offset + 4 * (3 + 1), 0x7FFFFFF0u);
    CQflFile f;
    ASSERT_EQ(f.Open(Save("badword.qfl", b).c_str()), 1);
    EXPECT_EQ(f.SeekTimeOffset(1), -1);
    EXPECT_EQ(f.SeekTimeOffset(2), 0);
  }
  {  // A configuration length over 256 and an unterminated codec name stay inside their fields.
    Bytes b = w.bytes;
    Put32(b, tail + 24 + 304, 100000);
    memset(&b[tail + 24], 'X', 32);
    CQflFile f;
    ASSERT_EQ(f.Open(Save("badcfg.qfl", b).c_str()), 1);
    VideoStreamParam v{};
    AudioStreamParam a{};
    int flags = 0;
    f.GetMeidaParam(&flags, &v, &a);
    EXPECT_EQ(v.config_length, 256u);
    EXPECT_EQ(strlen(v.codec), 31u);
  }
  {  // Inversion start multiples far outside the payload touch nothing outside it.
    for (int32_t k : {-2000000000, 2000000000}) {
      Bytes b = w.bytes;
      Put32(b, 372, 1);
      Put32(b, 376, 1000000);
      Put32(b, 380, static_cast<uint32_t>(k));
      CQflFile f;
      ASSERT_EQ(f.Open(Save("invk.qfl", b).c_str()), 1);
      EXPECT_EQ(ReadAll(f).size(), 100u);
    }
  }
}

// ------------------------------------------------------------------ AVI

std::vector<MediaFrame> AviFramesOf(const Stream& s, bool audio) {
  std::vector<MediaFrame> out;
  for (size_t n = 0; n < s.units.size(); ++n) {
    out.push_back({true, s.keys[n], 0, s.units[n]});
    if (audio) out.push_back({false, false, 0, Pattern(320, uint8_t(n))});
  }
  return out;
}

class AviAgainstFfprobe : public ::testing::TestWithParam<bool> {};

TEST_P(AviAgainstFfprobe, SizesKeysAndTimes) {
  const bool audio = GetParam();
  recsim::AviOptions o;
  o.audio = audio;
  std::vector<MediaFrame> frames = AviFramesOf(H264(), audio);
  std::string path = Save(audio ? "av.avi" : "v.avi", recsim::WriteAvi(o, frames).bytes);
  std::vector<Packet> probe = Probe(path);
  ASSERT_EQ(probe.size(), frames.size()) << "ffprobe refused the file";

  CAviFile f;
  ASSERT_EQ(f.Open(path.c_str()), 1);
  const size_t units = H264().units.size();
  EXPECT_EQ(f.GetFrameCount(), static_cast<int>(units));
  EXPECT_EQ(f.GetAudioFrameCount(), audio ? static_cast<int>(units) : 0);
  EXPECT_EQ(f.GetDuration(), static_cast<int>(units / 25));
  int flags = 0;
  VideoStreamParam v{};
  AudioStreamParam a{};
  f.GetMeidaParam(&flags, &v, &a);
  EXPECT_EQ(flags, audio ? 0x101 : 0x001);
  EXPECT_STREQ(v.codec, "H264");
  EXPECT_EQ(v.width, 320u);
  if (audio) {
    EXPECT_STREQ(a.codec, "G711");
    EXPECT_EQ(a.sample_rate, 8000u);
    EXPECT_EQ(a.channels, 1u);
  }
  // The configuration is the stream's SPS and PPS, up to the next NAL.
  const Bytes& first = H264().units[0];
  ASSERT_GT(v.config_length, 8u);
  EXPECT_EQ(0, memcmp(v.config, first.data(), v.config_length));
  EXPECT_TRUE(first[v.config_length] == 0 && first[v.config_length + 1] == 0);

  int last = 0;
  std::vector<Got> got = ReadAll(f, &last);
  EXPECT_EQ(last, -2);
  ASSERT_EQ(got.size(), probe.size());
  int video_n = 0;
  uint32_t last_video_time = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].video, probe[i].stream == 0 ? 1 : 0) << i;
    EXPECT_EQ(got[i].len, probe[i].size) << i;
    EXPECT_EQ(got[i].data, frames[i].data) << i;
    if (got[i].video) {
      ++video_n;
      EXPECT_EQ(got[i].key, probe[i].key ? 1 : 0) << i;
      EXPECT_EQ(got[i].time, static_cast<uint32_t>(video_n * 1000 / 25)) << i;
      last_video_time = got[i].time;
    } else {
      EXPECT_EQ(got[i].time, last_video_time) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Avi, AviAgainstFfprobe, ::testing::Values(true, false));

TEST(AviSeek, SecondToKeyFrameAgainstFfprobe) {
  recsim::AviOptions o;
  std::string path = Save("seek.avi", recsim::WriteAvi(o, AviFramesOf(H264(), true)).bytes);
  std::vector<Packet> probe = Probe(path);
  std::vector<int> keys;  // video frame numbers of ffprobe's key frames
  int vn = 0;
  for (const Packet& p : probe)
    if (p.stream == 0) {
      if (p.key) keys.push_back(vn);
      ++vn;
    }
  ASSERT_GE(keys.size(), 2u);
  CAviFile f;
  ASSERT_EQ(f.Open(path.c_str()), 1);
  for (int sec = 0; sec < f.GetDuration(); ++sec) {
    ASSERT_EQ(f.SeekTimeOffset(sec), 0) << sec;
    int key = 0;
    for (int k : keys)
      if (k <= sec * 25) key = k;
    // The reported second is the last one sharing that key frame.
    int shares = sec;
    while (shares + 1 < f.GetDuration()) {
      int next = 0;
      for (int k : keys)
        if (k <= (shares + 1) * 25) next = k;
      if (next != key) break;
      ++shares;
    }
    EXPECT_EQ(f.GetCurrentTime(), shares * 1000) << sec;
    std::vector<Got> g = ReadAll(f, nullptr, 1);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].key, 1);
    EXPECT_EQ(g[0].data, H264().units[key]) << sec;
  }
  EXPECT_EQ(f.SeekTimeOffset(f.GetDuration()), -1);
  ASSERT_EQ(f.SeekTimeOffset(0), 0);
  ReadAll(f, nullptr, 1);
  ASSERT_EQ(f.MoveNextKeyFrame(), 0);
  std::vector<Got> g = ReadAll(f, nullptr, 1);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].data, H264().units[keys[1]]);
  // Back to the first key, reported at the last second that still points at it.
  ASSERT_EQ(f.MovePrevKeyFrame(), 0);
  EXPECT_EQ(f.GetCurrentTime(), (keys[1] / 25 - 1) * 1000);
  g = ReadAll(f, nullptr, 1);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].data, H264().units[keys[0]]);
  EXPECT_EQ(f.MovePrevKeyFrame(), -1);
}

// Synthetic video-only chunks: `n` frames, a key every `gop`, each starting
// with the given bytes.
std::vector<MediaFrame> Synthetic(int n, int gop, const Bytes& key_start = {0, 0, 0, 1, 0x65, 0x88, 0, 0}) {
  std::vector<MediaFrame> out;
  for (int i = 0; i < n; ++i) {
    Bytes d = i % gop == 0 ? key_start : Bytes{0, 0, 0, 1, 0x41, 0x9A, 0, 0};
    d.resize(std::max<size_t>(d.size(), 40), 0x11);
    out.push_back({true, i % gop == 0, 0, d});
  }
  return out;
}

TEST(AviEdges, Rows) {
  recsim::AviOptions vo;
  vo.audio = false;
  {  // 1000 chunks at 25 fps, a key every 50.
    CAviFile f;
    ASSERT_EQ(f.Open(Save("e1000.avi", recsim::WriteAvi(vo, Synthetic(1000, 50)).bytes).c_str()), 1);
    EXPECT_EQ(f.GetDuration(), 40);
    EXPECT_EQ(f.GetKeyFrameInterval(), 2000);
    ASSERT_EQ(f.SeekTimeOffset(1), 0);
    EXPECT_EQ(f.GetCurrentTime(), 1000);
    std::vector<Got> g = ReadAll(f, nullptr, 1);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].time, 1040u);
  }
  {  // The first read after Open steps over the 'movi' fourcc.
    CAviFile f;
    ASSERT_EQ(f.Open(Save("first.avi", recsim::WriteAvi(vo, Synthetic(10, 5)).bytes).c_str()), 1);
    unsigned char* b = nullptr;
    int v, k;
    uint32_t t;
    EXPECT_EQ(f.GetMediaFrame(&b, &v, &k, &t), 0);
    EXPECT_EQ(f.GetMediaFrame(&b, &v, &k, &t), 40);
    delete[] b;
  }
  struct RateRow { uint32_t rate; int want_rate, want_interval; } rates[] = {{0, 25, 40}, {5000, 25, 40}, {10, 10, 100}};
  for (const RateRow& r : rates) {
    recsim::AviFile w = recsim::WriteAvi(vo, Synthetic(100, 25));
    Put32(w.bytes, 132, r.rate);
    CAviFile f;
    ASSERT_EQ(f.Open(Save("rate.avi", w.bytes).c_str()), 1) << r.rate;
    EXPECT_EQ(f.GetFrameRate(), r.want_rate) << r.rate;
    EXPECT_EQ(f.GetFrameInterval(), r.want_interval) << r.rate;
  }
  {  // dwStreams 3: refused.
    recsim::AviFile w = recsim::WriteAvi(vo, Synthetic(10, 5));
    Put32(w.bytes, 56, 3);
    CAviFile f;
    EXPECT_EQ(f.Open(Save("s3.avi", w.bytes).c_str()), 0);
  }
  struct CfgRow { const char* name; Bytes key; uint32_t width; uint32_t want; } cfgs[] = {
      // SPS (14 bytes with its start code), PPS of 4 bytes at 14, then the slice.
      {"sps_pps", {0, 0, 0, 1, 0x67, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80, 0, 0, 0, 1, 0x65, 0x88}, 640, 22},
      {"no_pps_wide", {0, 0, 0, 1, 0x65, 0x88, 1, 2}, 1280, 114},
      {"no_pps_narrow", {0, 0, 0, 1, 0x65, 0x88, 1, 2}, 640, 86},
  };
  for (const CfgRow& c : cfgs) {
    recsim::AviOptions o = vo;
    o.width = c.width;
    std::vector<MediaFrame> fr = Synthetic(50, 25, c.key);
    for (MediaFrame& m : fr) m.data.resize(300, 0x22);
    CAviFile f;
    ASSERT_EQ(f.Open(Save("cfg.avi", recsim::WriteAvi(o, fr).bytes).c_str()), 1) << c.name;
    VideoStreamParam v{};
    AudioStreamParam a{};
    int flags;
    f.GetMeidaParam(&flags, &v, &a);
    EXPECT_EQ(v.config_length, c.want) << c.name;
  }
  {  // No key entry: no configuration.
    std::vector<MediaFrame> fr = Synthetic(50, 25);
    for (MediaFrame& m : fr) m.key = false;
    CAviFile f;
    ASSERT_EQ(f.Open(Save("nokey.avi", recsim::WriteAvi(vo, fr).bytes).c_str()), 1);
    VideoStreamParam v{};
    AudioStreamParam a{};
    int flags;
    f.GetMeidaParam(&flags, &v, &a);
    EXPECT_EQ(v.config_length, 0u);
    EXPECT_EQ(f.GetKeyFrameInterval(), 4000);
    EXPECT_EQ(f.SeekTimeOffset(0), -1);
  }
  {  // An idx1 length not a multiple of 16: the trailing bytes are ignored.
    recsim::AviFile w = recsim::WriteAvi(vo, Synthetic(50, 25));
    Put32(w.bytes, w.idx1 + 4, 50 * 16 + 7);
    w.bytes.insert(w.bytes.end(), 7, 0xEE);
    CAviFile f;
    ASSERT_EQ(f.Open(Save("idx7.avi", w.bytes).c_str()), 1);
    EXPECT_EQ(f.GetFrameCount(), 50);
  }
  {  // An idx1 longer than the file: refused.
    recsim::AviFile w = recsim::WriteAvi(vo, Synthetic(50, 25));
    Put32(w.bytes, w.idx1 + 4, 0xFFFFFFF0u);
    CAviFile f;
    EXPECT_EQ(f.Open(Save("idxbig.avi", w.bytes).c_str()), 0);
  }
  {  // idx1 entries pointing outside the 'movi' data are not counted.
    recsim::AviFile w = recsim::WriteAvi(vo, Synthetic(50, 25));
    Put32(w.bytes, w.idx1 + 8 + 16 * 3 + 8, 0x7FFFFFFFu);
    Put32(w.bytes, w.idx1 + 8 + 16 * 4 + 12, 0x7FFFFFFFu);
    CAviFile f;
    ASSERT_EQ(f.Open(Save("idxout.avi", w.bytes).c_str()), 1);
    EXPECT_EQ(f.GetFrameCount(), 48);
  }
  {  // A movi size past the file: refused.
    recsim::AviFile w = recsim::WriteAvi(vo, Synthetic(50, 25));
    Put32(w.bytes, w.movi - 4, 0xFFFFFF00u);
    CAviFile f;
    EXPECT_EQ(f.Open(Save("movibig.avi", w.bytes).c_str()), 0);
  }
  {  // An oversized chunk ends the file with -3.
    recsim::AviFile w = recsim::WriteAvi(vo, Synthetic(50, 25));
    Put32(w.bytes, w.chunk_offsets[2] + 4, 600000);
    CAviFile f;
    ASSERT_EQ(f.Open(Save("bigchunk.avi", w.bytes).c_str()), 1);
    int last = 0;
    EXPECT_EQ(ReadAll(f, &last).size(), 2u);
    EXPECT_EQ(last, -3);
  }
}

uint32_t Get32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

// The chunks of an AVI's 'movi' list in file order, each chunk's data.
std::vector<Bytes> MoviChunks(const Bytes& file, size_t movi, size_t end) {
  std::vector<Bytes> out;
  for (size_t p = movi + 4; p + 8 <= end;) {
    uint32_t size = Get32(file, p + 4);
    out.emplace_back(file.begin() + static_cast<long>(p + 8), file.begin() + static_cast<long>(p + 8 + size));
    p += 8 + size + (size & 1);
  }
  return out;
}

// ffmpeg's AVI of the clip, its 'movi' list and idx1 moved behind the
// recorder's fixed header (ffmpeg's own header is laid out otherwise): the
// chunks, their pad bytes and the index as ffmpeg wrote them. *chunks gets
// the chunks' data.
Bytes FfmpegChunksInRecorderLayout(std::vector<Bytes>* chunks) {
  const std::string out = kDir + "/ffmpeg_pad.avi";
  unlink(out.c_str());
  RunHost({"/usr/bin/ffmpeg", "-y", "-v", "error", "-r", "25", "-i", kDir + "/clip.h264", "-c", "copy", out});
  const std::string text = ReadText(out);
  const Bytes ff(text.begin(), text.end());
  const size_t movi = text.find("movi");
  if (ff.empty() || movi == std::string::npos || movi < 4) return {};
  const size_t list = Get32(ff, movi - 4), idx1 = movi + list;
  if (idx1 + 8 > ff.size() || text.compare(idx1, 4, "idx1") != 0) return {};
  *chunks = MoviChunks(ff, movi, idx1);

  recsim::AviOptions vo;
  vo.audio = false;
  recsim::AviFile w = recsim::WriteAvi(vo, Synthetic(1, 1));
  Bytes b(w.bytes.begin(), w.bytes.begin() + w.movi + 4);
  Put32(b, w.movi - 4, static_cast<uint32_t>(list));
  b.insert(b.end(), ff.begin() + static_cast<long>(movi + 4), ff.end());  // the chunks, idx1 and what follows
  return b;
}

// Odd-sized chunks padded to an even length, as RIFF writers do: every
// chunk is read, each in one call, and reading ends with -2. A file whose
// 'movi' list claims more than it holds ends as soon as no chunk is found.
TEST(AviEdges, PaddedChunksAndCutFiles) {
  std::vector<Bytes> ffmpeg_chunks;
  const Bytes ffmpeg = FfmpegChunksInRecorderLayout(&ffmpeg_chunks);
  ASSERT_FALSE(ffmpeg.empty()) << "ffmpeg made no AVI with a movi list and idx1";

  recsim::AviOptions o;
  o.pad_odd = true;
  const std::vector<MediaFrame> fr = AviFramesOf(H264(), true);
  recsim::AviFile hand = recsim::WriteAvi(o, fr);
  std::vector<Bytes> hand_chunks;
  for (const MediaFrame& m : fr) hand_chunks.push_back(m.data);

  struct Row {
    const char* name;
    Bytes file;
    const std::vector<Bytes>& chunks;
  } rows[] = {{"ffmpeg_chunks.avi", ffmpeg, ffmpeg_chunks}, {"hand_padded.avi", hand.bytes, hand_chunks}};
  for (const Row& r : rows) {
    size_t odd = 0;
    for (const Bytes& c : r.chunks) odd += c.size() & 1;
    ASSERT_GT(odd, 0u) << r.name << ": no odd chunk to pad";
    CAviFile f;
    ASSERT_EQ(f.Open(Save(r.name, r.file).c_str()), 1) << r.name;
    int last = 0;
    // One call steps over the 'movi' fourcc, then one per chunk and the end.
    std::vector<Got> got = ReadAll(f, &last, static_cast<int>(r.chunks.size()) + 2);
    EXPECT_EQ(last, -2) << r.name;
    ASSERT_EQ(got.size(), r.chunks.size()) << r.name;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].data, r.chunks[i]) << r.name << " chunk " << i;
    // A seek lands on a chunk and reads on from there.
    ASSERT_EQ(f.SeekTimeOffset(0), 0) << r.name;
    EXPECT_EQ(ReadAll(f, &last, static_cast<int>(r.chunks.size()) + 1).size(), r.chunks.size()) << r.name;
    EXPECT_EQ(last, -2) << r.name;
  }

  // Cut in the middle of a chunk, the index moved right behind the cut and
  // the movi list's size left claiming the cut chunk whole: the frames
  // before the cut, then -2 at once.
  recsim::AviOptions vo;
  vo.audio = false;
  recsim::AviFile v = recsim::WriteAvi(vo, Synthetic(50, 25));
  Bytes cut(v.bytes.begin(), v.bytes.begin() + v.chunk_offsets[10] + 20);
  Bytes idx(v.bytes.begin() + v.idx1, v.bytes.end());
  Put32(cut, v.movi - 4, static_cast<uint32_t>(cut.size() - v.movi));
  cut.insert(cut.end(), idx.begin(), idx.end());
  CAviFile t;
  ASSERT_EQ(t.Open(Save("cut.avi", cut).c_str()), 1);
  int last = 0;
  std::vector<Got> g = ReadAll(t, &last, 13);
  EXPECT_EQ(g.size(), 10u);
  EXPECT_EQ(last, -2);

  // Stray bytes where a chunk must begin: reading ends there.
  recsim::AviFile s = recsim::WriteAvi(vo, Synthetic(10, 5));
  s.bytes.insert(s.bytes.begin() + s.chunk_offsets[3], {'J', 'U', 'N', 'K'});
  Put32(s.bytes, s.movi - 4, Get32(s.bytes, s.movi - 4) + 4);
  CAviFile j;
  ASSERT_EQ(j.Open(Save("stray.avi", s.bytes).c_str()), 1);
  EXPECT_EQ(ReadAll(j, &last, 6).size(), 3u);
  EXPECT_EQ(last, -2);
}

// ffmpeg's own AVI keeps its movi list elsewhere: refused, not misread.
TEST(AviEdges, FfmpegsOwnAviIsRefused) {
  const std::string src = kDir + "/clip.h264";
  ASSERT_FALSE(H264().units.empty());
  const std::string out = kDir + "/ffmpeg.avi";
  unlink(out.c_str());
  RunHost({"/usr/bin/ffmpeg", "-y", "-v", "error", "-r", "25", "-i", src, "-c", "copy", out});
  ASSERT_FALSE(ReadText(out).empty());
  CAviFile f;
  EXPECT_EQ(f.Open(out.c_str()), 0);
  EXPECT_LT(f.GetMediaFrame(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(AviKeyFrame, H264FirstNal) {
  struct Row { Bytes b; int want; } rows[] = {
      {{0, 0, 0, 1, 0x65, 0x88, 0}, 1}, {{0, 0, 0, 1, 0x67, 0, 0}, 1},     {{0, 0, 0, 1, 0x68, 0, 0}, 1},
      {{0, 0, 0, 1, 0x41, 0xB0, 0}, 1}, {{0, 0, 0, 1, 0x41, 0x88, 0}, 1},  {{0, 0, 0, 1, 0x41, 0x4C, 0}, 1},
      {{0, 0, 0, 1, 0x41, 0x9A, 0}, 0}, {{0, 0, 0, 1, 0x06, 0xFF, 0}, 0},  {{0, 0, 1, 0x65, 0x88, 0, 0}, 0},
      {{0, 0, 0, 1, 0x65, 0x88}, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(IsH264KeyFrame(r.b.data(), static_cast<int>(r.b.size())), r.want);
}

}  // namespace
