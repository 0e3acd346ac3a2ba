// Fixtures of the OSD tests: bitmaps with a sentinel fill, text maps of
// their pixels and font files whose glyphs name their own position.
#pragma once

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/osd/osd.h"

namespace osdtest {

constexpr int kColour = 0xFF2010;    // '#'
constexpr int kOutline = 0x0000FF;   // 'o'
constexpr int kBackground = 0x00FF00;  // 'b'
constexpr int kUntouched = 0x777777;   // '.'

struct Bitmap {
  int width, height;
  std::vector<unsigned char> px;
  Bitmap(int w, int h) : width(w), height(h), px(static_cast<size_t>(w) * h * 3) {
    FillOsdRect(w, h, px.data(), kUntouched);
  }
  int At(int x, int y) const {
    const unsigned char* p = &px[(static_cast<size_t>(y) * width + x) * 3];
    return p[2] << 16 | p[1] << 8 | p[0];
  }
  // Rows of '#', 'o', 'b', '.' (any other colour '?') for a window.
  std::string Map(int x0, int y0, int w, int h) const {
    std::string out;
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        const int c = At(x, y);
        out += c == kColour ? '#' : c == kOutline ? 'o' : c == kBackground ? 'b' : c == kUntouched ? '.' : '?';
      }
      out += '\n';
    }
    return out;
  }
};

inline void WriteBytes(const char* path, const std::vector<unsigned char>& bytes) {
  FILE* f = fopen(path, "wb");
  if (f == nullptr) return;
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

inline void Touch(const char* path) { WriteBytes(path, {}); }

// Glyph offsets of the three layouts.
inline size_t Gb2312Offset(int b1, int b2, int size) { return ((b1 - 0xA1) * 94 + (b2 - 0xA1)) * static_cast<size_t>(size); }
inline size_t GbkOffset(int b1, int b2) {
  return ((b1 - 0x81) * 190 + (b2 <= 0x7E ? b2 - 0x40 : b2 - 0x41)) * static_cast<size_t>(32);
}

// A glyph whose rows tell where it stands: row 0's left byte is b1, row 1's
// is b2, row 2's the id of the file it came from.
inline void PlaceGlyph(std::vector<unsigned char>* font, size_t offset, int b1, int b2, int file_id) {
  (*font)[offset + 0] = static_cast<unsigned char>(b1);
  (*font)[offset + 2] = static_cast<unsigned char>(b2);
  (*font)[offset + 4] = static_cast<unsigned char>(file_id);
}

// The left bytes of rows 0..2 as drawn at (x, y), scale 1.
inline void ReadGlyphId(const Bitmap& bm, int x, int y, int out[3]) {
  for (int r = 0; r < 3; ++r) {
    int v = 0;
    for (int c = 0; c < 8; ++c) v = v << 1 | (bm.At(x + c, y + r) == kColour ? 1 : 0);
    out[r] = v;
  }
}

}  // namespace osdtest
