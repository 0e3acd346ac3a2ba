// OSD drawing: glyph blocks, background and outline against hand-drawn
// maps, the font files and their glyph offsets, the text layout, clipping
// and bad input.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "osd_test_util.h"
#include "platform/osd/osd.h"

using namespace osdtest;

namespace {

const char* const kFontFiles[] = {"/opt/ch/hzk16", "/opt/ch/hzk16v", "/opt/ch/hzk16c", "/opt/ch/hzk12",
                                  "/opt/ch/hzk16t.flag", "/opt/ch/flag.osd.gb28181", "/opt/ch/flag.osd.hik"};

class Osd : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir("/opt/ch", 0755);
    for (const char* p : kFontFiles) unlink(p);
    osd_free_font();
    OsdResetOnceFlagsForTest();
  }
  void TearDown() override { SetUp(); }
};

// A font file of the GB2312 layout (94 x 94 glyphs of `size` bytes) with
// self-locating glyphs at the given codes.
std::vector<unsigned char> Gb2312Font(int size, int file_id, std::vector<std::pair<int, int>> codes) {
  std::vector<unsigned char> f(94 * 94 * static_cast<size_t>(size));
  for (auto& c : codes) PlaceGlyph(&f, Gb2312Offset(c.first, c.second, size), c.first, c.second, file_id);
  return f;
}

std::vector<unsigned char> GbkFont(int file_id, std::vector<std::pair<int, int>> codes) {
  std::vector<unsigned char> f(126 * 190 * 32);
  for (auto& c : codes) PlaceGlyph(&f, GbkOffset(c.first, c.second), c.first, c.second, file_id);
  return f;
}

// A fixture glyph with one set pixel at row 1, column 1, placed at 0xB0A1.
void OnePixelFont() {
  std::vector<unsigned char> f(94 * 94 * 32);
  f[Gb2312Offset(0xB0, 0xA1, 32) + 2] = 0x40;
  WriteBytes("/opt/ch/hzk16", f);
}

// Blocks, background and outline by the documented rules, for each scale.
TEST_F(Osd, GlyphBlocksBackgroundAndOutline) {
  OnePixelFont();
  ASSERT_EQ(osd_init_overlay(3), 0);
  const unsigned char hz[2] = {0xB0, 0xA1};
  struct Case {
    float scale;
    int background;
    int outline;  // the outline colour; kColour turns the outline off
    int window;
    const char* map;
  } cases[] = {
      {1, 1, kOutline, 4, "bobb\no#ob\nbobb\nbbbb\n"},
      {1, 0, kOutline, 4, ".o..\no#o.\n.o..\n....\n"},
      {1, 1, kColour, 4, "bbbb\nb#bb\nbbbb\nbbbb\n"},
      {1, 0, kColour, 4, "....\n.#..\n....\n....\n"},
      // 1.5: 2 x 2 blocks from column * 1.5, later pixels over earlier ones.
      {1.5f, 1, kOutline, 6, "boobbb\no##obb\no##obb\nboobbb\nbbbbbb\nbbbbbb\n"},
      // Without background nothing covers the overlapped outline columns.
      {1.5f, 0, kOutline, 6, ".oo...\no##oo.\no##oo.\n.oo...\n.oo...\n......\n"},
      {2, 1, kOutline, 8,
       "bboobbbb\nbboobbbb\noo##oobb\noo##oobb\nbboobbbb\nbboobbbb\nbbbbbbbb\nbbbbbbbb\n"},
      // 3: two-pixel strips on the side that faces the set pixel.
      {3, 1, kOutline, 10,
       "bbbbbbbbbb\nbbbooobbbb\nbbbooobbbb\nboo###oobb\nboo###oobb\nboo###oobb\nbbbooobbbb\nbbbooobbbb\n"
       "bbbbbbbbbb\nbbbbbbbbbb\n"},
      {3, 0, kOutline, 10,
       "..........\n...ooo....\n...ooo....\n.oo###oo..\n.oo###oo..\n.oo###oo..\n...ooo....\n...ooo....\n"
       "..........\n..........\n"},
  };
  for (const Case& c : cases) {
    Bitmap bm(64, 64);
    draw_hz(hz, 0, 0, bm.width, c.scale, bm.px.data(), kColour, c.outline, kBackground, c.background, bm.width,
            bm.height);
    EXPECT_EQ(bm.Map(0, 0, c.window, c.window), c.map) << "scale " << c.scale << " background " << c.background;
    // The rest of the glyph's block area is background or untouched, never ink.
    const int extent = static_cast<int>(16 * c.scale + 1);
    EXPECT_EQ(bm.Map(c.window, 0, extent - c.window, extent).find_first_of("#o?"), std::string::npos);
  }
}

