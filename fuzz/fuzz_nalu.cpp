// libFuzzer target: an elementary-stream buffer through the NAL utilities
// and the MP4 helpers' tables. The first byte picks the codec.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "record/emp4_util.h"
#include "record/nalu.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  vcfuzz::RefuseOutsideSandbox(argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  int codec = (data[0] & 1) ? 264 : 265;
  // An exact-size copy, so that any read past the buffer is caught.
  std::vector<unsigned char> buf(data + 1, data + size);
  const unsigned char* p = buf.data();
  int len = static_cast<int>(buf.size());
  unsigned char a[NALU_SET_MAX], b[NALU_SET_MAX], c[NALU_SET_MAX];
  int al = -1, bl = -1, cl = -1;
  int r = rtsp_h264_get_sps_pps(p, len, a, &al, b, &bl);
  vcfuzz::Check(al >= 0 && al <= NALU_SET_MAX && bl >= 0 && bl <= NALU_SET_MAX && r >= 0 && r <= len);
  r = rtsp_h265_get_vps_pps_sps(p, len, a, &al, b, &bl, c, &cl);
  vcfuzz::Check(al >= 0 && al <= NALU_SET_MAX && bl >= 0 && bl <= NALU_SET_MAX && cl >= 0 && cl <= NALU_SET_MAX);
  for (int type = 0; type < 64; type += 7) {
    int off = FindNaluOffset(codec, type, p, len);
    vcfuzz::Check(off >= 0 && (off == 0 || off + 7 <= len));
    bool at0 = len >= 7 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1 &&
               (codec == 264 ? GetH264NaluType(p + 4) : GetH265NaluType(p + 4)) == type;
    vcfuzz::Check(HasNaluType(codec, type, p, len) == ((off > 0 || at0) ? 1 : 0));
  }
  rtsp_printNalu(codec, p, len);
  if (len >= 1) {
    vcfuzz::Check(GetH264NaluTypeName(GetH264NaluType(p)) != nullptr);
    vcfuzz::Check(GetH265NaluTypeName(GetH265NaluType(p)) != nullptr);
  }
  if (len >= 8) {
    uint32_t w = Emp4GetBe32(p), h = Emp4GetBe32(p + 4);
    int level = Emp4H264Level(w, h);
    vcfuzz::Check(level >= 30 && level <= 52);
    int idx = Emp4WriterSampleRateIndex(w);
    vcfuzz::Check(idx >= 0 && idx <= 12);
  }
  return 0;
}
