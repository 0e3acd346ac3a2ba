// The whole configuration document: parse (text to image) and write (image
// to text), beside xmllint's in-process parse of the same file (`--repeat`)
// for reference; the parse is judged against ixml's own parse of the same
// text on interleaved pairs of CPU time (<= 1.3 wanted). --doc=PATH benchmarks that file (the golden document
// of the configuration tests, say); without it a full document is built
// here: every section settled by one write and read, four alarm channels and
// full weekly schedules. Run it inside testbed/devsandbox like every binary
// that links the device library.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/xml_dom.h"
#include "bench_pairs.h"
#include "config/config_document.h"
#include "config/config_sections.h"
#include "sandbox_guard.h"

extern char** environ;

namespace {

std::string g_doc;
std::string g_path = "/tmp/bench_config_doc.xml";

void FillSchedule(TimeSpanList* l) {
  l->Count = kMaxWorkdays;
  for (Workday& w : l->Days) {
    w.Day = 7;
    w.SpanCount = kMaxTimeSpans;
    for (TimeSpan& s : w.Spans) s = TimeSpan{8, 0, 0, 18, 0, 0};
  }
}

std::string BuildDocument() {
  std::unique_ptr<GlobalConfig> g(new GlobalConfig());
  char* text = MakeConfigDocumentXml(g.get());
  IxmlDoc doc = ParseConfigText(text);
  free(text);
  IxmlList hold;
  IxmlList kids = ChildList(FirstElementByName(doc.get(), "ORLISKConfig", &hold));
  ReadConfigDocument(kids.get(), g.get());
  g->Alarm.Input.Count = kAlarmChannels;
  for (AlarmChannel& ch : g->Alarm.Input.Channels) {
    FillSchedule(&ch.Spans);
    strcpy(ch.Ptz.ActionType, "PositionLoop");
    ch.Ptz.PositionCount = kPtzPositions;
  }
  FillSchedule(&g->Alarm.Motion.Spans);
  FillSchedule(&g->Record.Schedule.Spans);
  text = MakeConfigDocumentXml(g.get());
  std::string s = text != nullptr ? text : "";
  free(text);
  return s;
}

bool ParseOnce(const std::string& text, GlobalConfig* g) {
  IxmlDoc doc = ParseConfigText(text.c_str());
  if (!doc) return false;
  IxmlList hold;
  IXML_Node* root = FirstElementByName(doc.get(), "ORLISKConfig", &hold);
  if (root == nullptr) return false;
  IxmlList kids = ChildList(root);
  return ReadConfigDocument(kids.get(), g) == 0;
}

void BM_ConfigDocParse(benchmark::State& state) {
  std::unique_ptr<GlobalConfig> g(new GlobalConfig());
  for (auto _ : state) {
    if (!ParseOnce(g_doc, g.get())) state.SkipWithError("document does not parse");
    benchmark::DoNotOptimize(g.get());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(g_doc.size()));
}
BENCHMARK(BM_ConfigDocParse);

void BM_ConfigDocWrite(benchmark::State& state) {
  std::unique_ptr<GlobalConfig> g(new GlobalConfig());
  ParseOnce(g_doc, g.get());
  for (auto _ : state) {
    char* text = MakeConfigDocumentXml(g.get());
    benchmark::DoNotOptimize(text);
    free(text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConfigDocWrite);

// CPU seconds of this process (the machine may be busy with other work:
// wall time then says little).
double CpuNow() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Cost {
  double cpu_ms;
  double wall_ms;
};

// Per-round cost of fn, best of a few batches.
template <typename F>
Cost Measure(int rounds, F fn) {
  Cost best = {1e30, 1e30};
  for (int batch = 0; batch < 5; ++batch) {
    double c0 = CpuNow();
    auto w0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) fn();
    double cpu = (CpuNow() - c0) * 1e3 / rounds;
    double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count() / rounds;
    if (cpu < best.cpu_ms) best = {cpu, wall};
  }
  return best;
}

// One xmllint run on the document: its CPU time (user + system) and wall
// time, in ms; false when it does not run or rejects the document.
bool Xmllint(bool repeat, Cost* out) {
  std::string file = g_path;
  std::vector<char*> argv = {const_cast<char*>("xmllint"), const_cast<char*>("--noout")};
  if (repeat) argv.push_back(const_cast<char*>("--repeat"));
  argv.push_back(&file[0]);
  argv.push_back(nullptr);
  auto w0 = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "xmllint", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  rusage ru = {};
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return false;
  }
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec * 1e-3; };
  out->cpu_ms = ms(ru.ru_utime) + ms(ru.ru_stime);
  out->wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();
  return true;
}

