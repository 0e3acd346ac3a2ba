// The shared helpers: escaping within bounds, conversions, the weekly
// schedule test and the motion grid.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/config_util.h"
#include "config/xml_text.h"

namespace {

TEST(ConfigUtil, EscapersStayInsideTheirBuffers) {
  struct {
    const char* in;
    size_t size;
    const char* xml;
    const char* shell;
  } cases[] = {
      {"a<b\"c'd&e>f", 64, "a&lt;b&quot;c&apos;d&amp;e&gt;f", "a\\<b\"c'd\\&e\\>f"},
      {"", 8, "", ""},
      {nullptr, 8, "", ""},
      {"ab<", 6, "ab", "ab\\<"},  // an entity that does not fit is left out whole
      {"&|\\", 4, "", "\\&"},
      {"\xC4\xE3", 3, "\xC4\xE3", "\xC4\xE3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in != nullptr ? c.in : "(null)");
    char out[80];
    memset(out, '#', sizeof(out));
    EXPECT_STREQ(c.xml, XmlEscape(out, c.size, c.in));
    EXPECT_EQ('#', out[c.size]) << "past the buffer";
    memset(out, '#', sizeof(out));
    EXPECT_STREQ(c.shell, BackslashEscape(out, c.size, c.in));
    EXPECT_EQ('#', out[c.size]);
  }
}

TEST(ConfigUtil, ConversionsAndCopies) {
  EXPECT_EQ(0, StrToIntOrZero(nullptr));
  EXPECT_EQ(42, StrToIntOrZero(" 42abc"));
  EXPECT_EQ(-7, StrToIntOrZero("-7"));
  EXPECT_EQ(0, StrToIntOrZero("abc"));
  // Beyond 32 bits the conversion saturates, as the unit's does.
  EXPECT_EQ(2147483647, StrToIntOrZero("4294967295"));
  EXPECT_EQ(2147483647, StrToIntOrZero("3000000000"));
  EXPECT_EQ(2147483647, StrToIntOrZero("2147483648"));
  EXPECT_EQ(2147483647, StrToIntOrZero("99999999999999999999999"));
  EXPECT_EQ(-2147483647 - 1, StrToIntOrZero("-3000000000"));
  EXPECT_EQ(-2147483647 - 1, StrToIntOrZero("-2147483648"));

  char buf[4];
  EXPECT_STREQ("abc", SafeStrCopy(buf, sizeof(buf), "abcdef"));
  EXPECT_STREQ("", SafeStrCopy(buf, sizeof(buf), nullptr));

  struct {
    const char* text;
    int h, m, s;
  } times[] = {{" 8: 0: 5", 8, 0, 5}, {"23:59:59", 23, 59, 59}, {"8:00", 0, 0, 0},
               {nullptr, 0, 0, 0},   {"xx:yy:zz", 0, 0, 0}};
  for (const auto& t : times) {
    int h = 9, m = 9, s = 9;
    GetTime(t.text, &h, &m, &s);
    EXPECT_EQ(t.h, h);
    EXPECT_EQ(t.m, m);
    EXPECT_EQ(t.s, s);
  }
  char tod[12];
  EXPECT_STREQ(" 8: 0: 5", FormatTimeOfDay(tod, 8, 0, 5));

  EXPECT_EQ(0u, IPStr2Num("1.2.3"));
  EXPECT_EQ(0u, IPStr2Num(nullptr));
  EXPECT_STREQ("192.168.1.2", IPNum2Str(IPStr2Num("192.168.1.2")));
  EXPECT_EQ(2, WifiModeFromStr("G"));
  EXPECT_EQ(5, WifiRegionFromStr("ISRAEL"));
  EXPECT_EQ(-1, WifiRegionFromStr("MARS"));
  EXPECT_EQ(1, WepAuthFromStr("shared key"));
  EXPECT_EQ(-1, WepAuthFromStr(nullptr));
}

TEST(ConfigUtil, LookupsSearchOnlyTheirEntries) {
  ServerConfig s = {};
  for (int i = 0; i < 4; ++i) s.Ftp[i].Index = 10 + i;
  for (int i = 0; i < 3; ++i) s.Smtp.Recipients[i].Index = 20 + i;
  EXPECT_EQ(&s.Ftp[3], GetFtpServerByID(s.Ftp, 13));
  EXPECT_EQ(nullptr, GetFtpServerByID(s.Ftp, 20)) << "the SMTP entries that follow are not FTP";
  EXPECT_EQ(&s.Smtp.Recipients[1], GetSmtpServerByID(&s, 21));
  EXPECT_EQ(nullptr, GetSmtpServerByID(&s, 13));
}

TEST(ConfigUtil, TimeSpanEndsAreOutside) {
  TimeSpanList l = {};
  l.Count = 1;
  l.Days[0].Day = 7;
  l.Days[0].SpanCount = 1;
  l.Days[0].Spans[0] = TimeSpan{8, 0, 0, 18, 0, 0};
  struct tm t = {};
  t.tm_year = 124;
  t.tm_mon = 5;
  t.tm_mday = 12;
  t.tm_isdst = -1;
  struct {
    int h, m, s, wday, day, want;
  } cases[] = {{12, 0, 0, 3, 7, 1}, {8, 0, 0, 3, 7, 0}, {18, 0, 0, 3, 7, 0},
               {12, 0, 0, 3, 2, 0}, {12, 0, 0, 3, 3, 1}};
  for (const auto& c : cases) {
    l.Days[0].Day = c.day;
    t.tm_hour = c.h;
    t.tm_min = c.m;
    t.tm_sec = c.s;
    t.tm_wday = c.wday;
    EXPECT_EQ(c.want, IsInTimeSpanList(&l, &t)) << c.h << " day " << c.day;
  }
  l.Count = 1000;  // a count from outside never walks past the entries
  l.Days[0].Day = 7;
  l.Days[0].SpanCount = 1000;
  t.tm_hour = 12;
  EXPECT_EQ(1, IsInTimeSpanList(&l, &t));
  l.Count = -1;
  EXPECT_EQ(0, IsInTimeSpanList(&l, &t));
}

TEST(ConfigUtil, MotionGroupsAndSplitsWithinTheArray) {
  const std::string all(16, '1');
  MdGroup g[6];
  memset(g, 0x7F, sizeof(g));
  ASSERT_EQ(4, get_md_goups(4, 4, all.c_str(), g, 4));
  EXPECT_EQ(0, g[0].left);
  EXPECT_EQ(1, g[0].right);
  EXPECT_EQ(2, g[3].left);
  EXPECT_EQ(3, g[3].bottom);
  EXPECT_EQ(0x7F7F7F7F, g[4].left) << "nothing past the four parts";

  memset(g, 0x7F, sizeof(g));
  EXPECT_EQ(1, get_md_goups(4, 4, all.c_str(), g, 1));
  EXPECT_EQ(3, g[0].right);
  EXPECT_EQ(0x7F7F7F7F, g[1].left);
  // Any maximum of 2 or more splits one group into its four parts, in the
  // four entries every caller's array holds.
  for (int max : {2, 3}) {
    SCOPED_TRACE(max);
    memset(g, 0x7F, sizeof(g));
    ASSERT_EQ(4, get_md_goups(4, 4, all.c_str(), g, max));
    EXPECT_EQ(2, g[1].left);
    EXPECT_EQ(3, g[1].right);
    EXPECT_EQ(2, g[2].top);
    EXPECT_EQ(3, g[3].bottom);
    EXPECT_EQ(0x7F7F7F7F, g[4].left);
  }
  EXPECT_EQ(0, get_md_goups(4, 4, all.c_str(), g, -1));

  EXPECT_EQ(1, get_md_goups(4, 4, "0000010000000000", g, 4));
  EXPECT_EQ(1, g[0].left);
  EXPECT_EQ(1, g[0].top);
  EXPECT_EQ(1, g[0].bottom);
  EXPECT_EQ(2, get_md_goups(4, 1, "1111", g, 4)) << "one row: two side by side";
  EXPECT_EQ(2, get_md_goups(4, 4, "1000000000000001", g, 4));
  EXPECT_EQ(0, get_md_goups(4, 4, "11", g, 0));
  // A grid text shorter than its cells: the missing cells are unselected.
  EXPECT_EQ(1, get_md_goups(22, 18, "1", g, 4));
}

TEST(ConfigUtil, MotionRectsStayInsideTheArray) {
  MdCellRect r[5];
  memset(r, 0x7F, sizeof(r));
  EXPECT_EQ(3, MdGridToRects(400, 300, 2, 2, "1101", r, 4));
  EXPECT_EQ(1, r[0].enable);
  EXPECT_EQ(200, r[1].left);
  EXPECT_EQ(400, r[1].right);
  EXPECT_EQ(0, r[2].enable);
  EXPECT_EQ(150, r[3].top);
  EXPECT_EQ(300, r[3].bottom);
  EXPECT_EQ(0x7F7F7F7F, r[4].enable);
  memset(r, 0x7F, sizeof(r));
  EXPECT_EQ(4, MdGridToRects(400, 300, 2, 2, "1111", r, 2)) << "counts all, fills what fits";
  EXPECT_EQ(0x7F7F7F7F, r[2].enable);
}

TEST(ConfigUtil, RectanglesSharingAnEdgeOverlap) {
  EXPECT_EQ(1, RectsOverlap(0, 0, 10, 10, 10, 0, 20, 10));
  EXPECT_EQ(1, RectsOverlap(10, 10, 0, 0, 5, 5, 6, 6)) << "corners in any order";
  EXPECT_EQ(0, RectsOverlap(0, 0, 10, 10, 11, 0, 20, 10));
}

TEST(XmlTextBuilder, GrowsPastAnySingleBlock) {
  XmlText t;
  std::string big(100000, '<');
  t.Open("E");
  t.Str("v", big.c_str(), big.size());
  t.EndEmpty();
  char* s = t.Release();
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(std::strlen("<E\r\nv=\"\"\r\n/>\r\n") + 4 * big.size(), strlen(s));
  free(s);
  XmlText empty;
  char* e = empty.Release();
  ASSERT_NE(nullptr, e);
  EXPECT_STREQ("", e);
  free(e);
}

}  // namespace