TEST_F(Osd, OutlineOffWithTheGb28181FlagReadOncePerProcess) {
  OnePixelFont();
  ASSERT_EQ(osd_init_overlay(3), 0);
  Touch("/opt/ch/flag.osd.gb28181");
  const unsigned char hz[2] = {0xB0, 0xA1};
  Bitmap bm(16, 16);
  draw_hz(hz, 0, 0, 16, 1, bm.px.data(), kColour, kOutline, kBackground, 0, 16, 16);
  EXPECT_EQ(bm.Map(0, 0, 3, 3), "...\n.#.\n...\n");
  unlink("/opt/ch/flag.osd.gb28181");
  Bitmap again(16, 16);
  draw_hz(hz, 0, 0, 16, 1, again.px.data(), kColour, kOutline, kBackground, 0, 16, 16);
  EXPECT_EQ(again.Map(0, 0, 3, 3), "...\n.#.\n...\n") << "the rule was read once";
}

TEST_F(Osd, BgrBytesAndColourWord) {
  EXPECT_EQ(MakeOsdColor(0x12, 0x34, 0x56), 0x123456);
  std::vector<unsigned char> px(6, 0);
  FillOsdRect(2, 1, px.data(), MakeOsdColor(0x12, 0x34, 0x56));
  EXPECT_EQ(px, (std::vector<unsigned char>{0x56, 0x34, 0x12, 0x56, 0x34, 0x12}));
}

