// OSD geometry and texts: the scale table, bitmap size and position, the
// clock text against glibc strftime, the title text, the overlay record and
// the built-in ASCII glyphs against their font's own bytes.
#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "osd_test_util.h"
#include "platform/osd/osd.h"
#include "platform/osd_time_formats.h"

using namespace osdtest;

namespace {

const char* const kFlags[] = {"/opt/ch/flag.osd.gb28181", "/opt/ch/flag.osd.hik", "/opt/ch/flag.osd.64x64",
                              "/mnt/nand/flag.osd.64x64", "/mnt/nand/noweekday.flag", "/opt/ch/hzk16"};

class OsdLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir("/opt/ch", 0755);
    mkdir("/mnt/nand", 0755);
    for (const char* p : kFlags) unlink(p);
    osd_free_font();
    OsdResetOnceFlagsForTest();
    OsdSetAmPmPosition(1);
  }
  void TearDown() override { SetUp(); }
  // Loads a font so that the OSD language is set.
  void Language(int language) {
    WriteBytes("/opt/ch/hzk16", std::vector<unsigned char>(32));
    osd_free_font();
    ASSERT_EQ(osd_init_overlay(language), 0);
  }
};

TEST_F(OsdLayout, ScaleTable) {
  enum { kNone, kHik, kGb, k64 };
  struct Case {
    int flags;
    int w, h, t;
    float scale;
  } cases[] = {
      {kNone, 1920, 1080, 0, 2}, {kNone, 2592, 1944, 0, 3}, {kNone, 2688, 1520, 0, 3}, {kNone, 4096, 2160, 0, 5},
      {kNone, 640, 480, 0, 1},   {kNone, 1080, 1920, 0, 2}, {kNone, 3000, 2000, 1, 9}, {kNone, 3000, 2000, 2, 11},
      {kNone, 2689, 1521, 1, 7}, {kNone, 1280, 720, 2, 4},  {kNone, 2560, 1440, 1, 5}, {kNone, 2560, 480, 0, 1},
      {kNone, 2560, 481, 2, 4},  {kNone, 1920, 1080, 3, 2}, {kNone, 1920, 1080, -1, 2}, {kNone, 1920, 1080, 9, 2},
      {kHik, 1920, 1080, 0, 3},  {kHik, 704, 576, 0, 2},    {kHik, 640, 400, 0, 1.5f}, {kHik, 640, 359, 0, 1},
      {kHik, 639, 480, 0, 1},    {kHik, 640, 359, 1, 2},    {kHik, 640, 400, 1, 2.5f}, {kHik, 640, 400, 2, 3.5f},
      {kHik, 640, 300, 2, 3},    {kHik, 3000, 2000, 1, 6},  {kHik, 2700, 1600, 2, 6},  {kHik, 1920, 720, 1, 4},
      {kHik, 1921, 719, 0, 2},   {kHik, 1920, 1080, 3, 3},  {kGb, 1920, 1080, 0, 3},   {kGb, 1280, 720, 1, 4},
      {kGb, 2048, 1536, 2, 5},   {kGb, 2560, 1440, 3, 5},   {kGb, 2560, 1080, 3, 4},   {kGb, 1080, 720, 3, 3},
      {kGb, 704, 576, 3, 2},     {kGb, 1280, 720, 3, 3},    {kGb, 1280, 576, 3, 2},    {kGb, 1280, 721, 3, 4},
      {k64, 1920, 1080, 0, 4},   {k64, 640, 480, 2, 1},     {k64, 3840, 2160, 0, 4},   {k64, 1280, 720, 0, 2},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.flags == kHik) Touch("/opt/ch/flag.osd.hik");
    if (c.flags == kGb) Touch("/opt/ch/flag.osd.gb28181");
    if (c.flags == k64) Touch(c.w == 1920 ? "/mnt/nand/flag.osd.64x64" : "/opt/ch/flag.osd.64x64");
    EXPECT_FLOAT_EQ(GetOsdScale(c.w, c.h, c.t), c.scale) << c.flags << " " << c.w << "x" << c.h << " t" << c.t;
  }
}

