// Drawing OSD glyphs and texts into 24-bit bitmaps (blue, green, red bytes):
// every font pixel becomes a scale-sized block; clear pixels take the
// background and a two-pixel outline along set neighbours. Every write is
// clipped to the picture.
#include <math.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/slog.h"
#include "platform/osd/osd.h"
#include "platform/osd/osd_internal.h"

namespace osd {
namespace {

// Scales beyond this only put blocks outside any picture.
constexpr float kMaxScale = 65536.0f;

struct Canvas {
  unsigned char* bitmap;
  int64_t stride;
  int width;
  int height;
};

struct Pen {
  unsigned char fg[3], outline[3], bg[3];
  bool background;
  bool draw_outline;
  float s;
  int n;  // pixels a block covers in each direction: the integer steps below s
};

void ColourBytes(int colour, unsigned char out[3]) {
  out[0] = static_cast<unsigned char>(colour & 0xFF);
  out[1] = static_cast<unsigned char>((colour >> 8) & 0xFF);
  out[2] = static_cast<unsigned char>((colour >> 16) & 0xFF);
}

bool MakePen(float scale, int colour, int outline, int bg, int background, bool outline_rule_off, Pen* pen) {
  if (!(scale > 0.0f)) return false;  // also NaN
  if (scale > kMaxScale) scale = kMaxScale;
  ColourBytes(colour, pen->fg);
  ColourBytes(outline, pen->outline);
  ColourBytes(bg, pen->bg);
  pen->background = background != 0;
  pen->draw_outline = colour != outline && !outline_rule_off;
  pen->s = scale;
  pen->n = static_cast<int>(ceilf(scale));
  return true;
}

inline void Put(const Canvas& cv, int64_t x, int64_t y, const unsigned char c[3]) {
  unsigned char* p = cv.bitmap + (y * cv.stride + x) * 3;
  p[0] = c[0];
  p[1] = c[1];
  p[2] = c[2];
}

// Fills rows [y0, y1) x columns [x0, x1), already clipped.
void FillSpan(const Canvas& cv, int64_t x0, int64_t x1, int64_t y0, int64_t y1, const unsigned char c[3]) {
  if (x0 >= x1) return;
  for (int64_t y = y0; y < y1; ++y) {
    unsigned char* p = cv.bitmap + (y * cv.stride + x0) * 3;
    for (int64_t x = x0; x < x1; ++x, p += 3) {
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
    }
  }
}

inline bool Bit(const Glyph& g, int r, int c) {
  return r >= 0 && r < g.height && c >= 0 && c < g.width && (g.rows[r] & (0x8000 >> c)) != 0;
}

void DrawGlyph(const Canvas& cv, const Pen& pen, int64_t x, int64_t y, const Glyph& g) {
  const int n = pen.n;
  const float s = pen.s;
  const float far_edge = s - 2.0f;  // strip rows and columns >= s - 2 on the bottom and right
  for (int r = 0; r < g.height; ++r) {
    const int64_t by = y + static_cast<int64_t>(r * s);
    const int64_t y0 = by < 0 ? 0 : by;
    const int64_t y1 = by + n > cv.height ? cv.height : by + n;
    if (y0 >= y1) continue;
    for (int c = 0; c < g.width; ++c) {
      const int64_t bx = x + static_cast<int64_t>(c * s);
      const int64_t x0 = bx < 0 ? 0 : bx;
      const int64_t x1 = bx + n > cv.width ? cv.width : bx + n;
      if (x0 >= x1) continue;
      if (Bit(g, r, c)) {
        FillSpan(cv, x0, x1, y0, y1, pen.fg);
        continue;
      }
      if (pen.background) FillSpan(cv, x0, x1, y0, y1, pen.bg);
      if (!pen.draw_outline) continue;
      const bool up = Bit(g, r - 1, c), down = Bit(g, r + 1, c);
      const bool left = Bit(g, r, c - 1), right = Bit(g, r, c + 1);
      if (!(up || down || left || right)) continue;
      for (int64_t py = y0; py < y1; ++py) {
        const int i = static_cast<int>(py - by);
        const bool row_strip = (up && i < 2) || (down && i >= far_edge);
        for (int64_t px = x0; px < x1; ++px) {
          const int j = static_cast<int>(px - bx);
          if (row_strip || (left && j < 2) || (right && j >= far_edge)) Put(cv, px, py, pen.outline);
        }
      }
    }
  }
}

Canvas MakeCanvas(unsigned char* bitmap, int stride, int width, int height) {
  Canvas cv{bitmap, stride, width, height};
  if (cv.width > stride) cv.width = stride;  // a row never runs into the next
  if (cv.width < 0) cv.width = 0;
  if (cv.height < 0) cv.height = 0;
  return cv;
}

// One text character: its bytes and width in 8-pixel columns.
struct Char {
  unsigned char b1, b2;
  int columns;
};

// Reads the next character of a line; false at the line's or the text's end.
// A byte above 0x80 takes the next byte with it; a lead byte that the text's
// end leaves alone ends the text.
bool NextChar(const unsigned char** p, Char* c) {
  const unsigned char* q = *p;
  if (*q == 0 || *q == '^') return false;
  if (*q <= 0x80) {
    *c = {q[0], 0, 1};
    *p = q + 1;
    return true;
  }
  if (q[1] == 0) return false;
  *c = {q[0], q[1], 2};
  *p = q + 2;
  return true;
}

// The text's lines (at most OSD_MAX_LINES, split at "^") and their widths.
struct Layout {
  const unsigned char* start[OSD_MAX_LINES];
  int columns[OSD_MAX_LINES];
  int lines = 0;
  int longest = 0;
};

void Split(const char* text, Layout* out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  out->lines = 0;
  out->longest = 0;
  for (;;) {
    const int li = out->lines++;
    out->start[li] = p;
    int columns = 0;
    Char c;
    while (NextChar(&p, &c)) columns += c.columns;
    out->columns[li] = columns;
    if (columns > out->longest) out->longest = columns;
    if (*p != '^' || out->lines == OSD_MAX_LINES) break;
    ++p;
  }
}

// One drawn glyph with its pen, kept per thread: a text redrawn with the
// same characters (the clock, every second) copies rows instead of drawing
// blocks. Only glyphs drawn with background are kept: their tile is written
// whole.
struct Tile {
  uint64_t hash = 0;
  int code = -1;  // the ASCII code of the glyph, -1 for others
  Glyph glyph{};
  Pen pen{};
  int width = 0, height = 0;
  std::vector<unsigned char> px;
};

constexpr size_t kTiles = 32;
constexpr size_t kTileBytesMax = 24 * 1024;

bool SamePen(const Pen& a, const Pen& b) {
  return memcmp(a.fg, b.fg, 3) == 0 && memcmp(a.outline, b.outline, 3) == 0 && memcmp(a.bg, b.bg, 3) == 0 &&
         a.background == b.background && a.draw_outline == b.draw_outline && a.s == b.s;
}

bool SameGlyph(const Glyph& a, const Glyph& b) {
  return a.width == b.width && a.height == b.height && memcmp(a.rows, b.rows, sizeof a.rows) == 0;
}

uint64_t Hash(const Glyph& g, const Pen& p) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  for (int r = 0; r < 16; ++r) mix(g.rows[r]);
  mix(static_cast<uint64_t>(g.width) << 8 | static_cast<uint64_t>(g.height));
  mix(static_cast<uint64_t>(p.fg[0]) | p.fg[1] << 8 | p.fg[2] << 16);
  mix(static_cast<uint64_t>(p.outline[0]) | p.outline[1] << 8 | p.outline[2] << 16 | uint64_t{p.draw_outline} << 24);
  mix(static_cast<uint64_t>(p.bg[0]) | p.bg[1] << 8 | p.bg[2] << 16);
  uint32_t sb;
  memcpy(&sb, &p.s, sizeof sb);
  mix(sb);
  return h;
}

struct TileCache {
  std::vector<Tile> tiles;
  size_t next = 0;
  // Where each ASCII code's tile was last seen: the clock's characters are
  // found without hashing.
  int16_t ascii[OSD_ASCII_LAST - OSD_ASCII_FIRST + 1];
  TileCache() { memset(ascii, 0xFF, sizeof ascii); }
};

thread_local TileCache t_tiles;


const Tile* FindOrMakeTile(const Pen& pen, const Glyph& g, int code) {
  const bool ascii = code >= OSD_ASCII_FIRST && code <= OSD_ASCII_LAST;
  if (ascii) {
    const int i = t_tiles.ascii[code - OSD_ASCII_FIRST];
    if (i >= 0 && t_tiles.tiles[i].code == code && SamePen(t_tiles.tiles[i].pen, pen)) return &t_tiles.tiles[i];
  }
  const uint64_t h = Hash(g, pen);
  for (const Tile& t : t_tiles.tiles) {
    if (t.hash == h && SameGlyph(t.glyph, g) && SamePen(t.pen, pen)) {
      if (ascii && t.code == code) t_tiles.ascii[code - OSD_ASCII_FIRST] = static_cast<int16_t>(&t - &t_tiles.tiles[0]);
      return &t;
    }
  }
  // The blocks of a glyph at scale >= 1 leave no gap: the tile is the union
  // of its blocks, from the origin of the first to the end of the last.
  const int width = static_cast<int>((g.width - 1) * pen.s) + pen.n;
  const int height = static_cast<int>((g.height - 1) * pen.s) + pen.n;
  const size_t bytes = static_cast<size_t>(width) * height * 3;
  if (bytes > kTileBytesMax) return nullptr;
  Tile* slot;
  if (t_tiles.tiles.size() < kTiles) {
    t_tiles.tiles.emplace_back();
    slot = &t_tiles.tiles.back();
  } else {
    slot = &t_tiles.tiles[t_tiles.next];
    t_tiles.next = (t_tiles.next + 1) % kTiles;
  }
  Tile& t = *slot;
  t.hash = h;
  t.code = ascii ? code : -1;
  if (ascii) t_tiles.ascii[code - OSD_ASCII_FIRST] = static_cast<int16_t>(slot - &t_tiles.tiles[0]);
  t.glyph = g;
  t.pen = pen;
  t.width = width;
  t.height = height;
  t.px.assign(bytes, 0);
  DrawGlyph(Canvas{t.px.data(), width, width, height}, pen, 0, 0, g);
  return &t;
}

struct TextContext {
  Canvas cv;
  Pen pen;
  bool cached;  // glyphs go through the tile cache
  // The font image and its layout flag, taken at the first Chinese character.
  bool font_taken = false;
  std::shared_ptr<const FontImage> font;
  bool gbk = false;
};

bool StartText(TextContext* t, int width, int height, int stride, int colour, float scale, unsigned char* bitmap,
               int outline_colour, int background_colour, int background) {
  if (!MakePen(scale, colour, outline_colour, background_colour, background, Gb28181OutlineOff(), &t->pen))
    return false;
  t->cv = MakeCanvas(bitmap, stride, width, height);
  t->cached = t->pen.background && t->pen.s >= 1.0f;
  return true;
}

template <size_t N>
void CopyRows(unsigned char* dst, size_t dst_step, const unsigned char* src, size_t src_step, int64_t rows) {
  for (int64_t r = 0; r < rows; ++r, dst += dst_step, src += src_step) memcpy(dst, src, N);
}

// code: the ASCII code of the glyph, -1 for a Chinese one.
void Draw(const TextContext& t, int64_t x, int64_t y, const Glyph& g, int code) {
  const Tile* tile = t.cached ? FindOrMakeTile(t.pen, g, code) : nullptr;
  if (tile == nullptr) {
    DrawGlyph(t.cv, t.pen, x, y, g);
    return;
  }
  const int64_t x0 = x < 0 ? 0 : x, x1 = x + tile->width > t.cv.width ? t.cv.width : x + tile->width;
  const int64_t y0 = y < 0 ? 0 : y, y1 = y + tile->height > t.cv.height ? t.cv.height : y + tile->height;
  if (x0 >= x1) return;
  const size_t n = static_cast<size_t>(x1 - x0) * 3;
  unsigned char* dst = t.cv.bitmap + (y0 * t.cv.stride + x0) * 3;
  const unsigned char* src = tile->px.data() + ((y0 - y) * tile->width + (x0 - x)) * 3;
  const size_t dst_step = static_cast<size_t>(t.cv.stride) * 3, src_step = static_cast<size_t>(tile->width) * 3;
  // Rows of the common glyph widths copy as fixed-size moves.
  switch (n) {
    case 48: CopyRows<48>(dst, dst_step, src, src_step, y1 - y0); break;
    case 72: CopyRows<72>(dst, dst_step, src, src_step, y1 - y0); break;
    case 96: CopyRows<96>(dst, dst_step, src, src_step, y1 - y0); break;
    case 120: CopyRows<120>(dst, dst_step, src, src_step, y1 - y0); break;
    default:
      for (int64_t r = 0; r < y1 - y0; ++r) memcpy(dst + r * dst_step, src + r * src_step, n);
  }
}

bool ChineseGlyph(TextContext* t, unsigned char b1, unsigned char b2, Glyph* g) {
  if (UncommonGlyph(static_cast<uint32_t>(b1) << 8 | b2, g)) return true;
  if (!t->font_taken) {
    t->font = CurrentFont();
    t->gbk = FileExists(kFlagGbk);
    t->font_taken = true;
  }
  return FontGlyph(t->font.get(), b1, b2, t->gbk, g);
}

void Blank(const TextContext& t, int64_t x, int64_t y) {
  if (!t.pen.background) return;  // a blank is all clear: only the background shows
  Glyph g;
  AsciiGlyph(' ', &g);
  Draw(t, x, y, g, ' ');
}

std::atomic<int> g_outline_off{-1};  // the GB28181 flag (outline rule, line gap), once per process

}  // namespace

