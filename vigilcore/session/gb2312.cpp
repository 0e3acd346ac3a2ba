#include "gb2312.h"

#include <cstdint>

namespace {

constexpr int kRows = 94;
constexpr uint16_t kTable[kRows * kRows] = {
#include "gb2312_table.inc"
};
constexpr uint32_t kReplacement = 0xFFFD;

int Utf8Encode(uint32_t cp, unsigned char* b) {
  if (cp < 0x80) {
    b[0] = static_cast<unsigned char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    b[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    b[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 2;
  }
  b[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
  b[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
  b[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  return 3;
}

}  // namespace

int Gb2312ToUtf8(const char* text, int len, char* out, int cap) {
  if (!out || cap <= 0) return 0;
  int n = 0;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
  for (int k = 0; text && k < len; ++k) {
    uint32_t cp = in[k];
    if (cp > 0xA0) {
      if (k + 1 >= len) {
        cp = kReplacement;  // the pair is cut off at the end of the text
      } else if (in[k + 1] < 0x80) {
        // An ASCII byte is never swallowed into a broken pair: it may be
        // the markup that follows.
        cp = kReplacement;
      } else {
        unsigned row = in[k] - 0xA0u;
        unsigned col = in[++k] - 0xA0u;
        if (row >= 1 && row <= kRows && col >= 1 && col <= kRows) {
          uint16_t u = kTable[(row - 1) * kRows + (col - 1)];
          cp = u ? u : kReplacement;
        } else {
          cp = kReplacement;
        }
      }
    }
    unsigned char bytes[3];
    int w = Utf8Encode(cp, bytes);
    if (n + w + 1 > cap) break;
    for (int i = 0; i < w; ++i) out[n++] = static_cast<char>(bytes[i]);
  }
  out[n] = '\0';
  return n;
}
