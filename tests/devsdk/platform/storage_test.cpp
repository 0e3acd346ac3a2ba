// Storage slots over fixture partitions and devices, tmpfs "cards" mounted in
// the sandbox's mount namespace, and recording stand-ins for umount, mount
// and the mkfs tools.
#include "platform/storage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sandbox_guard.h"

namespace {

void WriteText(const std::string& path, const std::string& text, mode_t mode = 0644) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
}

std::string Header() { return "major minor  #blocks  name\n\n"; }
std::string Row(int minor, long blocks, const char* name) {
  char b[96];
  snprintf(b, sizeof b, " 179 %7d %10ld %s\n", minor, blocks, name);
  return b;
}

// Lists `names` in /proc/partitions and creates the device files `files`.
void Fixture(const std::vector<const char*>& names, const std::vector<const char*>& files) {
  std::string t = Header();
  int minor = 0;
  for (const char* n : names) {
    t += Row(minor, 1000 + minor, n);
    ++minor;
  }
  WriteText("/proc/partitions", t);
  system("rm -rf /dev/block");
  mkdir("/dev/block", 0755);
  for (const char* f : files) WriteText(std::string("/dev/block/") + f, "");
}

std::vector<std::string> Journal() {
  std::string j = vctest::ReadFile(vctest::SandboxJournal());
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < j.size()) {
    size_t eol = j.find('\n', pos);
    if (eol == std::string::npos) eol = j.size();
    if (eol > pos) lines.push_back(j.substr(pos, eol - pos));
    pos = eol + 1;
  }
  return lines;
}

// Recording mount and umount first on PATH (the sandbox itself needs the
// real mount while it starts); MOUNT_EXIT and UMOUNT_EXIT set their status.
void PlaceRecorders() {
  mkdir("/tmp/sbin", 0755);
  for (const char* name : {"mount", "umount"}) {
    std::string s = "#!/bin/sh\nl=\"[\\\"" + std::string(name) + "\\\"\"\nfor a in \"$@\"; do l=\"$l,\\\"$a\\\"\"; done\n"
                    "echo \"$l]\" >> \"$DEVSANDBOX_JOURNAL\"\n";
    s += std::string(name) == "umount" ? "exit ${UMOUNT_EXIT:-0}\n" : "exit ${MOUNT_EXIT:-0}\n";
    WriteText(std::string("/tmp/sbin/") + name, s, 0755);
  }
  const char* path = getenv("PATH");
  if (path == nullptr || strncmp(path, "/tmp/sbin:", 10) != 0)
    setenv("PATH", (std::string("/tmp/sbin:") + (path ? path : "/usr/bin:/bin")).c_str(), 1);
}

class Storage : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(vctest::InsideSandbox(&why)) << why;
    PlaceRecorders();
  }
};

// First: the choice is remembered per process, so a child asks before the
// parent ever has.
TEST_F(Storage, JfsTextsWhenFlagged) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  pid_t pid = fork();
  if (pid == 0) {
    WriteText("/tmp/jfs.flag", "");
    Fixture({"mmcblk1p1"}, {"mmcblk1p1"});
    DRIVER_scanDevices();
    char f[296];
    DRIVER_fsckCmd(1, f);
    std::string out = std::string(g_sdcard[1].mountCmd) + "|" + f;
    (void)!write(p[1], out.data(), out.size());
    _exit(0);
  }
  close(p[1]);
  char b[700] = {};
  ASSERT_GT(read(p[0], b, sizeof b - 1), 0);
  close(p[0]);
  waitpid(pid, nullptr, 0);
  unlink("/tmp/jfs.flag");
  EXPECT_STREQ(b, "mount -t jfs /dev/block/mmcblk1p1 /mnt/mmc1|fsck.jfs -a /dev/block/mmcblk1p1");
}

