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
  uint64_t key[2];  // all of the above that the pixels depend on, packed: pens compare as two words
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
  uint32_t sb;
  memcpy(&sb, &scale, sizeof sb);
  const uint64_t fg = static_cast<uint32_t>(colour) & 0xFFFFFF, ol = static_cast<uint32_t>(outline) & 0xFFFFFF,
                 bgc = static_cast<uint32_t>(bg) & 0xFFFFFF;
  pen->key[0] = fg | ol << 24 | (bgc & 0xFFFF) << 48;
  pen->key[1] = bgc >> 16 | uint64_t{pen->background} << 8 | uint64_t{pen->draw_outline} << 9 | uint64_t{sb} << 32;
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
// whole. A tile keeps each distinct row once (a block repeats its row `s`
// times, and blank rows are common), so that the tiles of a line stay in
// the L1 cache beside the bitmap they are copied into.
struct Tile {
  uint64_t hash = 0;
  int code = -1;  // the ASCII code of the glyph, -1 for others
  Glyph glyph{};
  Pen pen{};
  int width = 0, height = 0;
  std::vector<unsigned char> px;  // the distinct rows
  std::vector<uint32_t> row;      // where each row's bytes start in px
  std::vector<uint64_t> repeats;  // bit r: row r is row r - 1 again
};

constexpr size_t kTiles = 32;
constexpr size_t kTileBytesMax = 24 * 1024;
// A tile is at least 8 pixels wide, so 24 KB hold at most 1024 rows.
constexpr int kTileRowsMax = 1024;
constexpr int kRepeatWords = kTileRowsMax / 64;

inline bool SamePen(const Pen& a, const Pen& b) { return a.key[0] == b.key[0] && a.key[1] == b.key[1]; }

bool SameGlyph(const Glyph& a, const Glyph& b) {
  return a.width == b.width && a.height == b.height && memcmp(a.rows, b.rows, sizeof a.rows) == 0;
}

uint64_t Hash(const Glyph& g, const Pen& p) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  for (int r = 0; r < 16; ++r) mix(g.rows[r]);
  mix(static_cast<uint64_t>(g.width) << 8 | static_cast<uint64_t>(g.height));
  mix(p.key[0]);
  mix(p.key[1]);
  return h;
}

struct TileCache {
  std::vector<Tile> tiles;
  size_t next = 0;
  // Where each ASCII code's tile was last seen: the clock's characters are
  // found without hashing.
  int16_t ascii[OSD_ASCII_LAST - OSD_ASCII_FIRST + 1];
  std::vector<unsigned char> scratch;  // a tile drawn whole before its rows are sorted out
  TileCache() {
    memset(ascii, 0xFF, sizeof ascii);
    tiles.reserve(kTiles);  // tiles never move: a line's placements point at them
  }
};

thread_local TileCache t_tiles;

// The tile last made for an ASCII code with this pen, found without its glyph.
inline const Tile* FindAsciiTile(const TileCache* c, const Pen& pen, int code) {
  if (code < OSD_ASCII_FIRST || code > OSD_ASCII_LAST) return nullptr;
  const int i = c->ascii[code - OSD_ASCII_FIRST];
  if (i >= 0 && c->tiles[i].code == code && SamePen(c->tiles[i].pen, pen)) return &c->tiles[i];
  return nullptr;
}

const Tile* FindTile(TileCache* c, const Pen& pen, const Glyph& g, int code, uint64_t* hash) {
  const bool ascii = code >= OSD_ASCII_FIRST && code <= OSD_ASCII_LAST;
  if (const Tile* t = FindAsciiTile(c, pen, code)) return t;
  const uint64_t h = Hash(g, pen);
  *hash = h;
  for (const Tile& t : c->tiles) {
    if (t.hash == h && SameGlyph(t.glyph, g) && SamePen(t.pen, pen)) {
      if (ascii && t.code == code) c->ascii[code - OSD_ASCII_FIRST] = static_cast<int16_t>(&t - &c->tiles[0]);
      return &t;
    }
  }
  return nullptr;
}

