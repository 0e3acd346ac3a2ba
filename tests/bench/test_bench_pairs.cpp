// The judge every benchmark's verdict comes from (bench/bench_pairs.h), on
// pair sets whose verdict is known: met, missed and noisy, for targets where
// higher is better and where lower is better; the pairs it gathers; and the
// line it prints, read back as bench/run_all reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_pairs.h"

namespace {

using benchpairs::Judge;
using benchpairs::Pairs;
using benchpairs::Target;
using benchpairs::Verdict;

// `n` ratios from `from` in steps of `step`, largest first so the judge must sort.
std::vector<double> Steps(double from, double step, int n) {
  std::vector<double> r;
  for (int i = n - 1; i >= 0; --i) r.push_back(from + step * i);
  return r;
}

std::vector<double> Join(std::vector<double> a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Target kHigher{true, 1.0};  // ours / yardstick at least 1
const Target kLower{false, 0.5};  // at most 0.5

// Of 11 pairs the band is the 3rd smallest to the 3rd largest (93 %): two
// strays on the wrong side leave a clear verdict, a third makes it noisy.
TEST(BenchPairs, VerdictsOnKnownPairSets) {
  struct Case {
    const char* name;
    std::vector<double> ratios;
    Target target;
    bool met, noisy;
    double median, lo, hi;
  } cases[] = {
      {"higher, all above", Steps(1.10, 0.01, 11), kHigher, true, false, 1.15, 1.12, 1.18},
      {"higher, all below", Steps(0.80, 0.01, 11), kHigher, false, false, 0.85, 0.82, 0.88},
      {"higher, across", Steps(0.95, 0.01, 11), kHigher, false, true, 1.00, 0.97, 1.03},
      {"higher, two strays below", Join({0.2, 0.3}, Steps(1.11, 0.01, 9)), kHigher, true, false, 1.14, 1.11, 1.17},
      {"higher, three strays below", Join({0.2, 0.3, 0.4}, Steps(1.11, 0.01, 8)), kHigher, false, true, 1.13, 0.4,
       1.16},
      {"higher, two strays above", Join({5.0, 6.0}, Steps(0.80, 0.01, 9)), kHigher, false, false, 0.85, 0.82, 0.88},
      {"higher, three strays above", Join({5.0, 6.0, 7.0}, Steps(0.80, 0.01, 8)), kHigher, false, true, 0.85, 0.82,
       5.0},
      {"higher, the band's foot on the target", Join({0.9, 0.95, 1.0}, Steps(1.10, 0.01, 8)), kHigher, true, false,
       1.12, 1.0, 1.15},
      {"higher, the band's top on the target", Join({1.0, 1.1, 1.2}, Steps(0.80, 0.01, 8)), kHigher, false, true, 0.85,
       0.82, 1.0},
      {"higher, all on the target", std::vector<double>(11, 1.0), kHigher, true, false, 1.0, 1.0, 1.0},
      {"lower, all below", Steps(0.30, 0.01, 11), kLower, true, false, 0.35, 0.32, 0.38},
      {"lower, all above", Steps(0.60, 0.01, 11), kLower, false, false, 0.65, 0.62, 0.68},
      {"lower, across", Steps(0.45, 0.01, 11), kLower, false, true, 0.50, 0.47, 0.53},
      {"lower, two strays above", Join({3.0, 4.0}, Steps(0.30, 0.01, 9)), kLower, true, false, 0.35, 0.32, 0.38},
      {"lower, three strays above", Join({3.0, 4.0, 5.0}, Steps(0.30, 0.01, 8)), kLower, false, true, 0.35, 0.32, 3.0},
      {"lower, the band's top on the target", Join({0.6, 0.55, 0.5}, Steps(0.30, 0.01, 8)), kLower, true, false, 0.35,
       0.32, 0.5},
      {"lower, the band's foot on the target", Join({0.5, 0.4, 0.3}, Steps(0.60, 0.01, 8)), kLower, false, true, 0.62,
       0.5, 0.65},
      {"lower, all on the target", std::vector<double>(11, 0.5), kLower, true, false, 0.5, 0.5, 0.5},
      // 44 pairs (four rounds): the band is the 17th smallest to the 17th largest.
      {"higher, 44 pairs, 16 strays below", Join(std::vector<double>(16, 0.5), Steps(1.10, 0.01, 28)), kHigher, true,
       false, 1.155, 1.10, 1.21},
      {"higher, 44 pairs, 17 strays below", Join(std::vector<double>(17, 0.5), Steps(1.10, 0.01, 27)), kHigher, false,
       true, 1.145, 0.5, 1.20},
      // An even count: the median is the mean of the middle two; of 10 the
      // band is the 2nd smallest to the 2nd largest.
      {"higher, 10 pairs", Steps(1.10, 0.02, 10), kHigher, true, false, 1.19, 1.12, 1.26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Verdict v = Judge(c.ratios, c.target);
    EXPECT_EQ(c.met, v.met);
    EXPECT_EQ(c.noisy, v.noisy);
    EXPECT_EQ(static_cast<int>(c.ratios.size()), v.pairs);
    EXPECT_NEAR(c.median, v.median, 1e-9);
    EXPECT_NEAR(c.lo, v.lo, 1e-9);
    EXPECT_NEAR(c.hi, v.hi, 1e-9);
  }
  // No pairs at all: nothing met, and not passed off as noisy.
  const Verdict none = Judge({}, kHigher);
  EXPECT_EQ(0, none.pairs);
  EXPECT_FALSE(none.met);
}

// Sides that measure themselves, with costs the test chooses: the order of
// the turns, which way a ratio is taken, left-out pairs, and more rounds
// only while the band still holds the target.
TEST(BenchPairs, PairsAreGatheredInTurnsUntilJudged) {
  Pairs p;
  p.target = kHigher;
  std::string order;
  double oursCost = 1.0, yardCost = 3.0;
  auto ours = [&] {
    order += 'o';
    return oursCost;
  };
  auto yard = [&] {
    order += 'y';
    return yardCost;
  };
  // Yardstick over ours: ours three times as fast reads 3, judged after 11.
  std::vector<double> r = p.Ratios(ours, yard);
  ASSERT_EQ(11u, r.size());
  EXPECT_DOUBLE_EQ(3.0, r[0]);
  EXPECT_EQ("oyyooyyooyyooyyooyyoo", order.substr(0, 21)) << "neither side always second";
  EXPECT_TRUE(p.Report(r).met);
  // Ours over the yardstick (a cost ours must keep below the target).
  Pairs q = p;
  q.oursOverYardstick = true;
  q.target = Target{false, 0.5};
  r = q.Ratios(ours, yard);
  ASSERT_EQ(11u, r.size());
  EXPECT_DOUBLE_EQ(1.0 / 3.0, r[0]);
  EXPECT_TRUE(q.Report(r).met);

  // A side that failed to measure (<= 0) leaves its pair out: 3 of 11.
  int calls = 0;
  r = p.Ratios([&] { return ++calls % 4 == 1 ? 0.0 : 1.0; }, [] { return 2.0; });
  EXPECT_EQ(8u, r.size());

  // A band that holds the target gets more rounds, at most `moreRounds`.
  int yardCalls = 0;
  auto straddling = [&] { return ++yardCalls % 2 ? 0.5 : 2.0; };
  r = p.Ratios([] { return 1.0; }, straddling);
  EXPECT_EQ(44u, r.size());
  EXPECT_TRUE(p.Report(r).noisy);
  // ... and no more once it is judged: noisy after 11, met after 22.
  yardCalls = 0;
  auto settling = [&] { return ++yardCalls > 11 ? 2.0 : yardCalls % 2 ? 0.5 : 2.0; };
  r = p.Ratios([] { return 1.0; }, settling);
  EXPECT_EQ(22u, r.size());
  EXPECT_TRUE(p.Report(r).met);
}

// The printed line as bench/run_all reads it: the figure after "= " held to
// the "(>= W wanted)" bound must tell the judge's verdict, with more digits
// where two would round a miss onto the target; a noisy band says so.
TEST(BenchPairs, ThePrintedFigureReadsAsTheVerdict) {
  struct Case {
    const char* name;
    std::vector<double> ratios;
    Target target;
    const char* figure;  // as printed
    bool noisy;
  } cases[] = {
      {"met", Steps(1.10, 0.01, 11), kHigher, "1.15", false},
      {"missed by less than two digits show", std::vector<double>(11, 0.996), kHigher, "0.996", false},
      {"missed by less than three digits show", std::vector<double>(11, 0.9996), kHigher, "0.9996", false},
      {"lower, missed by less than two digits show", std::vector<double>(11, 0.5004), kLower, "0.5004", false},
      {"lower, met", Steps(0.30, 0.01, 11), kLower, "0.35", false},
      {"noisy", Steps(0.95, 0.01, 11), kHigher, "1.00", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pairs p;
    p.label = "x";
    p.target = c.target;
    testing::internal::CaptureStdout();
    const Verdict v = p.Report(c.ratios);
    const std::string line = testing::internal::GetCapturedStdout();
    const std::string bound = std::string(c.target.atLeast ? ">= " : "<= ") + (c.target.atLeast ? "1" : "0.5");
    EXPECT_EQ(0u, line.find(std::string("x = ") + c.figure + " (CPU, median of 11 pairs, band ")) << line;
    EXPECT_NE(std::string::npos, line.find("; " + bound + " wanted)")) << line;
    EXPECT_EQ(c.noisy, line.find(" noisy: not judged (") != std::string::npos) << line;
    EXPECT_EQ(c.noisy, v.noisy);
    if (!c.noisy) {
      const double shown = strtod(c.figure, nullptr);
      const bool readsMet = c.target.atLeast ? shown >= c.target.target : shown <= c.target.target;
      EXPECT_EQ(v.met, readsMet);
    }
  }
}

}  // namespace