bool Gb28181OutlineOff() {
  int v = g_outline_off.load();
  if (v < 0) {
    v = FileExists(kFlagGb28181) ? 1 : 0;
    g_outline_off.store(v);
  }
  return v == 1;
}

void ResetOutlineFlag() { g_outline_off.store(-1); }

}  // namespace osd

using namespace osd;

extern "C" {

void draw_ascii(int code, int x, int y, int stride, float scale, unsigned char* bitmap, int colour, int outline_colour,
                int background_colour, int background, int clip_width, int clip_height) {
  Pen pen;
  if (bitmap == nullptr || !MakePen(scale, colour, outline_colour, background_colour, background, Gb28181OutlineOff(), &pen))
    return;
  if (code < OSD_ASCII_FIRST || code > OSD_ASCII_LAST) return;
  Glyph g;
  AsciiGlyph(code, &g);
  DrawGlyph(MakeCanvas(bitmap, stride, clip_width, clip_height), pen, x, y, g);
}

void draw_hz(const unsigned char* hz, int x, int y, int stride, float scale, unsigned char* bitmap, int colour,
             int outline_colour, int background_colour, int background, int clip_width, int clip_height) {
  Pen pen;
  if (hz == nullptr || bitmap == nullptr ||
      !MakePen(scale, colour, outline_colour, background_colour, background, Gb28181OutlineOff(), &pen))
    return;
  std::shared_ptr<const FontImage> font = CurrentFont();
  Glyph g;
  if (!FontGlyph(font.get(), hz[0], hz[1], FileExists(kFlagGbk), &g)) return;
  DrawGlyph(MakeCanvas(bitmap, stride, clip_width, clip_height), pen, x, y, g);
}

int draw_uncommon_hz(uint32_t code, int x, int y, int stride, float scale, unsigned char* bitmap, int colour,
                     int outline_colour, int background_colour, int background, int clip_width, int clip_height) {
  Glyph g;
  if (!UncommonGlyph(code, &g)) return 0;
  Pen pen;
  if (bitmap != nullptr &&
      MakePen(scale, colour, outline_colour, background_colour, background, Gb28181OutlineOff(), &pen))
    DrawGlyph(MakeCanvas(bitmap, stride, clip_width, clip_height), pen, x, y, g);
  return 1;
}

int DrawOsdText(int width, int height, int stride, int colour, float scale, unsigned char* bitmap, const char* text,
                int outline_colour, int background_colour, int background, int right, int bottom, int x, int y) {
  if (bitmap == nullptr || text == nullptr) return -1;
  TextContext t;
  if (!StartText(&t, width, height, stride, colour, scale, bitmap, outline_colour, background_colour, background))
    return 0;
  const float s = t.pen.s;
  Layout layout;
  Split(text, &layout);
  const int lines = layout.lines;
  // The GB28181 line gap only moves a second line or a bottom-aligned text.
  // The flag is looked at once per process, as for the outline rule (a look
  // per text cost more than drawing a two-line title).
  const int gap = (lines > 1 || bottom) && Gb28181OutlineOff() ? 2 : 0;
  int64_t ox = x, oy = y;
  if (right) ox = width - static_cast<int64_t>(layout.longest * 8 * s) - x;
  if (bottom) oy = height - static_cast<int64_t>(lines * (16 + gap) * s) - y + static_cast<int64_t>(gap * s);

  for (int li = 0; li < lines; ++li) {
    const int64_t ly = oy + static_cast<int64_t>(li * (16 + gap) * s);
    int columns = 0;
    auto column_x = [&](int k) { return ox + static_cast<int64_t>(k * 8 * s); };
    if (right)
      for (; columns < layout.longest - layout.columns[li]; ++columns) Blank(t, column_x(columns), ly);
    bool stop = false;
    const unsigned char* p = layout.start[li];
    Char c;
    while (NextChar(&p, &c)) {
      const int64_t px = column_x(columns);
      Glyph g;
      if (c.columns == 1) {
        if (px + 8 * s > width) {
          stop = true;
          break;
        }
        AsciiGlyph(c.b1, &g);
        Draw(t, px, ly, g, c.b1);
        columns += 1;
      } else {
        if (px + 16 * s > width) continue;
        if (ChineseGlyph(&t, c.b1, c.b2, &g)) Draw(t, px, ly, g, -1);
        columns += 2;
      }
    }
    for (; columns < layout.longest; ++columns) Blank(t, column_x(columns), ly);
    if (stop) break;
  }
  return 0;
}

int DrawOsdLine(int width, int height, int stride, int colour, float scale, unsigned char* bitmap, const char* text,
                int outline_colour, int background_colour, int background, int right, int bottom, int x, int y) {
  if (bitmap == nullptr || text == nullptr) return -1;
  TextContext t;
  if (!StartText(&t, width, height, stride, colour, scale, bitmap, outline_colour, background_colour, background))
    return 0;
  const float s = t.pen.s;
  const size_t len = strlen(text);
  const int64_t x0 = right ? width - static_cast<int64_t>(len * 8 * s) - x : x;
  const int64_t py = bottom ? height - static_cast<int64_t>(16 * s) - y : y;
  int columns = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0;) {
    const int64_t px = x0 + static_cast<int64_t>(columns * 8 * s);
    Glyph g;
    if (*p <= 0x80) {
      if (px > width - 8 * s) break;
      AsciiGlyph(*p, &g);
      Draw(t, px, py, g, *p);
      columns += 1;
      p += 1;
    } else {
      if (p[1] == 0 || px > width - 16 * s) break;
      if (ChineseGlyph(&t, p[0], p[1], &g)) Draw(t, px, py, g, -1);
      columns += 2;
      p += 2;
    }
  }
  return 0;
}

