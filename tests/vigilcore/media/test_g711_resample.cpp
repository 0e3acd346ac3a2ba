// G.711 against python3's audioop (the reference encoder's rounding) and
// ffmpeg, and the resampler against sox.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "audio_oracle.h"
#include "g711.h"
#include "resample.h"

using audiotest::AllSamples;
using audiotest::RunTool;
using audiotest::ToBytes;
using audiotest::ToSamples;

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

// Counts every allocation of the test binary, to show that a block costs none.
void* operator new(size_t n) {
  g_allocations.fetch_add(1);
  void* p = malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1);
  return malloc(n == 0 ? 1 : n);
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

namespace {

const char kPython[] = "/usr/bin/python3 -W ignore -c \"import audioop,sys;";

std::vector<uint8_t> Audioop(const std::string& expr, const std::vector<uint8_t>& in) {
  return RunTool(std::string(kPython) + "d=open('IN','rb').read();open('OUT','wb').write(" + expr + ")\"", in);
}

std::vector<uint8_t> AllCodes() {
  std::vector<uint8_t> c(256);
  for (int i = 0; i < 256; ++i) c[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  return c;
}

struct LawCase {
  const char* name;
  unsigned char (*encode)(int16_t);
  int (*encodeBlock)(unsigned char*, const int16_t*, int);
  int16_t (*decode)(unsigned char);
  const char* audioopEncode;
  const char* audioopDecode;
  const char* ffmpegFormat;
};

const LawCase kLaws[] = {
    {"ulaw", G711_LinearToUlaw, G711_EncodeUlaw, G711_UlawToLinear, "audioop.lin2ulaw(d,2)", "audioop.ulaw2lin(d,2)",
     "mulaw"},
    {"alaw", G711_LinearToAlaw, G711_EncodeAlaw, G711_AlawToLinear, "audioop.lin2alaw(d,2)", "audioop.alaw2lin(d,2)",
     "alaw"},
};

TEST(G711, EveryInputCodesAsTheReferenceEncoder) {
  const std::vector<int16_t> all = AllSamples();
  for (const LawCase& law : kLaws) {
    const std::vector<uint8_t> expect = Audioop(law.audioopEncode, ToBytes(all));
    ASSERT_EQ(expect.size(), all.size()) << law.name;
    int differ = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      if (law.encode(all[i]) != expect[i] && differ++ < 5) {
        ADD_FAILURE() << law.name << " sample " << all[i] << ": " << int(law.encode(all[i])) << " vs "
                      << int(expect[i]);
      }
    }
    EXPECT_EQ(differ, 0) << law.name;
    // The block encoder the relay calls codes each sample the same way.
    std::vector<uint8_t> block(all.size());
    ASSERT_EQ(law.encodeBlock(block.data(), all.data(), static_cast<int>(all.size() * 2)),
              static_cast<int>(all.size()));
    EXPECT_TRUE(block == expect) << law.name;
  }
}

TEST(G711, EveryCodeDecodesAsAudioopAndFfmpeg) {
  for (const LawCase& law : kLaws) {
    const std::vector<int16_t> byAudioop = ToSamples(Audioop(law.audioopDecode, AllCodes()));
    const std::vector<int16_t> byFfmpeg = ToSamples(RunTool(
        std::string("ffmpeg -nostdin -loglevel error -f ") + law.ffmpegFormat +
            " -ar 8000 -ac 1 -i IN -f s16le -acodec pcm_s16le OUT",
        AllCodes()));
    ASSERT_EQ(byAudioop.size(), 256u) << law.name;
    ASSERT_EQ(byFfmpeg.size(), 256u) << law.name;
    for (int c = 0; c < 256; ++c) {
      EXPECT_EQ(law.decode(static_cast<unsigned char>(c)), byAudioop[static_cast<size_t>(c)]) << law.name << " " << c;
      EXPECT_EQ(law.decode(static_cast<unsigned char>(c)), byFfmpeg[static_cast<size_t>(c)]) << law.name << " " << c;
    }
  }
}

// Against sox's and ffmpeg's encoders, which round differently at segment
// edges: the decoded values lie within one step of each other.
TEST(G711, EncodersOfOtherToolsAgreeWithinOneStep) {
  const std::vector<int16_t> all = AllSamples();
  struct Tool {
    const char* name;
    bool ulaw;
    const char* line;
  };
  const Tool tools[] = {
      {"sox ulaw", true, "sox -D -t raw -r 8000 -e signed -b 16 -c 1 IN -t raw -e u-law OUT"},
      {"sox alaw", false, "sox -D -t raw -r 8000 -e signed -b 16 -c 1 IN -t raw -e a-law OUT"},
      {"ffmpeg ulaw", true, "ffmpeg -nostdin -loglevel error -f s16le -ar 8000 -ac 1 -i IN -f mulaw OUT"},
      {"ffmpeg alaw", false, "ffmpeg -nostdin -loglevel error -f s16le -ar 8000 -ac 1 -i IN -f alaw OUT"},
  };
  for (const Tool& t : tools) {
    int16_t (*decode)(unsigned char) = t.ulaw ? G711_UlawToLinear : G711_AlawToLinear;
    // The quantisation levels in order: neighbours are one step apart.
    std::vector<int> levels;
    for (int c = 0; c < 256; ++c) levels.push_back(decode(static_cast<unsigned char>(c)));
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    auto rank = [&](int v) { return std::lower_bound(levels.begin(), levels.end(), v) - levels.begin(); };
    const std::vector<uint8_t> theirs = RunTool(t.line, ToBytes(all));
    ASSERT_EQ(theirs.size(), all.size()) << t.name;
    int differ = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      const unsigned char ours = t.ulaw ? G711_LinearToUlaw(all[i]) : G711_LinearToAlaw(all[i]);
      if (ours == theirs[i]) continue;
      ++differ;
      EXPECT_LE(std::abs(rank(decode(ours)) - rank(decode(theirs[i]))), 1) << t.name << " sample " << all[i];
    }
    EXPECT_LT(differ, 2000) << t.name;
  }
}

