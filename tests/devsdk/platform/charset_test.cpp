// The GB2312 / Big5 / UTF-8 converters against glibc iconv, their length
// limits and malformed input.
#include "platform/charset.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// iconv of one whole text; false when iconv refuses any of it.
class Iconv {
 public:
  Iconv(const char* from, const char* to) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  bool Convert(const std::string& in, std::string* out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buf[64];
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char* dst = buf;
    size_t room = sizeof(buf);
    if (iconv(cd_, &src, &left, &dst, &room) == static_cast<size_t>(-1) || left != 0) return false;
    out->assign(buf, dst - buf);
    return true;
  }

 private:
  iconv_t cd_;
};

std::string Utf8(unsigned cp) {
  std::string s;
  s += static_cast<char>(0xE0 | (cp >> 12));
  s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  s += static_cast<char>(0x80 | (cp & 0x3F));
  return s;
}

std::string U2G(const std::string& s) {
  char out[CHARSET_STR_MAX];
  str_utf8_2_gb2312(s.c_str(), out);
  return out;
}
std::string G2U(const std::string& s, int flag = 0) {
  char out[CHARSET_STR_MAX];
  str_gb2312_2_utf8(s.c_str(), out, flag);
  return out;
}
std::string U2B(const std::string& s) {
  char out[CHARSET_STR_MAX];
  str_utf8_2_gbkbig5(s.c_str(), out);
  return out;
}
std::string B2U(const std::string& s, int flag = 0) {
  char out[CHARSET_STR_MAX];
  str_gbkbig5_2_utf8(s.c_str(), out, flag);
  return out;
}

// First: the lookup indexes are built by whichever thread comes first.
TEST(Charset, ConcurrentFirstCalls) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([i] {
      const std::string hz = "\xE4\xBD\xA0\xE5\xA5\xBD";
      if (i % 2 == 0) {
        EXPECT_EQ("\xC4\xE3\xBA\xC3", U2G(hz));
      } else {
        EXPECT_EQ(hz, G2U("\xC4\xE3\xBA\xC3"));
      }
    });
  for (auto& t : threads) t.join();
}

TEST(Charset, EveryGb2312PairAgainstIconv) {
  Iconv gb("GB2312", "UTF-8");
  ASSERT_TRUE(gb.ok());
  int rows = 0;
  for (int hi = 0xA1; hi <= 0xFE; ++hi) {
    for (int lo = 0xA1; lo <= 0xFE; ++lo) {
      const std::string pair{static_cast<char>(hi), static_cast<char>(lo)};
      std::string ref;
      const bool maps = gb.Convert(pair, &ref) && ref.size() == 3;
      if (maps) ++rows;
      ASSERT_EQ(maps ? ref : "", G2U(pair)) << std::hex << hi << lo;
    }
  }
  RecordProperty("rows", rows);
  EXPECT_GT(rows, 7000);
}

TEST(Charset, EveryThreeByteCharacterAgainstIconv) {
  Iconv to_gb("UTF-8", "GB2312");
  ASSERT_TRUE(to_gb.ok());
  int iconv_maps = 0, second_forms = 0;
  for (unsigned cp = 0x800; cp <= 0xFFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string u = Utf8(cp);
    const std::string got = U2G(u);
    std::string ref;
    if (to_gb.Convert(u, &ref)) {
      ++iconv_maps;
      ASSERT_EQ(ref, got) << std::hex << cp;
    } else if (!got.empty()) {
      // Only a traditional form the table holds: its row's code, which turns
      // back into this character as the second form.
      ++second_forms;
      ASSERT_EQ(2u, got.size()) << std::hex << cp;
      ASSERT_EQ(u, G2U(got, 1)) << std::hex << cp;
    }
  }
  EXPECT_GT(iconv_maps, 7000);
  EXPECT_GT(second_forms, 1000);
}

TEST(Charset, EveryBig5PairTheTableHoldsAgainstIconv) {
  Iconv big5("BIG5", "UTF-8");
  ASSERT_TRUE(big5.ok());
  int held = 0;
  for (int hi = 0x81; hi <= 0xFE; ++hi) {
    for (int lo = 0x40; lo <= 0xFE; ++lo) {
      const std::string pair{static_cast<char>(hi), static_cast<char>(lo)};
      const std::string b = B2U(pair, 1);
      const std::string a = B2U(pair, 0);
      if (b.empty()) {
        ASSERT_TRUE(a.empty());
        continue;
      }
      ++held;
      std::string ref;
      ASSERT_TRUE(big5.Convert(pair, &ref)) << std::hex << hi << lo;
      // The column holds form B's code, or form A's when form B has none.
      ASSERT_TRUE(ref == b || ref == a) << std::hex << hi << lo;
      ASSERT_EQ(pair, U2B(ref)) << std::hex << hi << lo;
    }
  }
  EXPECT_GT(held, 6000);
}

