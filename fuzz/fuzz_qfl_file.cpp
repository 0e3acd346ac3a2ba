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
  // One reader for every run: Open reads a file's state anew after Close.
  static CQflFile reader;
  static vcfuzz::RunFile file("/tmp/fuzz_record.qfl");
  static recsim::Bytes bytes;
  if (size > 65536) return 0;
  vcfuzz::PatchTemplate(base, data, size, &bytes);
  vcfuzz::Exercise(reader, file, bytes);
  return 0;
}

// Every Open takes a stream buffer and a scan window and every frame a copy:
// with the default 256 MiB quarantine each run lands on memory never touched
// before (a page fault per page). 16 MiB still holds hundreds of runs' frees.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
