// The record benchmarks' reporter: keeps the median of each benchmark's
// repetitions (real time) so the ratios can be printed at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class MedianRecorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.aggregate_name == "median") times[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // theirs / ours: above 1 when ours is faster.
  void Ratio(const char* ours, const char* theirs, const char* note) {
    if (times.count(ours) && times.count(theirs) && times[ours] > 0)
      printf("ratio %s / %s = %.2f%s\n", theirs, ours, times[theirs] / times[ours], note);
  }
  std::map<std::string, double> times;
};