// A new tile in the next slot (the oldest one goes); null when the glyph is
// too large to keep.
const Tile* MakeTile(TileCache* c, const Pen& pen, const Glyph& g, int code, uint64_t hash) {
  const bool ascii = code >= OSD_ASCII_FIRST && code <= OSD_ASCII_LAST;
  // The blocks of a glyph at scale >= 1 leave no gap: the tile is the union
  // of its blocks, from the origin of the first to the end of the last.
  const int width = static_cast<int>((g.width - 1) * pen.s) + pen.n;
  const int height = static_cast<int>((g.height - 1) * pen.s) + pen.n;
  const size_t row_bytes = static_cast<size_t>(width) * 3;
  const size_t bytes = row_bytes * height;
  if (bytes > kTileBytesMax || height > kTileRowsMax) return nullptr;
  Tile* slot;
  if (c->tiles.size() < kTiles) {
    c->tiles.emplace_back();
    slot = &c->tiles.back();
  } else {
    slot = &c->tiles[c->next];
    c->next = (c->next + 1) % kTiles;
  }
  Tile& t = *slot;
  t.hash = hash;
  t.code = ascii ? code : -1;
  if (ascii) c->ascii[code - OSD_ASCII_FIRST] = static_cast<int16_t>(slot - &c->tiles[0]);
  t.glyph = g;
  t.pen = pen;
  t.width = width;
  t.height = height;
  std::vector<unsigned char>& whole = c->scratch;
  whole.assign(bytes, 0);
  DrawGlyph(Canvas{whole.data(), width, width, height}, pen, 0, 0, g);
  t.px.clear();
  t.row.assign(static_cast<size_t>(height), 0);
  t.repeats.assign((static_cast<size_t>(height) + 63) / 64, 0);
  for (int r = 0; r < height; ++r) {
    const unsigned char* src = whole.data() + r * row_bytes;
    size_t at = 0;
    while (at < t.px.size() && memcmp(t.px.data() + at, src, row_bytes) != 0) at += row_bytes;
    if (at == t.px.size()) t.px.insert(t.px.end(), src, src + row_bytes);
    t.row[static_cast<size_t>(r)] = static_cast<uint32_t>(at);
    if (r > 0 && t.row[static_cast<size_t>(r - 1)] == at)
      t.repeats[static_cast<size_t>(r) / 64] |= uint64_t{1} << (r % 64);
  }
  return &t;
}

// Where one tile of the line goes: its origin and the columns of it that
// lie inside the picture.
struct Placement {
  const Tile* tile;
  int64_t x0, x1;
  const unsigned char* src;  // the tile's first column inside the picture, in its first distinct row
  const uint32_t* row;
  size_t bytes;  // of a row inside the picture
};

constexpr int kPlacementsMax = 64;

struct TextContext {
  Canvas cv;
  Pen pen;
  bool cached;  // glyphs go through the tile cache
  // The font image and its layout flag, taken at the first Chinese character.
  bool font_taken = false;
  std::shared_ptr<const FontImage> font;
  bool gbk = false;
  TileCache* cache = nullptr;
  // The tiles of the line (origin row `line_y`) not yet copied: a line is
  // written row by row, each row of the bitmap once, left to right as the
  // glyphs were placed.
  int64_t line_y = 0;
  int placed = 0;
  Placement placements[kPlacementsMax];
};

bool StartText(TextContext* t, int width, int height, int stride, int colour, float scale, unsigned char* bitmap,
               int outline_colour, int background_colour, int background) {
  if (!MakePen(scale, colour, outline_colour, background_colour, background, Gb28181OutlineOff(), &t->pen))
    return false;
  t->cv = MakeCanvas(bitmap, stride, width, height);
  t->cached = t->pen.background && t->pen.s >= 1.0f;
  if (t->cached) t->cache = &t_tiles;
  return true;
}

template <size_t N>
inline void CopyBytes(unsigned char* dst, const unsigned char* src) {
  memcpy(dst, src, N);
}