TEST_F(Storage, SlotRowsFromPartitions) {
  const struct {
    const char* what;
    std::vector<const char*> names, files;
    const char* sd0;
    const char* usb;
  } cases[] = {
      {"first partition", {"mmcblk0", "mmcblk0p1"}, {"mmcblk0", "mmcblk0p1"}, "/dev/block/mmcblk0p1", ""},
      {"disk alone", {"mmcblk0"}, {"mmcblk0"}, "/dev/block/mmcblk0", ""},
      {"usb partitions", {"sda", "sda1", "sda2"}, {"sda", "sda1", "sda2"}, "", "/dev/block/sda1"},
      {"sda10 is not sda1", {"sda10"}, {"sda1", "sda10"}, "", ""},
      {"usb disk alone", {"sda"}, {"sda"}, "", "/dev/block/sda"},
      {"listed without a file", {"mmcblk0p1", "sda1"}, {}, "", ""},
      {"mmcblk0p10 is not mmcblk0p1", {"mmcblk0p10"}, {"mmcblk0p1"}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture(c.names, c.files);
    DRIVER_scanDevices();
    EXPECT_STREQ(g_sdcard[0].partition, c.sd0);
    EXPECT_EQ(g_sdcard[0].present, *c.sd0 ? 1 : 0);
    EXPECT_STREQ(g_sdcard[2].partition, c.usb);
    EXPECT_STREQ(g_sdcard[0].mountDir, "/mnt/mmc0");
    EXPECT_STREQ(g_sdcard[2].disk, "/dev/block/sda");
    int s0 = -1, s1 = -1, u = -1;
    DRIVER_getSlotStatus(&s0, &s1, &u);
    EXPECT_EQ(s0, *c.sd0 ? 2 : 0);
    EXPECT_EQ(s1, 0);
    EXPECT_EQ(u, *c.usb ? 2 : 0);
  }
  // Found after 40 flash lines (past the first 500 bytes).
  std::string t = Header();
  for (int i = 0; i < 40; ++i) t += Row(i, 512, ("mtdblock" + std::to_string(i)).c_str());
  t += Row(99, 3932160, "mmcblk1p1");
  WriteText("/proc/partitions", t);
  WriteText("/dev/block/mmcblk1p1", "");
  DRIVER_scanDevices();
  EXPECT_STREQ(g_sdcard[1].partition, "/dev/block/mmcblk1p1");
  EXPECT_STREQ(g_sdcard[1].mountCmd, "mount -t vfat /dev/block/mmcblk1p1 /mnt/mmc1");
  EXPECT_EQ(DRIVER_getDeviceBlocks("/dev/block/mmcblk1p1"), 3932160);
  EXPECT_EQ(DRIVER_getDeviceBlocks("/dev/block/mmcblk1"), 0);
  EXPECT_EQ(DRIVER_getDeviceBlocks("/dev/sda1"), 0);  // 11 characters or fewer
  char cmd[296];
  ASSERT_EQ(DRIVER_fsckCmd(1, cmd), 0);
  EXPECT_STREQ(cmd, "/opt/ch/fsck.fat -a  /dev/block/mmcblk1p1");
  EXPECT_EQ(DRIVER_mountCmd(3, cmd), -1);
  EXPECT_EQ(DRIVER_fsckCmd(3, cmd), -1);
  EXPECT_EQ(DRIVER_format(3), -1);
  EXPECT_EQ(kill_filesystem_check(3), -1);
}

TEST_F(Storage, FormatRunsUmountMkfsMount) {
  mkdir("/mnt/mmc0", 0755);
  ASSERT_EQ(mount("tmpfs", "/mnt/mmc0", "tmpfs", 0, "size=4m"), 0);
  WriteText("/opt/ch/mkfs.vfat", "#!/bin/sh\necho \"[\\\"mkfs.vfat\\\",\\\"$*\\\"]\" >> \"$DEVSANDBOX_JOURNAL\"\n", 0755);
  Fixture({"mmcblk0", "mmcblk0p1"}, {"mmcblk0", "mmcblk0p1"});
  size_t from = Journal().size();
  ASSERT_EQ(DRIVER_format(0), 0);
  std::vector<std::string> j = Journal();
  j.erase(j.begin(), j.begin() + static_cast<long>(from));
  ASSERT_EQ(j.size(), 3u);
  EXPECT_EQ(j[0], "[\"umount\",\"/mnt/mmc0\"]");
  EXPECT_EQ(j[1], "[\"mkfs.vfat\",\"-n VORNA /dev/block/mmcblk0p1\"]");
  EXPECT_EQ(j[2], "[\"mount\",\"-t\",\"vfat\",\"/dev/block/mmcblk0p1\",\"/mnt/mmc0\"]");
  // A failing umount: -1 and no mkfs.
  setenv("UMOUNT_EXIT", "1", 1);
  from = Journal().size();
  EXPECT_EQ(DRIVER_format(0), -1);
  unsetenv("UMOUNT_EXIT");
  j = Journal();
  ASSERT_EQ(j.size(), from + 1);
  EXPECT_EQ(j.back(), "[\"umount\",\"/mnt/mmc0\"]");
  // Slot 1 holds nothing: not mounted, not present.
  from = Journal().size();
  EXPECT_EQ(DRIVER_format(1), -1);
  EXPECT_EQ(Journal().size(), from);
  umount("/mnt/mmc0");
}

// The result follows whether mkfs and mount could be run at all, not how
// they ended: a program that cannot be executed (or exits 127) is a failure,
// any other status is not. The slots are not mounted, so no umount runs.
TEST_F(Storage, FormatFailsOnlyWhenACommandCannotRun) {
  const std::string kMkfs = "[\"mkfs.vfat\",\"-n VORNA /dev/block/";
  const struct {
    const char* what;
    int slot;
    const char* mkfs_exit;   // null: no /opt/ch/mkfs.vfat
    const char* mount_exit;  // null: no mount on PATH
    int result;
    bool mounted;  // the journal shows the mount
  } cases[] = {
      {"both run", 0, "0", "0", 0, true},
      {"mkfs missing", 0, nullptr, "0", -1, false},
      {"mkfs missing, usb slot", 2, nullptr, "0", -1, false},
      {"mkfs exits 127", 0, "127", "0", -1, false},
      {"mkfs fails", 2, "1", "0", 0, true},
      {"mount missing", 0, "0", nullptr, -1, false},
      {"mount exits 127", 2, "0", "127", -1, true},
      {"mount fails", 0, "0", "32", 0, true},
  };
  Fixture({"mmcblk0p1", "sda1"}, {"mmcblk0p1", "sda1"});
  const std::string path = getenv("PATH");
  mkdir("/tmp/nomount", 0755);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlink("/opt/ch/mkfs.vfat");
    if (c.mkfs_exit != nullptr)
      WriteText("/opt/ch/mkfs.vfat",
                "#!/bin/sh\necho \"[\\\"mkfs.vfat\\\",\\\"$*\\\"]\" >> \"$DEVSANDBOX_JOURNAL\"\nexit " +
                    std::string(c.mkfs_exit) + "\n",
                0755);
    if (c.mount_exit != nullptr) {
      setenv("PATH", path.c_str(), 1);
      setenv("MOUNT_EXIT", c.mount_exit, 1);
    } else {
      setenv("PATH", "/tmp/nomount", 1);
    }
    const size_t from = Journal().size();
    EXPECT_EQ(DRIVER_format(c.slot), c.result);
    setenv("PATH", path.c_str(), 1);
    unsetenv("MOUNT_EXIT");
    std::vector<std::string> j = Journal();
    j.erase(j.begin(), j.begin() + static_cast<long>(from));
    const char* dev = c.slot == 0 ? "mmcblk0p1" : "sda1";
    std::vector<std::string> want;
    if (c.mkfs_exit != nullptr) want.push_back(kMkfs + dev + "\"]");
    if (c.mounted)
      want.push_back(std::string("[\"mount\",\"-t\",\"vfat\",\"/dev/block/") + dev + "\",\"" +
                     (c.slot == 0 ? "/mnt/mmc0" : "/mnt/usb") + "\"]");
    EXPECT_EQ(j, want);
  }
  unlink("/opt/ch/mkfs.vfat");
}