TEST(Charset, BothFormsGiveTheSameCode) {
  // 门 and 門: one GB2312 code, and Big5 from either form.
  const std::string simp = "\xE9\x97\xA8", trad = "\xE9\x96\x80";
  EXPECT_EQ("\xC3\xC5", U2G(simp));
  EXPECT_EQ("\xC3\xC5", U2G(trad));
  EXPECT_EQ(simp, G2U("\xC3\xC5", 0));
  EXPECT_EQ(trad, G2U("\xC3\xC5", 1));
  EXPECT_EQ("\xAA\xF9", U2B(simp));
  EXPECT_EQ("\xAA\xF9", U2B(trad));
}

struct Case {
  const char* name;
  std::string (*fn)(const std::string&);
  std::string in;
  std::string out;
};

std::string G2U0(const std::string& s) { return G2U(s, 0); }
std::string B2U0(const std::string& s) { return B2U(s, 0); }

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

TEST(Charset, TextAndLimits) {
  const std::string hz = "\xE4\xBD\xA0", gb = "\xC4\xE3";  // 你
  const Case cases[] = {
      {"ascii", U2G, "abc", "abc"},
      {"ascii", G2U0, "abc", "abc"},
      {"ascii", U2B, "abc", "abc"},
      {"ascii", B2U0, "abc", "abc"},
      {"0x80 kept", U2G, "a\x80" "b", "a\x80" "b"},
      {"0x80 kept", G2U0, "a\x80" "b", "a\x80" "b"},
      {"missing dropped, next kept", U2G, "\xEA\x80\x80" + hz + "x", gb + "x"},
      {"missing dropped, next kept", G2U0, "\xA9\xA1" + gb + "x", hz + "x"},
      {"100 hanzi give 99", U2G, Repeat(hz, 100), Repeat(gb, 99)},
      {"character at 197", U2G, std::string(197, 'a') + hz, std::string(197, 'a') + gb},
      {"no character at 198 ends the text", U2G, std::string(198, 'a') + hz + "b", std::string(198, 'a')},
      {"ascii at 198", U2G, std::string(199, 'a') + "b", std::string(199, 'a')},
      {"no ascii at 199", U2G, std::string(198, 'a') + "bc", std::string(198, 'a') + "b"},
      {"character at 196", G2U0, std::string(196, 'a') + gb, std::string(196, 'a') + hz},
      {"no character at 197 ends the text", G2U0, std::string(197, 'a') + gb + "b", std::string(197, 'a')},
      {"66 hanzi fit", G2U0, Repeat(gb, 67), Repeat(hz, 66)},
      {"no ascii at 199", G2U0, std::string(250, 'a'), std::string(199, 'a')},
      // Malformed text: the sequence length comes from the lead byte, and
      // nothing is read past the end.
      {"two-byte sequence", U2G, "\xC3\xA9" "1", "1"},
      {"four-byte sequence", U2G, "\xF0\x9F\x98\x80" "a", "a"},
      {"stray byte", U2G, "\xFF" "a\xBF" "b", "ab"},
      {"cut sequence", U2G, "a\xE4\xBD", "a"},
      {"cut pair", G2U0, "a\xC4", "a"},
      {"cut pair", B2U0, "a\xA4", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, c.fn(c.in)) << c.name;
}

TEST(Charset, NullArguments) {
  char out[CHARSET_STR_MAX];
  strcpy(out, "x");
  str_utf8_2_gb2312(nullptr, out);
  EXPECT_STREQ("", out);
  strcpy(out, "x");
  str_gb2312_2_utf8(nullptr, out, 1);
  EXPECT_STREQ("", out);
  str_utf8_2_gbkbig5("abc", nullptr);
  str_gbkbig5_2_utf8("abc", nullptr, 0);
}

TEST(Charset, CharacterFunctions) {
  char out[4];
  int n = -1;
  utf8_2_gb2312("\xEA\x80\x80", out, &n);
  EXPECT_EQ(0, n);
  gb2312_2_utf8("\xC4\xE3", out, &n, 0);
  ASSERT_EQ(3, n);
  EXPECT_EQ(0, memcmp(out, "\xE4\xBD\xA0", 3));
  gbkbig5_2_utf8("\x00\x00", out, &n, 0);
  EXPECT_EQ(0, n) << "code 0 means no Big5 form, it matches nothing";
}

TEST(Charset, FieldsCutBeforeACharacterThatDoesNotFit) {
  char f[8];
  CharsetUtf8ToGb2312Field("\xE4\xBD\xA0\xE5\xA5\xBD", f, 4);
  EXPECT_STREQ("\xC4\xE3", f);
  CharsetUtf8ToGb2312Field("a\xE4\xBD\xA0\xE5\xA5\xBD", f, 6);
  EXPECT_STREQ("a\xC4\xE3\xBA\xC3", f);
  CharsetGb2312ToUtf8Field("\xC4\xE3\xBA\xC3", f, 6);
  EXPECT_STREQ("\xE4\xBD\xA0", f);
  CharsetGb2312ToUtf8Field("ab\xC4\xE3", f, 6);
  EXPECT_STREQ("ab\xE4\xBD\xA0", f);
  CharsetGb2312ToUtf8Field("abc", f, 1);
  EXPECT_STREQ("", f);
}

}  // namespace
