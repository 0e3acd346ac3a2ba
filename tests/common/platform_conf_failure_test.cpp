// The key writer on a file system that refuses: platform.conf stays whole.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conf_test_util.h"
#include "platform_conf.h"

namespace {

using conftest::ReadConf;
using conftest::WriteConf;

const std::string kText =
    "devid={ABCDEF01-2345-6789-ABCD-EF0123456789}\naccessip=10.0.0.1\naccessauxip=10.0.0.2\n"
    "devname=door\naccessport=1215\nmodel=qf_dev\nio_out1=1\nio_out2=1\nio_out3=1\n"
    "talkCapVol=70\nnormalCapVol=70\nnormalPlayVol=70\ncallingPlayVol=70\ndbAlarmEna=0\n"
    "dbAlarmVol=85\ndbAlarmPeriod=0\nmotionAlarmPeriod=0\nserialRate=9600\nhasVid=0\nhasTalk=0\n"
    "clientid=CID7\nftpPwd=secret\n";

bool Exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

using WriterFailureTest = conftest::OwnFsTest;

TEST_F(WriterFailureTest, FullFileSystemLeavesTheFileAsItWas) {
  WriteConf(kText);
  ASSERT_EQ(platform_conf_set("devname", "door2", 0), 0);  // the lock file exists from here on
  const std::string before = ReadConf();
  FillUp();

  EXPECT_EQ(platform_conf_set("devname", std::string(3000, 'd').c_str(), 0), -1);
  EXPECT_EQ(platform_conf_set("newkey", "1", 1), -1);
  EXPECT_EQ(ReadConf(), before);
  EXPECT_FALSE(Exists(PLATFORM_CONF_TMP_PATH)) << "a partial temporary file was left behind";

  // Once there is room again, writing works.
  ASSERT_EQ(unlink("/tmp/oem/app/filler"), 0);
  EXPECT_EQ(platform_conf_set("newkey", "1", 1), 0);
  EXPECT_EQ(ReadConf(), "newkey=1\n" + before);
}

TEST_F(WriterFailureTest, ReadOnlyFileSystem) {
  WriteConf(kText);
  ASSERT_EQ(platform_conf_set("devname", "door", 0), 0);
  ASSERT_EQ(mount(nullptr, conftest::kDir, nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << strerror(errno);

  // The readers only read: they work on a read-only file.
  PlatformConf conf = {};
  EXPECT_EQ(platform_conf_read(&conf), 0);
  EXPECT_STREQ(conf.devname, "door");
  char id[128] = {0};
  EXPECT_EQ(platform_conf_read_clientid(id), 0);
  EXPECT_STREQ(id, "CID7");
  // The loader ends the process when it cannot open the file: run it in a child.
  EXPECT_EXIT(
      {
        StartupPlatformConf start = {};
        int rc = platform_conf_load(&start);
        exit(rc == 0 && start.accessport == 1215 ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");

  EXPECT_EQ(platform_conf_set("devname", "other", 0), -1);
  EXPECT_EQ(ReadConf(), kText);
}

using ModeTest = conftest::ConfTest;

// A rewrite keeps the mode and owner of the file it replaces: other
// processes, perhaps not root, read it.
TEST_F(ModeTest, RewrittenFileKeepsItsModeAndOwner) {
  const mode_t old_mask = umask(077);  // the mode must not depend on the caller's umask
  for (mode_t mode : {0644, 0640, 0600}) {
    SCOPED_TRACE(mode);
    WriteConf(kText);
    ASSERT_EQ(chmod(PLATFORM_CONF_PATH, mode), 0);
    // Another owner where the sandbox lets us give the file away.
    const bool owned = chown(PLATFORM_CONF_PATH, 1234, 2345) == 0;
    ASSERT_EQ(platform_conf_set("ftpPwd", "other", 0), 0);
    struct stat st;
    ASSERT_EQ(stat(PLATFORM_CONF_PATH, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    if (owned) {
      EXPECT_EQ(st.st_uid, 1234u);
      EXPECT_EQ(st.st_gid, 2345u);
    }
  }
  umask(old_mask);
}

}  // namespace
