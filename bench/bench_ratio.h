// A console reporter that keeps each run's CPU time per iteration (the work
// is CPU-bound: wall time on a loaded machine says more of the load), so that
// a benchmark program can print its ratios at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioRecorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // Prints "ratio a / b = r" when both ran.
  void Ratio(const std::string& a, const std::string& b, const char* note) {
    if (times.count(a) && times.count(b) && times[b] > 0)
      printf("ratio %s / %s = %.2f%s\n", a.c_str(), b.c_str(), times[a] / times[b], note);
  }
  std::map<std::string, double> times;
};
