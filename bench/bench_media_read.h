// What the MP4 and AVI read benchmarks share: the 10-minute 25-fps H.264 +
// AAC file made by the host's ffmpeg, a libavformat av_read_frame loop (no
// stream-info probing, no bitstream filter), ffmpeg's own copy to null (its
// CPU less a one-frame run's), a reader's heap after Open, and the verdicts.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_median.h"
#include "bench_pairs.h"

extern char** environ;

namespace benchmedia {

inline int Run(const std::vector<std::string>& args, const std::string& err_to = "", const std::string& out_to = "") {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_to.empty() ? "/dev/null" : out_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_to.empty() ? "/dev/null" : err_to.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The ffmpeg file; false when ffmpeg failed.
inline bool MakeMp4(const std::string& path) {
  return Run({"/usr/bin/ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
              "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000", "-t", "600", "-c:v", "libx264", "-preset",
              "ultrafast", "-g", "50", "-bf", "0", "-c:a", "aac", "-f", "mp4", path}) == 0;
}

// Packets read by libavformat; -1 when the file does not open.
inline long AvReadAll(const char* path) {
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, path, nullptr, nullptr) != 0) return -1;
  AVPacket* pkt = av_packet_alloc();
  long n = 0;
  while (av_read_frame(ctx, pkt) >= 0) {
    ++n;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&ctx);
  return n;
}

// CPU seconds (this process's and its children's) of ffmpeg's copy of every
// packet to null, less a one-frame run's (start, probing); -1 when it failed.
inline double FfmpegCopyCpu(const std::string& path) {
  auto cpu = [&](bool all) {
    std::vector<std::string> args = {"/usr/bin/ffmpeg", "-threads", "1", "-i", path, "-map", "0", "-c", "copy"};
    if (!all) args.insert(args.end(), {"-frames:v", "1"});
    args.insert(args.end(), {"-f", "null", "-"});
    const double t0 = benchpairs::Now(benchpairs::Clock::kProcessCpu);
    return Run(args) == 0 ? benchpairs::Now(benchpairs::Clock::kProcessCpu) - t0 : -1.0;
  };
  const double all = cpu(true), one = cpu(false);
  return all > 0 && one >= 0 && all > one ? all - one : -1;
}

// Heap bytes a reader holds after Open.
inline long HeapAfterOpen(CVideoFile& f, const char* path) {
  struct mallinfo2 before = mallinfo2();
  if (f.Open(path) != 1) return -1;
  struct mallinfo2 after = mallinfo2();
  long held = static_cast<long>(after.uordblks) - static_cast<long>(before.uordblks);
  f.Close();
  return held;
}

// A reader's verdicts: its frames/s against an av_read_frame loop and against
// ffmpeg's copy, on interleaved pairs of CPU time (ffmpeg's own counted as
// its process's), then its heap after Open.
template <typename Reader>
void JudgeReader(const char* path, const char* ours, const char* unit) {
  benchpairs::PinHere();
  benchpairs::Pairs p;
  p.clock = benchpairs::Clock::kProcessCpu;
  p.pairs = 9;
  p.label = std::string("ratio BM_AvReadFrame / ") + ours;
  p.note = "frames/s against av_read_frame";
  p.batchSeconds = 0.2;
  auto read = [path](long n) {
    while (n-- > 0) {
      Reader f;
      ReadAll(f, path);
    }
  };
  p.Run(read, [path](long n) {
    while (n-- > 0) AvReadAll(path);
  });
  p.label = std::string("ratio ffmpeg copy / ") + ours;
  p.note = "frames/s against ffmpeg's copy to null, less a one-frame run";
  p.Run([&] { return benchpairs::Time(p.clock, read, 1); }, [path] { return FfmpegCopyCpu(path); });
  Reader f;
  const long frames = [&] {
    Reader r;
    return ReadAll(r, path);
  }();
  const long heap = HeapAfterOpen(f, path);
  if (heap >= 0 && frames > 0)
    printf("heap after Open: %ld bytes for %ld %ss = %.2f x 8 bytes a %s (<= 1.5 wanted)\n", heap, frames, unit,
           static_cast<double>(heap) / (8.0 * static_cast<double>(frames)), unit);
}

}  // namespace benchmedia