TEST(G711, BufferCallsReturnTheirCounts) {
  const int16_t pcm[5] = {0, 1000, -1000, 32767, -32768};
  unsigned char codes[5] = {};
  int16_t back[5] = {};
  unsigned char other[5] = {};
  EXPECT_EQ(G711_EncodeUlaw(codes, pcm, 9), 4);  // an odd byte is not a sample
  EXPECT_EQ(codes[4], 0);
  EXPECT_EQ(G711_EncodeUlaw(codes, pcm, 10), 5);
  EXPECT_EQ(G711_DecodeUlaw(back, codes, 5), 10);
  EXPECT_EQ(G711_UlawBufToAlaw(other, codes, 5), 5);
  EXPECT_EQ(G711_EncodeAlaw(codes, pcm, 10), 5);
  EXPECT_EQ(G711_DecodeAlaw(back, codes, 5), 10);
  EXPECT_EQ(G711_AlawBufToUlaw(other, codes, 5), 5);
  EXPECT_EQ(G711_EncodeUlaw(codes, pcm, 0), 0);
  EXPECT_EQ(G711_DecodeUlaw(back, codes, -3), 0);
  EXPECT_EQ(G711_UlawBufToAlaw(other, codes, -1), 0);
  // Known codes: silence and full scale.
  EXPECT_EQ(G711_LinearToUlaw(0), 0xFF);
  EXPECT_EQ(G711_LinearToUlaw(32767), 0x80);
  EXPECT_EQ(G711_LinearToUlaw(-32768), 0x00);
  EXPECT_EQ(G711_LinearToAlaw(0), 0xD5);
  EXPECT_EQ(G711_LinearToAlaw(32767), 0xAA);
  EXPECT_EQ(G711_LinearToAlaw(-32768), 0x2A);
}

