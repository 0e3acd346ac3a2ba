// The supervisor build's logger: no gate on the file; the level mask is read
// from it at most every 10 s.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/slog.h"
#include "slog_listener.h"

namespace {

void WriteMask(const unsigned char* bytes, size_t n) {
  FILE* f = fopen("/tmp/slog11", "wb");
  ASSERT_TRUE(f);
  fwrite(bytes, 1, n, f);
  fclose(f);
}

TEST(SlogSupervisor, LevelMaskComesFromTheFileAtMostEveryTenSeconds) {
  vctest::SlogListener listener;
  ASSERT_TRUE(listener.bound());
  ASSERT_EQ(0, slog_init(11));
  unlink("/tmp/slog11");
  std::vector<std::string> before;

  // First line: the file is missing, the mask stays, and the line goes out.
  slog_print(1, 7, "no file\n");
  slog_print(8, 7, "level 8 is not in the mask\n");
  slog_print(1, 7, "mark-1\n");
  ASSERT_TRUE(listener.TextsBefore("mark-1", &before));
  EXPECT_EQ((std::vector<std::string>{"no file\n"}), before);
  EXPECT_EQ(1, slog_get_level());

  // Within 10 s of that reload the file is not read again.
  const unsigned char mask_0x10[4] = {0x10, 0, 0, 0};
  WriteMask(mask_0x10, 4);
  slog_print(0x10, 7, "too early\n");
  slog_print(1, 7, "mark-2\n");
  ASSERT_TRUE(listener.TextsBefore("mark-2", &before));
  EXPECT_TRUE(before.empty());

  std::this_thread::sleep_for(std::chrono::milliseconds(10300));
  SLOG(0x10, 7, "reloaded %d", 1);
  vctest::SlogDatagram d;
  ASSERT_TRUE(listener.Next(&d));
  EXPECT_EQ(0x10, slog_get_level());
  std::string want = "[TestBody:" + std::to_string(__LINE__ - 4) + "]reloaded 1\n\n";
  EXPECT_EQ(want, d.text);
  unlink("/tmp/slog11");
}

}  // namespace