// Which file each language and set of files loads, and where each layout
// finds a glyph: the glyph drawn names its code and its file.
TEST_F(Osd, FontSelectionAndGlyphOffsets) {
  struct Case {
    const char* what;
    bool hzk16, hzk16v, hzk16c, hzk12, gbk_flag, gb_flag;
    int language;
    int b1, b2;
    int file_id;  // 0: nothing drawn
  } cases[] = {
      {"English with hzk16", true, true, false, false, false, false, 3, 0xB0, 0xA1, 1},
      {"Chinese takes the v font", true, true, false, false, false, false, 1, 0xB0, 0xA1, 2},
      {"Chinese without a v font", true, false, false, false, false, false, 2, 0xB0, 0xA1, 1},
      {"English without hzk16", false, true, false, false, false, false, 3, 0xB0, 0xA1, 2},
      {"GB28181 edition font", true, false, true, false, false, true, 3, 0xB0, 0xA1, 3},
      {"hzk16c needs the flag", true, false, true, false, false, false, 3, 0xB0, 0xA1, 1},
      {"12-pixel font first", true, true, false, true, false, false, 1, 0xB0, 0xA1, 4},
      {"last GB2312 glyph", true, false, false, false, false, false, 3, 0xFE, 0xFE, 1},
      {"GBK layout", true, false, false, false, true, false, 3, 0x81, 0x40, 5},
      {"GBK second byte above 0x7E", true, false, false, false, true, false, 3, 0x9A, 0x80, 5},
      {"GBK last glyph", true, false, false, false, true, false, 3, 0xFE, 0xFE, 5},
      {"the v font keeps the GB2312 layout", true, true, false, false, true, false, 1, 0xB0, 0xA1, 2},
      {"12-pixel font keeps its layout", false, false, false, true, true, false, 3, 0xC0, 0xC1, 4},
      {"second byte below the GB2312 range", true, false, false, false, false, false, 3, 0xB0, 0x41, 0},
      {"first byte below the GB2312 range", true, false, false, false, false, false, 3, 0x90, 0xA1, 0},
      {"GBK second byte 0x7F", true, false, false, false, true, false, 3, 0x81, 0x7F, 0},
      {"GBK second byte below 0x40", true, false, false, false, true, false, 3, 0x81, 0x3F, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.hzk16)
      WriteBytes("/opt/ch/hzk16", c.gbk_flag ? GbkFont(5, {{0x81, 0x40}, {0x9A, 0x80}, {0xFE, 0xFE}, {0x81, 0x7E}})
                                             : Gb2312Font(32, 1, {{0xB0, 0xA1}, {0xFE, 0xFE}}));
    if (c.hzk16v) WriteBytes("/opt/ch/hzk16v", Gb2312Font(32, 2, {{0xB0, 0xA1}}));
    if (c.hzk16c) WriteBytes("/opt/ch/hzk16c", Gb2312Font(32, 3, {{0xB0, 0xA1}}));
    if (c.hzk12) WriteBytes("/opt/ch/hzk12", Gb2312Font(24, 4, {{0xB0, 0xA1}, {0xC0, 0xC1}}));
    if (c.gbk_flag) Touch("/opt/ch/hzk16t.flag");
    if (c.gb_flag) Touch("/opt/ch/flag.osd.gb28181");
    ASSERT_EQ(osd_init_overlay(c.language), 0) << c.what;
    Bitmap bm(32, 32);
    const unsigned char hz[2] = {static_cast<unsigned char>(c.b1), static_cast<unsigned char>(c.b2)};
    draw_hz(hz, 0, 0, 32, 1, bm.px.data(), kColour, kColour, kBackground, 0, 32, 32);
    int id[3];
    ReadGlyphId(bm, 0, 0, id);
    if (c.file_id == 0) {
      EXPECT_EQ(bm.Map(0, 0, 32, 32).find('#'), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(id[0], c.b1) << c.what;
      EXPECT_EQ(id[1], c.b2) << c.what;
      EXPECT_EQ(id[2], c.file_id) << c.what;
    }
  }
}

TEST_F(Osd, GlyphBeyondAShortImageIsRefused) {
  std::vector<unsigned char> f = Gb2312Font(32, 1, {{0xFE, 0xFE}, {0xFE, 0xFD}});
  f.resize(f.size() - 1);  // the last glyph lacks its last byte
  WriteBytes("/opt/ch/hzk16", f);
  ASSERT_EQ(osd_init_overlay(3), 0);
  struct {
    unsigned char b1, b2;
    bool drawn;
  } rows[] = {{0xFE, 0xFD, true}, {0xFE, 0xFE, false}};
  for (const auto& r : rows) {
    Bitmap bm(16, 16);
    const unsigned char hz[2] = {r.b1, r.b2};
    draw_hz(hz, 0, 0, 16, 1, bm.px.data(), kColour, kColour, kBackground, 0, 16, 16);
    EXPECT_EQ(bm.Map(0, 0, 16, 16).find('#') != std::string::npos, r.drawn) << std::hex << int(r.b2);
  }
}

TEST_F(Osd, LoadFailuresAndNoFont) {
  EXPECT_EQ(osd_init_overlay(3), -1) << "no font file";
  // Without a font Chinese is not drawn; ASCII and the built-in glyphs are.
  Bitmap bm(64, 16);
  ASSERT_EQ(DrawOsdText(64, 16, 64, kColour, 1, bm.px.data(), "\xB0\xA1" "A\x8C\xF6", kColour, kBackground, 0, 0, 0,
                        0, 0),
            0);
  EXPECT_EQ(bm.Map(0, 0, 16, 16).find('#'), std::string::npos);
  EXPECT_NE(bm.Map(16, 0, 8, 16).find('#'), std::string::npos);
  EXPECT_NE(bm.Map(24, 0, 16, 16).find('#'), std::string::npos);
  // A directory opens but does not read.
  mkdir("/opt/ch/hzk16", 0755);
  EXPECT_EQ(osd_init_overlay(3), -1);
  rmdir("/opt/ch/hzk16");
}

TEST_F(Osd, SameLanguageKeepsTheImageOtherLanguageReloads) {
  WriteBytes("/opt/ch/hzk16", Gb2312Font(32, 1, {{0xB0, 0xA1}}));
  WriteBytes("/opt/ch/hzk16v", Gb2312Font(32, 2, {{0xB0, 0xA1}}));
  auto file_drawn = [] {
    Bitmap bm(16, 16);
    const unsigned char hz[2] = {0xB0, 0xA1};
    draw_hz(hz, 0, 0, 16, 1, bm.px.data(), kColour, kColour, kBackground, 0, 16, 16);
    int id[3];
    ReadGlyphId(bm, 0, 0, id);
    return id[2];
  };
  ASSERT_EQ(osd_init_overlay(3), 0);
  EXPECT_EQ(file_drawn(), 1);
  unlink("/opt/ch/hzk16");
  EXPECT_EQ(osd_init_overlay(3), 0) << "loaded once per language";
  EXPECT_EQ(file_drawn(), 1);
  ASSERT_EQ(osd_init_overlay(1), 0);
  EXPECT_EQ(file_drawn(), 2);
  osd_free_font();
  EXPECT_EQ(file_drawn(), 0);
}

// One text drawn as the documented layout places it: each case lists the
// characters (blank as ' ') at their pixel positions, drawn one by one into
// a second bitmap.
TEST_F(Osd, TextLayout) {
  struct Place {
    const char* ch;  // one character: one byte or a two-byte code
    int x, y;
  };
  struct Case {
    const char* what;
    const char* text;
    int width, height;
    float scale;
    int right, bottom, x, y;
    bool gb_flag;
    std::vector<Place> places;
  } cases[] = {
      {"two lines padded to the longest", "ab^abcd", 64, 40, 1, 0, 0, 2, 3, false,
       {{"a", 2, 3}, {"b", 10, 3}, {" ", 18, 3}, {" ", 26, 3}, {"a", 2, 19}, {"b", 10, 19}, {"c", 18, 19}, {"d", 26, 19}}},
      {"right-aligned: the first line is preceded by two blanks", "ab^abcd", 64, 40, 1, 1, 0, 4, 0, false,
       {{" ", 28, 0}, {" ", 36, 0}, {"a", 44, 0}, {"b", 52, 0}, {"a", 28, 16}, {"b", 36, 16}, {"c", 44, 16}, {"d", 52, 16}}},
      {"bottom flag", "ab", 40, 40, 1, 0, 1, 0, 4, false, {{"a", 0, 20}, {"b", 8, 20}}},
      {"bottom flag, GB28181 gap", "a^b", 40, 60, 1, 0, 1, 0, 0, true, {{"a", 0, 26}, {"b", 0, 44}}},
      {"scale 2", "ab", 64, 40, 2, 0, 0, 0, 0, false, {{"a", 0, 0}, {"b", 16, 0}}},
      {"scale 1.5 keeps fractional columns", "abc", 64, 40, 1.5f, 0, 0, 0, 0, false,
       {{"a", 0, 0}, {"b", 12, 0}, {"c", 24, 0}}},
      {"an ASCII character crossing the width ends the text", "abcd^ef", 28, 40, 1, 0, 0, 0, 0, false,
       {{"a", 0, 0}, {"b", 8, 0}, {"c", 16, 0}, {" ", 24, 0}}},
      {"a Chinese character crossing the width is skipped", "ab\x8C\xF6" "c", 28, 20, 1, 0, 0, 0, 0, false,
       {{"a", 0, 0}, {"b", 8, 0}, {"c", 16, 0}, {" ", 24, 0}}},
      {"built-in glyph between ASCII", "a\x8C\xF6" "b", 64, 20, 1, 0, 0, 0, 0, false,
       {{"a", 0, 0}, {"\x8C\xF6", 8, 0}, {"b", 24, 0}}},
      {"a lone lead byte ends the text", "ab\x8C", 64, 20, 1, 0, 0, 0, 0, false, {{"a", 0, 0}, {"b", 8, 0}}},
      {"a lead byte takes the ^ as its second byte", "a\x81^b", 64, 40, 1, 0, 0, 0, 0, false,
       {{"a", 0, 0}, {"b", 24, 0}}},
      {"0x80 is one ASCII-wide character", "\x80" "a", 64, 20, 1, 0, 0, 0, 0, false, {{"\x80", 0, 0}, {"a", 8, 0}}},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.gb_flag) Touch("/opt/ch/flag.osd.gb28181");
    Bitmap got(c.width, c.height), want(c.width, c.height);
    ASSERT_EQ(DrawOsdText(c.width, c.height, c.width, kColour, c.scale, got.px.data(), c.text, kOutline, kBackground, 1,
                          c.right, c.bottom, c.x, c.y),
              0);
    for (const Place& p : c.places) {
      const unsigned char* b = reinterpret_cast<const unsigned char*>(p.ch);
      if (b[0] > 0x80)
        draw_uncommon_hz(static_cast<uint32_t>(b[0]) << 8 | b[1], p.x, p.y, c.width, c.scale, want.px.data(), kColour,
                         kOutline, kBackground, 1, c.width, c.height);
      else
        draw_ascii(b[0], p.x, p.y, c.width, c.scale, want.px.data(), kColour, kOutline, kBackground, 1, c.width,
                   c.height);
    }
    EXPECT_EQ(got.Map(0, 0, c.width, c.height), want.Map(0, 0, c.width, c.height)) << c.what;
  }
}

