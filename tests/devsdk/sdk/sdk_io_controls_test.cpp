// The SDK's IO and LED controls on the sandbox's fake GPIO tree (product
// VT620M2 with the _KV tag: inputs 1-4 on lines 62, 64, 70, 69, outputs 1-6
// on 63, 18, 19, 100, 61, 83): channel reads and writes through the calls,
// and the LED patterns timed from the value file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "../platform/gpio_test_util.h"
#include "dev_sdk_config.h"
#include "platform/gpio_pads.h"
#include "platform/io_output_worker.h"
#include "platform/product_table.h"

namespace {

using Clock = std::chrono::steady_clock;
using gpiotest::SetValue;

using gpiotest::kSlack;
using gpiotest::Value;

class SdkIoControls : public ::testing::Test {
 protected:
  void SetUp() override {
    io_output_stop();
    GpioPadsResetForTest();
    ProductTableResetForTest();
    gpiotest::WriteText(PRODUCT_TYPE_FILE, "VT620M2");
    gpiotest::WriteText("/etc/flag.customize", "_KV");
    for (int g : {62, 64, 70, 69, 63, 18, 19, 100, 61, 83}) SetValue(g, "1");
  }
  void TearDown() override { io_output_stop(); }
};

TEST_F(SdkIoControls, OutputsAndInputsByChannel) {
  struct Out {
    int channel, value, gpio;
    char want;
    int rc;
  } outs[] = {{1, 1, 63, '1', 0}, {4, 7, 100, '1', 0}, {4, 0, 100, '0', 0}, {6, -3, 83, '0', 0}, {7, 1, 0, 0, -1}};
  for (const Out& o : outs) {
    EXPECT_EQ(o.rc, dev_sdk_control_io_output(o.channel, o.value)) << "channel " << o.channel;
    if (o.gpio != 0) {
      EXPECT_EQ(o.want, Value(o.gpio)) << "channel " << o.channel;
    }
  }
  // Output state reads active low like the inputs.
  SetValue(18, "0");
  int v = -7;
  EXPECT_EQ(0, dev_sdk_get_io_output_status(2, &v));
  EXPECT_EQ(1, v);

  SetValue(70, "0");
  v = -7;
  EXPECT_EQ(0, dev_sdk_get_io_input_status(3, &v));
  EXPECT_EQ(1, v) << "pressed";
  EXPECT_EQ(0, dev_sdk_get_io_input_status(4, &v));
  EXPECT_EQ(0, v) << "released";
  v = -7;
  EXPECT_EQ(-1, dev_sdk_get_io_input_status(9, &v));
  EXPECT_EQ(-7, v) << "an error leaves the caller's word";
}

TEST_F(SdkIoControls, OutputStatusOfAProductWithoutIt) {
  GpioPadsResetForTest();
  gpiotest::WriteText(PRODUCT_TYPE_FILE, "VT850M");
  int v = -7;
  EXPECT_EQ(-1, dev_sdk_get_io_output_status(1, &v));
  EXPECT_EQ(-7, v);
}

// The LED's writes over `ms` from now (the library's decisions, see
// WriteLog): those sent before are taken in first and dropped.
std::vector<gpiotest::WriteLog::Write> LedWrites(gpiotest::WriteLog& log, int ms) {
  EXPECT_TRUE(log.Sync()) << "the log's marker never came";
  log.Clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return log.Writes(100);
}

TEST_F(SdkIoControls, LedModes) {
  gpiotest::WriteLog log;
  ASSERT_TRUE(log.bound());
  struct Blink {
    int mode, period;
  } blinks[] = {{1, 500}, {2, 1000}};
  for (const Blink& b : blinks) {
    ASSERT_EQ(0, dev_sdk_control_led(100, b.mode));
    std::vector<gpiotest::WriteLog::Write> w = LedWrites(log, b.period * 3 + b.period / 2);
    ASSERT_GE(w.size(), 3u) << "mode " << b.mode;
    const double late = gpiotest::HostLateness();  // a loaded host delays single writes
    EXPECT_NEAR(b.period, gpiotest::MeanInterval(gpiotest::Intervals(w)), 20 * kSlack + late) << "mode " << b.mode;
    for (size_t i = 1; i < w.size(); ++i) {
      EXPECT_NE(w[i].level, w[i - 1].level) << "mode " << b.mode << " toggles";
    }
  }
  struct Steady {
    int mode;
    char want;
  } steady[] = {{0, '0'}, {100, '1'}, {0, '0'}};
  for (const Steady& s : steady) {
    ASSERT_EQ(0, dev_sdk_control_led(100, s.mode));
    EXPECT_EQ(s.want, Value(100)) << "mode " << s.mode;
    EXPECT_TRUE(LedWrites(log, 600).empty()) << "mode " << s.mode << " stops the blinking";
  }
  ASSERT_EQ(0, dev_sdk_control_led(100, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(0, dev_sdk_control_led(100, 5)) << "not a mode";
  EXPECT_GE(LedWrites(log, 1100).size(), 2u) << "mode 5 leaves the blinking alone";
}

}  // namespace
