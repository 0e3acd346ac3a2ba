// The library logger, observed from a collector socket on 127.0.0.1:9999.
#include "base/slog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "slog_listener.h"

namespace {

void Touch(const char* path) {
  FILE* f = fopen(path, "w");
  if (f) fclose(f);
}

class SlogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(listener_.bound());
    ASSERT_EQ(0, slog_init(11));
    slog_set_level(8);
    slog_set_module(5);
    Touch("/tmp/slog11");
  }
  void TearDown() override {
    unlink("/tmp/slog11");
    slog_set_level(1);
    slog_set_module(7);
  }

  // Sends a line that passes everything and returns what arrived before it.
  std::vector<std::string> Flush() {
    static int n = 0;
    std::string marker = "sentinel-" + std::to_string(++n);
    slog_print(8, 7, "%s\n", marker.c_str());
    std::vector<std::string> before;
    EXPECT_TRUE(listener_.TextsBefore(marker, &before)) << "the sentinel line never came";
    return before;
  }

  vctest::SlogListener listener_;
};

TEST_F(SlogTest, MasksAndModuleDecideWhatIsSent) {
  struct Case {
    int level, module;
    bool sent;
  } cases[] = {
      {8, 7, true},    // level bit and module bits in the masks
      {1, 7, false},   // level bit outside the level mask 8
      {8, 8, false},   // module bit outside the module mask 5
      {8, 0, false},   // passes the masks but a module of 0 is never sent
      {8, 4, true},    // one module bit in common is enough
      {12, 1, true},   // so is one level bit
      {8, -1, true},   // a module below 0 passes the module mask
  };
  for (const Case& c : cases) {
    slog_print(c.level, c.module, "case %d/%d\n", c.level, c.module);
    std::vector<std::string> got = Flush();
    if (c.sent) {
      ASSERT_EQ(1u, got.size()) << "level " << c.level << " module " << c.module;
      EXPECT_EQ("case " + std::to_string(c.level) + "/" + std::to_string(c.module) + "\n", got[0]);
    } else {
      EXPECT_TRUE(got.empty()) << "level " << c.level << " module " << c.module << " sent " << got[0];
    }
  }
}

TEST_F(SlogTest, GateFileOfTheProcessIndexStartsAndStopsLogging) {
  unlink("/tmp/slog11");
  slog_print(8, 7, "without gate\n");
  slog_print_id(12, 8, 7, "index 12 without its gate\n");
  Touch("/tmp/slog11");
  EXPECT_TRUE(Flush().empty());

  Touch("/tmp/slog12");
  slog_print_id(12, 8, 7, "index 12 with its gate\n");
  vctest::SlogDatagram d;
  ASSERT_TRUE(listener_.Next(&d));
  EXPECT_EQ("index 12 with its gate\n", d.text);
  EXPECT_EQ(12u, d.index);
  unlink("/tmp/slog12");
}

TEST_F(SlogTest, GateFileIsNamedByTheIndexInDecimal) {
  // Each index's gate as "%d" names it: one digit, several, the ends of int
  // (index 0 writes to the console, not to the collector).
  for (int index : {7, 99, 1000000, 2147483647, -1, -2147483647 - 1}) {
    char gate[32];
    snprintf(gate, sizeof gate, "/tmp/slog%d", index);
    slog_print_id(index, 8, 7, "index %d without its gate\n", index);
    EXPECT_TRUE(Flush().empty()) << gate;
    Touch(gate);
    slog_print_id(index, 8, 7, "index %d with its gate\n", index);
    std::vector<std::string> got = Flush();
    unlink(gate);
    ASSERT_EQ(1u, got.size()) << gate;
    EXPECT_EQ("index " + std::to_string(index) + " with its gate\n", got[0]);
  }
}

TEST_F(SlogTest, DatagramLayout) {
  uint32_t before = static_cast<uint32_t>(time(nullptr));
  slog_print(8, 7, "hello %d", 5);
  vctest::SlogDatagram d;
  ASSERT_TRUE(listener_.Next(&d));
  EXPECT_EQ(276u, d.size);
  EXPECT_EQ(0x77777000u, d.magic);
  EXPECT_GE(d.time, before);
  EXPECT_LE(d.time, before + 5);
  EXPECT_EQ(11u, d.index);
  EXPECT_EQ(8u, d.level);
  EXPECT_EQ(5u, d.module);  // the sender's module mask, not the line's module
  EXPECT_EQ("hello 5\n", d.text);
  EXPECT_TRUE(d.tail_zero);
}