// A text drawn glyph by glyph, each straight into the bitmap: ASCII and the
// built-in glyphs, lines at 16 * scale, each padded with blanks to the
// longest, from (x, y).
Bitmap DrawnGlyphByGlyph(const char* text, int width, int height, int stride, float scale, int colour, int x, int y,
                         bool lines) {
  Bitmap bm(stride, height);
  std::vector<std::string> parts(1);
  for (const char* p = text; *p != 0; ++p) {
    if (*p == '^' && lines)
      parts.emplace_back();
    else
      parts.back() += *p;
  }
  size_t longest = 0;
  for (const std::string& l : parts) longest = l.size() > longest ? l.size() : longest;
  for (size_t li = 0; li < parts.size(); ++li) {
    const int ly = y + static_cast<int>(li * 16 * scale);
    std::string l = parts[li];
    l.resize(lines ? longest : l.size(), ' ');
    for (size_t k = 0; k < l.size(); ++k) {
      const int px = x + static_cast<int>(k * 8 * scale);
      const unsigned char b = static_cast<unsigned char>(l[k]);
      if (b > 0x80) {
        draw_uncommon_hz(static_cast<uint32_t>(b) << 8 | static_cast<unsigned char>(l[k + 1]), px, ly, stride, scale,
                         bm.px.data(), colour, kOutline, kBackground, 1, width, height);
        ++k;
      } else {
        draw_ascii(b, px, ly, stride, scale, bm.px.data(), colour, kOutline, kBackground, 1, width, height);
      }
    }
  }
  return bm;
}

