// Picture copies into an exchange buffer: CopyFrameData of a 1080p YUV420
// picture beside one memcpy of it, and a 50 % x 50 % CopyFrameRegion of its
// 1920 x 1080 plane beside a memcpy per row of the same cut. The ratios
// (memcpy time / ours; >= 0.95 and >= 0.9 wanted) are printed at the end,
// from the median CPU time of 5 repetitions of each side: one run of each
// moved by a tenth from run to run on a loaded machine.
// Run it inside testbed/devsandbox like every binary that links the device
// library.
#include <benchmark/benchmark.h>
#include <string.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_median.h"
#include "platform/media_util.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kYuvLength = kWidth * kHeight * 3 / 2;

std::vector<unsigned char> Picture() {
  std::vector<unsigned char> p(kYuvLength);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<unsigned char>(i * 7);
  return p;
}

void BM_CopyFrameData(benchmark::State& state) {
  std::vector<unsigned char> pic = Picture();
  FrameDataBuffer buf{};
  for (auto _ : state) {
    if (CopyFrameData(pic.data(), kYuvLength, &buf, kWidth, kHeight) != 0) state.SkipWithError("copy refused");
    buf.data_valid.store(0);
    benchmark::DoNotOptimize(buf.data);
    benchmark::ClobberMemory();
  }
  FrameDataBufferFree(&buf);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kYuvLength);
}

void BM_CopyFrameData_Memcpy(benchmark::State& state) {
  std::vector<unsigned char> pic = Picture(), out(kYuvLength);
  for (auto _ : state) {
    memcpy(out.data(), pic.data(), kYuvLength);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kYuvLength);
}

void BM_CopyFrameRegion(benchmark::State& state) {
  std::vector<unsigned char> pic = Picture();
  FrameDataBuffer buf{};
  const RegionPercent half{25, 25, 50, 50};
  for (auto _ : state) {
    RegionPixels got;
    if (CopyFrameRegion(pic.data(), kYuvLength, &buf, kWidth, kHeight, &half, &got) != 0)
      state.SkipWithError("cut refused");
    buf.data_valid.store(0);
    benchmark::DoNotOptimize(buf.data);
    benchmark::ClobberMemory();
  }
  FrameDataBufferFree(&buf);
}

void BM_CopyFrameRegion_MemcpyRows(benchmark::State& state) {
  std::vector<unsigned char> pic = Picture();
  const int left = kWidth / 4, top = kHeight / 4, w = kWidth / 2, h = kHeight / 2;
  std::vector<unsigned char> out(static_cast<size_t>(w) * h);
  for (auto _ : state) {
    for (int row = 0; row < h; ++row)
      memcpy(out.data() + static_cast<size_t>(row) * w, pic.data() + static_cast<size_t>(top + row) * kWidth + left,
             static_cast<size_t>(w));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_CopyFrameData)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CopyFrameData_Memcpy)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CopyFrameRegion)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CopyFrameRegion_MemcpyRows)->Repetitions(5)->ReportAggregatesOnly(true);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianRecorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  rec.Ratio("BM_CopyFrameData", "BM_CopyFrameData_Memcpy", " (>= 0.95 wanted)");
  rec.Ratio("BM_CopyFrameRegion", "BM_CopyFrameRegion_MemcpyRows", " (>= 0.9 wanted)");
  benchmark::Shutdown();
  return 0;
}
