// What the readers take from a file, and what they do without one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "conf_test_util.h"
#include "platform_conf.h"

namespace {

using conftest::ReadConf;
using conftest::WriteConf;

class ReadTest : public conftest::ConfTest {};

struct ReadCase {
  const char* name;
  std::string input;
  std::function<void(const PlatformConf&)> check;
};

TEST_F(ReadTest, FullReaderTakesWhatTheTextSays) {
  const std::string n200(200, 'n');
  const std::vector<ReadCase> cases = {
      {"keys in any case, the last occurrence counts",
       "AccessPort=2000\nACCESSIP=h1 accessip=h2\naccessip=h3 devname=a\nDevName=b\n",
       [](const PlatformConf& c) {
         EXPECT_EQ(c.accessport, 2000);
         EXPECT_STREQ(c.accessip, "h3");
         EXPECT_STREQ(c.devname, "b");
       }},
      {"texts are cut to their fields",
       "devname=" + n200 + " ftpPwd=" + std::string(60, 'p') + " accessip=" + std::string(40, 'i') +
           " clientid=" + n200 + "\n",
       [&](const PlatformConf& c) {
         EXPECT_EQ(std::string(c.devname), n200.substr(0, 127));
         EXPECT_EQ(std::string(c.ftpPwd), std::string(47, 'p'));
         EXPECT_EQ(std::string(c.accessip), std::string(31, 'i'));
         EXPECT_EQ(std::string(c.clientid), n200.substr(0, 127));
       }},
      {"a shorter later value clears the rest of the field",
       "devname=" + n200 + "\ndevname=ab\n", [](const PlatformConf& c) {
         EXPECT_STREQ(c.devname, "ab");
         EXPECT_EQ(c.devname[5], '\0');
       }},
      {"numbers: leading digits, sign, no number, beyond the int range",
       "dbAlarmVol=12abc normalCapVol=abc hasVid=-5 serialRate=+115200 ftpPort=99999999999\n"
       "IOAlarmPort=-99999999999 accessport=70000\n",
       [](const PlatformConf& c) {
         EXPECT_EQ(c.dbAlarmVol, 12);
         EXPECT_EQ(c.normalCapVol, 0);
         EXPECT_EQ(c.hasVid, -5);
         EXPECT_EQ(c.serialRate, 115200);
         EXPECT_EQ(c.ftpPort, INT_MAX);
         EXPECT_EQ(c.IOAlarmPort, INT_MIN);
         EXPECT_EQ(c.accessport, 70000 % 65536);
       }},
      {"values keep further =, words without = set nothing",
       "rtspUrl=rtsp://h/s?a=1&b=2 devname=door devname\n", [](const PlatformConf& c) {
         EXPECT_STREQ(c.rtspUrl, "rtsp://h/s?a=1&b=2");
         EXPECT_STREQ(c.devname, "door");
       }},
      {"long lines: keys after a 600-character token and inside a long comment",
       "devname=door\nx=" + std::string(600, 'x') + " model=m1\n#" + std::string(600, 'c') +
           " devname=evil accessip=evil\n",
       [](const PlatformConf& c) {
         EXPECT_STREQ(c.model, "m1");
         EXPECT_STREQ(c.devname, "door");
         EXPECT_STREQ(c.accessip, "");
       }},
      {"reboottime 0:0:0 reads as 0:0:1", "reboottime=0:0:0\n",
       [](const PlatformConf& c) {
         EXPECT_EQ(c.rebootHour, 0);
         EXPECT_EQ(c.rebootMinute, 0);
         EXPECT_EQ(c.rebootSecond, 1);
       }},
      {"reboottime hours:minutes:seconds", "reboottime=03:04:05 enaReboot=1\n",
       [](const PlatformConf& c) {
         EXPECT_EQ(c.rebootHour, 3);
         EXPECT_EQ(c.rebootMinute, 4);
         EXPECT_EQ(c.rebootSecond, 5);
         EXPECT_EQ(c.enaReboot, 1);
       }},
      {"reboottime of one or two characters leaves the time alone", "reboottime=5\nreboottime=12\n",
       [](const PlatformConf& c) {
         EXPECT_EQ(c.rebootHour, 7);
         EXPECT_EQ(c.rebootMinute, 8);
         EXPECT_EQ(c.rebootSecond, 9);
       }},
  };
  for (const ReadCase& rc : cases) {
    SCOPED_TRACE(rc.name);
    conftest::ResetDir();
    WriteConf(rc.input);
    const std::string before = ReadConf();
    PlatformConf conf = {};
    conf.rebootHour = 7;  // shows which reboottime values are not taken
    conf.rebootMinute = 8;
    conf.rebootSecond = 9;
    ASSERT_EQ(platform_conf_read(&conf), 0);
    rc.check(conf);
    EXPECT_EQ(ReadConf(), before) << "a reader changed the file";
  }
}

TEST_F(ReadTest, ClientidReaderKeepsTheLastValueCut) {
  WriteConf("clientid=first\nClientId=" + std::string(200, 'c') + " clientid=last a=1\n");
  char id[128];
  memset(id, 'z', sizeof(id));
  ASSERT_EQ(platform_conf_read_clientid(id), 0);
  EXPECT_STREQ(id, "last");

  WriteConf("clientid=" + std::string(200, 'c') + "\n");
  ASSERT_EQ(platform_conf_read_clientid(id), 0);
  EXPECT_EQ(std::string(id), std::string(127, 'c'));
}

TEST_F(ReadTest, LoaderRecordMatchesTheFileItWrote) {
  WriteConf("devid=short IO2CancelEna=2 IO3CheckEna=1 clienttime=t1 interval=9 "
            "deamontime=stamp io_out2=0\n");
  StartupPlatformConf conf = {};
  ASSERT_EQ(platform_conf_load(&conf), 0);
  EXPECT_TRUE(conftest::IsDevId(conf.devid)) << conf.devid;
  EXPECT_NE(ReadConf().find(std::string("devid=") + conf.devid + "\n"), std::string::npos)
      << "the record and the file hold different devids";
  EXPECT_STREQ(conf.devname, "dev_new");
  EXPECT_STREQ(conf.accessip, "192.168.1.100");
  EXPECT_STREQ(conf.accessauxip, "192.168.1.101");
  EXPECT_STREQ(conf.model, "qf_dev");
  EXPECT_EQ(conf.accessport, 1215);
  EXPECT_EQ(conf.io_out1, 1);
  EXPECT_EQ(conf.io_out2, 0);
  EXPECT_EQ(conf.dbAlarmVol, 85);
  EXPECT_EQ(conf.serialRate, 9600);
  EXPECT_EQ(conf.callingPlayVol, 70);
  EXPECT_EQ(conf.IO2CancelEna, 2);
  EXPECT_EQ(conf.IO3CheckEna, 1);
  EXPECT_STREQ(conf.clienttime, "t1");
  EXPECT_STREQ(conf.deamontime, "stamp");

  // A second start finds every key and writes nothing.
  const std::string after_first = ReadConf();
  StartupPlatformConf again = {};
  ASSERT_EQ(platform_conf_load(&again), 0);
  EXPECT_EQ(ReadConf(), after_first);
  EXPECT_STREQ(again.devid, conf.devid);
}

TEST_F(ReadTest, MissingFile) {
  EXPECT_EXIT(
      {
        StartupPlatformConf conf = {};
        platform_conf_load(&conf);
      },
      ::testing::ExitedWithCode(1), PLATFORM_CONF_PATH);

  PlatformConf conf;
  memset(&conf, 0x5a, sizeof(conf));
  EXPECT_EQ(platform_conf_read(&conf), -1);
  for (size_t i = 0; i < sizeof(conf); ++i) {
    ASSERT_EQ(reinterpret_cast<unsigned char*>(&conf)[i], 0x5a) << "record touched at byte " << i;
  }

  char id[128] = "untouched";
  EXPECT_EQ(platform_conf_read_clientid(id), -1);
  EXPECT_STREQ(id, "untouched");

  // The writer does not make up a settings file either.
  EXPECT_EQ(platform_conf_set("a", "1", 0), -1);
  EXPECT_EQ(ReadConf(), "<missing>");
}

}  // namespace
