// What the device sandbox promises to every test: destructive commands are
// recorded, not run; device folders, IPC, processes and the network are private.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sandbox_guard.h"

namespace {

std::string Sh(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> v;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    v.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return v;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> v;
  DIR* d = opendir(dir.c_str());
  if (!d) return v;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") v.push_back(n);
  }
  closedir(d);
  return v;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream f(path);
  f << text;
}

TEST(DevSandbox, DestructiveCommandsOnlyLeaveAJournalLine) {
  struct Case {
    const char* cmd;
    const char* line;
  } cases[] = {
      {"reboot -f", R"(["reboot","-f"])"},
      {"systemctl reboot", R"(["systemctl","reboot"])"},
      {"poweroff", R"(["poweroff"])"},
      {"mkfs.vfat /dev/mmcblk0p1", R"(["mkfs.vfat","/dev/mmcblk0p1"])"},
      {"fsck.fat -a /dev/sda1", R"(["fsck.fat","-a","/dev/sda1"])"},
      {"/sbin/reboot -f", R"(["reboot","-f"])"},
      {"date -s '2020-01-01 00:00:00'", R"(["date","-s","2020-01-01 00:00:00"])"},
  };
  const std::string journal = vctest::SandboxJournal();
  for (const Case& c : cases) {
    const size_t before = Lines(vctest::ReadFile(journal)).size();
    EXPECT_EQ(0, system(c.cmd)) << c.cmd;
    std::vector<std::string> lines = Lines(vctest::ReadFile(journal));
    ASSERT_EQ(before + 1, lines.size()) << c.cmd;
    EXPECT_EQ(c.line, lines.back()) << c.cmd;
  }
  // Reading the clock still works.
  EXPECT_NE("", Sh("date +%Y"));
  EXPECT_TRUE(Entries("/dev").size() > 0);
  EXPECT_FALSE(access("/dev/mmcblk0p1", F_OK) == 0);
}

