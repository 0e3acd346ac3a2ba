// The supervisor's readers: the fields only its record has, whole lines of
// any length, the restart time, the key-parameter reader and the printed
// summary line.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "conf_test_util.h"
#include "platform_conf.h"

namespace {

using conftest::WriteConf;

class SupervisorReadTest : public conftest::ConfTest {};

struct ReadCase {
  const char* name;
  std::string input;
  std::function<void(const PlatformConf&)> check;
};

TEST_F(SupervisorReadTest, FullReaderFillsTheSupervisorsRecord) {
  const std::string longValue(560, 'x');
  const std::vector<ReadCase> cases = {
      {"the supervisor's own keys",
       "io_out4=4 io_out5=5\nIO_OUT6=6 sipurl=sip:1@h IO2CancelEna=1 IO3CheckEna=2\n",
       [](const PlatformConf& c) {
         EXPECT_EQ(c.io_out4, 4);
         EXPECT_EQ(c.io_out5, 5);
         EXPECT_EQ(c.io_out6, 6);
         EXPECT_STREQ(c.sipurl, "sip:1@h");
         EXPECT_EQ(c.IO2CancelEna, 1);
         EXPECT_EQ(c.IO3CheckEna, 2);
       }},
      {"a 600-character line is read whole: the key after the long token counts",
       "ftpPath=" + longValue + " reboottime=4:30:00 enaReboot=1 devname=tail\n",
       [](const PlatformConf& c) {
         EXPECT_EQ(std::string(c.ftpPath), std::string(127, 'x'));
         EXPECT_EQ(c.rebootHour, 4);
         EXPECT_EQ(c.rebootMinute, 30);
         EXPECT_EQ(c.rebootSecond, 0);
         EXPECT_EQ(c.enaReboot, 1);
         EXPECT_STREQ(c.devname, "tail");
       }},
      {"0:0:0 is 0:0:1", "reboottime=0:0:0\n",
       [](const PlatformConf& c) {
         EXPECT_EQ(c.rebootHour, 0);
         EXPECT_EQ(c.rebootMinute, 0);
         EXPECT_EQ(c.rebootSecond, 1);
       }},
      {"a value of 2 characters leaves the time as it was", "reboottime=12\n",
       [](const PlatformConf& c) { EXPECT_EQ(c.rebootHour, -1); }},
      {"sipurl is cut to its field", "sipurl=" + std::string(300, 's') + "\n",
       [](const PlatformConf& c) { EXPECT_EQ(std::string(c.sipurl), std::string(127, 's')); }},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConf(c.input);
    PlatformConf conf;
    memset(&conf, 0, sizeof conf);
    conf.rebootHour = conf.rebootMinute = conf.rebootSecond = -1;
    ASSERT_EQ(platform_conf_read(&conf), 0);
    c.check(conf);
  }
}

TEST_F(SupervisorReadTest, PrintsTheSummaryLine) {
  WriteConf("devname=gate accessip=10.0.0.1 accessauxip=10.0.0.2 devid={D} accessport=1215 interval=7\n");
  PlatformConf conf;
  memset(&conf, 0, sizeof conf);
  testing::internal::CaptureStdout();
  ASSERT_EQ(platform_conf_read(&conf), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("platform:gate 10.0.0.1 10.0.0.2 {D} 1215 7\n"), std::string::npos) << out;
}

TEST_F(SupervisorReadTest, KeyParamsTakeOnlyTheirThreeKeys) {
  WriteConf("devname=gate model=m1 deamontime=2024-01-01_00:00:00 accessip=10.0.0.1 io_out5=3\n");
  PlatformConf conf;
  memset(&conf, 0, sizeof conf);
  conf.io_out5 = -7;
  testing::internal::CaptureStdout();
  ASSERT_EQ(platform_conf_read_keyparams(&conf), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_STREQ(conf.devname, "gate");
  EXPECT_STREQ(conf.model, "m1");
  EXPECT_STREQ(conf.deamontime, "2024-01-01_00:00:00");
  EXPECT_STREQ(conf.accessip, "");
  EXPECT_EQ(conf.io_out5, -7);
}

TEST_F(SupervisorReadTest, MissingFileFailsAndLeavesTheRecord) {
  PlatformConf conf;
  memset(&conf, 0x5a, sizeof conf);
  PlatformConf before = conf;
  testing::internal::CaptureStderr();
  EXPECT_EQ(platform_conf_read(&conf), -1);
  EXPECT_EQ(platform_conf_read_keyparams(&conf), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(PLATFORM_CONF_PATH ": No such file or directory"), std::string::npos) << err;
  EXPECT_EQ(memcmp(&conf, &before, sizeof conf), 0);
}

}  // namespace
