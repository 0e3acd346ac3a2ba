// Seeds of the record fuzz targets from 1-s clips: Annex B H.264 and H.265
// streams made by the host's ffmpeg with an access unit delimiter before
// every picture. The tool cuts the streams at those delimiters (dropping
// them), stores the H.264 pictures with 40-ms G.711 chunks through the
// recorder's QFL and AVI writers, and writes each seed in its target's input
// form (the patch word, and the AVI target's layout byte).
//
//   record_seeds CLIP.h264 CLIP.h265 OUT_DIR
// writes OUT_DIR/fuzz_qfl_file/, fuzz_avi_file/ and fuzz_nalu/.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "record_writers.h"

namespace {

using recsim::Bytes;

Bytes Load(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Start of the NAL unit header after the start code at i, or 0 when none is there.
size_t HeaderAt(const Bytes& s, size_t i) {
  if (i + 3 < s.size() && s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) return i + 3;
  if (i + 4 < s.size() && s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 0 && s[i + 3] == 1) return i + 4;
  return 0;
}

int NalType(int codec, uint8_t b) { return codec == 264 ? (b & 0x1F) : ((b >> 1) & 0x3F); }

struct Unit {
  Bytes data;
  bool key = false;
};

// The pictures of a delimited stream, each without its delimiter.
std::vector<Unit> Split(const Bytes& s, int codec) {
  const int aud = codec == 264 ? 9 : 35;
  std::vector<Unit> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t h = HeaderAt(s, i);
    if (h == 0) {
      ++i;
      continue;
    }
    // The NAL unit runs to the next start code.
    size_t end = h;
    while (end < s.size() && HeaderAt(s, end) == 0) ++end;
    int type = NalType(codec, s[h]);
    if (type == aud) {
      out.emplace_back();
    } else if (!out.empty()) {
      Unit& u = out.back();
      u.data.insert(u.data.end(), s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(end));
      if (codec == 264 ? type == 5 : (type >= 16 && type <= 21)) u.key = true;
    }
    i = end;
  }
  return out;
}

// The parameter sets in front of the first picture's slice.
Bytes ParameterSets(const Unit& u) {
  for (size_t i = 0; i < u.data.size(); ++i) {
    size_t h = HeaderAt(u.data, i);
    if (h != 0 && (u.data[h] & 0x1F) != 7 && (u.data[h] & 0x1F) != 8) return Bytes(u.data.begin(), u.data.begin() + i);
  }
  return {};
}

bool Put(const std::string& path, const Bytes& prefix, const Bytes& body) {
  Bytes all = prefix;
  all.insert(all.end(), body.begin(), body.end());
  return recsim::SaveFile(path, all);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: record_seeds CLIP.h264 CLIP.h265 OUT_DIR\n");
    return 2;
  }
  const Bytes h264 = Load(argv[1]), h265 = Load(argv[2]);
  const std::vector<Unit> pictures = Split(h264, 264), pictures265 = Split(h265, 265);
  if (pictures.empty() || !pictures[0].key || pictures265.empty()) {
    fprintf(stderr, "record_seeds: no delimited pictures in %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  const std::string out = argv[3];
  for (const char* d : {"fuzz_qfl_file", "fuzz_avi_file", "fuzz_nalu"}) mkdir((out + "/" + d).c_str(), 0755);

  std::vector<recsim::MediaFrame> av, video;
  Bytes stream, stream265;
  for (size_t n = 0; n < pictures.size(); ++n) {
    const uint32_t ms = static_cast<uint32_t>(n * 40);
    video.push_back({true, pictures[n].key, ms, pictures[n].data});
    av.push_back(video.back());
    Bytes g711(320);
    for (size_t k = 0; k < g711.size(); ++k) g711[k] = static_cast<uint8_t>(0xFF - ((n * 320 + k) * 7 % 64));
    av.push_back({false, false, ms, g711});
    stream.insert(stream.end(), pictures[n].data.begin(), pictures[n].data.end());
  }
  for (const Unit& u : pictures265) stream265.insert(stream265.end(), u.data.begin(), u.data.end());

  // The patch word 0 puts the whole clip over the target's own template.
  const Bytes at0 = {0, 0, 0, 0};
  recsim::QflOptions q;
  q.config = ParameterSets(pictures[0]);
  bool ok = Put(out + "/fuzz_qfl_file/clip_1s", at0, recsim::WriteQfl(q, av).bytes);
  q.tail = false;
  ok = Put(out + "/fuzz_qfl_file/clip_1s_no_tail", at0, recsim::WriteQfl(q, av).bytes) && ok;
  q.tail = true;
  q.inversion_switch = 1;
  q.inversion_stride = 16;
  q.inversion_start = 2;
  ok = Put(out + "/fuzz_qfl_file/clip_1s_inverted", at0, recsim::WriteQfl(q, video).bytes) && ok;

  recsim::AviOptions a;
  ok = Put(out + "/fuzz_avi_file/clip_1s", {1, 0, 0, 0, 0}, recsim::WriteAvi(a, av).bytes) && ok;
  a.audio = false;
  ok = Put(out + "/fuzz_avi_file/clip_1s_video", {0, 0, 0, 0, 0}, recsim::WriteAvi(a, video).bytes) && ok;

  // The first byte picks the codec: odd H.264, even H.265.
  ok = Put(out + "/fuzz_nalu/clip_1s_h264", {1}, stream) && ok;
  ok = Put(out + "/fuzz_nalu/clip_1s_h265", {0}, stream265) && ok;
  if (!ok) {
    fprintf(stderr, "record_seeds: cannot write under %s\n", out.c_str());
    return 1;
  }
  printf("record_seeds: %zu H.264 and %zu H.265 pictures\n", pictures.size(), pictures265.size());
  return 0;
}