// The drawing keeps the glyphs it drew (per thread) and writes a line's rows
// from them: one after another in one thread, every text comes out as its
// glyphs drawn one by one would, whatever was drawn before it.
TEST_F(Osd, KeptGlyphsDrawAsGlyphByGlyph) {
  std::string printable;
  for (int c = 32; c < 127; ++c) printable += c == '^' ? '_' : static_cast<char>(c);
  const std::string many = printable + "^" + printable.substr(0, 40);
  struct Case {
    const char* what;
    std::string text;
    int width, height, stride;
    float scale;
    int colour, x, y;
    bool line;  // DrawOsdLine, one line
  } cases[] = {
      {"the clock", "2024-05-06 Monday 12:34:56", 416, 32, 416, 2, kColour, 0, 0, false},
      {"the next second: one digit changed", "2024-05-06 Monday 12:34:57", 416, 32, 416, 2, kColour, 0, 0, false},
      {"the next minute: three digits changed", "2024-05-06 Monday 12:35:00", 416, 32, 416, 2, kColour, 0, 0, false},
      {"another colour, same text", "2024-05-06 Monday 12:35:00", 416, 32, 416, 2, 0xFFFFFF, 0, 0, false},
      {"another scale", "2024-05-06 Monday 12:35:00", 416 * 5 / 2, 80, 416 * 5 / 2, 5, kColour, 0, 0, false},
      {"a wider pitch than the picture", "12:35:01", 128, 32, 150, 2, kColour, 0, 0, false},
      {"cut at the top and left", "12:35:02^ab", 128, 60, 128, 2, kColour, -5, -7, false},
      {"cut at the bottom", "12:35:03^ab", 128, 45, 131, 2, kColour, 0, 3, false},
      {"scale 3: outline strips, fewer repeated rows", "Ag\x8C\xF6y", 150, 50, 150, 3, kColour, 0, 0, false},
      {"scale 1.3: tiles overlap a column and lines a row", "Wm0\x8C\xF6_^|#|", 100, 45, 100, 1.3f, kColour, 0, 0,
       false},
      {"scale 7: the built-in glyph is too large to keep, between kept ones",
       "a\x8C\xF6"
       "b",
       230, 120, 230, 7, kColour, 0, 0, false},
      {"more glyphs on a line than are kept", many, 95 * 8, 32, 95 * 8, 1, kColour, 0, 0, false},
      {"a single line", "12:35:04 ^", 128, 20, 128, 1.5f, kColour, 0, 0, true},
  };
  for (int round = 0; round < 2; ++round) {  // the second round finds every glyph kept
    for (const Case& c : cases) {
      Bitmap got(c.stride, c.height);
      if (c.line)
        DrawOsdLine(c.width, c.height, c.stride, c.colour, c.scale, got.px.data(), c.text.c_str(), kOutline,
                    kBackground, 1, 0, 0, c.x, c.y);
      else
        DrawOsdText(c.width, c.height, c.stride, c.colour, c.scale, got.px.data(), c.text.c_str(), kOutline,
                    kBackground, 1, 0, 0, c.x, c.y);
      const Bitmap want =
          DrawnGlyphByGlyph(c.text.c_str(), c.width, c.height, c.stride, c.scale, c.colour, c.x, c.y, !c.line);
      EXPECT_EQ(got.px, want.px) << c.what << ", round " << round;
    }
  }
}

