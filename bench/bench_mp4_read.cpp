// CMp4File::GetMediaFrame over a 10-minute 25-fps H.264 + AAC ffmpeg file in
// /tmp (page cache warm), against (1) a libavformat av_read_frame loop in this
// process and (2) ffmpeg's own copy to null; frames/s ratios >= 1.0 wanted.
// Also the reader's heap after Open against 8 bytes a sample (<= 1.5 wanted).
// Judged on interleaved pairs of CPU time. Run inside testbed/devsandbox.
#include <benchmark/benchmark.h>

#include "bench_media_read.h"
#include "bench_median.h"
#include "record/mp4_file.h"
#include "sandbox_guard.h"

namespace {

const char* kPath = "/tmp/bench_read.mp4";
long g_ours = 0, g_theirs = 0;

void BM_Mp4GetMediaFrame(benchmark::State& state) {
  for (auto _ : state) {
    CMp4File f;
    g_ours = benchmedia::ReadAll(f, kPath);
  }
  state.counters["frames"] = static_cast<double>(g_ours);
}

void BM_AvReadFrame(benchmark::State& state) {
  for (auto _ : state) g_theirs = benchmedia::AvReadAll(kPath);
  state.counters["packets"] = static_cast<double>(g_theirs);
}

BENCHMARK(BM_Mp4GetMediaFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvReadFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (int refused = vctest::RefuseOutsideSandbox(argv[0])) return refused;
  if (!benchmedia::MakeMp4(kPath)) {
    fprintf(stderr, "ffmpeg could not make %s\n", kPath);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  printf("frames: ours %ld, libavformat %ld\n", g_ours, g_theirs);
  benchmedia::JudgeReader<CMp4File>(kPath, "BM_Mp4GetMediaFrame", "sample");
  unlink(kPath);
  benchmark::Shutdown();
  return 0;
}
