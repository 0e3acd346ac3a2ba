// What the device sandbox promises to every test: destructive commands are
// recorded, not run; device folders, IPC, processes and the network are
// private; the host's files are read-only; the unit's device files and /proc
// files come from the fixtures in fixtures/sandbox; the servers' addresses sit
// on the network side, across eth0's link.
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <linux/magic.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "peer_netns.h"
#include "platform/proc_paths.h"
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
      {"hwclock -w", R"(["hwclock","-w"])"},
      // Traced (--trace): journalled, then the real program runs.
      {"sync", R"(["sync"])"},
      // A stub (--stub) where the host has no such file.
      {"/bin/ftp_up.sh -u user host /tmp/a.jpg", R"(["ftp_up.sh","-u","user","host","/tmp/a.jpg"])"},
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

// Every file-system maker and checker in the program folders is recorded, not
// run, whatever its name (the host's mkfs.bfs or mkfs.minix would write the
// device they are given); /sbin/mkfs.jfs, which the unit runs by its full
// name, is recorded even on a host without it.
TEST(DevSandbox, EveryMkfsAndFsckIsRecorded) {
  std::vector<std::string> paths = {"/sbin/mkfs.jfs", "/sbin/fsck.jfs"};
  for (const char* dir : {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    for (const std::string& n : Entries(dir)) {
      if (n.rfind("mkfs.", 0) == 0 || n.rfind("fsck.", 0) == 0) paths.push_back(std::string(dir) + "/" + n);
    }
  }
  const std::string journal = vctest::SandboxJournal();
  const std::string image = "/tmp/mkfs-target-" + std::to_string(getpid());
  for (const std::string& p : paths) {
    WriteText(image, "");
    const size_t before = Lines(vctest::ReadFile(journal)).size();
    EXPECT_EQ(0, system((p + " " + image + " </dev/null >/dev/null 2>&1").c_str())) << p;
    std::vector<std::string> lines = Lines(vctest::ReadFile(journal));
    ASSERT_EQ(before + 1, lines.size()) << p;
    const std::string name = p.substr(p.rfind('/') + 1);
    EXPECT_EQ("[\"" + name + "\",\"" + image + "\"]", lines.back()) << p;
    EXPECT_EQ("", vctest::ReadFile(image)) << p << " wrote its target";
  }
  unlink(image.c_str());
}

// Walks /dev: no block device anywhere, and no character device but the
// sandbox's few harmless ones (and its own ptys).
void CheckDevTree(const std::string& dir) {
  for (const std::string& n : Entries(dir)) {
    const std::string path = dir + "/" + n;
    struct stat st;
    ASSERT_EQ(0, lstat(path.c_str(), &st)) << path;
    EXPECT_FALSE(S_ISBLK(st.st_mode)) << "block device " << path;
    if (S_ISCHR(st.st_mode)) {
      bool known = dir == "/dev/pts";
      for (const char* ok : {"null", "zero", "full", "random", "urandom", "tty"}) known = known || n == ok;
      EXPECT_TRUE(known) << "character device " << path;
    }
    if (S_ISDIR(st.st_mode) && path != "/dev/shm") CheckDevTree(path);
  }
}

TEST(DevSandbox, DevHoldsOnlyStandIns) {
  CheckDevTree("/dev");
  for (const char* f : {"/dev/watchdog", "/dev/io"}) {
    struct stat st;
    ASSERT_EQ(0, stat(f, &st)) << f;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << f;
  }
  struct stat st;
  ASSERT_EQ(0, stat("/dev/null", &st));
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // A node made inside opens no device: /dev does not honour nodes.
  if (mknod("/dev/sbx_null", S_IFCHR | 0666, makedev(1, 3)) == 0) {
    int fd = open("/dev/sbx_null", O_WRONLY);
    EXPECT_LT(fd, 0) << "a node made in /dev opened";
    if (fd >= 0) close(fd);
    unlink("/dev/sbx_null");
  }
  // chown and chmod of the standard nodes either fail or touch only the
  // sandbox's own node (the host side checks the host's); writes still work.
  for (const char* n : {"/dev/null", "/dev/tty"}) {
    struct stat before;
    ASSERT_EQ(0, stat(n, &before)) << n;
    if (chmod(n, 0600) == 0) {
      EXPECT_EQ(0, chmod(n, before.st_mode & 07777)) << n;
    }
    if (chown(n, 1, 1) == 0) {
      EXPECT_EQ(0, chown(n, before.st_uid, before.st_gid)) << n;
    }
  }
  int fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(3, write(fd, "abc", 3));
  close(fd);
}

TEST(DevSandbox, FixtureDevicesHoldTheTestsBytes) {
  std::vector<std::string> names = {"cry"};
  for (int i = 0; i < 6; ++i) {
    names.push_back("mtd/mtd" + std::to_string(i));
    names.push_back("block/mtdblock" + std::to_string(i));
  }
  for (const char* n : {"mmcblk0", "mmcblk0p1", "mmcblk1", "mmcblk1p1", "sda1"}) names.push_back(std::string("block/") + n);
  for (const std::string& n : names) {
    const std::string path = "/dev/" + n;
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st)) << path;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
    const std::string want = n == "cry" ? std::string("identity chip\x01\x02\n") : n.substr(n.find('/') + 1) + "\n";
    EXPECT_EQ(want, vctest::ReadFile(path)) << path;
  }
  EXPECT_EQ(std::string(2048, 'S'), vctest::ReadFile("/dev/block/sda"));
  // The unit's device files are the sandbox's: a write stays in the fixture copy.
  WriteText("/dev/block/mmcblk1p1", "formatted");
  EXPECT_EQ("formatted", vctest::ReadFile("/dev/block/mmcblk1p1"));
}

