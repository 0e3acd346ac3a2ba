// libFuzzer target: OSD text layout and drawing on any text, scale 1 to 11,
// both alignments, into a small picture whose heap block is exact (an
// overrun shows), with a small font image (most glyph offsets lie beyond
// it). The first eight bytes choose the drawing; the rest is the text.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/osd/osd.h"

namespace {

const float kScales[] = {1, 1.5f, 2, 2.5f, 3, 3.5f, 4, 5, 6, 7, 9, 11};

bool g_gbk = false;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  vcfuzz::RefuseOutsideSandbox(argv);
  mkdir("/opt/ch", 0755);
  // 2 KB of glyphs: the first 64 codes of row 0xA1, every other byte set.
  std::vector<uint8_t> font(2048);
  for (size_t i = 0; i < font.size(); ++i) font[i] = (i % 2) ? 0x5A : 0x81;
  vcfuzz::WriteFile("/opt/ch/hzk16", font.data(), font.size());
  unlink("/opt/ch/hzk16t.flag");
  osd_init_overlay(3);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const float scale = kScales[data[0] % (sizeof kScales / sizeof kScales[0])];
  const uint8_t flags = data[1];
  const int x = static_cast<int8_t>(data[2]) * 4, y = static_cast<int8_t>(data[3]) * 4;
  const int width = 1 + data[4] % 96, height = 1 + data[5] % 64;
  const int stride = width + data[6] % 8;
  const bool gbk = (flags & 0x20) != 0;
  if (gbk != g_gbk) {
    if (gbk)
      vcfuzz::WriteFile("/opt/ch/hzk16t.flag", data, 0);
    else
      unlink("/opt/ch/hzk16t.flag");
    g_gbk = gbk;
  }
  std::string text(reinterpret_cast<const char*>(data + 8), size - 8);
  text = text.c_str();  // up to the first NUL, as the unit's texts end

  const size_t bytes = static_cast<size_t>(stride) * height * 3;
  std::unique_ptr<unsigned char[]> bm(new unsigned char[bytes]);
  memset(bm.get(), 0, bytes);
  const int right = flags & 1, bottom = (flags >> 1) & 1, background = (flags >> 2) & 1;
  const int outline = (flags & 0x08) ? 0xFFFFFF : 0x000000;
  if (flags & 0x10)
    DrawOsdLine(width, height, stride, 0xFFFFFF, scale, bm.get(), text.c_str(), outline, 0x202020, background, right,
                bottom, x, y);
  else
    DrawOsdText(width, height, stride, 0xFFFFFF, scale, bm.get(), text.c_str(), outline, 0x202020, background, right,
                bottom, x, y);

  int lines = 0;
  const int longest = GetOsdTextExtent(text.c_str(), &lines);
  vcfuzz::Check(lines >= 1 && lines <= OSD_MAX_LINES);
  vcfuzz::Check(longest >= 0 && static_cast<size_t>(longest) <= text.size());

  OsdGeometry g{};
  g.scale = scale;
  getBmpSize(1920, text.c_str(), &g, data[7] % 4, data[7] / 64);
  vcfuzz::Check(g.width <= 1920 && g.width % 16 == 0 && g.height > 0);
  return 0;
}
