// The MP4 reader against ffmpeg's own files, frame for frame against ffprobe
// (-ignore_editlist 1: the reader does not apply edit lists), and its
// refusals of what it does not read.
#include "record/mp4_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "media_fixture.h"

namespace {

using rectest::MakeMedia;
using rectest::MediaDir;
using rectest::ReadAll;
using rectest::RunHost;
using rectest::WriteAll;

struct Frame {
  bool video;
  bool key;
  uint32_t time;
  long size;
  long pos = -1;  // ffprobe's file offset of the sample
};

struct Fixture {
  const char* name;
  const char* vcodec;  // "base", "high", "h265"
  bool audio;
  bool faststart;
};

const Fixture kFixtures[] = {
    {"base_aac.mp4", "base", true, false},   {"high_aac.mp4", "high", true, false},
    {"h265_aac.mp4", "h265", true, false},   {"base_only.mp4", "base", false, false},
    {"high_only.mp4", "high", false, false}, {"h265_only.mp4", "h265", false, false},
    {"base_aac_fast.mp4", "base", true, true},
};

std::vector<std::string> Args(const Fixture& f, const std::vector<std::string>& extra = {}, const char* seconds = "5") {
  std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25"};
  if (f.audio) a.insert(a.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000"});
  a.insert(a.end(), {"-t", seconds, "-pix_fmt", "yuv420p"});
  std::string v = f.vcodec;
  if (v == "h265")
    a.insert(a.end(), {"-c:v", "libx265", "-tag:v", "hev1", "-x265-params",
                       "log-level=none:keyint=50:min-keyint=50:bframes=0"});
  else
    a.insert(a.end(), {"-c:v", "libx264", "-profile:v", v == "base" ? "baseline" : "high", "-g", "50", "-bf", "0"});
  if (f.audio) a.insert(a.end(), {"-c:a", "aac", "-ar", "16000", "-b:a", "32k"});
  if (f.faststart) a.insert(a.end(), {"-movflags", "+faststart"});
  a.insert(a.end(), extra.begin(), extra.end());
  a.insert(a.end(), {"-f", "mp4"});
  return a;
}

// ffprobe's packets in the reader's order: per track in dts order, merged by
// time with audio first on equal times.
std::vector<Frame> Expected(const std::string& path) {
  std::string streams = RunHost({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "stream=codec_type,time_base",
                                 "-of", "csv=p=0", path});
  std::vector<std::string> kinds;
  std::vector<long> den;
  std::istringstream si(streams);
  std::string line;
  while (std::getline(si, line)) {
    char kind[16] = {};
    long num = 0, d = 0;
    if (std::sscanf(line.c_str(), "%15[^,],%ld/%ld", kind, &num, &d) == 3) {
      kinds.push_back(kind);
      den.push_back(d);
    }
  }
  std::string csv = RunHost({"/usr/bin/ffprobe", "-v", "error", "-ignore_editlist", "1", "-show_packets",
                             "-show_entries", "packet=stream_index,dts,size,pos,flags", "-of", "csv=p=0", path});
  std::vector<std::vector<Frame>> per(kinds.size());
  std::vector<long long> first(kinds.size(), -1);
  std::istringstream pi(csv);
  while (std::getline(pi, line)) {
    int idx = 0;
    long long dts = 0;
    long size = 0, pos = -1;
    char flags[8] = {};
    if (std::sscanf(line.c_str(), "%d,%lld,%ld,%ld,%7s", &idx, &dts, &size, &pos, flags) != 5) continue;
    if (idx < 0 || static_cast<size_t>(idx) >= kinds.size()) continue;
    if (first[idx] < 0) first[idx] = dts;
    Frame f{kinds[idx] == "video", flags[0] == 'K', static_cast<uint32_t>((dts - first[idx]) * 1000 / den[idx]), size, pos};
    if (!f.video) f.key = false;  // the reader flags video key frames only
    per[idx].push_back(f);
  }
  std::vector<Frame> v, a, out;
  for (size_t i = 0; i < kinds.size(); ++i) (kinds[i] == "video" ? v : a) = per[i];
  size_t i = 0, j = 0;
  while (i < v.size() || j < a.size()) {
    if (j < a.size() && (i == v.size() || a[j].time <= v[i].time))
      out.push_back(a[j++]);
    else
      out.push_back(v[i++]);
  }
  return out;
}

struct Read {
  std::vector<Frame> frames;
  std::string video, audio;  // concatenated payloads
  int last = 0;
};

Read ReadAllFrames(CMp4File& f) {
  Read r;
  for (int n = 0; n < 1000000; ++n) {
    unsigned char* buf = nullptr;
    int vid = -1, key = -1;
    uint32_t t = 0;
    int len = f.GetMediaFrame(&buf, &vid, &key, &t);
    if (len < 0) {
      r.last = len;
      EXPECT_EQ(nullptr, buf);
      break;
    }
    r.frames.push_back({vid == 1, key == 1, t, len});
    (vid ? r.video : r.audio).append(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
    delete[] buf;
  }
  return r;
}

std::string Md5Lines(const std::vector<std::string>& argv) {
  std::string text = RunHost(argv);
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t p = line.rfind(',');
    out += line.substr(p + 1) + "\n";
  }
  return out;
}

// Offset of the IDR NAL's length field inside a length-prefixed sample.
long IdrOffset(const std::string& file, const Frame& f) {
  long off = 0;
  while (f.pos >= 0 && off + 5 <= f.size && static_cast<size_t>(f.pos + off + 5) <= file.size()) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(file.data()) + f.pos + off;
    long len = static_cast<long>(static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
    if ((p[4] & 0x1F) == 5) return off;
    off += 4 + len;
  }
  return 0;
}

class Mp4Reader : public ::testing::TestWithParam<Fixture> {};

TEST_P(Mp4Reader, FramesMatchFfprobe) {
  const Fixture& fx = GetParam();
  std::string path = MakeMedia(fx.name, Args(fx));
  ASSERT_FALSE(path.empty());
  std::vector<Frame> want = Expected(path);
  ASSERT_FALSE(want.empty());

  CMp4File f;
  ASSERT_EQ(1, f.Open(path.c_str()));
  int flags = 0;
  VideoStreamParam vp;
  AudioStreamParam ap;
  std::memset(&vp, 0x5A, sizeof(vp));
  std::memset(&ap, 0x5A, sizeof(ap));
  EXPECT_EQ(0, f.GetMeidaParam(&flags, &vp, &ap));
  bool h265 = std::string(fx.vcodec) == "h265";
  EXPECT_STREQ(h265 ? "H265" : "H264", vp.codec);
  EXPECT_EQ(0u, vp.reserved);
  EXPECT_EQ(320u, vp.width);
  EXPECT_EQ(240u, vp.height);
  EXPECT_EQ(5, f.GetDuration());
  EXPECT_EQ(26, f.GetFrameRate());  // 125 samples / 5 s + 1
  EXPECT_EQ(41, f.GetFrameInterval());  // 125 samples / 3 keys
  EXPECT_EQ(41 * 1000 / 26, f.GetKeyFrameInterval());
  if (fx.audio) {
    EXPECT_STREQ("MPEG4-GENERIC", ap.codec);
    EXPECT_EQ(16000u, ap.sample_rate);
    EXPECT_EQ(1u, ap.channels);
    EXPECT_EQ(8u, ap.extra);
  }
  if (!h265) {
    // avcC's SPS and PPS, each behind a start code, with their stored lengths.
    ASSERT_GT(vp.config_length, 8u);
    EXPECT_EQ(0, std::memcmp(vp.config, "\0\0\0\1\x67", 5));
  }

  std::string file = ReadAll(path);
  Read r = ReadAllFrames(f);
  EXPECT_EQ(-1, r.last);
  ASSERT_EQ(want.size(), r.frames.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const Frame& w = want[i];
    const Frame& g = r.frames[i];
    ASSERT_EQ(w.video, g.video) << "frame " << i;
    EXPECT_EQ(w.key, g.key) << "frame " << i;
    EXPECT_EQ(w.time, g.time) << "frame " << i;
    if (!w.video)
      EXPECT_EQ(w.size + 7, g.size) << "frame " << i;
    else if (h265 || !w.key)
      EXPECT_EQ(w.size, g.size) << "frame " << i;
    else  // parameter sets in front, whatever stood before the IDR dropped
      EXPECT_EQ(w.size + static_cast<long>(vp.config_length) - IdrOffset(file, w), g.size) << "frame " << i;
  }
  if (!h265) {
    // The start-code stream decodes to the same pictures as the file.
    std::string es = MediaDir() + "/" + fx.name + ".h264";
    ASSERT_TRUE(WriteAll(es, r.video));
    std::string a = Md5Lines({"/usr/bin/ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-"});
    std::string b = Md5Lines({"/usr/bin/ffmpeg", "-v", "error", "-f", "h264", "-i", es, "-f", "framemd5", "-"});
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
  }
  if (fx.audio) {
    std::string adts = MediaDir() + "/" + fx.name + ".adts";
    bool ok = false;
    RunHost({"/usr/bin/ffmpeg", "-y", "-v", "error", "-ignore_editlist", "1", "-i", path, "-map", "0:a", "-c",
             "copy", "-f", "adts", adts},
            &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ReadAll(adts) == r.audio) << "AAC differs from ffmpeg's ADTS";
  }
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, Mp4Reader, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& i) {
                           std::string n = i.param.name;
                           n = n.substr(0, n.find('.'));
                           return n;
                         });

std::string Base(bool faststart) {
  Fixture fx{faststart ? "base_aac_fast.mp4" : "base_aac.mp4", "base", true, faststart};
  return MakeMedia(fx.name, Args(fx));
}

size_t FindBox(const std::string& d, const char* type) {
  // Top-level boxes only.
  size_t pos = 0;
  while (pos + 8 <= d.size()) {
    uint32_t size = static_cast<uint32_t>(static_cast<unsigned char>(d[pos])) << 24 |
                    static_cast<uint32_t>(static_cast<unsigned char>(d[pos + 1])) << 16 |
                    static_cast<uint32_t>(static_cast<unsigned char>(d[pos + 2])) << 8 |
                    static_cast<unsigned char>(d[pos + 3]);
    if (d.compare(pos + 4, 4, type) == 0) return pos;
    if (size < 8) break;
    pos += size;
  }
  return std::string::npos;
}

TEST(Mp4Refusals, TruncatedMidMdat) {
  for (bool fast : {true, false}) {
    std::string path = Base(fast);
    ASSERT_FALSE(path.empty());
    std::string d = ReadAll(path);
    size_t mdat = FindBox(d, "mdat");
    ASSERT_NE(std::string::npos, mdat);
    std::string cut = MediaDir() + (fast ? "/cut_fast.mp4" : "/cut_last.mp4");
    size_t keep = mdat + (fast ? (d.size() - mdat) / 2 : 1000);
    ASSERT_TRUE(WriteAll(cut, d.substr(0, keep)));
    CMp4File f;
    if (!fast) {
      EXPECT_EQ(0, f.Open(cut.c_str()));  // the moov is gone
      continue;
    }
    ASSERT_EQ(1, f.Open(cut.c_str()));
    Read r = ReadAllFrames(f);
    EXPECT_EQ(-1, r.last);
    size_t all = Expected(path).size();
    EXPECT_GT(r.frames.size(), all / 4);
    EXPECT_LT(r.frames.size(), all);
    // Reading stays at the end.
    unsigned char* buf = nullptr;
    int v, k;
    uint32_t t;
    EXPECT_EQ(-1, f.GetMediaFrame(&buf, &v, &k, &t));
  }
}

TEST(Mp4Refusals, WhatTheReaderDoesNotRead) {
  Fixture frag{"frag.mp4", "base", true, false};
  std::string fragmented = MakeMedia(frag.name, Args(frag, {"-movflags", "frag_keyframe+empty_moov"}));
  ASSERT_FALSE(fragmented.empty());
  std::string d = ReadAll(Base(false));
  std::string co64 = d;
  for (size_t p = co64.find("stco"); p != std::string::npos; p = co64.find("stco", p + 4)) co64.replace(p, 4, "co64");
  std::string stz2 = d;
  size_t stsz = stz2.find("stsz");
  ASSERT_NE(std::string::npos, stsz);
  stz2[stsz + 8 + 3] = 1;  // one size for every sample
  std::string tiny = d.substr(0, 7);
  std::string bad_size = d;
  size_t moov = FindBox(d, "moov");
  ASSERT_NE(std::string::npos, moov);
  bad_size.replace(moov + 8, 4, std::string("\0\0\0\3", 4));  // mvhd of 3 bytes

  struct Row {
    const char* name;
    std::string path;
  } rows[] = {
      {"fragmented", fragmented}, {"co64", MediaDir() + "/co64.mp4"}, {"constant stsz", MediaDir() + "/stz.mp4"},
      {"7 bytes", MediaDir() + "/tiny.mp4"}, {"box size 3", MediaDir() + "/size3.mp4"},
      {"missing", MediaDir() + "/none.mp4"}, {"long path", "/tmp/" + std::string(130, 'a') + ".mp4"},
  };
  WriteAll(rows[1].path, co64);
  WriteAll(rows[2].path, stz2);
  WriteAll(rows[3].path, tiny);
  WriteAll(rows[4].path, bad_size);
  for (const Row& r : rows) {
    CMp4File f;
    EXPECT_EQ(0, f.Open(r.path.c_str())) << r.name;
    unsigned char* buf = reinterpret_cast<unsigned char*>(1);
    int v, k;
    uint32_t t;
    EXPECT_EQ(-1, f.GetMediaFrame(&buf, &v, &k, &t)) << r.name;
    EXPECT_EQ(nullptr, buf);
    EXPECT_EQ(-1, f.SeekTimeOffset(1)) << r.name;
  }
}

TEST(Mp4Boxes, SixtyFourBitMdatSize) {
  std::string path = Base(false);
  std::string d = ReadAll(path);
  size_t mdat = FindBox(d, "mdat");
  ASSERT_NE(std::string::npos, mdat);
  ASSERT_GE(mdat, 8u);
  ASSERT_EQ(0, d.compare(mdat - 4, 4, "free"));
  uint64_t size = (static_cast<uint64_t>(static_cast<unsigned char>(d[mdat])) << 24 |
                   static_cast<uint64_t>(static_cast<unsigned char>(d[mdat + 1])) << 16 |
                   static_cast<uint64_t>(static_cast<unsigned char>(d[mdat + 2])) << 8 |
                   static_cast<unsigned char>(d[mdat + 3])) + 8;
  std::string hdr("\0\0\0\1mdat", 8);
  for (int i = 7; i >= 0; --i) hdr.push_back(static_cast<char>(size >> (8 * i)));
  std::string big = d.substr(0, mdat - 8) + hdr + d.substr(mdat + 8);
  std::string out = MediaDir() + "/mdat64.mp4";
  ASSERT_TRUE(WriteAll(out, big));
  std::vector<Frame> want = Expected(out);
  ASSERT_EQ(Expected(path).size(), want.size());  // ffprobe still reads it
  CMp4File f;
  ASSERT_EQ(1, f.Open(out.c_str()));
  EXPECT_EQ(want.size(), ReadAllFrames(f).frames.size());
}

// Key frames every 2 s (GOP 50 at 25 fps); a time after the last frame is
// refused and leaves nothing to read, as in the other readers.
// The smallest box the walk takes: a size word of 8 (its own header), or 16
// with a 64-bit size; one less is malformed. A box after the moov shows it:
// taken, the file opens; malformed, the file is refused.
TEST(Mp4Boxes, SmallestBoxSizes) {
  const std::string d = ReadAll(Base(false));
  const size_t moov = FindBox(d, "moov");
  ASSERT_NE(std::string::npos, moov);
  const unsigned char* m = reinterpret_cast<const unsigned char*>(d.data()) + moov;
  ASSERT_EQ(d.size(), moov + (static_cast<size_t>(m[0]) << 24 | m[1] << 16 | m[2] << 8 | m[3])) << "the moov is last";
  struct Row {
    std::string box;
    int open;
  } rows[] = {
      {std::string("\0\0\0\x07" "free", 8), 0},
      {std::string("\0\0\0\x08" "free", 8), 1},
      {std::string("\0\0\0\x01" "free" "\0\0\0\0\0\0\0\x0f", 16), 0},
      {std::string("\0\0\0\x01" "free" "\0\0\0\0\0\0\0\x10", 16), 1},
  };
  for (const Row& r : rows) {
    const std::string path = MediaDir() + "/trailing_box.mp4";
    ASSERT_TRUE(WriteAll(path, d + r.box));
    CMp4File f;
    EXPECT_EQ(r.open, f.Open(path.c_str())) << r.box.size() << " bytes, size byte " << int(r.box[r.box.size() - 1]);
  }
}

TEST(Mp4Seek, SecondsToKeyFrames) {
  // 2.5 s: a duration of 2 whole seconds, its last key frame at 2.0 s.
  Fixture short_fx{"base_2500ms.mp4", "base", true, false};
  const std::string short_path = MakeMedia(short_fx.name, Args(short_fx, {}, "2.5"));
  ASSERT_FALSE(short_path.empty());
  struct Row {
    std::string path;
    int second;
    int result;
    int64_t video_time;  // first video frame after the seek; -1: none
  } rows[] = {
      {Base(false), 0, 0, 0},  {Base(false), 1, 0, 0},  {Base(false), 2, 0, 2000},   {Base(false), 3, 0, 2000},
      {Base(false), 4, 0, 4000}, {Base(false), 5, -1, -1}, {Base(false), 6, -1, -1}, {Base(false), 150, -1, -1},
      {short_path, 0, 0, 0},   {short_path, 1, 0, 0},   {short_path, 2, 0, 2000},   {short_path, 3, -1, -1},
  };
  for (const Row& r : rows) {
    CMp4File f;
    ASSERT_EQ(1, f.Open(r.path.c_str())) << r.path;
    EXPECT_EQ(r.result, f.SeekTimeOffset(r.second)) << r.path << " " << r.second;
    Read got = ReadAllFrames(f);
    auto v = std::find_if(got.frames.begin(), got.frames.end(), [](const Frame& x) { return x.video; });
    if (r.video_time < 0) {
      EXPECT_TRUE(got.frames.empty()) << r.path << " " << r.second;
      continue;
    }
    ASSERT_NE(got.frames.end(), v) << r.path << " " << r.second;
    EXPECT_TRUE(v->key) << r.path << " " << r.second;
    EXPECT_EQ(r.video_time, v->time) << r.path << " " << r.second;
  }
  {
    CMp4File f;
    ASSERT_EQ(1, f.Open(short_path.c_str()));
    EXPECT_EQ(2, f.GetDuration());
  }
  CMp4File closed;
  EXPECT_EQ(-1, closed.SeekTimeOffset(0));
}

// A reader that has read the file to its end and seeks back returns the same
// bytes as a fresh reader seeking there: nothing read before the seek stands
// in for the file.
TEST(Mp4Seek, BackAfterTheEndReadsTheFileAgain) {
  const std::string path = Base(false);
  ASSERT_FALSE(path.empty());
  for (int second : {0, 2, 4}) {
    CMp4File fresh, worn;
    ASSERT_EQ(1, fresh.Open(path.c_str()));
    ASSERT_EQ(1, worn.Open(path.c_str()));
    ASSERT_EQ(0, fresh.SeekTimeOffset(second));
    const Read want = ReadAllFrames(fresh);
    ASSERT_FALSE(ReadAllFrames(worn).frames.empty());
    ASSERT_EQ(0, worn.SeekTimeOffset(second));
    const Read got = ReadAllFrames(worn);
    ASSERT_FALSE(want.frames.empty()) << second;
    EXPECT_EQ(want.frames.size(), got.frames.size()) << second;
    EXPECT_TRUE(want.video == got.video) << "video differs after the seek to " << second;
    EXPECT_TRUE(want.audio == got.audio) << "audio differs after the seek to " << second;
  }
}

}  // namespace
