// Pad tables and alarm channels on the sandbox's fake GPIO tree: which line
// each product and edition tag reads and writes, the active-low reading, the
// exact shell lines and their results.
#include "platform/gpio_pads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gpio_test_util.h"
#include "platform/product_table.h"

namespace {

using gpiotest::RecentLine;
using gpiotest::SetValue;
using gpiotest::Value;
using gpiotest::WriteText;

// Every line the tables name, and the fixed lines of the other products.
const int kAllLines[] = {2, 6, 18, 19, 61, 62, 63, 64, 69, 70, 83, 100, 106, 107};

class GpioPads : public ::testing::Test {
 protected:
  void SetUp() override {
    GpioPadsResetForTest();
    ProductTableResetForTest();
    unlink(PRODUCT_TYPE_FILE);
    unlink("/etc/flag.customize");
    for (int g : kAllLines) SetValue(g, "1");  // released: active low
  }
  void Unit(const char* model, const char* customize) {
    GpioPadsResetForTest();
    ProductTableResetForTest();
    if (model != nullptr) WriteText(PRODUCT_TYPE_FILE, model);
    else unlink(PRODUCT_TYPE_FILE);
    if (customize != nullptr) WriteText("/etc/flag.customize", customize);
    else unlink("/etc/flag.customize");
  }
};

TEST_F(GpioPads, GetGpioValueIsActiveLow) {
  struct Case {
    const char* text;  // null: no value file
    int want;
  } cases[] = {{"1", 0}, {"1\n", 0}, {"0", 1}, {"0\n", 1}, {"", 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    int gpio = 7;
    if (c.text == nullptr) gpio = 999;  // the tree has no such line
    else SetValue(gpio, c.text);
    EXPECT_EQ(c.want, GetGpioValue(gpio)) << (c.text ? c.text : "missing");
  }
}

TEST_F(GpioPads, IoOutWriteRunsTheEchoLineAndReportsItsResult) {
  EXPECT_EQ(0, io_out_write(5, 1, 300));
  EXPECT_EQ("echo  1 > /sys/class/gpio/gpio5/value", RecentLine());
  EXPECT_EQ('1', Value(5));
  EXPECT_EQ(0, io_out_write(5, 0, 0));
  EXPECT_EQ('0', Value(5));
  // A line the tree does not have: the shell fails, and so does the write.
  EXPECT_EQ(-1, io_out_write(999, 1, 0));
  EXPECT_EQ("echo  1 > /sys/class/gpio/gpio999/value", RecentLine());
}

// Each row: the unit, a channel operation and the line it must reach (0 for
// -1). Reads are checked both ways: the line pressed gives 1, released 0.
TEST_F(GpioPads, ProductAndTagMatrix) {
  enum Op { kIn, kOutGet, kOutSet };
  struct Row {
    const char* model;
    const char* customize;
    Op op;
    int channel;
    int gpio;  // 0: the operation answers -1
  } rows[] = {
      {"KV310B", nullptr, kIn, 1, 62},
      {"KV310B", nullptr, kIn, 2, 64},
      {"KV310B", nullptr, kIn, 3, 0},
      {"KV310B", nullptr, kOutGet, 4, 100},
      {"KV310B", nullptr, kOutSet, 3, 19},
      {"KV310B", nullptr, kOutSet, 5, 0},
      {"VT620M2", "BUILD_KV_1", kIn, 3, 70},
      {"VT620M2", "BUILD_KV_1", kIn, 4, 69},
      {"VT620M2", "BUILD_KV_1", kOutGet, 2, 18},
      {"VT620M2", "BUILD_KV_1", kOutSet, 6, 83},
      {"VT620M2", "BUILD_KV_1", kOutSet, 7, 0},
      {"GPR58H4", "_KV", kOutSet, 5, 61},
      {"VT470M", "_KV", kIn, 1, 62},
      {"VT850M", "_KV", kIn, 2, 64},
      {"VT850M", "_KV", kOutGet, 1, 0},  // no output state on this product
      {"VT850M", "_KV", kOutSet, 1, 63},
      {"VT850M", nullptr, kIn, 3, 64},  // without the tag: line 64 for any channel
      {"VT850M", nullptr, kIn, 1, 64},
      {"VT850M", "", kOutSet, 4, 63},
      {"VT620M2", nullptr, kOutGet, 1, 0},
      {"VT620M", "_OLM", kIn, 1, 100},
      {"VT620M", "_OLM", kIn, 2, 0},
      {"VT620M", "_OLM", kOutSet, 3, 2},
      {"VT620M", nullptr, kIn, 1, 6},  // without _OLM: like any other product
      {"VT310K", nullptr, kIn, 1, 6},
      {"VT310K", nullptr, kIn, 2, 0},
      {"VT310K", nullptr, kOutGet, 1, 0},
      {"VT310K", nullptr, kOutSet, 4, 2},
      {nullptr, nullptr, kIn, 1, 6},  // unknown product
      {nullptr, nullptr, kOutSet, 1, 2},
      // The tag counts only in the first 63 bytes of the file.
      {"VT620M2", "0123456789012345678901234567890123456789012345678901234567890_KV", kIn, 3, 64},
  };
  for (const Row& r : rows) {
    Unit(r.model, r.customize);
    std::string what = std::string(r.model ? r.model : "(none)") + " tag " + (r.customize ? r.customize : "(none)") +
                       " op " + std::to_string(r.op) + " ch " + std::to_string(r.channel);
    if (r.op == kOutSet) {
      std::string before = RecentLine();
      int rc = SetAlarmOutputState(r.channel, 1);
      if (r.gpio == 0) {
        EXPECT_EQ(-1, rc) << what;
        EXPECT_EQ(before, RecentLine()) << what << ": nothing written";
      } else {
        EXPECT_EQ(0, rc) << what;
        EXPECT_EQ("echo  1 > /sys/class/gpio/gpio" + std::to_string(r.gpio) + "/value", RecentLine()) << what;
        SetValue(r.gpio, "1");
      }
      continue;
    }
    auto read = [&] { return r.op == kIn ? GetAlarmInputState(r.channel) : GetAlarmOutputState(r.channel); };
    if (r.gpio == 0) {
      EXPECT_EQ(-1, read()) << what;
      continue;
    }
    EXPECT_EQ(0, read()) << what << " released";
    SetValue(r.gpio, "0");
    EXPECT_EQ(1, read()) << what << " pressed";
    SetValue(r.gpio, "1");
  }
}

TEST_F(GpioPads, UnknownProductIsNotCached) {
  Unit(nullptr, "_KV");
  SetValue(6, "0");
  EXPECT_EQ(1, GetAlarmInputState(1)) << "unknown product: line 6";
  // The product file appears later (the firmware writes it at its start).
  WriteText(PRODUCT_TYPE_FILE, "VT620M2");
  SetValue(64, "0");
  SetValue(6, "1");
  EXPECT_EQ(1, GetAlarmInputState(2)) << "VT620M2 with _KV: channel 2 is line 64";
  EXPECT_EQ(-1, GetAlarmInputState(7));
}

TEST_F(GpioPads, InitIoPadsExportsEachPadOfTheProduct) {
  Unit("VT620M2", "_KV");
  InitIoPads();
  // Two lines a pad, the last pad's direction last.
  std::vector<std::string> lines;
  for (int back = 23; back >= 0; --back) lines.push_back(RecentLine(back));
  ASSERT_EQ(24u, lines.size());
  EXPECT_EQ("echo 63 > /sys/class/gpio/export", lines[0]);
  EXPECT_EQ("echo out > /sys/class/gpio/gpio63/direction", lines[1]);
  EXPECT_EQ("echo 62 > /sys/class/gpio/export", lines[12]);
  EXPECT_EQ("echo in > /sys/class/gpio/gpio62/direction", lines[13]);
  EXPECT_EQ("echo in > /sys/class/gpio/gpio107/direction", lines[23]);
  for (const std::string& l : lines) {
    // Every path the pad set-up writes lies in the GPIO tree.
    size_t gt = l.find(" > ");
    ASSERT_NE(std::string::npos, gt) << l;
    EXPECT_EQ(0u, l.compare(gt + 3, 16, "/sys/class/gpio/")) << l;
  }
  std::ifstream dir("/sys/class/gpio/gpio83/direction");
  std::string d;
  dir >> d;
  EXPECT_EQ("out", d);

  Unit("VT310K", nullptr);
  std::string before = RecentLine();
  InitIoPads();
  EXPECT_EQ(before, RecentLine()) << "a product without pads sets none up";
}

TEST_F(GpioPads, BadDirectionTakesThePreviousRowsText) {
  const IoPadEntry rows[] = {{"PAD_A", 20, 7, 1, 1}, {"PAD_B", 21, 1, 2, 1}, {"PAD_C", 22, 9, 2, 2}};
  gpio_init_by_array(rows, 3);
  EXPECT_EQ("echo  > /sys/class/gpio/gpio20/direction", RecentLine(4)) << "the first row has no previous text";
  EXPECT_EQ("echo out > /sys/class/gpio/gpio21/direction", RecentLine(2));
  EXPECT_EQ("echo out > /sys/class/gpio/gpio22/direction", RecentLine(0));
}

TEST_F(GpioPads, PadTablesAsListed) {
  struct T {
    const IoPadEntry* table;
    int count;
    int outputs;
    int inputs;
  } tables[] = {{g_io_kv310b, 6, 4, 2}, {g_io_vt620m2, 2, 1, 1}, {g_io_vt620m2_kv, 12, 6, 6}, {g_io_vt620m_olm, 1, 0, 1}};
  for (const T& t : tables) {
    int in = 0, out = 0;
    for (int i = 0; i < t.count; ++i) {
      // Direction and user type agree on every row.
      EXPECT_EQ(t.table[i].direction == 1, t.table[i].user_type == IO_PAD_ALARM_OUTPUT) << t.table[i].pad_name;
      (t.table[i].user_type == IO_PAD_ALARM_INPUT ? in : out)++;
    }
    EXPECT_EQ(t.inputs, in);
    EXPECT_EQ(t.outputs, out);
  }
  EXPECT_STREQ("PM_GPIO4", g_io_vt620m2_kv[5].pad_name);
  EXPECT_EQ(107, g_io_vt620m2_kv[11].gpio);
}

}  // namespace