int DrawOsdString(int width, int height, int stride, int colour, float scale, unsigned char* bitmap,
                  const char* text, int outline_colour, int background_colour, int background, int right, int bottom,
                  int x, int y) {
  return DrawOsdText(width, height, stride, colour, scale, bitmap, text, outline_colour, background_colour, background,
                     right, bottom, x, y);
}

void FillOsdRect(int width, int rows, unsigned char* bitmap, int colour) {
  if (bitmap == nullptr || width <= 0 || rows <= 0) return;
  unsigned char c[3];
  ColourBytes(colour, c);
  Canvas cv{bitmap, width, width, rows};
  FillSpan(cv, 0, width, 0, rows, c);
}

// Diagnostics: a glyph as 16 rows of "#" and blanks.
namespace {

void ShowGlyph(const char* name, const Glyph& g, int mode) {
  for (int r = 0; r < 16; ++r) {
    char row[20];
    for (int c = 0; c < 16; ++c) row[c] = Bit(g, r, c) ? '#' : ' ';
    row[g.width < 16 ? g.width : 16] = '\0';
    slog_show(name, mode, row);
  }
}

}  // namespace

void DumpHzGlyph(const unsigned char* hz, int mode) {
  if (hz == nullptr) return;
  FILE* f = fopen("/opt/ch/hzk16", "rb");
  if (f == nullptr) {
    slog_show("hzk16", mode, "error open hzk16.");
    return;
  }
  FontImage image;
  if (hz[0] >= 0xA1 && hz[1] >= 0xA1 && hz[0] != 0xFF && hz[1] != 0xFF) {
    const long offset = ((hz[0] - 0xA1) * 94L + (hz[1] - 0xA1)) * 32;
    image.bytes.resize(32);
    if (fseek(f, offset, SEEK_SET) != 0 || fread(image.bytes.data(), 1, 32, f) != 32) image.bytes.clear();
  }
  fclose(f);
  Glyph g;
  // The 32 bytes read stand at the image's start: look them up as the first glyph.
  if (!image.bytes.empty() && FontGlyph(&image, 0xA1, 0xA1, false, &g)) ShowGlyph("hzk16", g, mode);
}

