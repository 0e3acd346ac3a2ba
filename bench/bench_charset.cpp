// The character-set converters on 1 MiB of Chinese text in 66-character
// pieces (what one call takes: 198 bytes of UTF-8), beside glibc iconv over
// the same pieces with one descriptor, and iconv over the whole text. The
// ratios (iconv time / ours; >= 1.0 wanted for the pieces, judged on
// interleaved pairs of CPU time) are printed at the end. Run it
// inside testbed/devsandbox like every binary that links the device library.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_pairs.h"
#include "platform/charset.h"

namespace {

constexpr int kPieceChars = 66;
std::vector<std::string> g_gb_pieces, g_utf8_pieces;
std::string g_gb_whole, g_utf8_whole;

void BuildText() {
  iconv_t cd = iconv_open("UTF-8", "GB2312");
  std::string piece;
  int chars = 0;
  // The level-1 hanzi, round and round, until 1 MiB of GB2312 text.
  for (unsigned hi = 0xB0, lo = 0xA1; g_gb_whole.size() < (1u << 20);) {
    piece += static_cast<char>(hi);
    piece += static_cast<char>(lo);
    if (++lo > 0xFE) {
      lo = 0xA1;
      if (++hi > 0xD7) hi = 0xB0;
    }
    if (hi == 0xD7 && lo > 0xF9) {
      hi = 0xB0;
      lo = 0xA1;
    }
    if (++chars == kPieceChars) {
      char out[512];
      char* src = &piece[0];
      size_t left = piece.size(), room = sizeof(out);
      char* dst = out;
      iconv(cd, &src, &left, &dst, &room);
      g_gb_pieces.push_back(piece);
      g_utf8_pieces.emplace_back(out, dst - out);
      g_gb_whole += piece;
      g_utf8_whole += g_utf8_pieces.back();
      piece.clear();
      chars = 0;
    }
  }
  iconv_close(cd);
}

// One pass of our converter over the pieces; the bytes converted.
size_t TablePass(const std::vector<std::string>& pieces, bool to_gb) {
  char out[CHARSET_STR_MAX];
  size_t bytes = 0;
  for (const std::string& p : pieces) {
    if (to_gb)
      str_utf8_2_gb2312(p.c_str(), out);
    else
      str_gb2312_2_utf8(p.c_str(), out, 0);
    benchmark::DoNotOptimize(out);
    bytes += p.size();
  }
  return bytes;
}

// One pass of iconv over the pieces with descriptor `cd`, reset for each.
size_t IconvPass(iconv_t cd, const std::vector<std::string>& pieces) {
  char out[CHARSET_STR_MAX + 64];
  size_t bytes = 0;
  for (const std::string& p : pieces) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(p.data());
    size_t left = p.size(), room = sizeof(out) - 1;
    char* dst = out;
    iconv(cd, &src, &left, &dst, &room);
    *dst = '\0';
    benchmark::DoNotOptimize(out);
    bytes += p.size();
  }
  return bytes;
}

void Table(benchmark::State& state, const std::vector<std::string>& pieces, bool to_gb) {
  size_t bytes = 0;
  for (auto _ : state) bytes += TablePass(pieces, to_gb);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void Iconv(benchmark::State& state, const std::vector<std::string>& pieces, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  size_t bytes = 0;
  for (auto _ : state) bytes += IconvPass(cd, pieces);
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void IconvWhole(benchmark::State& state, const std::string& text, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  std::vector<char> out(text.size() * 2);
  for (auto _ : state) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(text.data());
    size_t left = text.size(), room = out.size();
    char* dst = out.data();
    iconv(cd, &src, &left, &dst, &room);
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Gb2312ToUtf8(benchmark::State& s) { Table(s, g_gb_pieces, false); }
void BM_Gb2312ToUtf8_Iconv(benchmark::State& s) { Iconv(s, g_gb_pieces, "GB2312", "UTF-8"); }
void BM_Gb2312ToUtf8_IconvWhole(benchmark::State& s) { IconvWhole(s, g_gb_whole, "GB2312", "UTF-8"); }
void BM_Utf8ToGb2312(benchmark::State& s) { Table(s, g_utf8_pieces, true); }
void BM_Utf8ToGb2312_Iconv(benchmark::State& s) { Iconv(s, g_utf8_pieces, "UTF-8", "GB2312"); }
void BM_Utf8ToGb2312_IconvWhole(benchmark::State& s) { IconvWhole(s, g_utf8_whole, "UTF-8", "GB2312"); }
BENCHMARK(BM_Gb2312ToUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gb2312ToUtf8_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gb2312ToUtf8_IconvWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToGb2312)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToGb2312_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToGb2312_IconvWhole)->Unit(benchmark::kMillisecond);

// Keeps each run's CPU time per iteration for the ratios.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  BuildText();
  benchmark::Initialize(&argc, argv);
  Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  auto ratio = [&](const char* ours, const char* theirs, const char* note) {
    if (rec.times.count(ours) && rec.times.count(theirs) && rec.times[ours] > 0)
      printf("ratio %s / %s = %.2f%s\n", theirs, ours, rec.times[theirs] / rec.times[ours], note);
  };
  printf("%zu pieces of %d characters\n", g_gb_pieces.size(), kPieceChars);
  ratio("BM_Gb2312ToUtf8", "BM_Gb2312ToUtf8_IconvWhole", "");
  ratio("BM_Utf8ToGb2312", "BM_Utf8ToGb2312_IconvWhole", "");
  // The verdicts: interleaved pairs on this core, CPU time.
  benchpairs::PinHere();
  benchpairs::Pairs p;
  p.target = {true, 1.0};
  struct Way {
    const char* ours;
    const std::vector<std::string>* pieces;
    bool to_gb;
    const char* from;
    const char* to;
  };
  for (const Way& w : {Way{"BM_Gb2312ToUtf8", &g_gb_pieces, false, "GB2312", "UTF-8"},
                       Way{"BM_Utf8ToGb2312", &g_utf8_pieces, true, "UTF-8", "GB2312"}}) {
    iconv_t cd = iconv_open(w.to, w.from);
    p.label = std::string("ratio ") + w.ours + "_Iconv / " + w.ours;
    p.Run(
        [&](long n) {
          while (n-- > 0) TablePass(*w.pieces, w.to_gb);
        },
        [&](long n) {
          while (n-- > 0) IconvPass(cd, *w.pieces);
        });
    iconv_close(cd);
  }
  benchmark::Shutdown();
  return 0;
}
