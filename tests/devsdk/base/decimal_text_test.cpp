// The decimal text of an int: each length of text, both signs and both ends
// of int, and nothing written past the NUL.
#include "base/decimal_text.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <string>

namespace {

TEST(IntDecimal, TextAsPrintfWritesIt) {
  struct {
    int v;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {9, "9"},
      {10, "10"},
      {99, "99"},
      {-10, "-10"},
      {1000000, "1000000"},
      {INT_MAX, "2147483647"},
      {INT_MIN, "-2147483648"},
      {INT_MIN + 1, "-2147483647"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char out[devsdk::kIntDecimalSize + 4];
    memset(out, '#', sizeof out);
    const size_t n = devsdk::IntDecimal(c.v, out);
    EXPECT_EQ(strlen(c.text), n);
    EXPECT_EQ(std::string(c.text), std::string(out, n));
    EXPECT_EQ('\0', out[n]);
    for (size_t i = n + 1; i < sizeof out; ++i) EXPECT_EQ('#', out[i]) << "byte " << i;
  }
}

}  // namespace
