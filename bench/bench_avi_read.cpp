// CAviFile::GetMediaFrame over the recorder writer's AVI of the 10-minute
// 25-fps H.264 stream (with a 40-ms G.711 chunk after each frame) in /tmp,
// against a libavformat av_read_frame loop and ffmpeg's own copy to null;
// frames/s ratios >= 1.0 wanted; heap after Open against 8 bytes a chunk.
// Judged on interleaved pairs of CPU time. Run inside testbed/devsandbox.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "bench_media_read.h"
#include "bench_median.h"
#include "record/avi_file.h"
#include "record_writers.h"
#include "sandbox_guard.h"

namespace {

const char* kMp4 = "/tmp/bench_src.mp4";
const char* kH264 = "/tmp/bench_src.h264";
const char* kPath = "/tmp/bench_read.avi";
long g_ours = 0, g_theirs = 0;

std::string Slurp(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The stream cut at ffprobe's access units, written as the recorder would.
bool MakeAvi() {
  if (!benchmedia::MakeMp4(kMp4)) return false;
  if (benchmedia::Run({"/usr/bin/ffmpeg", "-y", "-loglevel", "error", "-i", kMp4, "-map", "0:v", "-c", "copy", "-bsf:v",
                       "h264_mp4toannexb", "-f", "h264", kH264}) != 0)
    return false;
  const char* listing = "/tmp/bench_src.packets";
  if (benchmedia::Run({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "packet=pos,size,flags", "-of", "csv=p=0",
                       kH264},
                      "", listing) != 0)
    return false;
  std::string raw = Slurp(kH264);
  std::istringstream in(Slurp(listing));
  std::string line;
  std::vector<recsim::MediaFrame> frames;
  int n = 0;
  while (std::getline(in, line)) {
    long pos = 0;
    int size = 0;
    char flags[16] = {};
    if (sscanf(line.c_str(), "%d,%ld,%15s", &size, &pos, flags) < 2) continue;
    if (pos < 0 || pos + size > static_cast<long>(raw.size())) continue;
    frames.push_back({true, flags[0] == 'K', 0, recsim::Bytes(raw.begin() + pos, raw.begin() + pos + size)});
    frames.push_back({false, false, 0, recsim::Bytes(320, static_cast<uint8_t>(n++))});
  }
  recsim::AviOptions o;
  bool ok = !frames.empty() && recsim::SaveFile(kPath, recsim::WriteAvi(o, frames).bytes);
  unlink(kMp4);
  unlink(kH264);
  unlink(listing);
  return ok;
}

void BM_AviGetMediaFrame(benchmark::State& state) {
  for (auto _ : state) {
    CAviFile f;
    g_ours = benchmedia::ReadAll(f, kPath);
  }
  state.counters["frames"] = static_cast<double>(g_ours);
}

void BM_AvReadFrame(benchmark::State& state) {
  for (auto _ : state) g_theirs = benchmedia::AvReadAll(kPath);
  state.counters["packets"] = static_cast<double>(g_theirs);
}

BENCHMARK(BM_AviGetMediaFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvReadFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (int refused = vctest::RefuseOutsideSandbox(argv[0])) return refused;
  if (!MakeAvi()) {
    fprintf(stderr, "could not make %s\n", kPath);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  printf("frames: ours %ld, libavformat %ld\n", g_ours, g_theirs);
  benchmedia::JudgeReader<CAviFile>(kPath, "BM_AviGetMediaFrame", "chunk");
  unlink(kPath);
  benchmark::Shutdown();
  return 0;
}