// The recommendation's cross-law tables against the composition through
// linear: they differ only at the codes listed, where the table keeps a
// round trip through the other law transparent (the composition would move
// it one step); a round trip changes only the 16 codes nearest zero, which
// the other law cannot tell apart.
TEST(G711, CrossLawTables) {
  std::string ua, au, uau, aua;
  for (int c = 0; c < 256; ++c) {
    const unsigned char code = static_cast<unsigned char>(c);
    const std::string n = std::to_string(c) + " ";
    if (G711_UlawToAlaw(code) != G711_LinearToAlaw(G711_UlawToLinear(code))) ua += n;
    if (G711_AlawToUlaw(code) != G711_LinearToUlaw(G711_AlawToLinear(code))) au += n;
    if (G711_AlawToUlaw(G711_UlawToAlaw(code)) != code) uau += n;
    if (G711_UlawToAlaw(G711_AlawToUlaw(code)) != code) aua += n;
  }
  EXPECT_EQ(ua, "32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 63 78 79 113 115 117 119 121 123 125 127 "
                "160 161 162 163 164 165 166 167 168 169 170 171 172 173 174 191 206 207 ");
  EXPECT_EQ(au, "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 128 129 130 131 132 133 134 135 136 137 138 139 140 141 142 143 ");
  EXPECT_EQ(uau, "113 115 117 119 121 123 125 127 241 243 245 247 249 251 253 255 ");
  EXPECT_EQ(aua, "5 72 74 76 78 107 121 123 133 200 202 204 206 235 249 251 ");
  // Known pairs: silence and full scale of either sign.
  EXPECT_EQ(G711_UlawToAlaw(0xFF), 0xD5);
  EXPECT_EQ(G711_UlawToAlaw(0x80), 0xAA);
  EXPECT_EQ(G711_UlawToAlaw(0x00), 0x2A);
  EXPECT_EQ(G711_AlawToUlaw(0xD5), 0xFE);
  EXPECT_EQ(G711_AlawToUlaw(0xAA), 0x80);
  EXPECT_EQ(G711_AlawToUlaw(0x2A), 0x00);
}

}  // namespace