// A run of a row copied from another row: 64-byte moves kept inline, the
// last one ending at the run's end.
inline void CopyRun(unsigned char* dst, const unsigned char* src, size_t n) {
  if (n < 64) {
    memcpy(dst, src, n);
    return;
  }
  size_t i = 0;
  for (; i + 64 < n; i += 64) CopyBytes<64>(dst + i, src + i);
  CopyBytes<64>(dst + n - 64, src + n - 64);
}

// The rows of one tile that a line writes from the tile (the others repeat
// the row above): `rows` lists them in order, relative to the tile's top.
struct Column {
  unsigned char* dst;  // the bitmap at the tile's row r0 and first column
  int r0;
  size_t step;
  const unsigned char* src;
  const uint32_t* row;
  size_t bytes;
};

template <size_t N>
void CopyColumnOf(const Column& c, const int* rows, int n) {
  for (int k = 0; k < n; ++k) {
    const int r = rows[k];
    CopyBytes<N>(c.dst + static_cast<size_t>(r - c.r0) * c.step, c.src + c.row[r]);
  }
}

// The common glyph widths copy as fixed-size moves.
void CopyColumn(const Column& c, const int* rows, int n) {
  switch (c.bytes) {
    case 48:
      CopyColumnOf<48>(c, rows, n);
      break;
    case 72:
      CopyColumnOf<72>(c, rows, n);
      break;
    case 96:
      CopyColumnOf<96>(c, rows, n);
      break;
    case 120:
      CopyColumnOf<120>(c, rows, n);
      break;
    default:
      for (int k = 0; k < n; ++k)
        memcpy(c.dst + static_cast<size_t>(rows[k] - c.r0) * c.step, c.src + c.row[rows[k]], c.bytes);
  }
}

// Copies the placed tiles into the bitmap, each whole in turn (at a
// fractional scale a tile may overlap the one before it by a column: the
// later one wins). When every tile of the line repeats a row from the row
// above, the tiles skip it and it is copied afterwards from the bitmap's row
// above, one move over the line's columns.
void Flush(TextContext* t) {
  const int count = t->placed;
  if (count == 0) return;
  t->placed = 0;
  const Canvas& cv = t->cv;
  const Placement* pl = t->placements;
  const int64_t y = t->line_y;
  const int64_t y0 = y < 0 ? 0 : y;
  int height = 0;  // the tallest tile's rows
  bool same_height = true;
  for (int i = 0; i < count; ++i) {
    same_height = same_height && pl[i].tile->height == pl[0].tile->height;
    if (pl[i].tile->height > height) height = pl[i].tile->height;
  }
  const int r0 = static_cast<int>(y0 - y);
  const int r_end = static_cast<int>(y + height > cv.height ? cv.height - y : height);
  if (r0 >= r_end) return;
  // The rows that repeat in every tile.
  uint64_t repeats[kRepeatWords] = {};
  if (same_height) {
    const size_t words = pl[0].tile->repeats.size();
    for (size_t w = 0; w < words; ++w) repeats[w] = pl[0].tile->repeats[w];
    for (int i = 1; i < count; ++i)
      for (size_t w = 0; w < words; ++w) repeats[w] &= pl[i].tile->repeats[w];
  }
  auto repeated = [&repeats](int r) { return (repeats[r / 64] >> (r % 64) & 1) != 0; };
  int rows[kTileRowsMax];
  int n = 0;
  for (int r = r0; r < r_end; ++r)
    if (r == r0 || !repeated(r)) rows[n++] = r;
  const size_t step = static_cast<size_t>(cv.stride) * 3;
  unsigned char* first = cv.bitmap + static_cast<size_t>(y0) * step;  // row r0 of the tiles
  for (int i = 0; i < count; ++i) {
    const Placement& p = pl[i];
    int m = n;
    while (m > 0 && rows[m - 1] >= p.tile->height) --m;  // a shorter tile ends above the others
    CopyColumn(Column{first + p.x0 * 3, r0, step, p.src, p.row, p.bytes}, rows, m);
  }
  if (n == r_end - r0) return;
  // The line's columns as spans, merged where they touch, for the repeated rows.
  struct Span {
    int64_t x0, x1;
  } spans[kPlacementsMax];
  int nspans = 0;
  for (int i = 0; i < count; ++i) {
    int k = nspans;
    while (k > 0 && spans[k - 1].x0 > pl[i].x0) --k;
    for (int m = nspans; m > k; --m) spans[m] = spans[m - 1];
    spans[k] = {pl[i].x0, pl[i].x1};
    ++nspans;
  }
  int out = 0;
  for (int k = 1; k < nspans; ++k) {
    if (spans[k].x0 <= spans[out].x1) {
      if (spans[k].x1 > spans[out].x1) spans[out].x1 = spans[k].x1;
    } else {
      spans[++out] = spans[k];
    }
  }
  nspans = out + 1;
  for (int r = r0 + 1; r < r_end; ++r) {
    if (!repeated(r)) continue;
    unsigned char* line = first + static_cast<size_t>(r - r0) * step;
    for (int k = 0; k < nspans; ++k)
      CopyRun(line + spans[k].x0 * 3, line - step + spans[k].x0 * 3,
              static_cast<size_t>(spans[k].x1 - spans[k].x0) * 3);
  }
}

