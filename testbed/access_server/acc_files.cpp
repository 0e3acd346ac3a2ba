#include "acc_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace accsim {

namespace {


// MD5 (RFC 1321), enough for comparing transfers.
class Md5 {
 public:
  void Update(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      buf_[len_ % 64] = p[i];
      ++len_;
      if (len_ % 64 == 0) Block(buf_);
    }
  }
  std::string Hex() {
    const uint64_t bits = len_ * 8;
    const uint8_t pad = 0x80, zero = 0;
    Update(&pad, 1);
    while (len_ % 64 != 56) Update(&zero, 1);
    uint8_t l[8];
    for (int i = 0; i < 8; ++i) l[i] = static_cast<uint8_t>(bits >> (8 * i));
    Update(l, 8);
    char out[33];
    for (int i = 0; i < 16; ++i) snprintf(out + 2 * i, 3, "%02x", static_cast<unsigned>((h_[i / 4] >> (8 * (i % 4))) & 0xff));
    return std::string(out, 32);
  }

 private:
  static uint32_t Rol(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }
  void Block(const uint8_t* p) {
    static const uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int r[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
      w[i] = p[4 * i] | p[4 * i + 1] << 8 | p[4 * i + 2] << 16 | static_cast<uint32_t>(p[4 * i + 3]) << 24;
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) f = (b & c) | (~b & d), g = i;
      else if (i < 32) f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
      else if (i < 48) f = b ^ c ^ d, g = (3 * i + 5) % 16;
      else f = c ^ (b | ~d), g = (7 * i) % 16;
      const uint32_t t = d;
      d = c;
      c = b;
      b = b + Rol(a + f + k[i] + w[g], r[i]);
      a = t;
    }
    h_[0] += a, h_[1] += b, h_[2] += c, h_[3] += d;
  }
  uint32_t h_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  uint8_t buf_[64] = {};
  uint64_t len_ = 0;
};

}  // namespace

std::string Md5Hex(const std::string& data) {
  Md5 m;
  m.Update(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  return m.Hex();
}

std::vector<Bytes> FileFrames(const std::string& devid, const Bytes& data, const FileSendSpec& spec) {
  std::vector<Bytes> out;
  const size_t total = spec.stopAfter >= 0 && static_cast<size_t>(spec.stopAfter) < data.size()
                           ? static_cast<size_t>(spec.stopAfter)
                           : data.size();
  const std::string size = std::to_string(spec.sizeWord >= 0 ? spec.sizeWord : static_cast<long>(data.size()));
  const std::string ids = "sess=\"" + std::to_string(spec.sess) + "\" send_id=\"" + std::to_string(spec.id) +
                          "\" size=\"" + size + "\"";
  out.push_back(EncodeXml(devid, "<root ord=\"send_start\" " + ids + "/>"));
  const std::string flXml = "<root tp=\"0\" id=\"" + std::to_string(spec.id) + "\"/>";
  const size_t chunk = spec.chunk > 0 ? spec.chunk : 10240;
  for (size_t at = 0; at < total; at += chunk) {
    const size_t n = std::min(chunk, total - at);
    out.push_back(EncodeData("fl", devid, flXml, Bytes(data.begin() + static_cast<long>(at),
                                                       data.begin() + static_cast<long>(at + n))));
  }
  if (spec.sendEnd) out.push_back(EncodeXml(devid, "<root ord=\"send_end\" " + ids + "/>"));
  return out;
}

int ParseFileSpec(const std::string& words, FileSendSpec* out, std::string* err) {
  std::istringstream in(words);
  std::string w;
  FileSendSpec s;
  bool haveId = false;
  while (in >> w) {
    if (w == "no-end") {
      s.sendEnd = false;
      continue;
    }
    const size_t eq = w.find('=');
    char* end = nullptr;
    const long v = eq == std::string::npos ? 0 : strtol(w.c_str() + eq + 1, &end, 10);
    if (eq == std::string::npos || end == nullptr || *end != '\0' || v < 0) {
      if (err) *err = "bad file word '" + w + "'";
      return -1;
    }
    const std::string key = w.substr(0, eq);
    if (key == "id") s.id = static_cast<int>(v), haveId = true;
    else if (key == "sess") s.sess = static_cast<int>(v);
    else if (key == "chunk" && v > 0) s.chunk = static_cast<size_t>(v);
    else if (key == "stop") s.stopAfter = v;
    else if (key == "size") s.sizeWord = v;
    else {
      if (err) *err = "bad file word '" + w + "'";
      return -1;
    }
  }
  if (!haveId) {
    if (err) *err = "file needs id=N";
    return -1;
  }
  *out = s;
  return 0;
}

std::string Reassembly::Md5() const { return Md5Hex(bytes); }

std::string Reassembly::Json() const {
  std::string j = "{\"file\":" + std::to_string(id) + ",\"chunks\":[";
  for (size_t i = 0; i < chunks.size(); ++i) j += (i ? "," : "") + std::to_string(chunks[i]);
  j += "],\"bytes\":" + std::to_string(bytes.size()) + ",\"md5\":\"" + Md5() + "\",\"send_end\":" +
       (ended ? "true" : "false") + "}";
  return j;
}

}  // namespace accsim
