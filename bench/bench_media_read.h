// What the MP4 and AVI read benchmarks share: the 10-minute 25-fps H.264 +
// AAC file made by the host's ffmpeg, a libavformat av_read_frame loop (no
// stream-info probing, no bitstream filter), ffmpeg's own copy to null
// (-benchmark rtime less a one-frame run's), and a reader's heap after Open.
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

inline double Rtime(const std::vector<std::string>& args) {
  const std::string err = "/tmp/bench_ffmpeg.err";
  if (Run(args, err) != 0) return -1;
  FILE* f = fopen(err.c_str(), "r");
  if (f == nullptr) return -1;
  char line[512];
  double t = -1;
  while (fgets(line, sizeof(line), f)) {
    const char* p = strstr(line, "rtime=");
    if (p != nullptr) t = atof(p + 6);
  }
  fclose(f);
  return t;
}

// ffmpeg's copy of every packet to null, less a one-frame run (start, probing): median of 5, in s.
inline double FfmpegCopySeconds(const std::string& path) {
  std::vector<double> v;
  for (int i = 0; i < 5; ++i) {
    double all = Rtime({"/usr/bin/ffmpeg", "-threads", "1", "-benchmark", "-i", path, "-map", "0", "-c", "copy", "-f",
                        "null", "-"});
    double one = Rtime({"/usr/bin/ffmpeg", "-threads", "1", "-benchmark", "-i", path, "-map", "0", "-c", "copy",
                        "-frames:v", "1", "-f", "null", "-"});
    if (all > 0 && one >= 0) v.push_back(all - one);
  }
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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

}  // namespace benchmedia