void Place(TextContext* t, int64_t x, int64_t y, const Tile* tile) {
  const int64_t x0 = x < 0 ? 0 : x, x1 = x + tile->width > t->cv.width ? t->cv.width : x + tile->width;
  if (x0 >= x1 || y >= t->cv.height || y + tile->height <= 0) return;
  if (t->placed == kPlacementsMax || (t->placed > 0 && t->line_y != y)) Flush(t);
  t->line_y = y;
  t->placements[t->placed++] = {
      tile, x0, x1, tile->px.data() + (x0 - x) * 3, tile->row.data(), static_cast<size_t>(x1 - x0) * 3};
}

// code: the ASCII code of the glyph, -1 for a Chinese one.
void Draw(TextContext* t, int64_t x, int64_t y, const Glyph& g, int code) {
  const Tile* tile = nullptr;
  if (t->cached) {
    uint64_t hash = 0;
    tile = FindTile(t->cache, t->pen, g, code, &hash);
    if (tile == nullptr) {
      Flush(t);  // the new tile may take the slot of one placed
      tile = MakeTile(t->cache, t->pen, g, code, hash);
    }
  }
  if (tile == nullptr) {
    Flush(t);
    DrawGlyph(t->cv, t->pen, x, y, g);
    return;
  }
  Place(t, x, y, tile);
}

// An ASCII character: a tile already made needs no glyph.
void DrawAscii(TextContext* t, int64_t x, int64_t y, int code) {
  if (t->cached) {
    if (const Tile* tile = FindAsciiTile(t->cache, t->pen, code)) {
      Place(t, x, y, tile);
      return;
    }
  }
  Glyph g;
  AsciiGlyph(code, &g);
  Draw(t, x, y, g, code);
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

void Blank(TextContext* t, int64_t x, int64_t y) {
  if (!t->pen.background) return;  // a blank is all clear: only the background shows
  DrawAscii(t, x, y, ' ');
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
      for (; columns < layout.longest - layout.columns[li]; ++columns) Blank(&t, column_x(columns), ly);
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
        DrawAscii(&t, px, ly, c.b1);
        columns += 1;
      } else {
        if (px + 16 * s > width) continue;
        if (ChineseGlyph(&t, c.b1, c.b2, &g)) Draw(&t, px, ly, g, -1);
        columns += 2;
      }
    }
    for (; columns < layout.longest; ++columns) Blank(&t, column_x(columns), ly);
    if (stop) break;
  }
  Flush(&t);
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
      DrawAscii(&t, px, py, *p);
      columns += 1;
      p += 1;
    } else {
      if (p[1] == 0 || px > width - 16 * s) break;
      if (ChineseGlyph(&t, p[0], p[1], &g)) Draw(&t, px, py, g, -1);
      columns += 2;
      p += 2;
    }
  }
  Flush(&t);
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
