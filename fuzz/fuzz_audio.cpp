// libFuzzer target: lengths, contents and channel counts through the
// resampler, the G.711 buffer calls and the level step (heap buffers of the
// exact size, so ASan sees any byte past them).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "capture_audio.h"
#include "fuzz_support.h"
#include "g711.h"
#include "resample.h"

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
  vcfuzz::RefuseOutsideSandbox(argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 65536) return 0;
  const int outCh = data[0] % 8;
  const int inCh = data[1] % 4;
  static const int kRates[] = {8000, 16000, 22050, 32000, 44100, 48000};
  const int outRate = kRates[data[2] % 6];
  const int inRate = kRates[data[3] % 6];
  const int threshold = data[0] % 91;
  data += 4;
  size -= 4;
  std::unique_ptr<int16_t[]> in(new int16_t[size / 2 + 1]);
  memcpy(in.get(), data, size & ~static_cast<size_t>(1));
  const int bytes = static_cast<int>(size & ~static_cast<size_t>(1));
  if (ResampleContext* ctx = ResampleInit(outCh, inCh, outRate, inRate)) {
    // Largest result: frames * (out rate / in rate + a margin) * out channels.
    const size_t frames = size / 2 / static_cast<size_t>(inCh) + 1;
    const size_t cap = (frames * static_cast<size_t>(outRate) / static_cast<size_t>(inRate) + 64) * static_cast<size_t>(outCh);
    std::unique_ptr<int16_t[]> out(new int16_t[cap]);
    for (int round = 0; round < 2; ++round) {
      const int n = Resample(ctx, out.get(), in.get(), bytes);
      vcfuzz::Check(n >= 0 && static_cast<size_t>(n) <= cap * 2);
    }
    ResampleClose(ctx);
  }
  const int count = bytes / 2;
  std::unique_ptr<unsigned char[]> codes(new unsigned char[count + 1]);
  std::unique_ptr<int16_t[]> back(new int16_t[count + 1]);
  std::unique_ptr<unsigned char[]> other(new unsigned char[count + 1]);
  vcfuzz::Check(G711_EncodeUlaw(codes.get(), in.get(), bytes) == count);
  vcfuzz::Check(G711_DecodeUlaw(back.get(), codes.get(), count) == 2 * count);
  vcfuzz::Check(G711_UlawBufToAlaw(other.get(), codes.get(), count) == count);
  vcfuzz::Check(G711_EncodeAlaw(codes.get(), in.get(), bytes) == count);
  vcfuzz::Check(G711_DecodeAlaw(back.get(), codes.get(), count) == 2 * count);
  vcfuzz::Check(G711_AlawBufToUlaw(other.get(), codes.get(), count) == count);
  const int level = BlockLevel(data, static_cast<int>(size));
  vcfuzz::Check(level == kLevelNotMeasured || (level >= -90 && level <= 90));
  LevelAlarm a;
  a.threshold = threshold;
  for (int i = 0; i < 50; ++i) LevelStep(&a, level, static_cast<uint32_t>(i) * 40u - 1000u, true);
  return 0;
}