TEST_F(SlogTest, LongLinesGoOutIn254BytePieces) {
  struct Case {
    size_t length;
    bool ends_in_newline;
    std::vector<size_t> pieces;  // characters of each datagram's text
  } cases[] = {
      {600, false, {254, 254, 93}},  // 92 + the added newline
      {508, true, {254, 254}},       // already ends in a newline: nothing added
      {254, false, {255}},           // a full last piece takes its newline (255 fit the field)
  };
  for (const Case& c : cases) {
    std::string line;
    for (size_t i = 0; i < c.length; ++i) line += static_cast<char>('a' + i % 26);
    if (c.ends_in_newline) line.back() = '\n';
    slog_print(8, 7, "%s", line.c_str());
    std::string joined;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      vctest::SlogDatagram d;
      ASSERT_TRUE(listener_.Next(&d)) << "piece " << i << " of " << c.length;
      EXPECT_EQ(c.pieces[i], d.text.size()) << "piece " << i << " of " << c.length;
      if (i == 0) {
        EXPECT_NE(0u, d.time);
      } else {
        EXPECT_EQ(0u, d.time) << "only the first piece carries a time";
      }
      joined += d.text;
    }
    EXPECT_EQ(c.ends_in_newline ? line : line + "\n", joined);
    EXPECT_TRUE(Flush().empty()) << "more pieces than expected for " << c.length;
  }
}

TEST_F(SlogTest, OverlongLineIsCutAt2047Characters) {
  std::string line(3000, 'x');
  slog_print(8, 7, "%s", line.c_str());
  std::vector<std::string> got = Flush();
  size_t total = 0;
  for (const auto& t : got) total += t.size();
  EXPECT_EQ(9u, got.size());  // 8 x 254 + 15, plus the newline
  EXPECT_EQ(2047u + 1u, total);
}

TEST_F(SlogTest, ProcessIndexZeroPrintsInsteadOfSending) {
  ASSERT_EQ(0, slog_init(0));
  Touch("/tmp/slog0");
  testing::internal::CaptureStdout();
  slog_print(8, 7, "to the console %d", 1);
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  unlink("/tmp/slog0");
  ASSERT_EQ(0, slog_init(11));
  EXPECT_EQ("to the console 1\n", out);
  EXPECT_TRUE(Flush().empty());
}

TEST_F(SlogTest, TimeZoneNotice) {
  ASSERT_EQ(0, slog_notify_timezone("CST-8"));
  vctest::SlogDatagram d;
  ASSERT_TRUE(listener_.Next(&d));
  EXPECT_EQ(276u, d.size);
  EXPECT_EQ(1052u, d.magic);
  EXPECT_EQ(0u, d.time);
  EXPECT_EQ(11u, d.index);
  EXPECT_EQ(0u, d.level);
  EXPECT_EQ(5u, d.module);
  EXPECT_EQ("CST-8", d.text);
}

TEST_F(SlogTest, ShowModes) {
  testing::internal::CaptureStdout();
  slog_show("name", 0, "text");
  slog_show(nullptr, 0, "bare");
  slog_show("", 0, "empty name");
  slog_show("name", 2, "never");
  fflush(stdout);
  EXPECT_EQ("[name] text\nbare\nempty name\n", testing::internal::GetCapturedStdout());

  slog_show("name", 1, "logged");
  slog_show(nullptr, 1, "logged bare");
  std::vector<std::string> got = Flush();
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ("[name] logged\n", got[0]);
  EXPECT_EQ("logged bare\n", got[1]);
}

TEST_F(SlogTest, HexDumpSkipsFillerLines) {
  unsigned char data[50];
  for (int i = 0; i < 16; ++i) data[i] = 0;                            // all zero: skipped
  for (int i = 16; i < 32; ++i) data[i] = static_cast<unsigned char>('A' + i - 16);
  data[31] = 0x01;
  data[32] = 0;                                                        // zeros then 0xCC: skipped
  data[33] = 0;
  for (int i = 34; i < 48; ++i) data[i] = 0xCC;
  data[48] = 0;                                                        // short last line, kept
  data[49] = '1';
  testing::internal::CaptureStdout();
  deubug_show_data_hex(data, 50, 0);
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();

  char head[96];
  snprintf(head, sizeof(head), "[deubug_show_data_hex] buffer address: %#x, length 50:\n\n",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(data)));
  std::string expected = head;
  expected += "[deubug_show_data_hex]  0x10: 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 01 \tABCDEFGHIJKLMNO.\n";
  expected += "[deubug_show_data_hex]  0x30: 00 31 ";
  for (int i = 0; i < 14; ++i) expected += "   ";
  expected += "\t.1\n";
  EXPECT_EQ(expected, out);
}

TEST(SlogTimeString, LocalTimeText) {
  time_t before = time(nullptr);
  std::string text = slog_time_string();
  time_t after = time(nullptr);
  bool matched = false;
  for (time_t t = before; t <= after; ++t) {
    struct tm tmv;
    localtime_r(&t, &tmv);
    char want[32];
    strftime(want, sizeof(want), "%Y-%m-%d %H:%M:%S", &tmv);
    matched = matched || text == want;
  }
  EXPECT_TRUE(matched) << text;
}

}  // namespace
