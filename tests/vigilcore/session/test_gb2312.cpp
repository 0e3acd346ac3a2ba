// GB2312 command text to UTF-8: every pair against the C library's iconv,
// and the malformed inputs that must never read outside the table.
#include <iconv.h>

#include <gtest/gtest.h>

#include <string>

#include "gb2312.h"

namespace {

std::string Convert(const std::string& in, int cap = 2048) {
  std::string out(static_cast<size_t>(cap), '\x55');
  int n = Gb2312ToUtf8(in.data(), static_cast<int>(in.size()), &out[0], cap);
  EXPECT_GE(n, 0);
  EXPECT_LT(n, cap);
  EXPECT_EQ('\0', out[static_cast<size_t>(n)]);
  out.resize(static_cast<size_t>(n));
  return out;
}

const std::string kFffd = "\xEF\xBF\xBD";

TEST(Gb2312, EveryPairMatchesIconv) {
  iconv_t cd = iconv_open("UTF-8", "GB2312");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no GB2312 converter in this C library";
  int assigned = 0;
  for (int b1 = 0xA1; b1 <= 0xFE; ++b1) {
    for (int b2 = 0xA1; b2 <= 0xFE; ++b2) {
      char in[2] = {static_cast<char>(b1), static_cast<char>(b2)};
      char out[8];
      char* ip = in;
      char* op = out;
      size_t il = 2, ol = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      size_t r = iconv(cd, &ip, &il, &op, &ol);
      std::string want = (r == static_cast<size_t>(-1) || il != 0) ? kFffd : std::string(out, sizeof out - ol);
      if (want != kFffd) ++assigned;
      ASSERT_EQ(want, Convert(std::string(in, 2))) << std::hex << b1 << " " << b2;
    }
  }
  iconv_close(cd);
  EXPECT_EQ(7445, assigned);  // the characters GB2312 defines
}

TEST(Gb2312, Cases) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"ascii", "<root ord=\"set_name\"/>", "<root ord=\"set_name\"/>"},
      {"middle of the CJK rows", "\xD6\xD0", "\xE4\xB8\xAD"},
      {"first hanzi", "\xB0\xA1", "\xE5\x95\x8A"},
      {"ideographic space", "\xA1\xA1", "\xE3\x80\x80"},
      {"katakana middle dot, not GBK's", "\xA1\xA4", "\xE3\x83\xBB"},
      {"horizontal bar, not GBK's", "\xA1\xAA", "\xE2\x80\x95"},
      {"greek alpha", "\xA6\xA1", "\xCE\x91"},
      {"cyrillic A", "\xA7\xA1", "\xD0\x90"},
      {"latin a macron", "\xA8\xA1", "\xC4\x81"},
      {"single high byte below pairs", "\x9F", "\xC2\x9F"},
      {"0xA0 stands for itself", "\xA0", "\xC2\xA0"},
      {"unassigned position does not cut the text", "a\xA2\xA1z", "a" + kFffd + "z"},
      {"pair cut off at the end", "ab\xD6", "ab" + kFffd},
      {"second byte ASCII is kept", "\xD6<x", kFffd + "<x"},
      {"second byte 0x80..0xA0 outside the columns", std::string("\xD6\xA0z"), kFffd + "z"},
      {"first byte 0xFF outside the rows", "\xFF\xA1z", kFffd + "z"},
      {"second byte 0xFF outside the columns", "\xB0\xFFz", kFffd + "z"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, Convert(c.in)) << c.name;
}

TEST(Gb2312, OutputStopsBeforeACharacterThatDoesNotFit) {
  // Three bytes for each hanzi plus the NUL.
  EXPECT_EQ("\xE4\xB8\xAD", Convert("\xD6\xD0\xD6\xD0", 4));
  EXPECT_EQ("\xE4\xB8\xAD", Convert("\xD6\xD0\xD6\xD0", 6));
  EXPECT_EQ("\xE4\xB8\xAD\xE4\xB8\xAD", Convert("\xD6\xD0\xD6\xD0", 7));
  EXPECT_EQ("", Convert("\xD6\xD0", 3));
  EXPECT_EQ("ab", Convert("abc", 3));
  char one = 'x';
  EXPECT_EQ(0, Gb2312ToUtf8("abc", 3, &one, 1));
  EXPECT_EQ('\0', one);
  EXPECT_EQ(0, Gb2312ToUtf8("abc", 3, &one, 0));
  // The capacity helper always holds the whole conversion.
  std::string worst(700, '\xA1');
  EXPECT_EQ(700u / 2 * 3, Convert(worst, static_cast<int>(Gb2312Utf8Capacity(worst.size()))).size());
  std::string odd(701, '\xD6');
  EXPECT_EQ(350u * 3 + 3, Convert(odd, static_cast<int>(Gb2312Utf8Capacity(odd.size()))).size());
}

}  // namespace
