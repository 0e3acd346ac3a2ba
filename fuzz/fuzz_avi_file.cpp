// libFuzzer target: AVI record files (fixed headers, idx1, chunks).
#include "record/avi_file.h"
#include "record_file_fuzz.h"

namespace {

recsim::Bytes Template(bool audio) {
  std::vector<recsim::MediaFrame> frames;
  for (int n = 0; n < 60; ++n) {
    recsim::Bytes d = {0, 0, 0, 1, uint8_t(n % 25 == 0 ? 0x67 : 0x41), 0x9A, 0, 0, 0, 1, 0x68, 1, 2, 3};
    d.resize(20 + n % 5, 0x33);
    frames.push_back({true, n % 25 == 0, 0, d});
    if (audio) frames.push_back({false, false, 0, recsim::Bytes(16, 0x55)});
  }
  recsim::AviOptions o;
  o.audio = audio;
  return recsim::WriteAvi(o, frames).bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const recsim::Bytes av = Template(true);
  static const recsim::Bytes video = Template(false);
  static CAviFile reader;
  static vcfuzz::RunFile file("/tmp/fuzz_record.avi");
  static recsim::Bytes bytes;
  if (size < 1 || size > 65536) return 0;
  vcfuzz::PatchTemplate(data[0] & 1 ? av : video, data + 1, size - 1, &bytes);
  vcfuzz::Exercise(reader, file, bytes);
  return 0;
}