TEST(DevSandbox, ProcFilesComeFromTheFixtures) {
  // /proc/partitions lists the fixture block devices (1 KiB blocks, the
  // kernel's layout); a test may rewrite it.
  EXPECT_EQ(
      "major minor  #blocks  name\n\n"
      "   8        0          2 sda\n"
      "   8        1          0 sda1\n"
      "  31        0          0 mtdblock0\n"
      "  31        1          0 mtdblock1\n"
      "  31        2          0 mtdblock2\n"
      "  31        3          0 mtdblock3\n"
      "  31        4          0 mtdblock4\n"
      "  31        5          0 mtdblock5\n"
      " 179        0          0 mmcblk0\n"
      " 179        1          0 mmcblk0p1\n"
      " 179        8          0 mmcblk1\n"
      " 179        9          0 mmcblk1p1\n",
      vctest::ReadFile("/proc/partitions"));
  // The files the host kernel lacks: through the library's path table.
  EXPECT_EQ(std::string("/run/devsandbox/proc/mtd"), proc_path(PROC_PATH_MTD));
  EXPECT_EQ(
      "dev:    size   erasesize  name\n"
      "mtd0: 00040000 00020000 \"boot\"\n"
      "mtd1: 00800000 00020000 \"kernel\"\n",
      vctest::ReadFile(proc_path(PROC_PATH_MTD)));
  EXPECT_EQ("1\n", vctest::ReadFile(std::string(proc_path(PROC_PATH_GIO)) + "/gio92"));
  EXPECT_NE("", Sh(std::string("cat ") + proc_path(PROC_PATH_MTD) + " | grep kernel"));
  // Kernel settings stay read-only.
  for (const char* f : {"/proc/sys/vm/drop_caches", "/proc/sys/kernel/hostname", "/proc/sysrq-trigger"}) {
    int fd = open(f, O_WRONLY);
    EXPECT_LT(fd, 0) << f << " is writable";
    if (fd >= 0) close(fd);
  }
}

