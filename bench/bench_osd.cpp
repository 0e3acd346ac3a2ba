// OSD rendering: the clock at 1920 x 1080 (scale 2) and 3840 x 2160
// (scale 5) and a two-line title, each into its own bitmap (sized as the
// OSD sizes it). The yardstick fills the same bitmap with 16-byte stores, the
// widest store of the product's targets (x86-64's baseline SSE2, the unit's
// NEON): the same memory traffic at the product's store width. glibc's
// memset, printed beside it for reference, picks 32- and 64-byte stores at
// run time on a host that has them, which no build of the product can use;
// on the 1080p clock's bitmap (43 KB, inside a 48-KB L1 data cache) that
// alone makes it twice as fast as the 16-byte fill. The ratios (render /
// 16-byte fill; <= 4 wanted, judged on interleaved pairs of CPU time) are
// printed at the end. Run it inside testbed/devsandbox like every binary that
// links the device library.
#include <benchmark/benchmark.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_pairs.h"
#include "platform/osd/osd.h"
#include "sandbox_guard.h"

namespace {

struct Job {
  const char* name;
  float scale;
  const char* text;  // null: the clock
};

const Job kJobs[] = {
    {"Clock1080p", 2, nullptr},
    {"Clock2160p", 5, nullptr},
    {"Title1080p", 2, "Front door 1 H264 1080P^CBR 4096kbps 25fps"},
};

// A job's bitmap, sized as the OSD sizes it, and its text.
struct Bitmap {
  explicit Bitmap(const Job& j) : job(j) {
    FormatOsdTime(0, 1, 0, clock);
    g.scale = j.scale;
    getBmpSize(3840, Text(), &g, 0, 0);
    bm.resize(static_cast<size_t>(g.width) * g.height * 3);
  }
  const char* Text() const { return job.text != nullptr ? job.text : clock; }
  void Draw() {
    if (job.text == nullptr)
      DrawOsdTime(bm.data(), 0, 1, 0, g.width, g.height, g.width, 0xFFFFFF, job.scale, 0x000000, 0x101010, 1, 0, 0, 0,
                  0);
    else
      DrawOsdText(g.width, g.height, g.width, 0xFFFFFF, job.scale, bm.data(), job.text, 0x000000, 0x101010, 1, 0, 0, 0,
                  0);
    benchmark::DoNotOptimize(bm.data());
    benchmark::ClobberMemory();
  }
  void Memset() {
    memset(bm.data(), 0x10, bm.size());
    benchmark::DoNotOptimize(bm.data());
    benchmark::ClobberMemory();
  }
  // 16 bytes a store; the empty asm keeps the compiler from turning the
  // loop into a memset call.
  void Fill16() {
    unsigned char* p = bm.data();
    const size_t n = bm.size() / 16;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi8(0x10);
    for (size_t i = 0; i < n; ++i) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * i), v);
      asm volatile("" : : "r"(p) : "memory");
    }
#else
    unsigned char v[16];
    memset(v, 0x10, sizeof v);
    for (size_t i = 0; i < n; ++i) {
      memcpy(p + 16 * i, v, 16);
      asm volatile("" : : "r"(p) : "memory");
    }
#endif
    memset(p + 16 * n, 0x10, bm.size() - 16 * n);
    benchmark::DoNotOptimize(bm.data());
    benchmark::ClobberMemory();
  }
  const Job& job;
  char clock[64];
  OsdGeometry g{};
  std::vector<unsigned char> bm;
};

enum class Work { kDraw, kFill16, kMemset };

void Render(benchmark::State& state, const Job& job, Work w) {
  Bitmap b(job);
  for (auto _ : state) {
    if (w == Work::kMemset)
      b.Memset();
    else if (w == Work::kFill16)
      b.Fill16();
    else
      b.Draw();
  }
  state.counters["bytes"] = static_cast<double>(b.bm.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (int refused = vctest::RefuseOutsideSandbox(argv[0])) return refused;
  // The English clock: the language comes with a font (an empty one here).
  mkdir("/opt/ch", 0755);
  if (FILE* f = fopen("/opt/ch/hzk16", "wb")) fclose(f);
  osd_init_overlay(3);
  for (const Job& j : kJobs) {
    const std::string name = j.name;
    benchmark::RegisterBenchmark(("BM_" + name).c_str(), [&j](benchmark::State& s) { Render(s, j, Work::kDraw); });
    benchmark::RegisterBenchmark(("BM_" + name + "_Fill16").c_str(),
                                 [&j](benchmark::State& s) { Render(s, j, Work::kFill16); });
    benchmark::RegisterBenchmark(("BM_" + name + "_Memset").c_str(),
                                 [&j](benchmark::State& s) { Render(s, j, Work::kMemset); });
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The verdicts: interleaved pairs on this core, CPU time.
  benchpairs::PinHere();
  benchpairs::Pairs p;
  p.target = {false, 4};
  p.oursOverYardstick = true;
  for (const Job& j : kJobs) {
    const std::string ours = std::string("BM_") + j.name;
    Bitmap b(j);
    p.label = "ratio " + ours + " / " + ours + "_Fill16";
    p.Run(
        [&](long n) {
          while (n-- > 0) b.Draw();
        },
        [&](long n) {
          while (n-- > 0) b.Fill16();
        });
  }
  benchmark::Shutdown();
  return 0;
}