// xmllint's in-process parse: `--repeat` parses the file 100 times in one
// process; one plain run takes out the start-up. Best of a few pairs.
bool XmllintParse(Cost* per_parse) {
  const int kRepeat = 100;  // what --repeat does
  *per_parse = {1e30, 1e30};
  for (int i = 0; i < 5; ++i) {
    Cost many, one;
    if (!Xmllint(true, &many) || !Xmllint(false, &one)) return false;
    double cpu = (many.cpu_ms - one.cpu_ms) / (kRepeat - 1);
    double wall = (many.wall_ms - one.wall_ms) / (kRepeat - 1);
    if (cpu > 0 && cpu < per_parse->cpu_ms) *per_parse = {cpu, wall};
  }
  return per_parse->cpu_ms < 1e29;
}

bool Ascii(const std::string& s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Like every program of the tree, only inside testbed/devsandbox.
  if (int refused = vctest::RefuseOutsideSandbox(argv[0])) return refused;
  std::string doc_path;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--doc=", 6) == 0) doc_path = argv[i] + 6;
  }
  if (!doc_path.empty()) {
    std::ifstream f(doc_path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    g_doc = ss.str();
    g_path = doc_path;
  } else {
    g_doc = BuildDocument();
    std::ofstream(g_path, std::ios::binary | std::ios::trunc) << g_doc;
  }
  printf("document: %s, %zu bytes\n", g_path.c_str(), g_doc.size());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Side by side in one run: where a parse and a write of the document go,
  // against xmllint's in-process parse of the same file.
  const int kRounds = 50;
  std::unique_ptr<GlobalConfig> g(new GlobalConfig());
  ParseOnce(g_doc, g.get());
  Cost parse = Measure(kRounds, [&] { ParseOnce(g_doc, g.get()); });
  Cost dom = Measure(kRounds, [&] { IxmlDoc d = ParseConfigText(g_doc.c_str()); });
  Cost write = Measure(kRounds, [&] { free(MakeConfigDocumentXml(g.get())); });
  printf("per document (CPU ms, wall ms in brackets):\n");
  printf("  parse, text to image        %7.3f (%7.3f)\n", parse.cpu_ms, parse.wall_ms);
  printf("    of it: DOM built and freed %7.3f (%7.3f)\n", dom.cpu_ms, dom.wall_ms);
  if (Ascii(g_doc)) {
    // Nothing to map in an ASCII text: ixml on it alone is ixml's own share.
    Cost ixml = Measure(kRounds, [&] {
      IXML_Document* d = nullptr;
      if (ixmlParseBufferEx(g_doc.c_str(), &d) == IXML_SUCCESS) ixmlDocument_free(d);
    });
    printf("    of it: ixml alone          %7.3f (%7.3f)\n", ixml.cpu_ms, ixml.wall_ms);
  }
  printf("  write, image to text        %7.3f (%7.3f)\n", write.cpu_ms, write.wall_ms);
  Cost lint;
  if (XmllintParse(&lint)) {
    printf("  xmllint --repeat, a parse   %7.3f (%7.3f)\n", lint.cpu_ms, lint.wall_ms);
    printf("parse + write = %.2f x xmllint's parse (CPU, for reference: ixml alone takes longer than xmllint)\n",
           (parse.cpu_ms + write.cpu_ms) / lint.cpu_ms);
  } else {
    printf("xmllint did not run or rejects the document\n");
  }
  // The verdict: the whole parse against ixml's own parse of the same text
  // (the library the parse is built on), interleaved pairs of CPU time.
  benchpairs::PinHere();
  benchpairs::Pairs p;
  p.label = "parse: ratio ours / ixml's parse of the document";
  p.note = "text to image against ixmlParseBufferEx and ixmlDocument_free";
  p.target = {false, 1.3};
  p.oursOverYardstick = true;
  p.Run(
      [&](long n) {
        while (n-- > 0) ParseOnce(g_doc, g.get());
      },
      [&](long n) {
        while (n-- > 0) {
          IXML_Document* d = nullptr;
          if (ixmlParseBufferEx(g_doc.c_str(), &d) == IXML_SUCCESS) ixmlDocument_free(d);
        }
      });
  benchmark::Shutdown();
  return 0;
}
