// The real gaps of a writer that paces its pieces with sleeps. On a loaded
// machine a 5-ms sleep can last far longer, and a check that relies on the
// pieces coming close together (a device answering in pieces, a file that
// keeps growing) can only judge the rounds in which the writer kept its pace.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>

namespace vctest {

class WriterGaps {
 public:
  using Clock = std::chrono::steady_clock;
  // The first gap is counted from the first piece's own stamp: nothing
  // before it is judged.
  WriterGaps() = default;
  // The first gap is counted from `start` (the reader began waiting then).
  explicit WriterGaps(Clock::time_point start) : prev_(start), started_(true) {}

  // Around each piece: Before(), the write, After(). Each piece lands
  // between its two stamps, so no gap between two pieces is wider than the
  // time from the previous piece's Before() to this one's After().
  Clock::time_point Before() { return before_ = Clock::now(); }
  void After() {
    if (started_) {
      const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - prev_).count();
      widest_.store(std::max(widest_.load(), ms));
    }
    prev_ = before_;
    started_ = true;
  }
  // The reader stopped looking at `end`, the writer is done: the time from
  // the last piece to `end` counts as a gap too (a writer held up until the
  // reader was done has written nothing in it).
  void Until(Clock::time_point end) {
    if (!started_) return;
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - prev_).count();
    widest_.store(std::max(widest_.load(), ms));
  }
  // The widest gap so far, ms (an upper bound).
  long long WidestMs() const { return widest_.load(); }

 private:
  Clock::time_point prev_{}, before_{};
  bool started_ = false;
  std::atomic<long long> widest_{0};
};

}  // namespace vctest
