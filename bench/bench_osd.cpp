// OSD rendering: the clock at 1920 x 1080 (scale 2) and 3840 x 2160
// (scale 5) and a two-line title, each into its own bitmap (sized as the
// OSD sizes it), beside a memset of the same bitmap in the same run. The
// ratios (render / memset; <= 4 wanted, judged on interleaved pairs of CPU
// time) are printed at the end. Run it
// inside testbed/devsandbox like every binary that links the device library.
// The 1080p clock's bitmap (43 KB) fits a 48-KB L1 data cache, where memset
// runs several times faster per byte than on the larger two; the copies of
// its 48-byte tile rows alone cost about five such memsets on that host.
#include <benchmark/benchmark.h>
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
  const Job& job;
  char clock[64];
  OsdGeometry g{};
  std::vector<unsigned char> bm;
};

void Render(benchmark::State& state, const Job& job, bool memset_only) {
  Bitmap b(job);
  for (auto _ : state) {
    if (memset_only)
      b.Memset();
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
    benchmark::RegisterBenchmark(("BM_" + name).c_str(), [&j](benchmark::State& s) { Render(s, j, false); });
    benchmark::RegisterBenchmark(("BM_" + name + "_Memset").c_str(), [&j](benchmark::State& s) { Render(s, j, true); });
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
    p.label = "ratio " + ours + " / " + ours + "_Memset";
    p.Run(
        [&](long n) {
          while (n-- > 0) b.Draw();
        },
        [&](long n) {
          while (n-- > 0) b.Memset();
        });
  }
  benchmark::Shutdown();
  return 0;
}
