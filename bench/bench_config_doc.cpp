// The whole configuration document: parse (text to image) and write (image
// to text) per second, beside xmllint's parse of the same file in the same
// run as the yardstick. --doc=PATH benchmarks that file (the golden document
// of the configuration tests, say); without it a full document is built
// here: every section settled by one write and read, four alarm channels and
// full weekly schedules. Run it inside testbed/devsandbox like every binary
// that links the device library.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "config/config_document.h"
#include "config/config_sections.h"
#include "config/xml_dom.h"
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

// xmllint --noout on the same file, one process per parse: the yardstick
// includes its start-up, which is what a shell check of the file costs.
void BM_XmllintParse(benchmark::State& state) {
  char* argv[] = {const_cast<char*>("xmllint"), const_cast<char*>("--noout"),
                  const_cast<char*>(g_path.c_str()), nullptr};
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawnp(&pid, "xmllint", nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("xmllint not found");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("xmllint rejects the document");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_XmllintParse)->Unit(benchmark::kMillisecond);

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
  // The two rates side by side, each from a timed run of its own.
  const int kRounds = 200;
  std::unique_ptr<GlobalConfig> g(new GlobalConfig());
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) ParseOnce(g_doc, g.get());
  auto t1 = std::chrono::steady_clock::now();
  char* lint_argv[] = {const_cast<char*>("xmllint"), const_cast<char*>("--noout"),
                       const_cast<char*>(g_path.c_str()), nullptr};
  const int kLintRounds = 20;
  for (int i = 0; i < kLintRounds; ++i) {
    pid_t pid;
    if (posix_spawnp(&pid, "xmllint", nullptr, nullptr, lint_argv, environ) != 0) break;
    int status;
    waitpid(pid, &status, 0);
  }
  auto t2 = std::chrono::steady_clock::now();
  double ours = kRounds / std::chrono::duration<double>(t1 - t0).count();
  double lint = kLintRounds / std::chrono::duration<double>(t2 - t1).count();
  printf("config document parse: %.1f documents/s\n", ours);
  printf("xmllint --noout parse: %.1f documents/s\n", lint);
  benchmark::Shutdown();
  return 0;
}
