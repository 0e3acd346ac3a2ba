// The configuration readers and writers against their golden corpus
// (golden/<variant>/, written by config_corpus_gen): every input read by
// every reader and rendered by every writer must give the committed bytes.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config_corpus.h"
#include "config_fixture.h"

namespace {

const std::string kGoldenDir = std::string(CFG_CORPUS_ROOT) + "/tests/devsdk/config/golden/";

std::map<std::string, std::string> Committed(const std::string& dir) {
  std::map<std::string, std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') files[e->d_name] = cfgtest::Slurp(dir + "/" + e->d_name);
    }
    closedir(d);
  }
  return files;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The first line that differs, with the line before it and the reader or
// image part it belongs to.
std::string FirstDifference(const std::string& want, const std::string& got) {
  const std::vector<std::string> w = Lines(want), g = Lines(got);
  size_t i = 0;
  while (i < w.size() && i < g.size() && w[i] == g[i]) ++i;
  std::ostringstream s;
  std::string owner;
  for (size_t j = std::min(i + 1, w.size()); j-- > 0;) {
    if (!w[j].empty() && w[j][0] != ' ') {
      owner = w[j];
      break;
    }
  }
  s << "first difference at line " << i + 1 << " (under \"" << owner << "\")\n";
  if (i > 0) s << "    both: " << w[i - 1] << "\n";
  s << "  corpus: " << (i < w.size() ? w[i] : "<end of file>") << "\n";
  s << "     now: " << (i < g.size() ? g[i] : "<end of file>") << "\n";
  // A writer's text of another length: its header comes first, show the row too.
  auto header = [](const std::string& l) { return l.find(" bytes") != std::string::npos; };
  if (i < w.size() && i < g.size() && header(w[i]) && header(g[i])) {
    size_t j = i + 1;
    while (j < w.size() && j < g.size() && w[j] == g[j]) ++j;
    s << "  then at line " << j + 1 << "\n";
    s << "  corpus: " << (j < w.size() ? w[j] : "<end of file>") << "\n";
    s << "     now: " << (j < g.size() ? g[j] : "<end of file>") << "\n";
  }
  if (w.size() != g.size()) s << "  (" << w.size() << " lines in the corpus, " << g.size() << " now)\n";
  return s.str();
}

class ConfigCorpus : public cfgtest::ConfigTest {};

TEST_F(ConfigCorpus, EveryReaderAndWriterGivesTheCommittedBytes) {
  std::vector<cfgcorpus::CorpusFile> files;
  std::string err;
  ASSERT_TRUE(cfgcorpus::RenderCorpus(CFG_CORPUS_ROOT, &files, &err)) << err;
  const std::string dir = kGoldenDir + cfgcorpus::VariantFolder();
  std::map<std::string, std::string> committed = Committed(dir);
  ASSERT_FALSE(committed.empty()) << "no corpus in " << dir << " (see config_corpus_gen.cpp)";

  int differ = 0;
  for (const cfgcorpus::CorpusFile& f : files) {
    auto c = committed.find(f.name);
    if (c == committed.end()) {
      ADD_FAILURE() << f.name << ": a new input without a corpus file (regenerate: see config_corpus_gen.cpp)";
      continue;
    }
    if (c->second != f.text && ++differ <= 3) {
      ADD_FAILURE() << dir << "/" << f.name
                    << " differs from what the readers and writers give now: " << FirstDifference(c->second, f.text);
    }
    committed.erase(c);
  }
  EXPECT_EQ(0, differ) << "files that differ (the first three are shown); if the change is meant, "
                          "regenerate the corpus (see config_corpus_gen.cpp) and say why";
  for (const auto& left : committed) {
    ADD_FAILURE() << left.first << ": in the corpus, but no input gives it any more";
  }
}

}  // namespace
