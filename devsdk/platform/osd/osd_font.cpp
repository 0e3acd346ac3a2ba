// The OSD's fonts: the built-in 8x16 ASCII and rare glyphs, and the Chinese
// font file chosen by language and marker files, held whole in memory.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string.h>

#include "base/slog.h"
#include "platform/osd/osd.h"
#include "platform/osd/osd_internal.h"

extern "C" {
#include "platform/osd/osd_font_data.inc"
}

namespace osd {
namespace {

std::mutex g_font_mu;
std::shared_ptr<const FontImage> g_font;  // guarded by g_font_mu
int g_language = 0;                        // guarded by g_font_mu

const char* SelectFont(int language, bool* font12, bool* v_font) {
  *font12 = false;
  *v_font = false;
  if (FileExists("/opt/ch/hzk12")) {
    *font12 = true;
    return "/opt/ch/hzk12";
  }
  if (language == 1 || language == 2) {
    if (FileExists("/opt/ch/hzk16v")) {
      *v_font = true;
      return "/opt/ch/hzk16v";
    }
  } else if (!FileExists("/opt/ch/hzk16")) {
    *v_font = true;
    return "/opt/ch/hzk16v";
  }
  if (FileExists(kFlagGb28181) && FileExists("/opt/ch/hzk16c")) return "/opt/ch/hzk16c";
  return "/opt/ch/hzk16";
}

}  // namespace

std::shared_ptr<const FontImage> CurrentFont() {
  std::lock_guard<std::mutex> lock(g_font_mu);
  return g_font;
}

int CurrentLanguage() {
  std::lock_guard<std::mutex> lock(g_font_mu);
  return g_language;
}

void AsciiGlyph(int code, Glyph* g) {
  g->width = 8;
  g->height = 16;
  const bool known = code >= OSD_ASCII_FIRST && code <= OSD_ASCII_LAST;
  for (int r = 0; r < 16; ++r)
    g->rows[r] = known ? static_cast<uint16_t>(acFont8x16[code - OSD_ASCII_FIRST][r] << 8) : 0;
}

bool UncommonGlyph(uint32_t code, Glyph* g) {
  for (const OsdUncommonGlyph& u : uncommonFont16x16) {
    if (u.code != code) continue;
    g->width = 16;
    g->height = 16;
    for (int r = 0; r < 16; ++r) {
      uint16_t bits = 0;
      for (int c = 0; c < 16; ++c)
        if (u.bits[r * 16 + c] == '1') bits |= static_cast<uint16_t>(0x8000 >> c);
      g->rows[r] = bits;
    }
    return true;
  }
  return false;
}

bool FontGlyph(const FontImage* font, unsigned char b1, unsigned char b2, bool gbk_layout, Glyph* g) {
  uint32_t index;
  const bool gbk = gbk_layout && font != nullptr && !font->v_font && !font->font12;
  if (gbk) {
    if (b1 < 0x81 || b1 > 0xFE || b2 < 0x40 || b2 == 0x7F || b2 > 0xFE) return false;
    index = (b1 - 0x81) * 190u + (b2 <= 0x7E ? b2 - 0x40u : b2 - 0x41u);
  } else {
    if (b1 < 0xA1 || b1 > 0xFE || b2 < 0xA1 || b2 > 0xFE) return false;
    index = (b1 - 0xA1) * 94u + (b2 - 0xA1u);
  }
  const bool small = font != nullptr && font->font12;
  const uint32_t size = small ? 24 : 32;
  const uint32_t offset = index * size;
  const size_t len = font == nullptr ? 0 : font->bytes.size();
  if (offset >= len || len - offset < size) {
    SLOGF(8, 7, "0x%02x%02x: offset %u > %d of hzk16 len.\n", b1, b2, offset, static_cast<int>(len));
    return false;
  }
  const unsigned char* p = font->bytes.data() + offset;
  g->width = small ? 12 : 16;
  g->height = small ? 12 : 16;
  for (int r = 0; r < 16; ++r)
    g->rows[r] = r < g->height ? static_cast<uint16_t>(p[2 * r] << 8 | p[2 * r + 1]) : 0;
  return true;
}

}  // namespace osd

using osd::FontImage;

extern "C" {

int MakeOsdColor(int r, int g, int b) { return (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF); }

int osd_init_overlay(int language) {
  {
    std::lock_guard<std::mutex> lock(osd::g_font_mu);
    if (osd::g_font != nullptr && osd::g_language == language) return 0;
    osd::g_font.reset();
  }
  auto font = std::make_shared<FontImage>();
  const char* path = osd::SelectFont(language, &font->font12, &font->v_font);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SLOG(8, 7, "open hzk file %s failed!", path);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 0) {
    close(fd);
    SLOG(8, 7, "read hzk16 file failed!");
    return -1;
  }
  SLOG(8, 7, "hzk16 length = %d ", static_cast<int>(st.st_size));
  font->bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < font->bytes.size()) {
    ssize_t n = read(fd, font->bytes.data() + got, font->bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got != font->bytes.size()) {
    SLOG(8, 7, "read hzk16 file failed!");
    return -1;
  }
  font->language = language;
  SLOG(8, 7, "read hzk16 file ok!");
  std::lock_guard<std::mutex> lock(osd::g_font_mu);
  osd::g_font = std::move(font);
  osd::g_language = language;
  return 0;
}

void osd_free_font(void) {
  std::lock_guard<std::mutex> lock(osd::g_font_mu);
  osd::g_font.reset();
}

}  // extern "C"