TEST_F(Osd, TwentyLinesAtMost) {
  std::string text;
  for (int i = 0; i < 25; ++i) text += "a^";
  int lines = 0;
  EXPECT_EQ(GetOsdTextExtent(text.c_str(), &lines), 1);
  EXPECT_EQ(lines, 20);
  Bitmap bm(8, 16 * 22);
  DrawOsdText(8, bm.height, 8, kColour, 1, bm.px.data(), text.c_str(), kColour, kBackground, 0, 0, 0, 0, 0);
  EXPECT_NE(bm.Map(0, 16 * 19, 8, 16).find('#'), std::string::npos);
  EXPECT_EQ(bm.Map(0, 16 * 20, 8, 32).find('#'), std::string::npos);
}

TEST_F(Osd, DrawOsdLine) {
  struct Case {
    const char* what;
    const char* text;
    int width, right, bottom, x, y;
    std::vector<std::pair<char, int>> places;  // character, x; row y
    int row;
  } cases[] = {
      {"left", "ab", 40, 0, 0, 3, 2, {{'a', 3}, {'b', 11}}, 2},
      {"right and bottom", "ab", 40, 1, 1, 4, 2, {{'a', 20}, {'b', 28}}, 40 - 16 - 2},
      {"stops at the first character beyond width - 8", "abcde", 35, 0, 0, 0, 0, {{'a', 0}, {'b', 8}, {'c', 16}, {'d', 24}}, 0},
      {"no ^ handling", "a^", 40, 0, 0, 0, 0, {{'a', 0}, {'^', 8}}, 0},
  };
  for (const Case& c : cases) {
    Bitmap got(c.width, 40), want(c.width, 40);
    DrawOsdLine(c.width, 40, c.width, kColour, 1, got.px.data(), c.text, kOutline, kBackground, 1, c.right, c.bottom,
                c.x, c.y);
    for (auto& p : c.places)
      draw_ascii(p.first, p.second, c.row, c.width, 1, want.px.data(), kColour, kOutline, kBackground, 1, c.width, 40);
    EXPECT_EQ(got.Map(0, 0, c.width, 40), want.Map(0, 0, c.width, 40)) << c.what;
  }
}

