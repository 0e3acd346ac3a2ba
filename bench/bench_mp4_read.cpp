// CMp4File::GetMediaFrame over a 10-minute 25-fps H.264 + AAC ffmpeg file in
// /tmp (page cache warm), against (1) a libavformat av_read_frame loop in this
// process and (2) ffmpeg's own copy to null; frames/s ratios >= 1.0 wanted.
// Also the reader's heap after Open against 8 bytes a sample (<= 1.5 wanted).
// Median of 5. Run inside testbed/devsandbox.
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

BENCHMARK(BM_Mp4GetMediaFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_AvReadFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (int refused = vctest::RefuseOutsideSandbox(argv[0])) return refused;
  if (!benchmedia::MakeMp4(kPath)) {
    fprintf(stderr, "ffmpeg could not make %s\n", kPath);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  MedianRecorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  printf("frames: ours %ld, libavformat %ld\n", g_ours, g_theirs);
  rec.Ratio("BM_Mp4GetMediaFrame", "BM_AvReadFrame", " (frames/s against av_read_frame; >= 1.0 wanted)");
  double ff = benchmedia::FfmpegCopySeconds(kPath);
  if (ff > 0 && rec.times.count("BM_Mp4GetMediaFrame"))
    printf("ratio ffmpeg copy / BM_Mp4GetMediaFrame = %.2f (ffmpeg %.1f ms; >= 1.0 wanted)\n",
           ff * 1000.0 / rec.times["BM_Mp4GetMediaFrame"], ff * 1000.0);
  CMp4File f;
  long heap = benchmedia::HeapAfterOpen(f, kPath);
  if (heap >= 0 && g_ours > 0)
    printf("heap after Open: %ld bytes for %ld samples = %.2f x 8 bytes a sample (<= 1.5 wanted)\n", heap, g_ours,
           static_cast<double>(heap) / (8.0 * g_ours));
  unlink(kPath);
  benchmark::Shutdown();
  return 0;
}
