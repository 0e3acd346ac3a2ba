// NAL unit utilities over Annex B buffers with 4-byte start codes.
#include "record/nalu.h"

#include <cstring>

#include "base/slog.h"

namespace {

// ITU-T H.264 Table 7-1, nal_unit_type 0..31.
const char* const kH264Names[32] = {
    "Unspecified",
    "Coded slice of a non-IDR picture",
    "Coded slice data partition A",
    "Coded slice data partition B",
    "Coded slice data partition C",
    "Coded slice of an IDR picture",
    "Supplemental enhancement information (SEI)",
    "Sequence parameter set",
    "Picture parameter set",
    "Access unit delimiter",
    "End of sequence",
    "End of stream",
    "Filler data",
    "Sequence parameter set extension",
    "Prefix NAL unit",
    "Subset sequence parameter set",
    "Depth parameter set",
    "Reserved",
    "Reserved",
    "Coded slice of an auxiliary coded picture without partitioning",
    "Coded slice extension",
    "Coded slice extension for a depth view component or a 3D-AVC texture view component",
    "Reserved",
    "Reserved",
    "Unspecified", "Unspecified", "Unspecified", "Unspecified",
    "Unspecified", "Unspecified", "Unspecified", "Unspecified",
};

// ITU-T H.265 Table 7-1 mnemonics, nal_unit_type 0..47.
const char* const kH265Names[48] = {
    "TRAIL_N", "TRAIL_R", "TSA_N", "TSA_R", "STSA_N", "STSA_R", "RADL_N", "RADL_R",
    "RASL_N", "RASL_R",
    "RESERVED_VCL_N10", "RESERVED_VCL_R11", "RESERVED_VCL_N12", "RESERVED_VCL_R13",
    "RESERVED_VCL_N14", "RESERVED_VCL_R15",
    "BLA_W_LP", "BLA_W_RADL", "BLA_N_LP", "IDR_W_RADL", "IDR_N_LP", "CRA",
    "RESERVED_IRAP_VCL22", "RESERVED_IRAP_VCL23",
    "RESERVED_VCL24", "RESERVED_VCL25", "RESERVED_VCL26", "RESERVED_VCL27",
    "RESERVED_VCL28", "RESERVED_VCL29", "RESERVED_VCL30", "RESERVED_VCL31",
    "VPS", "SPS", "PPS", "AUD", "EOS", "EOB", "FD", "PREFIX_SEI", "SUFFIX_SEI",
    "RESERVED_NVCL41", "RESERVED_NVCL42", "RESERVED_NVCL43", "RESERVED_NVCL44",
    "RESERVED_NVCL45", "RESERVED_NVCL46", "RESERVED_NVCL47",
};

bool IsStartCode(const unsigned char* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1; }

int TypeOf(int codec, const unsigned char* header) {
  return codec == 264 ? GetH264NaluType(header) : GetH265NaluType(header);
}

// Copies [from, to) of buf into out when the range is not empty and fits.
void CopySet(const unsigned char* buf, int from, int to, unsigned char* out, int* out_len) {
  if (!out || !out_len) return;
  if (to <= from || to - from > NALU_SET_MAX) return;
  std::memcpy(out, buf + from, static_cast<size_t>(to - from));
  *out_len = to - from;
}

// Offset of the next start code at or after `from`, or len when none.
int NextStartCode(const unsigned char* buf, int len, int from) {
  for (int i = from; i + 4 <= len; ++i)
    if (IsStartCode(buf + i)) return i;
  return len;
}

// End of the NAL unit whose payload starts at `from`: the next 3- or 4-byte
// start code (encoders put 3-byte ones inside an access unit), or len.
int NalEnd(const unsigned char* buf, int len, int from) {
  for (int i = from; i + 3 <= len; ++i) {
    if (buf[i] == 0 && buf[i + 1] == 0 && buf[i + 2] == 1) {
      while (i > from && buf[i - 1] == 0) --i;  // a NAL never ends in a zero byte
      return i;
    }
  }
  return len;
}

}  // namespace