TEST_F(Storage, SizesOfMountedCards) {
  mkdir("/mnt/mmc1", 0755);
  mkdir("/mnt/usb", 0755);
  ASSERT_EQ(mount("tmpfs", "/mnt/mmc1", "tmpfs", 0, "size=4m"), 0);
  ASSERT_EQ(mount("tmpfs", "/mnt/usb", "tmpfs", 0, "size=64m"), 0);
  WriteText("/mnt/usb/fill", std::string(16 << 20, 'x'));
  EXPECT_EQ(DRIVER_getUsedPercent(1), 100);  // under 10 MiB
  EXPECT_EQ(DRIVER_getTotalSpace(1), 4);
  EXPECT_EQ(DRIVER_getTotalSpace(2), 64);
  struct statfs st;
  ASSERT_EQ(statfs("/mnt/usb", &st), 0);
  EXPECT_EQ(DRIVER_getFreeSpace(2), static_cast<int>(st.f_bfree * (st.f_bsize / 1024) / 1024));
  EXPECT_EQ(DRIVER_getPathFreeSpace("/mnt/usb/"), DRIVER_getFreeSpace(2));
  EXPECT_EQ(DRIVER_getUsedPercent(2), 100 - static_cast<int>(st.f_bfree / (st.f_blocks / 100)));
  EXPECT_NEAR(DRIVER_getUsedPercent(2), 25, 1);
  EXPECT_EQ(DRIVER_getFreeSpace(4), -1);
  EXPECT_EQ(DRIVER_getPathFreeSpace("/no/such"), -1);
  EXPECT_EQ(DRIVER_isDeviceMounted("/mnt/usb"), 1);
  EXPECT_EQ(DRIVER_isDeviceMounted("/mnt/us"), 0);
  umount("/mnt/mmc1");
  umount("/mnt/usb");
  EXPECT_EQ(DRIVER_isDeviceMounted("/mnt/usb"), 0);
}

