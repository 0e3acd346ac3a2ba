// NAL unit utilities against ffmpeg's own H.264 and H.265 streams: the first
// access units (ffprobe's packets) and the parameter sets ffmpeg's
// filter_units cuts out of the same stream.
#include "record/nalu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "media_fixture.h"

namespace {

using rectest::MakeMedia;
using rectest::ReadAll;
using rectest::RunHost;

struct Packet {
  long pos;
  long size;
  bool key;
};

std::vector<Packet> Packets(const std::string& path) {
  std::string csv = RunHost({"/usr/bin/ffprobe", "-v", "error", "-show_packets", "-show_entries",
                             "packet=pos,size,flags", "-of", "csv=p=0", path});
  std::vector<Packet> out;
  std::istringstream in(csv);
  std::string line;
  while (std::getline(in, line)) {
    Packet p{};
    char flags[8] = {};
    if (std::sscanf(line.c_str(), "%ld,%ld,%7s", &p.size, &p.pos, flags) == 3) {
      p.key = flags[0] == 'K';
      out.push_back(p);
    }
  }
  return out;
}

// The payload of the first NAL unit of the given type, as filter_units keeps it.
std::string FirstNal(const std::string& stream, const char* format, int type) {
  std::string out = rectest::MediaDir() + "/nal_" + format + "_" + std::to_string(type);
  bool ok = false;
  RunHost({"/usr/bin/ffmpeg", "-y", "-loglevel", "error", "-f", format, "-i", stream, "-c", "copy", "-bsf:v",
           "filter_units=pass_types=" + std::to_string(type), "-f", format, out},
          &ok);
  std::string d = ReadAll(out);
  // Strip the leading start code (3 or 4 bytes) and cut at the next one.
  size_t s = d.find(std::string("\0\0\1", 3));
  if (!ok || s == std::string::npos) return "";
  d = d.substr(s + 3);
  size_t e = d.find(std::string("\0\0\1", 3));
  if (e != std::string::npos) {
    d.resize(e);
    while (!d.empty() && d.back() == '\0') d.pop_back();
  }
  return d;
}

class NaluStreams : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::vector<std::string> src = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2",
                                          "-pix_fmt", "yuv420p"};
    std::vector<std::string> a = src;
    a.insert(a.end(), {"-c:v", "libx264", "-profile:v", "baseline", "-g", "50", "-bf", "0", "-f", "h264"});
    h264_ = MakeMedia("nalu_base.h264", a);
    a = src;
    a.insert(a.end(), {"-c:v", "libx265", "-x265-params", "log-level=none:keyint=50:min-keyint=50:bframes=0",
                       "-f", "hevc"});
    h265_ = MakeMedia("nalu.h265", a);
  }
  static std::string h264_, h265_;
};
std::string NaluStreams::h264_, NaluStreams::h265_;

// The unit's stream service delivers every NAL unit behind a 4-byte start
// code; x264 and x265 put 3-byte ones inside an access unit.
std::string FourByteCodes(const std::string& au) {
  std::string out;
  for (size_t i = 0; i < au.size(); ++i) {
    if (i + 3 <= au.size() && au.compare(i, 3, std::string("\0\0\1", 3)) == 0 && (i == 0 || au[i - 1] != '\0'))
      out.push_back('\0');
    out.push_back(au[i]);
  }
  return out;
}

const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(NaluNames, TypeNamesFromTable71) {
  struct Row {
    int codec, type;
    const char* name;
  } rows[] = {
      {264, 0, "Unspecified"}, {264, 5, "Coded slice of an IDR picture"},
      {264, 19, "Coded slice of an auxiliary coded picture without partitioning"},
      {264, 31, "Unspecified"}, {264, 47, ""}, {264, 48, ""}, {264, -1, ""},
      {265, 0, "TRAIL_N"}, {265, 5, "STSA_R"}, {265, 19, "IDR_W_RADL"}, {265, 31, "RESERVED_VCL31"},
      {265, 47, "RESERVED_NVCL47"}, {265, 48, ""},
  };
  for (const Row& r : rows) {
    const char* got = r.codec == 264 ? GetH264NaluTypeName(r.type) : GetH265NaluTypeName(r.type);
    EXPECT_STREQ(r.name, got) << r.codec << " type " << r.type;
  }
}

