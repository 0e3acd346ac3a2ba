// What the OSD files share: the loaded font image and glyph bit rows.
#pragma once

#include <stdint.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

namespace osd {

inline bool FileExists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

constexpr const char* kFlagGb28181 = "/opt/ch/flag.osd.gb28181";
constexpr const char* kFlagHik = "/opt/ch/flag.osd.hik";
constexpr const char* kFlagGbk = "/opt/ch/hzk16t.flag";

// The selected font file, whole, as one process holds it.
struct FontImage {
  std::vector<unsigned char> bytes;
  bool font12 = false;
  bool v_font = false;
  int language = 0;
};

// The image now loaded (null when none); readers keep their copy while they
// draw, so a reload never frees bytes under them.
std::shared_ptr<const FontImage> CurrentFont();
int CurrentLanguage();

// A glyph as rows of bits, bit 15 the leftmost pixel.
struct Glyph {
  uint16_t rows[16];
  int width;
  int height;
};

void AsciiGlyph(int code, Glyph* g);  // false-free: out-of-range codes give no rows
bool UncommonGlyph(uint32_t code, Glyph* g);
// The glyph of a two-byte character from the font image; false (nothing to
// draw) for bytes outside the font's ranges or a glyph beyond the image.
bool FontGlyph(const FontImage* font, unsigned char b1, unsigned char b2, bool gbk_layout, Glyph* g);

// The GB28181 outline rule, read once per process.
bool Gb28181OutlineOff();

}  // namespace osd