TEST_F(OsdLayout, ExtentAndBitmapSize) {
  struct Case {
    const char* text;
    float scale;
    bool gb;
    int min_lines, min_columns, limit;
    int width, height;
  } cases[] = {
      {"0123456789", 2, false, 0, 0, 1920, 160, 32},
      {"", 1, false, 0, 0, 1920, 16, 16},
      {"ab^abcd", 1.5f, false, 0, 0, 1920, 48, 48},
      {"ab^abcd", 1, true, 0, 0, 1920, 32, 48},  // 2 * 18 - 2 = 34, aligned
      {"a", 1, false, 3, 2, 1920, 16, 48},
      {"a", 1, false, 0, 5, 1920, 48, 16},
      {"a", 1, false, 3, 0, 1920, 16, 16},
      {"abcdefghijklmnopqrstuvwxyz", 3, false, 0, 0, 100, 100, 48},
      {"\xB0\xA1\xB0\xA1", 1, false, 0, 0, 1920, 32, 16},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.gb) Touch("/opt/ch/flag.osd.gb28181");
    OsdGeometry g{};
    g.scale = c.scale;
    getBmpSize(c.limit, c.text, &g, c.min_lines, c.min_columns);
    EXPECT_EQ(g.width, c.width) << c.text;
    EXPECT_EQ(g.height, c.height) << c.text;
  }
  struct {
    const char* text;
    int longest, lines;
  } extents[] = {{"", 0, 1}, {"abc", 3, 1}, {"ab^abcd^", 4, 3}, {"\xB0\xA1" "a^b", 3, 2}, {"ab\xB0", 2, 1}};
  for (const auto& e : extents) {
    int lines = -1;
    EXPECT_EQ(GetOsdTextExtent(e.text, &lines), e.longest) << e.text;
    EXPECT_EQ(lines, e.lines) << e.text;
  }
}

TEST_F(OsdLayout, BitmapPosition) {
  struct Case {
    bool gb;
    int percent, point;
    int w, h, bw, bh;
    float scale;
    int x, y;  // from a previous position of (7, 9)
  } cases[] = {
      {false, 0, 3, 1920, 1080, 256, 32, 2, 1648, 1032},
      {false, 0, 0, 1920, 1080, 256, 32, 2, 16, 16},
      {false, 0, 1, 1920, 1080, 256, 32, 3, 16, 1032},
      {false, 0, 2, 1920, 1080, 256, 32, 1, 1648, 16},
      {false, 0, 4, 1920, 1080, 256, 32, 1, 8, 10},  // kept, rounded up to even
      {false, 0, 3, 200, 40, 190, 30, 1, 16, 16},     // at least 16
      {false, 0, 3, 1921, 1081, 256, 32, 1, 1650, 1034},
      {true, 0, 0, 1920, 1080, 256, 32, 2, 64, 32},
      {true, 0, 3, 1920, 1080, 256, 32, 2, 1600, 1016},
      {true, 0, 3, 1920, 1080, 256, 32, 1.5f, 1616, 1024},
      {false, 1, 50 | 50 << 16, 1920, 1080, 256, 32, 1, 832, 524},
      {false, 1, 100 | 100 << 16, 1920, 1080, 256, 32, 1, 1664, 1048},
      {false, 1, 300 | 250 << 16, 1920, 1080, 256, 32, 1, 1664, 1048},
      {false, 1, 33 | 1 << 16, 1920, 1080, 256, 32, 1, 550, 10},
      {false, 1, 50 | 50 << 16, 100, 20, 256, 32, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.gb) Touch("/opt/ch/flag.osd.gb28181");
    OsdGeometry g{0, 0, 7, 9, c.scale};
    getBmpPos(c.percent, c.point, &g, c.w, c.scale, c.bw, c.h, c.bh);
    EXPECT_EQ(g.x, c.x) << c.point << " gb " << c.gb;
    EXPECT_EQ(g.y, c.y) << c.point << " gb " << c.gb;
  }
  struct {
    int h, v, code;
  } corners[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {1, 1, 3}, {2, 0, 4}, {1, 2, 4}, {5, 0, 4}};
  for (const auto& c : corners) EXPECT_EQ(OsdCornerCode(c.h, c.v), c.code) << c.h << "," << c.v;
  EXPECT_EQ(OsdPointCode(0x00320032, 1, 1), 0x00320032);
  EXPECT_EQ(OsdPointCode(0, 1, 0), 2);
}