// Texts far larger than the picture, at every position and scale: nothing
// is written outside the picture (the heap block is exact, so ASan sees an
// overrun; the guard bytes show one in a plain build), nor into the stride
// beyond the width.
TEST_F(Osd, EveryWriteStaysInsideThePicture) {
  WriteBytes("/opt/ch/hzk16", Gb2312Font(32, 1, {{0xB0, 0xA1}}));
  ASSERT_EQ(osd_init_overlay(3), 0);
  std::string huge;
  for (int i = 0; i < 60; ++i) huge += "W\xB0\xA1\x8C\xF6";
  huge += "^" + huge;
  const int width = 37, height = 23, stride = 41;
  const size_t guard = 64;
  for (float scale : {1.0f, 1.5f, 2.0f, 3.0f, 11.0f, 0.5f}) {
    for (int right = 0; right < 2; ++right) {
      for (int bottom = 0; bottom < 2; ++bottom) {
        for (int pos : {-1000, -7, 0, 5, 36, 1000}) {
          const size_t n = static_cast<size_t>(stride) * height * 3;
          std::unique_ptr<unsigned char[]> block(new unsigned char[n + 2 * guard]);
          memset(block.get(), 0xA5, n + 2 * guard);
          unsigned char* bm = block.get() + guard;
          DrawOsdText(width, height, stride, kColour, scale, bm, huge.c_str(), kOutline, kBackground, 1, right, bottom,
                      pos, pos);
          DrawOsdLine(width, height, stride, kColour, scale, bm, huge.c_str(), kOutline, kBackground, 1, right, bottom,
                      pos, pos);
          draw_ascii('W', pos, pos, stride, scale, bm, kColour, kOutline, kBackground, 1, width, height);
          for (size_t i = 0; i < guard; ++i) {
            ASSERT_EQ(block[i], 0xA5) << "before, scale " << scale;
            ASSERT_EQ(block[guard + n + i], 0xA5) << "after, scale " << scale;
          }
          for (int y = 0; y < height; ++y)
            for (int x = width; x < stride; ++x)
              ASSERT_EQ(bm[(y * stride + x) * 3], 0xA5) << "stride area " << x << "," << y;
        }
      }
    }
  }
  std::vector<unsigned char> one(3);
  // A picture wider than its stride is cut to the stride.
  EXPECT_EQ(DrawOsdText(100, 1, 1, kColour, 1, one.data(), "WW", kOutline, kBackground, 1, 0, 0, 0, 0), 0);
}

TEST_F(Osd, BadArguments) {
  Bitmap bm(16, 16);
  EXPECT_EQ(DrawOsdText(16, 16, 16, kColour, 1, nullptr, "a", 0, 0, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(DrawOsdText(16, 16, 16, kColour, 1, bm.px.data(), nullptr, 0, 0, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(DrawOsdLine(16, 16, 16, kColour, 1, nullptr, "a", 0, 0, 0, 0, 0, 0, 0), -1);
  for (float s : {0.0f, -2.0f, __builtin_nanf("")})
    EXPECT_EQ(DrawOsdText(16, 16, 16, kColour, s, bm.px.data(), "a", kOutline, kBackground, 1, 0, 0, 0, 0), 0);
  draw_ascii(31, 0, 0, 16, 1, bm.px.data(), kColour, kOutline, kBackground, 1, 16, 16);
  draw_ascii(195, 0, 0, 16, 1, bm.px.data(), kColour, kOutline, kBackground, 1, 16, 16);
  draw_hz(nullptr, 0, 0, 16, 1, bm.px.data(), kColour, kOutline, kBackground, 1, 16, 16);
  EXPECT_EQ(draw_uncommon_hz(0xB0A1, 0, 0, 16, 1, bm.px.data(), kColour, kOutline, kBackground, 1, 16, 16), 0);
  EXPECT_EQ(bm.Map(0, 0, 16, 16).find_first_not_of(".\n"), std::string::npos);
}

// Drawing threads keep the image they took while another thread reloads it
// (ASan and TSan see a freed or raced image).
TEST_F(Osd, ReloadWhileDrawing) {
  WriteBytes("/opt/ch/hzk16", Gb2312Font(32, 1, {{0xB0, 0xA1}}));
  WriteBytes("/opt/ch/hzk16v", Gb2312Font(32, 2, {{0xB0, 0xA1}}));
  ASSERT_EQ(osd_init_overlay(3), 0);
  std::atomic<bool> stop{false};
  std::thread drawer([&] {
    Bitmap bm(64, 16);
    while (!stop.load()) {
      DrawOsdText(64, 16, 64, kColour, 1, bm.px.data(), "\xB0\xA1\xB0\xA1", kOutline, kBackground, 1, 0, 0, 0, 0);
      int id[3];
      ReadGlyphId(bm, 0, 0, id);
      ASSERT_TRUE(id[2] == 1 || id[2] == 2 || id[2] == 0);
    }
  });
  for (int i = 0; i < 200; ++i) {
    osd_init_overlay(i % 2 ? 1 : 3);
    if (i % 7 == 0) osd_free_font();
  }
  stop = true;
  drawer.join();
}

}  // namespace