TEST(NaluTime, RoundUsToMsRoundsHalfUpOnLow32Bits) {
  EXPECT_EQ(1.0, RoundUsToMs(1499));
  EXPECT_EQ(2.0, RoundUsToMs(1500));
  EXPECT_EQ(0.0, RoundUsToMs(0));
  EXPECT_EQ(2.0, RoundUsToMs((1ull << 32) + 1500));  // the high word is not kept
}

TEST(NaluSearch, OffsetZeroReadsAsNoneAndShortBuffers) {
  const unsigned char sps_first[] = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
  EXPECT_EQ(0, FindH264SpsOffset(sps_first, sizeof(sps_first)));
  EXPECT_EQ(6, FindH264PpsOffset(sps_first, sizeof(sps_first)));
  EXPECT_EQ(1, HasNaluType(264, 7, sps_first, sizeof(sps_first)));
  EXPECT_EQ(0, HasNaluType(264, 7, sps_first, 6));
  EXPECT_EQ(0, HasNaluType(264, 8, sps_first, 12));  // the last start code checked is at length - 7
  EXPECT_EQ(0, HasNaluType(264, 5, sps_first, sizeof(sps_first)));
  // The SPS at offset 0 is still extracted.
  unsigned char sps[NALU_SET_MAX], pps[NALU_SET_MAX];
  int sl = -1, pl = -1;
  rtsp_h264_get_sps_pps(sps_first, sizeof(sps_first), pps, &pl, sps, &sl);
  EXPECT_EQ(2, sl);
  EXPECT_EQ(4, pl);
  const unsigned char none[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(-1, rtsp_printNalu(264, none, sizeof(none)));
  EXPECT_EQ(-1, rtsp_printNalu(264, none, 0));
  EXPECT_EQ(0, rtsp_printNalu(264, sps_first, sizeof(sps_first)));
}

TEST(NaluSearch, SetTooLongForTheOutputIsNotCopied) {
  std::string au("\0\0\0\1\x67", 5);
  au += std::string(300, '\x11');
  au += std::string("\0\0\0\1\x68\xCE\x38\x80\0\0\0\1\x65\x88", 14);
  unsigned char sps[NALU_SET_MAX], pps[NALU_SET_MAX];
  int sl = -1, pl = -1;
  EXPECT_EQ(static_cast<int>(au.size()) - 2, rtsp_h264_get_sps_pps(U(au), static_cast<int>(au.size()), pps, &pl, sps, &sl));
  EXPECT_EQ(0, sl);
  EXPECT_EQ(4, pl);
}

TEST_F(NaluStreams, H264FirstAccessUnits) {
  ASSERT_FALSE(h264_.empty());
  std::string data = ReadAll(h264_);
  std::vector<Packet> pk = Packets(h264_);
  ASSERT_GE(pk.size(), 3u);
  ASSERT_TRUE(pk[0].key);
  std::string au = FourByteCodes(data.substr(static_cast<size_t>(pk[0].pos), static_cast<size_t>(pk[0].size)));
  std::string sps = FirstNal(h264_, "h264", 7), pps = FirstNal(h264_, "h264", 8), idr = FirstNal(h264_, "h264", 5);
  ASSERT_FALSE(sps.empty());
  ASSERT_FALSE(pps.empty());
  ASSERT_GE(idr.size(), 16u);
  size_t pps_at = au.find(pps), idr_at = au.find(idr.substr(0, 16));
  ASSERT_NE(std::string::npos, pps_at);
  ASSERT_NE(std::string::npos, idr_at);
  int len = static_cast<int>(au.size());
  EXPECT_EQ(0, FindH264SpsOffset(U(au), len));  // the unit starts with its SPS
  EXPECT_EQ(static_cast<int>(pps_at) - 4, FindH264PpsOffset(U(au), len));
  EXPECT_EQ(static_cast<int>(idr_at) - 4, FindH264IdrOffset(U(au), len));
  EXPECT_EQ(1, HasNaluType(264, 5, U(au), len));

  unsigned char out_sps[NALU_SET_MAX], out_pps[NALU_SET_MAX];
  int sl = 0, pl = 0;
  EXPECT_EQ(static_cast<int>(idr_at), rtsp_h264_get_sps_pps(U(au), len, out_pps, &pl, out_sps, &sl));
  EXPECT_EQ(sps, std::string(reinterpret_cast<char*>(out_sps), static_cast<size_t>(sl)));
  // The baseline PPS is 5 bytes; all of it is taken.
  EXPECT_EQ(pps, std::string(reinterpret_cast<char*>(out_pps), static_cast<size_t>(pl)));
  EXPECT_EQ(0, rtsp_printNalu(264, U(au), len));

  for (size_t i = 1; i < 3; ++i) {
    std::string p = FourByteCodes(data.substr(static_cast<size_t>(pk[i].pos), static_cast<size_t>(pk[i].size)));
    int n = static_cast<int>(p.size());
    EXPECT_FALSE(pk[i].key);
    EXPECT_EQ(0, HasNaluType(264, 5, U(p), n));
    EXPECT_EQ(1, HasNaluType(264, 1, U(p), n));
    EXPECT_EQ(0, GetH264NaluType(U(p) + FindNaluOffset(264, 1, U(p), n) + 4) - 1);
  }
}

TEST_F(NaluStreams, H265FirstAccessUnit) {
  ASSERT_FALSE(h265_.empty());
  std::string data = ReadAll(h265_);
  std::vector<Packet> pk = Packets(h265_);
  ASSERT_GE(pk.size(), 2u);
  std::string au = FourByteCodes(data.substr(static_cast<size_t>(pk[0].pos), static_cast<size_t>(pk[0].size)));
  int len = static_cast<int>(au.size());
  std::string vps = FirstNal(h265_, "hevc", 32), sps = FirstNal(h265_, "hevc", 33), pps = FirstNal(h265_, "hevc", 34);
  ASSERT_FALSE(vps.empty());
  EXPECT_EQ(static_cast<int>(au.find(sps)) - 4, FindH265SpsOffset(U(au), len));
  EXPECT_EQ(static_cast<int>(au.find(pps)) - 4, FindH265PpsOffset(U(au), len));
  EXPECT_EQ(0, FindH265VpsOffset(U(au), len));
  unsigned char v[NALU_SET_MAX], s[NALU_SET_MAX], p[NALU_SET_MAX];
  int vl = -1, sl = -1, pl = -1;
  int r = rtsp_h265_get_vps_pps_sps(U(au), len, v, &vl, p, &pl, s, &sl);
  EXPECT_EQ(vps, std::string(reinterpret_cast<char*>(v), static_cast<size_t>(vl)));
  EXPECT_EQ(sps, std::string(reinterpret_cast<char*>(s), static_cast<size_t>(sl)));
  if (HasNaluType(265, 19, U(au), len)) {
    EXPECT_EQ(FindH265IdrOffset(U(au), len) + 4, r);
    EXPECT_EQ(0, std::string(reinterpret_cast<char*>(p), static_cast<size_t>(pl)).find(pps));
  } else {
    // x265 without B-frames codes its key pictures as IDR_N_LP (20): no
    // IDR_W_RADL to end the PPS at, and the unit is too long to take the rest.
    EXPECT_EQ(1, HasNaluType(265, 20, U(au), len));
    EXPECT_EQ(4, r);
    EXPECT_EQ(0, pl);
  }
}

}  // namespace
