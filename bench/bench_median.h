// The record benchmarks' reporter: keeps the median of each benchmark's
// repetitions (CPU time, alike for both sides) so the ratios can be printed at the end; and the
// read of every frame through a record reader.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "record/video_file.h"

class MedianRecorder : public benchmark::ConsoleReporter {
 public:
  // Without colours: the table's last colour reset would begin the first
  // line printed after it.
  MedianRecorder() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.aggregate_name == "median") times[r.run_name.function_name] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // theirs / ours: above 1 when ours is faster.
  void Ratio(const char* ours, const char* theirs, const char* note) {
    if (times.count(ours) && times.count(theirs) && times[ours] > 0)
      printf("ratio %s / %s = %.2f%s\n", theirs, ours, times[theirs] / times[ours], note);
  }
  std::map<std::string, double> times;
};

namespace benchmedia {

// Frames a reader delivers from Open to the end.
inline long ReadAll(CVideoFile& f, const char* path) {
  if (f.Open(path) != 1) return -1;
  long n = 0;
  for (int i = 0; i < 10000000; ++i) {
    unsigned char* frame = nullptr;
    int video = 0, key = 0;
    uint32_t ms = 0;
    int r = f.GetMediaFrame(&frame, &video, &key, &ms);
    if (r < 0) break;
    if (r > 0) {
      ++n;
      delete[] frame;
    }
  }
  f.Close();
  return n;
}

}  // namespace benchmedia