void DumpAsciiGlyph(int code, int mode) {
  Glyph g;
  AsciiGlyph(code, &g);
  ShowGlyph("ascii", g, mode);
}

void PrintHzGlyph(const unsigned char* hz, int mode) {
  if (hz == nullptr) return;
  Glyph g;
  const uint32_t code = static_cast<uint32_t>(hz[0]) << 8 | hz[1];
  std::shared_ptr<const FontImage> font = CurrentFont();
  if (UncommonGlyph(code, &g) || FontGlyph(font.get(), hz[0], hz[1], FileExists(kFlagGbk), &g))
    ShowGlyph("hz", g, mode);
}

void PrintAsciiGlyph(int code, int mode) { DumpAsciiGlyph(code, mode); }

void PrintOsdText(const char* text, int mode) {
  if (text == nullptr) return;
  std::shared_ptr<const FontImage> font = CurrentFont();
  const bool gbk = FileExists(kFlagGbk);
  std::vector<Glyph> glyphs;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (size_t used = 0; *p != 0 && used < 30;) {
    Glyph g;
    if (*p <= 0x80) {
      AsciiGlyph(*p, &g);
      ++p;
      ++used;
    } else {
      if (p[1] == 0 || used + 2 > 30) break;
      const uint32_t code = static_cast<uint32_t>(p[0]) << 8 | p[1];
      if (!UncommonGlyph(code, &g) && !FontGlyph(font.get(), p[0], p[1], gbk, &g)) {
        g = Glyph{};
        g.width = 16;
        g.height = 16;
      }
      p += 2;
      used += 2;
    }
    glyphs.push_back(g);
  }
  for (int r = 0; r < 16; ++r) {
    std::string row;
    for (const Glyph& g : glyphs)
      for (int c = 0; c < g.width; ++c) row += Bit(g, r, c) ? '#' : ' ';
    slog_show("osd", mode, row.c_str());
  }
}

}  // extern "C"
