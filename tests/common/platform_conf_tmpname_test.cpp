// Each program rewrites through its own temporary file (the alarm service
// tmp.conf, the supervisor tmpd.conf); this file is built into the tests of
// both builds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "conf_test_util.h"
#include "platform_conf.h"

namespace {

#if defined(PLATFORM_CONF_SUPERVISOR) && PLATFORM_CONF_SUPERVISOR
const char kOwnTemp[] = "/tmp/oem/app/tmpd.conf";
const char kOtherTemp[] = "/tmp/oem/app/tmp.conf";
#else
const char kOwnTemp[] = "/tmp/oem/app/tmp.conf";
const char kOtherTemp[] = "/tmp/oem/app/tmpd.conf";
#endif

using TempFileTest = conftest::ConfTest;

TEST_F(TempFileTest, OnlyTheOwnTemporaryFileMatters) {
  conftest::WriteConf("a=1\n");
  // A folder where the other program's temporary file goes does not disturb.
  ASSERT_EQ(mkdir(kOtherTemp, 0700), 0);
  EXPECT_EQ(platform_conf_set("a", "2", 0), 0);
  EXPECT_EQ(conftest::ReadConf(), "a=2\n");

  // A folder in place of the own one: no temporary file, no change.
  ASSERT_EQ(mkdir(kOwnTemp, 0700), 0);
  EXPECT_EQ(platform_conf_set("a", "3", 0), -1);
  EXPECT_EQ(conftest::ReadConf(), "a=2\n");
}

TEST_F(TempFileTest, StaleTemporaryFileIsNotReused) {
  // A writer that died left a temporary file with junk and open permissions.
  conftest::WriteConf("a=1\n");
  {
    FILE* f = fopen(kOwnTemp, "w");
    ASSERT_NE(f, nullptr);
    fputs(std::string(5000, 'j').c_str(), f);
    fclose(f);
  }
  chmod(kOwnTemp, 0666);
  ASSERT_EQ(chmod(PLATFORM_CONF_PATH, 0640), 0);
  EXPECT_EQ(platform_conf_set("b", "2", 0), 0);
  EXPECT_EQ(conftest::ReadConf(), "a=1\nb=2\n");
  struct stat st;
  ASSERT_EQ(stat(PLATFORM_CONF_PATH, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the mode of the file replaced, not of the stale one";
}

}  // namespace