TEST(DevSandbox, DevHoldsOnlyStandIns) {
  for (const std::string& n : Entries("/dev")) {
    struct stat st;
    ASSERT_EQ(0, lstat(("/dev/" + n).c_str(), &st)) << n;
    EXPECT_FALSE(S_ISBLK(st.st_mode)) << "block device /dev/" << n;
    for (const char* disk : {"sd", "hd", "vd", "nvme", "mmcblk", "loop", "dm-", "mtd"}) {
      EXPECT_NE(0u, n.rfind(disk, 0)) << "host disk /dev/" << n;
    }
  }
  for (const char* f : {"/dev/watchdog", "/dev/io"}) {
    struct stat st;
    ASSERT_EQ(0, stat(f, &st)) << f;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << f;
  }
  struct stat st;
  ASSERT_EQ(0, stat("/dev/null", &st));
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(DevSandbox, SerialPortIsAPtyWithAnEndForTheTest) {
  int dev = open("/dev/ttyS2", O_RDWR | O_NOCTTY);
  int peer = open("/dev/ttyS2-peer", O_RDWR | O_NOCTTY);
  ASSERT_GE(dev, 0);
  ASSERT_GE(peer, 0);
  EXPECT_TRUE(isatty(dev));
  // The unit can set its line as on the real port.
  termios t;
  ASSERT_EQ(0, tcgetattr(dev, &t));
  cfmakeraw(&t);
  cfsetspeed(&t, B9600);
  EXPECT_EQ(0, tcsetattr(dev, TCSANOW, &t));
  auto pass = [](int from, int to, const std::string& data) {
    EXPECT_EQ(static_cast<ssize_t>(data.size()), write(from, data.data(), data.size()));
    std::string got;
    while (got.size() < data.size()) {
      pollfd p{to, POLLIN, 0};
      if (poll(&p, 1, 2000) != 1) break;
      char buf[64];
      ssize_t n = read(to, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  };
  EXPECT_EQ(std::string("\x01\x03\x00\x10\r\n", 6), pass(dev, peer, std::string("\x01\x03\x00\x10\r\n", 6)));
  EXPECT_EQ("reply", pass(peer, dev, "reply"));
  close(dev);
  close(peer);
}

TEST(DevSandbox, DeviceFoldersArePrivateEmptyTmpfs) {
  for (const char* dir : {"/tmp", "/run", "/opt/ch", "/mnt"}) {
    struct statfs fs;
    ASSERT_EQ(0, statfs(dir, &fs)) << dir;
    EXPECT_EQ(static_cast<long>(TMPFS_MAGIC), static_cast<long>(fs.f_type)) << dir;
  }
  EXPECT_TRUE(Entries("/tmp/oem/app").empty());
  EXPECT_TRUE(Entries("/mnt/nand").empty());
  EXPECT_TRUE(Entries("/opt/ch").empty());
  std::vector<std::string> mnt = Entries("/mnt");
  EXPECT_EQ(std::vector<std::string>{"nand"}, mnt);
}

TEST(DevSandbox, IpcNamespaceStartsEmpty) {
  msginfo mi;
  shm_info si;
  seminfo sei;
  int maxq = msgctl(0, MSG_INFO, reinterpret_cast<msqid_ds*>(&mi));
  ASSERT_GE(maxq, 0);
  EXPECT_EQ(0, mi.msgpool) << "queues in use";
  ASSERT_GE(shmctl(0, SHM_INFO, reinterpret_cast<shmid_ds*>(&si)), 0);
  EXPECT_EQ(0, si.used_ids);
  ASSERT_GE(semctl(0, 0, SEM_INFO, &sei), 0);
  EXPECT_EQ(0, sei.semusz);
  // The text report says the same.
  std::string q = Sh("ipcs -q");
  EXPECT_EQ(std::string::npos, q.find("0x")) << q;
}

TEST(DevSandbox, Eth0LinkCanBePulledFromTheOtherEnd) {
  auto link = [] { return Sh("ethtool eth0 2>/dev/null | grep 'Link detected'"); };
  EXPECT_NE(std::string::npos, link().find("yes")) << link();
  ASSERT_EQ(0, system("ip link set veth0 down"));
  // The carrier follows the peer at once.
  EXPECT_NE(std::string::npos, link().find("no")) << link();
  ASSERT_EQ(0, system("ip link set veth0 up"));
  std::string l;
  for (int i = 0; i < 200; ++i) {
    l = link();
    if (l.find("yes") != std::string::npos) break;
    usleep(10000);
  }
  EXPECT_NE(std::string::npos, l.find("yes")) << l;
  EXPECT_NE("", vctest::ReadFile("/sys/class/net/eth0/address"));
}

TEST(DevSandbox, GpioIsAFakeTreeTheTestReads) {
  WriteText("/sys/class/gpio/export", "17");
  WriteText("/sys/class/gpio/gpio17/direction", "out");
  WriteText("/sys/class/gpio/gpio17/value", "1");
  EXPECT_EQ("17", vctest::ReadFile("/sys/class/gpio/export"));
  EXPECT_EQ("out", vctest::ReadFile("/sys/class/gpio/gpio17/direction"));
  EXPECT_EQ("1", vctest::ReadFile("/sys/class/gpio/gpio17/value"));
  EXPECT_EQ("0\n", vctest::ReadFile("/sys/class/gpio/gpio18/value"));
}

TEST(DevSandbox, KillallSeesOnlyTheSandbox) {
  // PID namespace: this process tree starts at 1.
  std::string init = vctest::ReadFile("/proc/1/comm");
  EXPECT_NE("systemd\n", init);
  ASSERT_EQ(0, system("cp /bin/sleep /tmp/sbx_victim && (/tmp/sbx_victim 30 &) && sleep 0.1"));
  EXPECT_EQ(0, system("killall sbx_victim"));
  EXPECT_NE(0, system("killall sbx_victim 2>/dev/null"));
}

}  // namespace