TEST(DevSandbox, HostFilesAreReadOnlyButEtcIsPrivate) {
  struct Case {
    std::string path;
    bool writable;
  } cases[] = {
      {"/etc/resolv.conf", true},
      {"/etc/sbx_new", true},
      {"/var/tmp/sbx_new", false},
      {"/root/sbx_new", false},
      {"/usr/local/sbx_new", false},
      {"/home/sbx_new", false},
      {"/srv/sbx_new", false},
      {"/usr/bin/sbx_new", false},
      // The project clone is never writable inside.
      {std::string(VC_SOURCE_DIR) + "/sbx_new", false},
      {std::string(VC_SOURCE_DIR) + "/CMakeLists.txt", false},
  };
  for (const Case& c : cases) {
    int fd = open(c.path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int err = errno;
    if (c.writable) {
      EXPECT_GE(fd, 0) << c.path << ": " << strerror(err);
    } else {
      EXPECT_LT(fd, 0) << c.path << " is writable";
      if (fd < 0) {
        EXPECT_TRUE(err == EROFS || err == EACCES) << c.path << ": " << strerror(err);
      }
    }
    if (fd >= 0) close(fd);
  }
  WriteText("/etc/resolv.conf", "nameserver 192.168.1.1\n");
  EXPECT_EQ("nameserver 192.168.1.1\n", vctest::ReadFile("/etc/resolv.conf"));
  // Fixture files for /etc, and the host's /etc below them.
  EXPECT_EQ("V1.2.3\n", vctest::ReadFile("/etc/filesys.ver"));
  EXPECT_NE("", vctest::ReadFile("/etc/passwd"));
  struct stat st;
  EXPECT_EQ(0, stat("/usr/share/zoneinfo", &st));
  // The test's own build folder (the working folder) is writable.
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  const std::string out = std::string(cwd) + "/sbx_out.txt";
  WriteText(out, "out");
  EXPECT_EQ("out", vctest::ReadFile(out));
  unlink(out.c_str());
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
  ASSERT_EQ(0, vctest::SetPeerLink(false));
  // The carrier follows the peer at once.
  EXPECT_NE(std::string::npos, link().find("no")) << link();
  ASSERT_EQ(0, vctest::SetPeerLink(true));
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
  const size_t before = Lines(vctest::ReadFile(vctest::SandboxJournal())).size();
  EXPECT_EQ(0, system("killall sbx_victim"));
  // killall is traced (--trace): journalled, and it really ran.
  std::vector<std::string> lines = Lines(vctest::ReadFile(vctest::SandboxJournal()));
  ASSERT_EQ(before + 1, lines.size());
  EXPECT_EQ(R"(["killall","sbx_victim"])", lines.back());
  EXPECT_NE(0, system("killall sbx_victim 2>/dev/null"));
}

TEST(DevSandbox, StubsObeyTheirEnvironment) {
  // Exit status, then a stub that sleeps and leaves a sleeping child behind.
  EXPECT_EQ(4, WEXITSTATUS(system("DEVSANDBOX_STUB_FTP_UP_SH_EXIT=4 /bin/ftp_up.sh")));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(0, system("DEVSANDBOX_STUB_FTP_UP_SH_SLEEP=0.3 DEVSANDBOX_STUB_FTP_UP_SH_CHILD=37 /bin/ftp_up.sh"));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
  EXPECT_NE("", Sh("pgrep -x -f 'sleep 37'"));
  system("pkill -x -f 'sleep 37'");
  // Other stubs are not told.
  EXPECT_EQ(0, system("DEVSANDBOX_STUB_FTP_UP_SH_EXIT=4 mail -s x root </dev/null"));
  // ps and killall see the stub under its own name.
  EXPECT_EQ(0, system("(DEVSANDBOX_STUB_FTP_UP_SH_SLEEP=30 /bin/ftp_up.sh &) && sleep 0.2 && "
                      "killall ftp_up.sh"));
}

// A UDP socket on INADDR_ANY:port that reports the arriving interface.
int UdpReceiver(uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The text of one datagram and the interface it came in on ("" on time-out).
std::string ReceiveOn(int fd, std::string* ifname) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 3000) != 1) return "";
  char buf[256];
  char ctl[256];
  iovec iov{buf, sizeof buf};
  msghdr m{};
  m.msg_iov = &iov;
  m.msg_iovlen = 1;
  m.msg_control = ctl;
  m.msg_controllen = sizeof ctl;
  ssize_t n = recvmsg(fd, &m, 0);
  if (n < 0) return "";
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      memcpy(&info, CMSG_DATA(c), sizeof info);
      char name[IF_NAMESIZE] = {0};
      if (if_indextoname(static_cast<unsigned>(info.ipi_ifindex), name)) *ifname = name;
    }
  }
  return std::string(buf, static_cast<size_t>(n));
}

