// Interleaved repeated pairs: ours and its yardstick measured in turn (ours,
// yardstick, ours, yardstick, ...) on the same core, one ratio a pair, and a
// verdict from the pairs' median and the band around it. Load on the machine
// moves both sides of a pair alike; a band that still reaches across the
// target is printed as "noisy: not judged" rather than as met or missed.
#pragma once

#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace benchpairs {

// What a side's cost is read from: the measuring thread's CPU time (the work
// is this thread's), this process's and its reaped children's CPU time (the
// work is spread over threads or spawned programs), or wall time (the work is
// waiting).
enum class Clock { kThreadCpu, kProcessCpu, kWall };

inline double Seconds(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline double ChildrenCpu() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

inline double Now(Clock c) {
  switch (c) {
    case Clock::kThreadCpu:
      return Seconds(CLOCK_THREAD_CPUTIME_ID);
    case Clock::kProcessCpu:
      return Seconds(CLOCK_PROCESS_CPUTIME_ID) + ChildrenCpu();
    case Clock::kWall:
      break;
  }
  return Seconds(CLOCK_MONOTONIC);
}

inline const char* ClockName(Clock c) {
  return c == Clock::kThreadCpu ? "CPU" : c == Clock::kProcessCpu ? "process CPU" : "wall";
}

// Pins the calling thread to the CPU it runs on, one of those it may use, so
// that both sides of every pair share a core and its caches; the CPU, or -1
// when it could not be pinned.
inline int PinHere() {
  const int cpu = sched_getcpu();
  if (cpu < 0) return -1;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

// A side measured as a batch: runs the work `n` times.
using Batch = std::function<void(long n)>;

// Cost of one batch of `n` on `clock`, in seconds.
inline double Time(Clock clock, const Batch& work, long n) {
  const double t0 = Now(clock);
  work(n);
  return Now(clock) - t0;
}

// The count that makes one batch take about `seconds`, doubling from 1; at
// most kMaxBatch, which a 32-bit long holds.
constexpr long kMaxBatch = 1L << 30;
inline long Calibrate(Clock clock, const Batch& work, double seconds) {
  long n = 1;
  for (;;) {
    const double t = Time(clock, work, n);
    if (t >= seconds || n >= kMaxBatch) return n;
    if (t >= seconds / 8)
      return std::max(n, static_cast<long>(std::min(std::ceil(static_cast<double>(n) * seconds / t),
                                                    static_cast<double>(kMaxBatch))));
    n *= 2;
  }
}

// The rule a ratio is held to: at least or at most `target`.
struct Target {
  bool atLeast = true;
  double target = 1.0;
};

struct Verdict {
  double median = 0, lo = 0, hi = 0;  // the ratios' median and the band around it
  int pairs = 0;
  bool noisy = false;  // the band holds the target
  bool met = false;    // judged and on the wanted side
};

// The order statistics around the median that hold it at 90 % or more
// (distribution-free: the k-th smallest and the k-th largest of n).
inline Verdict Judge(std::vector<double> ratios, const Target& t) {
  Verdict v;
  v.pairs = static_cast<int>(ratios.size());
  if (ratios.empty()) return v;
  std::sort(ratios.begin(), ratios.end());
  const size_t n = ratios.size();
  v.median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
  // P(Binomial(n, 1/2) <= k - 1), grown until it passes 5 %.
  size_t k = 1;
  double tail = std::pow(0.5, static_cast<double>(n)), term = tail;
  while (k < n / 2) {
    term *= static_cast<double>(n - k + 1) / static_cast<double>(k);  // C(n, k) / 2^n
    if (tail + term > 0.05) break;
    tail += term;
    ++k;
  }
  v.lo = ratios[k - 1];
  v.hi = ratios[n - k];
  const bool allGood = t.atLeast ? v.lo >= t.target : v.hi <= t.target;
  const bool allBad = t.atLeast ? v.hi < t.target : v.lo > t.target;
  v.noisy = !allGood && !allBad;
  v.met = allGood;
  return v;
}

// Prints "LABEL = M (NOTE; CLOCK, median of N pairs, band LO-HI; >= W wanted)"
// and, when the band holds the target, " noisy: not judged (...)". A figure
// printed with "%.2f" that would read as meeting a target it missed (or the
// other way) is printed with more digits.
inline void Print(const std::string& label, const std::string& note, const char* clock, const Verdict& v,
                  const Target& t) {
  int digits = 2;
  auto reads = [&](double x) { return std::round(x * std::pow(10.0, digits)) / std::pow(10.0, digits); };
  while (digits < 6 && !v.noisy && (t.atLeast ? reads(v.median) >= t.target : reads(v.median) <= t.target) != v.met)
    ++digits;
  printf("%s = %.*f (%s%s%s, median of %d pairs, band %.2f-%.2f; %s %g wanted)", label.c_str(), digits, v.median,
         note.c_str(), note.empty() ? "" : "; ", clock, v.pairs, v.lo, v.hi, t.atLeast ? ">=" : "<=", t.target);
  if (v.noisy) printf(" noisy: not judged (median %.2f, band %.2f-%.2f, %d pairs)", v.median, v.lo, v.hi, v.pairs);
  printf("\n");
  fflush(stdout);
}

// One comparison: `pairs` turns of ours then the yardstick (the order flips
// every turn so neither always runs second), each a batch of about
// `batchSeconds` on `clock`; the ratio of a pair is yardstick / ours (above 1:
// ours is faster) unless `oursOverYardstick`. A band that still holds the
// target after them gets `pairs` more, up to `moreRounds` times: a ratio near
// its target needs more pairs to be told apart from it than one far off, and
// only a band too wide after all of them is printed as noisy. (Looking again
// after each round makes a wrong verdict on a ratio right at its target
// somewhat likelier than one band's 10 %.)
struct Pairs {
  std::string label;
  std::string note;
  Target target;
  Clock clock = Clock::kThreadCpu;
  int pairs = 11;
  int moreRounds = 3;
  double batchSeconds = 0.05;
  bool oursOverYardstick = false;

  // The ratios of the pairs, from batches sized once on each side.
  std::vector<double> Ratios(const Batch& ours, const Batch& yardstick) const {
    const long no = Calibrate(clock, ours, batchSeconds), ny = Calibrate(clock, yardstick, batchSeconds);
    return Ratios([&] { return Time(clock, ours, no) / static_cast<double>(no); },
                  [&] { return Time(clock, yardstick, ny) / static_cast<double>(ny); });
  }

  // The ratios of the pairs from sides that measure themselves: each call
  // returns the cost of one round of its side (<= 0: the pair is left out).
  std::vector<double> Ratios(const std::function<double()>& ours, const std::function<double()>& yardstick) const {
    std::vector<double> r;
    for (int round = 0, turn = 0; round <= moreRounds; ++round) {
      for (int i = 0; i < pairs; ++i, ++turn) {
        double o, y;
        if (turn % 2 == 0) {
          o = ours();
          y = yardstick();
        } else {
          y = yardstick();
          o = ours();
        }
        if (o > 0 && y > 0) r.push_back(oursOverYardstick ? o / y : y / o);
      }
      if (!Judge(r, target).noisy) break;
    }
    return r;
  }

  Verdict Run(const Batch& ours, const Batch& yardstick) const { return Report(Ratios(ours, yardstick)); }
  Verdict Run(const std::function<double()>& ours, const std::function<double()>& yardstick) const {
    return Report(Ratios(ours, yardstick));
  }

  // Judges and prints ratios gathered elsewhere (pairs whose sides measure
  // themselves).
  Verdict Report(const std::vector<double>& ratios) const {
    const Verdict v = Judge(ratios, target);
    Print(label, note, ClockName(clock), v, target);
    return v;
  }
};

}  // namespace benchpairs
