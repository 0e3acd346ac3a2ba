// config_corpus_gen: writes the golden corpus of the configuration readers
// and writers (config_corpus.h) of this build's library variant, which
// test_config_corpus then holds every later build to.
//
// Regenerate it when an input changed (a fixture, the golden document, a
// fuzz seed) or when a change of the readers or writers is meant to change
// what they give, from the top of the tree:
//   cmake --build build-asan --target config_corpus
// That builds both variants' generators and runs each inside the device
// sandbox with the corpus folder writable:
//   testbed/devsandbox --keep-rw tests/devsdk/config/golden --
//     build-asan/tests/devsdk/config/config_corpus_gen . tests/devsdk/config/golden
// (one command line).
// Commit what changed under tests/devsdk/config/golden/ and say why: a
// reshaping of the readers and writers must leave it as it is.
//
// Usage: config_corpus_gen SOURCE_ROOT GOLDEN_DIR (writes GOLDEN_DIR/VARIANT/
// and removes the files there that the corpus no longer has).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "config_corpus.h"
#include "sandbox_guard.h"

int main(int argc, char** argv) {
  if (int refused = vctest::RefuseOutsideSandbox(argv[0])) return refused;
  if (argc != 3) {
    fprintf(stderr, "usage: %s SOURCE_ROOT GOLDEN_DIR\n", argv[0]);
    return 2;
  }
  std::vector<cfgcorpus::CorpusFile> files;
  std::string err;
  if (!cfgcorpus::RenderCorpus(argv[1], &files, &err)) {
    fprintf(stderr, "%s: %s\n", argv[0], err.c_str());
    return 1;
  }
  const std::string dir = std::string(argv[2]) + "/" + cfgcorpus::VariantFolder();
  mkdir(dir.c_str(), 0755);
  std::set<std::string> names;
  size_t total = 0;
  for (const cfgcorpus::CorpusFile& f : files) {
    std::ofstream out(dir + "/" + f.name, std::ios::binary | std::ios::trunc);
    out << f.text;
    if (!out.flush()) {
      fprintf(stderr, "%s: cannot write %s/%s\n", argv[0], dir.c_str(), f.name.c_str());
      return 1;
    }
    names.insert(f.name);
    total += f.text.size();
  }
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.' && names.count(e->d_name) == 0) unlink((dir + "/" + e->d_name).c_str());
    }
    closedir(d);
  }
  printf("%s: %zu files, %zu bytes\n", dir.c_str(), files.size(), total);
  return 0;
}
