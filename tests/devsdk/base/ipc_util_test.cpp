// Small helpers of the bus clients.
#include "base/ipc_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string HexOf(int length) {
  unsigned char data[80];
  for (int i = 0; i < 80; ++i) data[i] = static_cast<unsigned char>(i * 3);
  testing::internal::CaptureStdout();
  MsgPrintHex(data, length);
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(MsgPrintHex, PrintsAtMostFiftyGroups) {
  std::string want = "\n\n";
  for (int i = 0; i < 50; ++i) {
    char g[8];
    snprintf(g, sizeof(g), "%02x,", (i * 3) & 0xFF);
    want += g;
  }
  want += "\n";
  EXPECT_EQ(want, HexOf(80));
  EXPECT_EQ("\n\n00,03,06,\n", HexOf(3));
  EXPECT_EQ("\n\n\n", HexOf(0));
}

TEST(MsgPrintNone, PrintsNothing) {
  unsigned char data[4] = {1, 2, 3, 4};
  testing::internal::CaptureStdout();
  MsgPrintNone(data, 4);
  fflush(stdout);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST(CompareInt, OrdersExtremesWithoutOverflow) {
  struct Case {
    int a, b, sign;
  } cases[] = {
      {1, 2, -1}, {2, 1, 1}, {5, 5, 0}, {INT_MIN, 1, -1}, {INT_MAX, -1, 1}, {INT_MIN, INT_MAX, -1},
  };
  for (const Case& c : cases) {
    int r = CompareInt(&c.a, &c.b);
    EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.a << " vs " << c.b;
  }
  int values[] = {3, INT_MIN, INT_MAX, -1, 0, INT_MIN + 1};
  qsort(values, 6, sizeof(int), CompareInt);
  int sorted[] = {INT_MIN, INT_MIN + 1, -1, 0, 3, INT_MAX};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(sorted[i], values[i]) << i;
}

}  // namespace
