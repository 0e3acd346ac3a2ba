// Picture copies into an exchange buffer: CopyFrameData of a 1080p YUV420
// picture beside one memcpy of it, and a 50 % x 50 % CopyFrameRegion of its
// 1920 x 1080 plane beside a memcpy per row of the same cut. The ratios
// (memcpy time / ours; >= 0.95 and >= 0.9 wanted) are printed at the end,
// judged on interleaved pairs of CPU time: one run of each side moved by a
// tenth from run to run on a loaded machine. Both memcpy sides write into the
// product's own block (FrameDataBuffer's, grown by CopyFrameData): a 3 MB
// copy's speed depends on where its destination lies (a block mapped for it
// or one from the heap, its alignment against the source), and the yardstick
// is there to show what the product adds to one copy, not where malloc put
// two different blocks.
// Run it inside testbed/devsandbox like every binary that links the device
// library.
#include <benchmark/benchmark.h>
#include <string.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_pairs.h"
#include "platform/media_util.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kYuvLength = kWidth * kHeight * 3 / 2;

std::vector<unsigned char> Picture() {
  std::vector<unsigned char> p(kYuvLength);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<unsigned char>(i * 7);
  return p;
}

// Each side's state and one round of its work, shared by the table and the
// pairs.
struct Sides {
  std::vector<unsigned char> pic = Picture();
  FrameDataBuffer buf{};
  Sides() { CopyData(); }  // grows the block the memcpy sides write into too
  ~Sides() { FrameDataBufferFree(&buf); }

  bool CopyData() {
    const bool ok = CopyFrameData(pic.data(), kYuvLength, &buf, kWidth, kHeight) == 0;
    buf.data_valid.store(0);
    benchmark::DoNotOptimize(buf.data);
    benchmark::ClobberMemory();
    return ok;
  }
  void CopyDataMemcpy() {
    memcpy(buf.data, pic.data(), kYuvLength);
    benchmark::DoNotOptimize(buf.data);
    benchmark::ClobberMemory();
  }
  bool CopyRegion() {
    const RegionPercent half{25, 25, 50, 50};
    RegionPixels got;
    const bool ok = CopyFrameRegion(pic.data(), kYuvLength, &buf, kWidth, kHeight, &half, &got) == 0;
    buf.data_valid.store(0);
    benchmark::DoNotOptimize(buf.data);
    benchmark::ClobberMemory();
    return ok;
  }
  void CopyRegionMemcpyRows() {
    // The row length as the product has it, known only at run time: a
    // constant one is copied inline (rep movsq) rather than by the C
    // library's memcpy, at another speed.
    int w = kWidth / 2;
    benchmark::DoNotOptimize(w);
    const int left = kWidth / 4, top = kHeight / 4, h = kHeight / 2;
    for (int row = 0; row < h; ++row)
      memcpy(buf.data + static_cast<size_t>(row) * w, pic.data() + static_cast<size_t>(top + row) * kWidth + left,
             static_cast<size_t>(w));
    benchmark::DoNotOptimize(buf.data);
    benchmark::ClobberMemory();
  }
};

void BM_CopyFrameData(benchmark::State& state) {
  Sides s;
  for (auto _ : state)
    if (!s.CopyData()) state.SkipWithError("copy refused");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kYuvLength);
}

void BM_CopyFrameData_Memcpy(benchmark::State& state) {
  Sides s;
  for (auto _ : state) s.CopyDataMemcpy();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kYuvLength);
}

void BM_CopyFrameRegion(benchmark::State& state) {
  Sides s;
  for (auto _ : state)
    if (!s.CopyRegion()) state.SkipWithError("cut refused");
}

void BM_CopyFrameRegion_MemcpyRows(benchmark::State& state) {
  Sides s;
  for (auto _ : state) s.CopyRegionMemcpyRows();
}

BENCHMARK(BM_CopyFrameData);
BENCHMARK(BM_CopyFrameData_Memcpy);
BENCHMARK(BM_CopyFrameRegion);
BENCHMARK(BM_CopyFrameRegion_MemcpyRows);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The verdicts: interleaved pairs on this core, CPU time.
  benchpairs::PinHere();
  Sides s;
  benchpairs::Pairs p;
  p.label = "ratio BM_CopyFrameData_Memcpy / BM_CopyFrameData";
  p.target = {true, 0.95};
  p.Run(
      [&](long n) {
        while (n-- > 0) s.CopyData();
      },
      [&](long n) {
        while (n-- > 0) s.CopyDataMemcpy();
      });
  p.label = "ratio BM_CopyFrameRegion_MemcpyRows / BM_CopyFrameRegion";
  p.target = {true, 0.9};
  p.Run(
      [&](long n) {
        while (n-- > 0) s.CopyRegion();
      },
      [&](long n) {
        while (n-- > 0) s.CopyRegionMemcpyRows();
      });
  benchmark::Shutdown();
  return 0;
}
