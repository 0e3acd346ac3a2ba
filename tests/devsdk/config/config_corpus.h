// The golden corpus of the configuration store's readers and writers: every
// input document parsed by every reader, each record kept as bytes and
// rendered again by every writer of its kind, one text per input. The files
// live in tests/devsdk/config/golden/<library variant>/; config_corpus_gen
// writes them, test_config_corpus compares them byte for byte.
#pragma once

#include <string>
#include <vector>

namespace cfgcorpus {

struct CorpusFile {
  std::string name;  // in the variant's folder
  std::string text;
};

// The folder of this build's library variant under tests/devsdk/config/golden.
const char* VariantFolder();

// Every input under the source tree `root`, rendered, in name order. Sets
// the platform answers it renders with first (a clean /mnt/nand, the golden
// product and registration) and leaves them so; standard output, where the
// readers print, is silenced meanwhile. An input that cannot be read fails
// the whole run (false, `err` says which).
bool RenderCorpus(const std::string& root, std::vector<CorpusFile>* files, std::string* err);

}  // namespace cfgcorpus