// The clock text against strftime in the C locale, every format with and
// without weekday and 12-hour clock, in English and Chinese.
TEST_F(OsdLayout, ClockTextAgainstStrftime) {
  setlocale(LC_TIME, "C");
  const char* const dates[] = {"%Y-%m-%d", "%Y/%m/%d", "%y-%m-%d", "%y/%m/%d", "%d/%m/%Y",
                               "%d-%m-%Y", "%m/%d/%Y", "%m-%d-%Y", "%m/%d/%Y", "%m-%d-%Y"};
  iconv_t cd = iconv_open("GB2312", "UTF-8");
  ASSERT_NE(cd, (iconv_t)-1);
  auto gb = [&](const char* utf8) {
    char in[64], out[64];
    snprintf(in, sizeof in, "%s", utf8);
    char *src = in, *dst = out;
    size_t left = strlen(in), room = sizeof out;
    iconv(cd, &src, &left, &dst, &room);
    return std::string(out, dst - out);
  };
  const char* const zh_week[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
  // 2027-01-01 00:05:00, 2026-06-16 12:05:07, 2034-12-31 23:59:59,
  // 2000-01-01 13:30:00, 2099-03-01 11:00:09 (UTC).
  const time_t stamps[] = {1798761900, 1781611507, 2051222399, 946733400, static_cast<time_t>(4076046009LL)};
  for (int language : {3, 1}) {
    Language(language);
    const std::string sep = language > 2 ? " " : "  ";
    for (time_t t : stamps) {
      struct tm tm;
      gmtime_r(&t, &tm);
      for (int format = 0; format < 10; ++format) {
        for (int weekday = 0; weekday < 2; ++weekday) {
          for (int hour12 = 0; hour12 < 2; ++hour12) {
            char date[64], clock[64], ampm[8];
            strftime(date, sizeof date, dates[format], &tm);
            strftime(clock, sizeof clock, hour12 ? "%I:%M:%S" : "%H:%M:%S", &tm);
            strftime(ampm, sizeof ampm, "%p", &tm);
            std::string d = date;
            if (weekday) {
              char name[32];
              strftime(name, sizeof name, "%A", &tm);
              d += sep + (language >= 3 ? std::string(name) : gb(zh_week[tm.tm_wday]));
            }
            std::string c = clock;
            if (hour12) c += sep + (language >= 3 ? std::string(ampm) : gb(ampm[0] == 'A' ? "上午" : "下午"));
            const std::string want = format >= 4 && format <= 7 ? c + sep + d : d + sep + c;
            char got[64];
            EXPECT_EQ(FormatOsdTimeAt(&tm, format, weekday, hour12, got), static_cast<int>(want.size()));
            EXPECT_EQ(std::string(got), want) << "format " << format << " language " << language;
          }
        }
      }
    }
  }
  iconv_close(cd);
  // The name before the time; 12:05 is PM.
  Language(3);
  OsdSetAmPmPosition(0);
  struct tm noon {};
  noon.tm_year = 126;
  noon.tm_mon = 11;
  noon.tm_mday = 16;
  noon.tm_hour = 12;
  noon.tm_min = 5;
  noon.tm_wday = 3;
  char got[64];
  FormatOsdTimeAt(&noon, 0, 0, 1, got);
  EXPECT_STREQ(got, "2026-12-16 PM 12:05:00");
  // The weekday flag file empties the name (read once per process).
  Touch("/mnt/nand/noweekday.flag");
  OsdResetOnceFlagsForTest();
  FormatOsdTimeAt(&noon, 0, 1, 0, got);
  EXPECT_STREQ(got, "2026-12-16  12:05:00");
  unlink("/mnt/nand/noweekday.flag");
  FormatOsdTimeAt(&noon, 0, 1, 0, got);
  EXPECT_STREQ(got, "2026-12-16  12:05:00");
}

TEST_F(OsdLayout, TimeFormatIndex) {
  for (int i = 0; i < OSD_TIME_FORMATS; ++i) EXPECT_EQ(GetTimeFormatIndex(time_fmt_list[i]), i);
  EXPECT_EQ(GetTimeFormatIndex("yyyy.mm.dd"), 0);
  EXPECT_EQ(GetTimeFormatIndex(nullptr), 0);
}

TEST_F(OsdLayout, TitleText) {
  struct Case {
    int size, mode, fps, rate, kbyte, show_fps;
    const char *res, *extra1, *extra2, *want;
  } cases[] = {
      {64, 0, 25, 2048, 0, 0, "1920X1080", "", "", "Door"},
      {64, 1, 25, 2048, 0, 0, "2592X1944", "", "", "Door H264 5MP"},
      {64, 2, 25, 2048, 0, 1, "1920X1080", "", "", "Door CBR 2048kbps 25fps"},
      {64, 2, 25, 2048, 1, 0, "1920X1080", "", "", "Door CBR 256KBps"},
      {64, 3, 30, 512, 0, 1, "1920X1536", "4G", "-72dBm", "Door H264 3MP CBR 512kbps 30fps 4G -72dBm"},
      {10, 3, 30, 512, 0, 1, "1920X1536", "", "", "Door H264"},
  };
  for (const Case& c : cases) {
    char buf[64];
    memset(buf, 'Z', sizeof buf);
    FormatOsdTitle(buf, c.size, "Door", c.mode, c.fps, c.rate, c.kbyte, c.show_fps, "H264", c.res, "CBR", c.extra1,
                   c.extra2);
    EXPECT_STREQ(buf, c.want);
    if (c.size < 64) {
      EXPECT_EQ(buf[c.size], 'Z') << "nothing past the buffer";
    }
  }
}

TEST_F(OsdLayout, OverlayRecordAndSettings) {
  Language(1);  // two blanks between date and time
  Overlay o{};
  snprintf(o.TimeFormat, sizeof o.TimeFormat, "%s", "hh:mm:ss mm-dd-yyyy");
  memset(o.Title, 'T', sizeof o.Title);  // not terminated: cut to 199 bytes
  o.Style = 3;
  o.ovlayfps = 1;
  o.Fontsize = 2;
  o.TimePosX = 1;
  o.TimePosY = 1;
  o.TitlePosType = 1;
  o.TitlePosX = 50;
  o.TitlePosY = 20;
  OsdOverlayMsg m;
  ASSERT_EQ(format_encode_overlay_msg(&o, &m), 0);
  EXPECT_EQ(m.time_format, 7);
  EXPECT_EQ(m.style, 3);
  EXPECT_EQ(m.overlay_fps, 1);
  EXPECT_EQ(m.font_size, 2);
  EXPECT_EQ(m.title_pos_type, 1);
  EXPECT_EQ(m.title_pos_x, 50);
  EXPECT_EQ(strlen(m.title), 199u);

  // The clock: 1920 x 1080 at size type 0 (scale 2) in the bottom-right corner.
  Overlay clock{};
  snprintf(clock.TimeFormat, sizeof clock.TimeFormat, "%s", "yyyy-mm-dd hh:mm:ss");
  clock.TimePosX = 1;
  clock.TimePosY = 1;
  OsdGeometry g{};
  ASSERT_EQ(getBmpsetting(&clock, 1, "1080P", 1, 0, &g), 0);
  EXPECT_FLOAT_EQ(g.scale, 2);
  EXPECT_EQ(g.width, 20 * 16);  // "yyyy-mm-dd  hh:mm:ss"
  EXPECT_EQ(g.height, 32);
  EXPECT_EQ(g.x, 1920 - 320 - 16);
  EXPECT_EQ(g.y, 1080 - 32 - 16);
  // Rotated: a 1080-wide picture.
  ASSERT_EQ(getBmpsetting(&clock, 1, "1080P", 1, 1, &g), 0);
  EXPECT_EQ(g.x, 1080 - 320 - 16);
  // The title with its placeholders, at 50 % x 20 %.
  Overlay title{};
  snprintf(title.Title, sizeof title.Title, "%s", "Gate");
  title.Style = 1;
  title.TitlePosType = 1;
  title.TitlePosX = 50;
  title.TitlePosY = 20;
  ASSERT_EQ(getBmpsetting(&title, 0, "1080P", 1, 0, &g), 0);
  const int chars = static_cast<int>(strlen("Gate H264 1080P xxfps"));
  EXPECT_EQ(g.width, (chars * 16 + 15) / 16 * 16);
  EXPECT_EQ(g.x, ((1920 - g.width) * 50 / 100 + 1) & ~1);
  EXPECT_EQ(g.y, ((1080 - 32) * 20 / 100 + 1) & ~1);
  UserOSD user{};
  snprintf(user.title, sizeof user.title, "%s", "ab");
  user.pos_xscale = 0;
  user.pos_yscale = 1;
  ASSERT_EQ(getUserosdBmpsetting(&user, "1080P", 1, 0, 2, 6, &g), 0);
  EXPECT_EQ(g.height, 64) << "two lines at least";
  EXPECT_EQ(g.x, 16);
  EXPECT_EQ(g.y, 1080 - 64 - 16);
}

// The built-in 8x16 glyphs 32-126 equal the font they were made from, read
// by a decoder of its own.
TEST_F(OsdLayout, AsciiGlyphsEqualTheirFont) {
  const char* font = "/usr/share/fonts/X11/misc/ter-u16n_iso-8859-1.pcf.gz";
  if (access(font, R_OK) != 0) GTEST_SKIP() << font << " missing (xfonts-terminus)";
  std::string cmd = std::string("/usr/bin/python3 ") + OSD_TEST_SOURCE_DIR "/decode_pcf.py " + font;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  int code, seen = 0;
  char hex[64];
  while (fscanf(p, "%d %63s", &code, hex) == 2) {
    ASSERT_TRUE(code >= 32 && code <= 126);
    std::string ours;
    for (int r = 0; r < 16; ++r) {
      char b[3];
      snprintf(b, sizeof b, "%02x", acFont8x16[code - 32][r]);
      ours += b;
    }
    EXPECT_EQ(ours, hex) << "code " << code;
    ++seen;
  }
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(seen, 95);
}

// The clock as a picture for a person's look: osd_clock.ppm in the build folder.
TEST_F(OsdLayout, ClockPicture) {
  Language(3);
  struct tm tm {};
  tm.tm_year = 126;
  tm.tm_mon = 11;
  tm.tm_mday = 16;
  tm.tm_hour = 3;
  tm.tm_min = 4;
  tm.tm_sec = 5;
  tm.tm_wday = 3;
  char text[64];
  FormatOsdTimeAt(&tm, 0, 1, 1, text);
  std::string both = std::string(text) + "^\x8C\xF6\xAE\x66\xB5\x93 OSD";
  OsdGeometry g{};
  g.scale = 3;
  getBmpSize(1920, both.c_str(), &g, 0, 0);
  Bitmap bm(g.width, g.height);
  FillOsdRect(g.width, g.height, bm.px.data(), 0x404040);
  ASSERT_EQ(DrawOsdText(g.width, g.height, g.width, 0xFFFFFF, 3, bm.px.data(), both.c_str(), 0x000000, 0, 0, 0, 0, 0,
                        0),
            0);
  FILE* f = fopen(OSD_TEST_BINARY_DIR "/osd_clock.ppm", "wb");
  ASSERT_NE(f, nullptr);
  fprintf(f, "P6\n%d %d\n255\n", g.width, g.height);
  for (size_t i = 0; i < bm.px.size(); i += 3) {
    const unsigned char rgb[3] = {bm.px[i + 2], bm.px[i + 1], bm.px[i]};
    fwrite(rgb, 1, 3, f);
  }
  fclose(f);
  EXPECT_NE(bm.Map(0, 0, g.width, g.height).find('?'), std::string::npos);
}

}  // namespace
