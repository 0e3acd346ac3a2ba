// Capture audio: the level of a block against sox's mean amplitude, the
// level alarm's steps with the clock in the test's hand, and the relay's
// conversions against sox, ffprobe and the test's own speexdsp run.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio_oracle.h"
#include "capture_audio.h"
#include "g711.h"
#include "reference_denoiser.h"
#include "resample.h"

using audiotest::RunTool;
using audiotest::ToBytes;
using audiotest::ToSamples;

namespace {

std::vector<uint8_t> Square(int amplitude, int samples) {
  std::vector<int16_t> s(static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i) s[static_cast<size_t>(i)] = static_cast<int16_t>((i / 16) % 2 ? amplitude : -amplitude);
  return ToBytes(s);
}

TEST(CaptureLevel, BlockLevels) {
  struct Case {
    int amplitude;
    int level;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {1000, 60}, {1123, 61}, {1122, 60}, {32767, 90}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> b = Square(c.amplitude, 1280);
    EXPECT_EQ(BlockLevel(b.data(), static_cast<int>(b.size())), c.level) << c.amplitude;
  }
  const uint8_t one[1] = {0x7F};
  EXPECT_EQ(BlockLevel(one, 1), kLevelNotMeasured) << "no whole sample: not measured";
  EXPECT_EQ(BlockLevel(nullptr, 100), kLevelNotMeasured);
  // A mean under 1 gives a level below 0: quiet, not "not measured".
  const uint8_t half[4] = {0x00, 0x00, 0xFF, 0xFF};  // 0, -1: mean 0.5
  EXPECT_EQ(BlockLevel(half, 4), -6);
  // A block over 20480 bytes is measured on its first 20480.
  std::vector<uint8_t> big = Square(1000, 10240);
  const std::vector<uint8_t> loud = Square(30000, 10240);
  big.insert(big.end(), loud.begin(), loud.end());
  EXPECT_EQ(BlockLevel(big.data(), static_cast<int>(big.size())), 60);
}

// Against sox's "Mean norm" of a tone made by sox (no dither).
TEST(CaptureLevel, AgreesWithSoxMeanNorm) {
  for (const char* vol : {"0.0305", "0.0343", "0.3"}) {
    const std::vector<uint8_t> tone =
        RunTool(std::string("sox -D -n -r 32000 -b 16 -e signed -c 1 -t raw OUT synth 0.08 square 1000 vol ") + vol, {});
    ASSERT_EQ(tone.size(), 5120u);
    const std::vector<uint8_t> stat = RunTool(
        "sox -D -t raw -r 32000 -b 16 -e signed -c 1 IN -n stat 2> OUT; true", tone);
    const std::string text(stat.begin(), stat.end());
    const size_t p = text.find("Mean    norm:");
    ASSERT_NE(p, std::string::npos) << text;
    const double mean = atof(text.c_str() + p + 13) * 32768;
    EXPECT_EQ(BlockLevel(tone.data(), 5120), static_cast<int>(20 * log10(mean))) << vol;
  }
}

struct Step {
  int level;
  uint32_t atMs;
  LevelEvent expect;
};

void RunSteps(LevelAlarm* a, const std::vector<Step>& steps, const char* what) {
  for (size_t i = 0; i < steps.size(); ++i)
    ASSERT_EQ(LevelStep(a, steps[i].level, steps[i].atMs, true), steps[i].expect) << what << " step " << i;
}

std::vector<Step> Loud(int n, uint32_t from, int level = 61) {
  std::vector<Step> s;
  for (int i = 0; i < n; ++i) s.push_back({level, from + static_cast<uint32_t>(i) * 40, LevelEvent::kNone});
  return s;
}

TEST(CaptureLevel, AlarmSteps) {
  struct Case {
    const char* what;
    uint32_t start;
  };
  // The clock's 32-bit wrap falls inside the hold in the second run.
  for (const Case& c : {Case{"plain", 100000u}, Case{"wrap", 0xFFFFF000u}}) {
    LevelAlarm a;
    a.threshold = 60;
    a.holdSec = 5;
    // 60 is not above the threshold: nothing.
    RunSteps(&a, std::vector<Step>(100, Step{60, c.start, LevelEvent::kNone}), c.what);
    // 40 loud, 1 quiet, 40 loud: nothing.
    std::vector<Step> s = Loud(40, c.start);
    s.push_back({0, c.start + 1600, LevelEvent::kNone});
    for (const Step& x : Loud(40, c.start + 1640)) s.push_back(x);
    RunSteps(&a, s, c.what);
    // One more quiet, then the 41st loud block in a row raises it.
    s = {{0, c.start + 3300, LevelEvent::kNone}};
    for (const Step& x : Loud(40, c.start + 3340)) s.push_back(x);
    const uint32_t up = c.start + 3340 + 40 * 40;
    s.push_back({61, up, LevelEvent::kUp});
    // Loud blocks do not extend it; quiet ones within the hold keep it up.
    for (const Step& x : Loud(100, up + 40)) s.push_back(x);
    s.push_back({0, up + 4999, LevelEvent::kNone});
    s.push_back({0, up + 5000, LevelEvent::kNone});
    s.push_back({0, up + 5001, LevelEvent::kOver});
    s.push_back({0, up + 9000, LevelEvent::kNone});
    RunSteps(&a, s, c.what);
    EXPECT_FALSE(a.on);
  }
}

TEST(CaptureLevel, NoSinkRaisesNothing) {
  LevelAlarm a;
  a.threshold = 59;
  for (int i = 0; i < 200; ++i) EXPECT_EQ(LevelStep(&a, 60, 1000u + i * 40, false), LevelEvent::kNone);
  EXPECT_FALSE(a.on);
}

TEST(CaptureReaders, WhichReaderRelays) {
  for (int t : {12, 14, 4, 22}) {
    EXPECT_TRUE(PcmReaderRelays(t)) << t;
    EXPECT_FALSE(CodedReaderRelays(t)) << t;
  }
  for (int t : {2, 20, 0, 5}) {
    EXPECT_FALSE(PcmReaderRelays(t)) << t;
    EXPECT_TRUE(CodedReaderRelays(t)) << t;
  }
}

std::vector<uint8_t> Tone(double seconds) {
  return RunTool("sox -D -n -r 32000 -b 16 -e signed -c 1 -t raw OUT synth " + std::to_string(seconds) +
                     " sine 1000 vol 0.3",
                 {});
}

TEST(CaptureConvert, UlawBlockSizes) {
  const std::vector<uint8_t> pcm = Tone(1.0);
  struct Case {
    int denoise;
    int rate;
    int first;
    int low, high;
  };
  // 44100 Hz: 881 first, then 882 (the fractional position carries over),
  // and 883 once the carry crosses a whole sample (640 * 65536 / 47554 =
  // 882.009 per block: near block 42).
  for (const Case& c : {Case{1, 16000, 320, 320, 320}, Case{0, 44100, 881, 881, 883}}) {
    ASSERT_EQ(CaptureDenoiserCreate(), 0);
    CaptureConverter conv;
    ASSERT_EQ(conv.Open(4, c.denoise), c.rate);
    for (size_t off = 0; off + 1280 <= pcm.size(); off += 1280) {
      const uint8_t* out = nullptr;
      const int n = conv.Convert(pcm.data() + off, 1280, &out);
      if (off == 0) {
        EXPECT_EQ(n, c.first);
      }
      EXPECT_GE(n, c.low);
      EXPECT_LE(n, c.high);
    }
    CaptureDenoiserDestroy();
  }
  CaptureConverter other;
  EXPECT_EQ(other.Open(2, 0), 32000);
  const uint8_t* out = nullptr;
  EXPECT_EQ(other.Convert(pcm.data(), 1000, &out), 1000);
  EXPECT_EQ(out, pcm.data());
}

// 2560-byte blocks with denoise: each is one 640-sample frame at 16000 Hz,
// the same as the test's own speexdsp run with the same settings; a short
// block is denoised too, through a padded frame.
TEST(CaptureConvert, DenoisedFramesMatchSpeexdsp) {
  const std::vector<uint8_t> pcm = Tone(0.5);
  ASSERT_EQ(CaptureDenoiserCreate(), 0);
  CaptureConverter conv;
  ASSERT_EQ(conv.Open(4, 1), 16000);
  vctest::ReferenceDenoiser denoiser;
  ResampleContext* rs = ResampleInit(1, 1, 16000, 32000);
  for (size_t p = 0; p + 2560 <= pcm.size(); p += 2560) {
    const uint8_t* out = nullptr;
    ASSERT_EQ(conv.Convert(pcm.data() + p, 2560, &out), 640);
    int16_t frame[640];
    ASSERT_EQ(Resample(rs, frame, reinterpret_cast<const int16_t*>(pcm.data() + p), 2560), 1280);
    denoiser.Run(frame);
    unsigned char expect[640];
    G711_EncodeUlaw(expect, frame, 1280);
    ASSERT_EQ(memcmp(out, expect, 640), 0) << p;
  }
  ResampleClose(rs);
  CaptureDenoiserDestroy();
}

// Blocks of other sizes: every whole 640-sample frame is denoised and a
// short rest goes through a zero-padded frame (no stale or undenoised
// samples); a block over 20480 bytes is cut to its first 20480. The test's
// own speexdsp run sees the same frames.
TEST(CaptureConvert, DenoisesEveryFrameOfOtherBlockSizes) {
  const std::vector<uint8_t> pcm = Tone(1.0);
  ASSERT_EQ(CaptureDenoiserCreate(), 0);
  CaptureConverter conv;
  ASSERT_EQ(conv.Open(4, 1), 16000);
  vctest::ReferenceDenoiser denoiser;
  ResampleContext* rs = ResampleInit(1, 1, 16000, 32000);
  struct Case {
    int bytes;  // handed over
    int out;    // u-law bytes back
  } cases[] = {{1280, 320}, {5120, 1280}, {3840, 960}, {40960, 5120}, {2560, 640}};
  size_t at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    ASSERT_LE(at + static_cast<size_t>(c.bytes), pcm.size());
    const std::vector<uint8_t> block(pcm.begin() + static_cast<long>(at), pcm.begin() + static_cast<long>(at) + c.bytes);
    at += static_cast<size_t>(c.bytes);
    const uint8_t* out = nullptr;
    ASSERT_EQ(conv.Convert(block.data(), c.bytes, &out), c.out);
    const int used = std::min(c.bytes, 20480);
    std::vector<int16_t> frames(static_cast<size_t>(used) / 4 + 640);
    const int samples = Resample(rs, frames.data(), reinterpret_cast<const int16_t*>(block.data()), used) / 2;
    ASSERT_EQ(samples, c.out);
    for (int f = 0; f < samples; f += 640) {
      int16_t frame[640] = {};
      const int n = std::min(640, samples - f);
      memcpy(frame, frames.data() + f, static_cast<size_t>(n) * 2);
      denoiser.Run(frame);
      memcpy(frames.data() + f, frame, static_cast<size_t>(n) * 2);
    }
    std::vector<unsigned char> expect(static_cast<size_t>(samples));
    G711_EncodeUlaw(expect.data(), frames.data(), samples * 2);
    EXPECT_EQ(memcmp(out, expect.data(), expect.size()), 0);
  }
  ResampleClose(rs);
  CaptureDenoiserDestroy();
}

TEST(CaptureConvert, Mp3ThatFfprobeReads) {
  const std::vector<uint8_t> pcm = Tone(3.0);
  CaptureConverter conv;
  ASSERT_EQ(conv.Open(22, 0), 16000);
  std::vector<uint8_t> mp3;
  for (size_t p = 0; p + 2560 <= pcm.size(); p += 2560) {
    const uint8_t* out = nullptr;
    const int n = conv.Convert(pcm.data() + p, 2560, &out);
    if (n > 0) mp3.insert(mp3.end(), out, out + n);
  }
  ASSERT_GT(mp3.size(), 1000u);
  const std::vector<uint8_t> probe = RunTool(
      "ffprobe -v error -f mp3 -show_entries stream=codec_name,sample_rate,channels,bit_rate -of csv=p=0 IN > OUT", mp3);
  EXPECT_EQ(std::string(probe.begin(), probe.end()), "mp3,16000,1,32000\n");
}

}  // namespace
