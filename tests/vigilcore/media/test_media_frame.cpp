// The adapter's media frame builder and the main stream's drift guard.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "media_frame.h"

namespace {

std::vector<uint8_t> Area() { return std::vector<uint8_t>(kMediaFrameBufferSize, 0xA5); }

TEST(MediaFrame, VideoHeaderBytes) {
  struct Case {
    const char* name;
    bool key;
    bool h265;
    int stream;
    int width, height, fps;
    uint8_t byte6, byte7, byte72;
  } cases[] = {
      {"main key H.264", true, false, 0, 720, 576, 25, 0x40, 1, 0x00},
      {"main P H.264", false, false, 0, 720, 576, 25, 0x80, 1, 0x00},
      {"sub key H.265", true, true, 1, 640, 360, 15, 0x40, 3, 0x40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buf = Area();
    const std::vector<uint8_t> payload(1000, 0x11);
    MediaFrameHeader h = MakeVideoFrameHeader("dev-1", c.key, c.h265, c.stream, c.width, c.height, c.fps, 0x1234);
    ASSERT_EQ(BuildMediaFrameBuffer(buf.data(), h, payload.data(), payload.size()), 1096);
    const uint8_t* f = buf.data() + 4;
    EXPECT_EQ(buf[0], 0x00);
    EXPECT_EQ(buf[1], 0x00);
    EXPECT_EQ(buf[2], 0x04);
    EXPECT_EQ(buf[3], 0x44);
    EXPECT_EQ(f[0], 0xF0);
    EXPECT_EQ(f[3], 0x87);
    EXPECT_EQ(f[4], 'v');
    EXPECT_EQ(f[5], 'd');
    EXPECT_EQ(f[6], c.byte6);
    EXPECT_EQ(f[7], c.byte7);
    EXPECT_EQ(f[72], c.byte72);
    EXPECT_EQ(f[76] | (f[77] << 8), c.height);
    EXPECT_EQ(f[78] | (f[79] << 8), c.width);
    EXPECT_EQ(f[80], c.fps);
    EXPECT_EQ(f[84] | (f[85] << 8), 0x1234);
    EXPECT_EQ(memcmp(f + 92, payload.data(), payload.size()), 0);
    // Past the frame the area is left as it was.
    EXPECT_EQ(buf[4 + 92 + 1000], 0xA5);
  }
}

// The prefix alone is the first 96 bytes of the frame built whole, for the
// sizes at the edges of the area; a payload over it builds nothing.
TEST(MediaFrame, PrefixIsTheWholeFramesHead) {
  const size_t sizes[] = {0, 1, 15000, kMaxMediaPayload};
  for (size_t len : sizes) {
    SCOPED_TRACE(len);
    std::vector<uint8_t> whole = Area();
    const std::vector<uint8_t> payload(len, 0x5A);
    MediaFrameHeader h = MakeVideoFrameHeader("dev-9", true, false, 1, 640, 360, 15, 0x4321);
    const int n = BuildMediaFrameBuffer(whole.data(), h, payload.data(), len);
    uint8_t prefix[kMediaFramePrefix];
    memset(prefix, 0xA5, sizeof prefix);
    EXPECT_EQ(BuildMediaFramePrefix(prefix, h, len), n);
    EXPECT_EQ(n, static_cast<int>(kMediaFramePrefix + len));
    EXPECT_EQ(memcmp(prefix, whole.data(), kMediaFramePrefix), 0);
  }
  uint8_t prefix[kMediaFramePrefix];
  memset(prefix, 0xA5, sizeof prefix);
  EXPECT_EQ(BuildMediaFramePrefix(prefix, MakeAudioFrameHeader("d", 12, 0, 32000, 0), kMaxMediaPayload + 1), -1);
  EXPECT_EQ(prefix[0], 0xA5);
}

TEST(MediaFrame, DeviceIdBytes) {
  struct Case {
    std::string id;
    uint8_t byte71;
  } cases[] = {{std::string(63, 'x'), 0xBF}, {"", 0x80}, {"abc", 0x83}};
  for (const Case& c : cases) {
    std::vector<uint8_t> buf = Area();
    MediaFrameHeader h = MakeAudioFrameHeader(c.id, 12, 0, 32000, 0);
    ASSERT_GT(BuildMediaFrameBuffer(buf.data(), h, nullptr, 0), 0);
    const uint8_t* f = buf.data() + 4;
    EXPECT_EQ(f[71], c.byte71) << c.id.size();
    for (size_t i = 0; i < 63; ++i) EXPECT_EQ(f[8 + i], i < c.id.size() ? static_cast<uint8_t>(c.id[i]) : 0) << i;
  }
}

TEST(MediaFrame, AudioHeaderBytes) {
  std::vector<uint8_t> buf = Area();
  const std::vector<uint8_t> payload(2560, 0x22);
  MediaFrameHeader h = MakeAudioFrameHeader("d", 12, 1, 32000, 0);
  ASSERT_EQ(BuildMediaFrameBuffer(buf.data(), h, payload.data(), payload.size()), 2560 + 96);
  const uint8_t* f = buf.data() + 4;
  EXPECT_EQ(f[4], 'a');
  EXPECT_EQ(f[5], 'd');
  EXPECT_EQ(f[6], 0);
  EXPECT_EQ(f[7], 12);
  EXPECT_EQ(f[72], 0x40);
  EXPECT_EQ(f[76], 1);
  EXPECT_EQ(f[77], 16);
  EXPECT_EQ(f[78] | (f[79] << 8), 32000);
  EXPECT_EQ(f[80], 0);
}

// The area holds 96 bytes of length word and header and 786336 of payload;
// one byte more is dropped and nothing is written.
TEST(MediaFrame, PayloadLimit) {
  struct Case {
    size_t len;
    int result;
  } cases[] = {{786336, 786336 + 96}, {786337, -1}, {0, 96}};
  const std::vector<uint8_t> payload(786337, 0x33);
  for (const Case& c : cases) {
    std::vector<uint8_t> buf = Area();
    MediaFrameHeader h = MakeVideoFrameHeader("d", true, false, 0, 720, 576, 25, 0);
    EXPECT_EQ(BuildMediaFrameBuffer(buf.data(), h, payload.data(), c.len), c.result) << c.len;
    if (c.result < 0) {
      EXPECT_EQ(buf[0], 0xA5) << "nothing written";
    } else {
      EXPECT_EQ(buf[buf.size() - 1], c.len == 786336 ? 0x33 : 0xA5);
    }
  }
}

TEST(DriftGuard, Table) {
  // Steps after the reference (pts 1000 at clock 100 s).
  struct Case {
    const char* name;
    int frameType;
    double pts;
    int64_t now;
    bool relayed;
    bool movesReference;
  } cases[] = {
      {"4000 ms of stream time against 8 s", 0, 5000, 108, false, true},
      {"4500 ms against 8 s", 0, 5500, 108, true, false},
      {"key frame whatever the drift", 1, 1000, 200, true, false},
      {"other frame type whatever the drift", 2, 1000, 200, true, false},
      {"stream time running back counts as 0", 0, 0, 103, true, false},
      {"stream time running back, clock 4 s on", 0, 0, 104, false, true},
      {"stream ahead of the clock", 0, 6000, 100, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriftGuard g;
    ASSERT_TRUE(DriftGuardStep(&g, 0, 1000, 100)) << "the first frame sets the reference";
    EXPECT_EQ(DriftGuardStep(&g, c.frameType, c.pts, c.now), c.relayed);
    EXPECT_EQ(g.refSec, c.movesReference ? c.now : 100);
    EXPECT_EQ(g.refPts, c.movesReference ? c.pts : 1000);
  }
}

TEST(DriftGuard, ClockIsMonotonic) {
  const int64_t a = MonotonicSeconds();
  EXPECT_GE(MonotonicSeconds(), a);
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  EXPECT_NEAR(static_cast<double>(a), static_cast<double>(ts.tv_sec), 1.0);
}

}  // namespace