void SendFromPeer(const char* to, uint16_t port, const std::string& text) {
  ASSERT_TRUE(vctest::OnPeerSide([&] {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, to, &sa.sin_addr);
    EXPECT_EQ(static_cast<ssize_t>(text.size()),
              sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa))
        << to << ": " << strerror(errno);
    close(fd);
  }));
}

TEST(DevSandbox, NetworkSideIsAcrossTheLink) {
  // The servers' addresses are not the unit's own.
  int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  inet_pton(AF_INET, "192.168.1.100", &sa.sin_addr);
  EXPECT_NE(0, bind(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
  close(probe);
  EXPECT_NE(std::string::npos, Sh("devsandbox --peer -- ip -br addr show veth0").find("192.168.1.100/24"));

  // TCP from the unit to 192.168.1.100 reaches a listener on the network
  // side, which sees the unit's eth0 address.
  int lfd = -1;
  ASSERT_TRUE(vctest::OnPeerSide([&] {
    lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "192.168.1.100", &a.sin_addr);
    if (bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(lfd, 1) != 0) {
      close(lfd);
      lfd = -1;
    }
  }));
  ASSERT_GE(lfd, 0);
  socklen_t len = sizeof sa;
  ASSERT_EQ(0, getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &len));
  int cfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(0, connect(cfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa)) << strerror(errno);
  sockaddr_in from{};
  len = sizeof from;
  int afd = accept(lfd, reinterpret_cast<sockaddr*>(&from), &len);
  ASSERT_GE(afd, 0);
  char addr[INET_ADDRSTRLEN];
  EXPECT_STREQ("192.168.1.10", inet_ntop(AF_INET, &from.sin_addr, addr, sizeof addr));
  EXPECT_EQ(2, write(cfd, "hi", 2));
  char buf[4] = {0};
  EXPECT_EQ(2, read(afd, buf, sizeof buf));
  EXPECT_STREQ("hi", buf);
  close(afd);
  close(cfd);
  close(lfd);

  // Broadcast and multicast datagrams sent on the network side arrive on eth0.
  int bfd = UdpReceiver(47001);
  ASSERT_GE(bfd, 0);
  SendFromPeer("192.168.1.255", 47001, "broadcast");
  std::string ifname;
  EXPECT_EQ("broadcast", ReceiveOn(bfd, &ifname));
  EXPECT_EQ("eth0", ifname);
  close(bfd);

  int mfd = UdpReceiver(47002);
  ASSERT_GE(mfd, 0);
  ip_mreq mreq{};
  inet_pton(AF_INET, "239.255.10.1", &mreq.imr_multiaddr);
  inet_pton(AF_INET, "192.168.1.10", &mreq.imr_interface);
  ASSERT_EQ(0, setsockopt(mfd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq)) << strerror(errno);
  SendFromPeer("239.255.10.1", 47002, "multicast");
  ifname.clear();
  EXPECT_EQ("multicast", ReceiveOn(mfd, &ifname));
  EXPECT_EQ("eth0", ifname);
  close(mfd);
}

}  // namespace
