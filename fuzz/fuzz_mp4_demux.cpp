// libFuzzer target: an MP4 record file as the replay opens it. The bytes go
// to a file in /tmp; the reader opens it, reads every frame, seeks and
// reads again, and closes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "record/mp4_file.h"

namespace {
const char kPath[] = "/tmp/fuzz_mp4_demux.mp4";

void ReadFrames(CMp4File& f, int limit) {
  for (int n = 0; n < limit; ++n) {
    unsigned char* buf = nullptr;
    int video = 0, key = 0;
    uint32_t t = 0;
    int len = f.GetMediaFrame(&buf, &video, &key, &t);
    if (len < 0) {
      vcfuzz::Check(buf == nullptr);
      return;
    }
    vcfuzz::Check(buf != nullptr);
    if (len > 0) {
      volatile unsigned char edge = buf[0] ^ buf[len - 1];  // the whole frame is readable
      (void)edge;
    }
    delete[] buf;
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  vcfuzz::RefuseOutsideSandbox(argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!vcfuzz::WriteFile(kPath, data, size)) return 0;
  CMp4File f;
  if (f.Open(kPath) != 1) {
    vcfuzz::Check(f.SeekTimeOffset(0) == -1);
    return 0;
  }
  int flags = 0;
  VideoStreamParam v;
  AudioStreamParam a;
  f.GetMeidaParam(&flags, &v, &a);
  vcfuzz::Check(v.config_length <= sizeof(v.config));
  vcfuzz::Check(f.GetFrameRate() > 0);
  ReadFrames(f, 400000);
  for (int s : {0, 1, f.GetDuration() / 2, f.GetDuration(), 1 << 20}) {
    f.SeekTimeOffset(s);
    ReadFrames(f, 64);
  }
  f.MoveNextKeyFrame();
  f.MovePrevKeyFrame();
  f.Close();
  return 0;
}
