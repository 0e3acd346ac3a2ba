// OSD rendering: the clock at 1920 x 1080 (scale 2) and 3840 x 2160
// (scale 5) and a two-line title, each into its own bitmap (sized as the
// OSD sizes it), beside a memset of the same bitmap in the same run. The
// ratios (render / memset; <= 4 wanted) are printed at the end. Run it
// inside testbed/devsandbox like every binary that links the device library.
#include <benchmark/benchmark.h>
#include <string.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "sandbox_guard.h"
#include "platform/osd/osd.h"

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

void Render(benchmark::State& state, const Job& job, bool memset_only) {
  char clock[64];
  FormatOsdTime(0, 1, 0, clock);
  const char* text = job.text != nullptr ? job.text : clock;
  OsdGeometry g{};
  g.scale = job.scale;
  getBmpSize(3840, text, &g, 0, 0);
  std::vector<unsigned char> bm(static_cast<size_t>(g.width) * g.height * 3);
  for (auto _ : state) {
    if (memset_only) {
      memset(bm.data(), 0x10, bm.size());
    } else {
      DrawOsdTime(bm.data(), 0, 1, 0, g.width, g.height, g.width, 0xFFFFFF, job.scale, 0x000000, 0x101010, 1, 0, 0, 0,
                  0);
    }
    benchmark::DoNotOptimize(bm.data());
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = static_cast<double>(bm.size());
}

void RenderText(benchmark::State& state, const Job& job) {
  OsdGeometry g{};
  g.scale = job.scale;
  getBmpSize(3840, job.text, &g, 0, 0);
  std::vector<unsigned char> bm(static_cast<size_t>(g.width) * g.height * 3);
  for (auto _ : state) {
    DrawOsdText(g.width, g.height, g.width, 0xFFFFFF, job.scale, bm.data(), job.text, 0x000000, 0x101010, 1, 0, 0, 0,
                0);
    benchmark::DoNotOptimize(bm.data());
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = static_cast<double>(bm.size());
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
    if (j.text == nullptr)
      benchmark::RegisterBenchmark(("BM_" + name).c_str(), [&j](benchmark::State& s) { Render(s, j, false); });
    else
      benchmark::RegisterBenchmark(("BM_" + name).c_str(), [&j](benchmark::State& s) { RenderText(s, j); });
    benchmark::RegisterBenchmark(("BM_" + name + "_Memset").c_str(), [&j](benchmark::State& s) {
      if (j.text == nullptr) {
        Render(s, j, true);
        return;
      }
      OsdGeometry g{};
      g.scale = j.scale;
      getBmpSize(3840, j.text, &g, 0, 0);
      std::vector<unsigned char> bm(static_cast<size_t>(g.width) * g.height * 3);
      for (auto _ : s) {
        memset(bm.data(), 0x10, bm.size());
        benchmark::DoNotOptimize(bm.data());
        benchmark::ClobberMemory();
      }
    });
  }
  benchmark::Initialize(&argc, argv);
  RatioRecorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  for (const Job& j : kJobs) {
    const std::string ours = std::string("BM_") + j.name;
    rec.Ratio(ours, ours + "_Memset", " (<= 4 wanted)");
  }
  benchmark::Shutdown();
  return 0;
}