extern "C" {

const char* GetH264NaluTypeName(int type) { return type >= 0 && type <= 31 ? kH264Names[type] : ""; }
const char* GetH265NaluTypeName(int type) { return type >= 0 && type <= 47 ? kH265Names[type] : ""; }
int GetH264NaluType(const unsigned char* header) { return header[0] & 0x1F; }
int GetH265NaluType(const unsigned char* header) { return (header[0] >> 1) & 0x3F; }

int HasNaluType(int codec, int type, const unsigned char* buf, int len) {
  if (!buf) return 0;
  for (int i = 0; i <= len - 7; ++i)
    if (IsStartCode(buf + i) && TypeOf(codec, buf + i + 4) == type) return 1;
  return 0;
}

int FindNaluOffset(int codec, int type, const unsigned char* buf, int len) {
  if (!buf) return 0;
  for (int i = 0; i <= len - 7; ++i)
    if (IsStartCode(buf + i) && TypeOf(codec, buf + i + 4) == type) return i;
  return 0;
}

int FindH264PpsOffset(const unsigned char* buf, int len) { return FindNaluOffset(264, 8, buf, len); }
int FindH264SpsOffset(const unsigned char* buf, int len) { return FindNaluOffset(264, 7, buf, len); }
int FindH264IdrOffset(const unsigned char* buf, int len) { return FindNaluOffset(264, 5, buf, len); }
int FindH265VpsOffset(const unsigned char* buf, int len) { return FindNaluOffset(265, 32, buf, len); }
int FindH265SpsOffset(const unsigned char* buf, int len) { return FindNaluOffset(265, 33, buf, len); }
int FindH265PpsOffset(const unsigned char* buf, int len) { return FindNaluOffset(265, 34, buf, len); }
int FindH265IdrOffset(const unsigned char* buf, int len) { return FindNaluOffset(265, 19, buf, len); }

int rtsp_h265_get_vps_pps_sps(const unsigned char* buf, int len, unsigned char* vps, int* vps_len,
                              unsigned char* pps, int* pps_len, unsigned char* sps, int* sps_len) {
  if (vps_len) *vps_len = 0;
  if (pps_len) *pps_len = 0;
  if (sps_len) *sps_len = 0;
  if (!buf || len <= 0) return 0;
  int idr = FindH265IdrOffset(buf, len);
  int vps_off = FindH265VpsOffset(buf, len);
  int pps_off = FindH265PpsOffset(buf, len);
  int sps_off = FindH265SpsOffset(buf, len);
  if (sps_off == 0 || pps_off == 0) {
    SLOG(8, 7, "error: vpsoffset %d, ppsoffset %d, spsoffset %d", vps_off, pps_off, sps_off);
    return idr + 4;
  }
  CopySet(buf, vps_off + 4, sps_off, vps, vps_len);
  CopySet(buf, sps_off + 4, pps_off, sps, sps_len);
  if (idr > pps_off)
    CopySet(buf, pps_off + 4, idr, pps, pps_len);
  else if (pps_off < len && len - pps_off < 260)
    CopySet(buf, pps_off + 4, len, pps, pps_len);
  return idr + 4;
}

int rtsp_h264_get_sps_pps(const unsigned char* buf, int len, unsigned char* pps, int* pps_len,
                          unsigned char* sps, int* sps_len) {
  if (pps_len) *pps_len = 0;
  if (sps_len) *sps_len = 0;
  if (!buf || len <= 0) return 0;
  int slice = 0;
  for (int i = 0; i + 5 < len; ++i) {
    if (!IsStartCode(buf + i)) continue;
    unsigned char h = buf[i + 4];
    if ((h & 0x1F) != 6 && (h & 0x1B) == 1) {
      slice = i + 4;
      break;
    }
  }
  int sps_off = FindH264SpsOffset(buf, len);
  int pps_off = FindH264PpsOffset(buf, len);
  // An offset of 0 is also "none": only take it when an SPS really starts there.
  bool have_sps = sps_off > 0 || (len >= 5 && IsStartCode(buf) && GetH264NaluType(buf + 4) == 7);
  if (have_sps && pps_off > 0 && sps_off + 4 < pps_off) {
    CopySet(buf, sps_off + 4, pps_off, sps, sps_len);
    // The PPS runs to the next start code (x264's baseline PPS is 5 bytes, not 4).
    CopySet(buf, pps_off + 4, NalEnd(buf, len, pps_off + 4), pps, pps_len);
  }
  return slice;
}

int rtsp_printNalu(int codec, const unsigned char* buf, int len) {
  if (!buf || len <= 0) {
    SLOG(8, 7, "stream ended.");
    return -1;
  }
  int offsets[8];
  int count = 0;
  for (int i = 0; i + 4 < len && count < 8;) {
    if (IsStartCode(buf + i)) {
      offsets[count++] = i + 4;
      i += 4;
    } else {
      // A non-zero byte at i+3 rules out start codes at i+1..i+3.
      i += buf[i + 3] != 0 ? 4 : 1;
    }
  }
  if (count == 0) {
    SLOG(8, 7, "No nalu found in the bitstream!");
    return -1;
  }
  for (int n = 0; n < count; ++n) {
    int end = NextStartCode(buf, len, offsets[n]);
    SLOG(8, 7, "index %d: type %d, offset %d, size %d.", n, TypeOf(codec, buf + offsets[n]), offsets[n],
         end - offsets[n]);
  }
  return 0;
}

double RoundUsToMs(uint64_t us) {
  // Only the low 32 bits of the count are kept.
  uint32_t low = static_cast<uint32_t>(us);
  return static_cast<double>((low + 500u) / 1000u);
}

}  // extern "C"