namespace {

// 0.5 s of a 1 kHz sine or of pink noise at 32000 Hz, made by sox (no dither).
std::vector<int16_t> SoxSignal(const char* synth, int rate) {
  return ToSamples(RunTool("sox -D -n -r " + std::to_string(rate) + " -b 16 -e signed -c 1 -t raw OUT synth 2 " + synth,
                           {}));
}

std::vector<int16_t> OursInBlocks(ResampleContext* ctx, const std::vector<int16_t>& in, size_t blockSamples,
                                  std::vector<int>* sizes = nullptr) {
  std::vector<int16_t> out;
  std::vector<int16_t> buf(blockSamples * 6 + 64);
  for (size_t p = 0; p + blockSamples <= in.size(); p += blockSamples) {
    const int n = Resample(ctx, buf.data(), in.data() + p, static_cast<int>(blockSamples * 2));
    if (sizes != nullptr) sizes->push_back(n);
    out.insert(out.end(), buf.begin(), buf.begin() + n / 2);
  }
  return out;
}

double Db(double x) { return 20 * log10(x); }

TEST(Resample, MatchesSoxRateInLevelAndShape) {
  struct Case {
    const char* synth;
    int outRate;
    double minCorrelation;
  };
  const Case cases[] = {{"sine 1000 vol 0.5", 16000, 0.99}, {"sine 1000 vol 0.5", 44100, 0.99},
                        {"pinknoise vol 0.5", 16000, 0.96}, {"pinknoise vol 0.5", 44100, 0.96}};
  for (const Case& c : cases) {
    const std::vector<int16_t> in = SoxSignal(c.synth, 32000);
    ASSERT_EQ(in.size(), 64000u) << c.synth;
    const std::vector<int16_t> theirs = ToSamples(
        RunTool("sox -D -t raw -r 32000 -b 16 -e signed -c 1 IN -t raw OUT rate " + std::to_string(c.outRate),
                ToBytes(in)));
    ResampleContext* ctx = ResampleInit(1, 1, c.outRate, 32000);
    ASSERT_NE(ctx, nullptr);
    const std::vector<int16_t> ours = OursInBlocks(ctx, in, 640);
    ResampleClose(ctx);
    ASSERT_GT(theirs.size(), 1000u) << c.synth;
    EXPECT_NEAR(static_cast<double>(ours.size()), static_cast<double>(theirs.size()), 2.0) << c.synth;
    EXPECT_NEAR(Db(audiotest::Rms(ours)), Db(audiotest::Rms(theirs)), 0.3) << c.synth << " " << c.outRate;
    // Pink noise: pairwise averaging and linear interpolation, without
    // sox's filters and with a fraction of a sample's delay, reach 0.97.
    EXPECT_GE(audiotest::BestLagCorrelation(ours, theirs, 40), c.minCorrelation) << c.synth << " " << c.outRate;
  }
}

TEST(Resample, BlockSizesCarryTheFractionalPosition) {
  const std::vector<int16_t> in(640 * 20, 1000);
  struct Case {
    int outRate;
    int first;
    int low;
    int high;
  };
  // 1280-byte blocks: 640 bytes at 16000 Hz; 881 samples first at 44100 Hz,
  // then 881 or 882.
  const Case cases[] = {{16000, 640, 640, 640}, {44100, 1762, 1762, 1764}};
  for (const Case& c : cases) {
    ResampleContext* ctx = ResampleInit(1, 1, c.outRate, 32000);
    ASSERT_NE(ctx, nullptr);
    std::vector<int> sizes;
    const std::vector<int16_t> out = OursInBlocks(ctx, in, 640, &sizes);
    ResampleClose(ctx);
    EXPECT_EQ(sizes[0], c.first);
    for (int n : sizes) {
      EXPECT_GE(n, c.low);
      EXPECT_LE(n, c.high);
    }
    // A constant stays constant (after the first interpolation from 0).
    for (size_t i = 1; i < out.size(); ++i) ASSERT_NEAR(out[i], 1000, 1) << i;
  }
}

TEST(Resample, ChannelLayouts) {
  // Stereo frames (left, right) = (1000, 3000); mono 2000.
  std::vector<int16_t> stereo;
  for (int i = 0; i < 320; ++i) {
    stereo.push_back(1000);
    stereo.push_back(3000);
  }
  const std::vector<int16_t> mono(320, 2000);
  struct Case {
    int outCh;
    int inCh;
    const std::vector<int16_t>* in;
    std::vector<int16_t> frame;  // every output frame
  };
  const Case cases[] = {
      {1, 2, &stereo, {2000}},
      {2, 1, &mono, {2000, 2000}},
      {2, 2, &stereo, {1000, 3000}},
      {6, 2, &stereo, {1000, 2000, 3000, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    ResampleContext* ctx = ResampleInit(c.outCh, c.inCh, 16000, 32000);
    ASSERT_NE(ctx, nullptr) << c.outCh << " from " << c.inCh;
    std::vector<int16_t> out(4096);
    const int n = Resample(ctx, out.data(), c.in->data(), static_cast<int>(c.in->size() * 2));
    ResampleClose(ctx);
    EXPECT_EQ(n, 160 * c.outCh * 2) << c.outCh << " from " << c.inCh;
    for (int f = 0; f < 160; ++f) {
      for (size_t k = 0; k < c.frame.size(); ++k) ASSERT_EQ(out[f * c.outCh + k], c.frame[k]) << c.outCh << " " << f;
    }
  }
  EXPECT_EQ(ResampleInit(1, 3, 16000, 32000), nullptr);
  EXPECT_EQ(Resample(nullptr, nullptr, nullptr, 100), 0);
  EXPECT_EQ(ResampleClose(nullptr), 0);
  // Same layout and rate: copied.
  ResampleContext* same = ResampleInit(2, 2, 32000, 32000);
  ASSERT_NE(same, nullptr);
  std::vector<int16_t> out(stereo.size());
  EXPECT_EQ(Resample(same, out.data(), stereo.data(), static_cast<int>(stereo.size() * 2)),
            static_cast<int>(stereo.size() * 2));
  EXPECT_EQ(out, stereo);
  ResampleClose(same);
}

// A block over 20480 bytes is worked in pieces with the same result as
// those pieces given one by one; and no block allocates.
TEST(Resample, LongInputsAndNoAllocationPerBlock) {
  const std::vector<int16_t> in = SoxSignal("pinknoise vol 0.5", 32000);
  ResampleContext* whole = ResampleInit(1, 1, 44100, 32000);
  ResampleContext* pieces = ResampleInit(1, 1, 44100, 32000);
  ASSERT_NE(whole, nullptr);
  std::vector<int16_t> a(in.size() * 2), b;
  const long before = g_allocations.load();
  const int n = Resample(whole, a.data(), in.data(), static_cast<int>(in.size() * 2));
  EXPECT_EQ(g_allocations.load(), before);
  a.resize(static_cast<size_t>(n / 2));
  std::vector<int16_t> buf(20000);
  for (size_t p = 0; p < in.size(); p += 10240) {
    const size_t len = std::min<size_t>(10240, in.size() - p);
    const int m = Resample(pieces, buf.data(), in.data() + p, static_cast<int>(len * 2));
    b.insert(b.end(), buf.begin(), buf.begin() + m / 2);
  }
  EXPECT_EQ(a, b);
  ResampleClose(whole);
  ResampleClose(pieces);
}

// The resampler's output bytes for a fixed input, as the relay has always
// sent them: noise with full-scale samples among it, in blocks of each kind
// (odd sample counts, over the 20480-byte piece), for upsampling, a step of
// more than one input sample, decimation before interpolation and each
// channel layout. Any change of rounding, neighbour or carried position
// changes the digest.
TEST(Resample, OutputBytesKept) {
  std::vector<int16_t> in(200000);
  uint32_t seed = 1;
  for (int16_t& x : in) {
    seed = seed * 1103515245u + 12345u;
    const int r = static_cast<int>(seed >> 16);
    x = static_cast<int16_t>(seed >> 29 == 0 ? (r & 1 ? 32767 : -32768) : r - 32768);
  }
  struct Case {
    int outRate, outCh, inCh;
    int blockBytes;
    uint64_t digest;  // FNV-1a over each call's length and bytes
  };
  const Case cases[] = {
      {44100, 1, 1, 2560, 3524887067033299879ull},   {16000, 1, 1, 2560, 18368040646710341135ull},
      {44100, 1, 1, 2562, 1562555903783891919ull},   {22050, 1, 1, 1282, 17340702049889914339ull},
      {11025, 1, 1, 20482, 12366907979332540752ull}, {8000, 1, 1, 50000, 4750489062112941658ull},
      {48000, 2, 1, 1280, 7340617761478157794ull},   {44100, 1, 2, 2560, 12665314138894218951ull},
      {22050, 2, 2, 2564, 3232253216804526069ull},   {16000, 6, 2, 2560, 14550397309074232855ull},
  };
  for (const Case& c : cases) {
    ResampleContext* ctx = ResampleInit(c.outCh, c.inCh, c.outRate, 32000);
    ASSERT_NE(ctx, nullptr) << c.outRate;
    std::vector<int16_t> out(static_cast<size_t>(c.blockBytes) * 4 + 64);
    uint64_t h = 14695981039346656037ull;
    auto mixIn = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
    for (size_t at = 0; (at + static_cast<size_t>(c.blockBytes) / 2) <= in.size();
         at += static_cast<size_t>(c.blockBytes) / 2) {
      const int n = Resample(ctx, out.data(), in.data() + at, c.blockBytes);
      for (int k = 0; k < 4; ++k) mixIn(static_cast<uint8_t>(n >> (8 * k)));
      for (int k = 0; k < n; ++k) mixIn(reinterpret_cast<const uint8_t*>(out.data())[k]);
    }
    ResampleClose(ctx);
    EXPECT_EQ(h, c.digest) << c.outRate << " Hz, " << c.inCh << " to " << c.outCh << " channels, " << c.blockBytes
                           << "-byte blocks";
  }
}

}  // namespace
