// libFuzzer target: QFL record files (header, frames, tail and index, and
// the scan of a file without tail).
#include "record/qfl_file.h"
#include "record_file_fuzz.h"

namespace {

recsim::Bytes Template() {
  std::vector<recsim::MediaFrame> frames;
  for (int n = 0; n < 60; ++n)
    frames.push_back({n % 3 != 2, n % 15 == 0, static_cast<uint32_t>(n * 40), recsim::Bytes(n % 7 + 8, uint8_t(n))});
  recsim::QflOptions o;
  o.inversion_switch = 1;
  o.inversion_stride = 4;
  o.inversion_start = 1;
  return recsim::WriteQfl(o, frames).bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const recsim::Bytes base = Template();
  if (size > 65536) return 0;
  CQflFile reader;
  vcfuzz::Exercise(reader, "/tmp/fuzz_record.qfl", vcfuzz::PatchTemplate(base, data, size));
  return 0;
}