TEST(StorageText, UsedPercentAndPartitionNames) {
  EXPECT_EQ(UsedPercentOf(0, 0, 4096), -1);
  EXPECT_EQ(UsedPercentOf(1000, 10, 4096), 100);                // 3.9 MiB
  EXPECT_EQ(UsedPercentOf(1ULL << 32, 1ULL << 31, 4096), 50);    // 16 TiB: 64-bit
  EXPECT_EQ(UsedPercentOf(1ULL << 20, 1ULL << 20, 4096), 0);
  const std::string t = Header() + Row(0, 7, "sda10") + Row(1, 9, "mmcblk0p1");
  EXPECT_EQ(PartitionsHasName(t.data(), t.size(), "sda1"), 0);
  EXPECT_EQ(PartitionsHasName(t.data(), t.size(), "sda10"), 1);
  EXPECT_EQ(PartitionsHasName(t.data(), t.size(), "name"), 0);
  EXPECT_EQ(PartitionsBlocks(t.data(), t.size(), "mmcblk0p1"), 9);
  const struct {
    const char* cmdline;
    const char* pattern;
    int want;
  } cases[] = {
      {"e2fsck -y /dev/block/mmcblk0p1", "e2fsck -y /dev/block/mmcblk0p1", 1},
      {"/sbin/e2fsck -y /dev/block/mmcblk0p1", "e2fsck -y /dev/block/mmcblk0p1", 1},
      {"e2fsck -y /dev/block/mmcblk0p10", "e2fsck -y /dev/block/mmcblk0p1", 0},
      {"/opt/ch/fsck.fat -a /dev/block/sda1", "fsck.fat -a  /dev/block/sda1", 1},
      {"xe2fsck -y /dev/block/sda1", "e2fsck -y /dev/block/sda1", 0},
      {"grep e2fsck -y /dev/block/sda1", "e2fsck -y /dev/block/sda1", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(CmdlineRunsCheck(c.cmdline, c.pattern), c.want) << c.cmdline;
}

pid_t StartCheck(const char* prog, const char* flag, const char* dev) {
  pid_t pid = fork();
  if (pid == 0) {
    execl(prog, prog, flag, dev, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

bool Gone(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    int st;
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL;
    usleep(10000);
  }
  return false;
}

TEST_F(Storage, KillFilesystemCheckOfItsDeviceOnly) {
  mkdir("/tmp/bin", 0755);
  WriteText("/tmp/bin/e2fsck", "#!/bin/sh\nsleep 30\n", 0755);
  WriteText("/tmp/bin/fsck.jfs", "#!/bin/sh\nsleep 30\n", 0755);
  Fixture({"mmcblk0p1", "mmcblk1p1"}, {"mmcblk0p1", "mmcblk1p1"});
  pid_t a = StartCheck("/tmp/bin/e2fsck", "-y", "/dev/block/mmcblk0p1");
  pid_t b = StartCheck("/tmp/bin/fsck.jfs", "-a", "/dev/block/mmcblk0p1");
  pid_t other = StartCheck("/tmp/bin/e2fsck", "-y", "/dev/block/mmcblk1p1");
  usleep(200000);
  EXPECT_EQ(kill_filesystem_check(0), 0);
  EXPECT_TRUE(Gone(a));
  EXPECT_TRUE(Gone(b));
  EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0);  // still running
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  // No device: nothing to stop.
  Fixture({}, {});
  EXPECT_EQ(kill_filesystem_check(0), 0);
}

TEST_F(Storage, DirSizeCache) {
  setenv("TZ", "GMT-8", 1);
  tzset();
  time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  char today[64];
  snprintf(today, sizeof today, "/tmp/rec/%04d%02d%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday);
  system("mkdir -p /tmp/rec/20200101");
  mkdir(today, 0755);
  ASSERT_EQ(SaveDirSpaceToCache(today, 77), 0);
  EXPECT_EQ(LoadDirSpaceFromCache(today), -1);  // still growing
  ASSERT_EQ(SaveDirSpaceToCache("/tmp/rec/20200101", 0x01020304), 0);
  const std::string bytes = vctest::ReadFile("/tmp/rec/20200101/dirsize.cfg");
  int32_t host = 0x01020304;
  EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(&host), 4));
  EXPECT_EQ(LoadDirSpaceFromCache("/tmp/rec/20200101"), 0x01020304);
  WriteText("/tmp/rec/20200101/dirsize.cfg", "ab");
  EXPECT_EQ(LoadDirSpaceFromCache("/tmp/rec/20200101"), -1);
  ClearDirSpaceCacheFromFile("/tmp/rec/20200101/0800.qfl");
  EXPECT_NE(access("/tmp/rec/20200101/dirsize.cfg", F_OK), 0);
  EXPECT_EQ(LoadDirSpaceFromCache("/tmp/rec/20200101"), -1);
  EXPECT_EQ(SaveDirSpaceToCache("/tmp/rec/none", 1), -1);
  EXPECT_EQ(SafeMakeDir("/tmp/rec/new"), 1);
  EXPECT_EQ(SafeMakeDir("/tmp/rec/new"), 1);
  EXPECT_EQ(SafeMakeDir("/tmp/rec/no/such"), -1);
}

}  // namespace
