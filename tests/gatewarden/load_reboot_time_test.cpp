// The restart time read from platform.conf, what is written back when a key
// is missing, and the build stamp against GNU date.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "build_stamp.h"
#include "platform_conf.h"
#include "reboot_schedule.h"
#include "sandbox_guard.h"

namespace {

void ResetDir() {
  mkdir("/tmp/oem", 0755);
  mkdir("/tmp/oem/app", 0755);
  unlink(PLATFORM_CONF_PATH);
}

TEST(LoadRebootTime, ReadsTheScheduleAndWritesBackOnlyWhatIsMissing) {
  const std::string longLine = "ftpPath=" + std::string(590, 'x') + " reboottime=4:30:20 enaReboot=0\n";
  struct Case {
    const char* name;
    bool exists;  // false: no platform.conf
    std::string input;
    int rc;
    RebootSchedule want;
    std::string after;  // the file afterwards
  } cases[] = {
      {"no file: the schedule stays zeroed", false, "", -1, {0, 0, 0, 0}, "<missing>"},
      {"both keys", true, "reboottime=04:30:00\nenaReboot=1\n", 0, {4, 30, 1, 1},
       "reboottime=04:30:00\nenaReboot=1\n"},
      {"second 59 becomes 58", true, "enaReboot=1 reboottime=4:30:59\n", 0, {4, 30, 58, 1},
       "enaReboot=1 reboottime=4:30:59\n"},
      {"enaReboot missing: 1 written at the top, the time kept", true, "devname=a\nreboottime=04:30:10\n", 0,
       {4, 30, 10, 1}, "enaReboot=1\ndevname=a\nreboottime=04:30:10\n"},
      {"reboottime missing: 03:00:01 appended, a stored 0 stays off", true, "enaReboot=0\n", 0, {3, 0, 1, 0},
       "enaReboot=0\nreboottime=03:00:01\n"},
      {"both missing", true, "devname=a\n", 0, {3, 0, 1, 1}, "enaReboot=1\ndevname=a\nreboottime=03:00:01\n"},
      {"a 2-character value is no time", true, "reboottime=12\nenaReboot=1\n", 0, {3, 0, 1, 1},
       "reboottime=03:00:01\nenaReboot=1\n"},
      {"a 600-character line is read whole", true, longLine, 0, {4, 30, 20, 0}, longLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDir();
    if (c.exists) std::ofstream(PLATFORM_CONF_PATH) << c.input;
    RebootSchedule s{0, 0, 0, 0};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadRebootTime(&s), c.rc);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.rc != 0) {
      EXPECT_NE(err.find(PLATFORM_CONF_PATH ": No such file or directory"), std::string::npos) << err;
    }
    EXPECT_EQ(s.hour, c.want.hour);
    EXPECT_EQ(s.minute, c.want.minute);
    EXPECT_EQ(s.second, c.want.second);
    EXPECT_EQ(s.enaReboot, c.want.enaReboot);
    const std::string text = access(PLATFORM_CONF_PATH, F_OK) == 0 ? vctest::ReadFile(PLATFORM_CONF_PATH) : "<missing>";
    EXPECT_EQ(text, c.after);
  }
}

std::string GnuDate(const std::string& when) {
  const std::string cmd = "date -d '" + when + "' +%Y-%m-%d_%H:%M:%S";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "";
  char buf[128] = {0};
  if (fgets(buf, sizeof buf, p) == nullptr) buf[0] = '\0';
  pclose(p);
  std::string s = buf;
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

TEST(MakeBuildStamp, AgreesWithGnuDate) {
  struct Case {
    std::string date, time;
  } cases[] = {
      {"Apr 26 2019", "19:08:16"}, {"Jan  1 2024", "00:00:00"}, {"Dec 31 1999", "23:59:59"},
      {g_build_date, g_build_time},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (const char* m : months) all.push_back({std::string(m) + " 15 2021", "12:34:56"});
  for (const Case& c : all) {
    SCOPED_TRACE(c.date + " " + c.time);
    char buf[BUILD_STAMP_SIZE];
    memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(MakeBuildStamp(buf, c.date.c_str(), c.time.c_str()), 1);
    EXPECT_EQ(std::string(buf), GnuDate(c.date + " " + c.time));
  }
  char buf[BUILD_STAMP_SIZE];
  MakeBuildStamp(buf, "Xyz  1 2024", "01:02:03");
  EXPECT_STREQ(buf, "2024-00-01_01:02:03") << "an unknown month reads 0";
}

}  // namespace
