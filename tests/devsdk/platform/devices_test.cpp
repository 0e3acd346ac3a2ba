// Watchdog and block-device access through a recorder in the device-call
// table; flash blocks on fixture files under /dev/block.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <linux/watchdog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/device_calls.h"
#include "platform/flash.h"
#include "platform/proc_paths.h"
#include "platform/watchdog.h"
#include "sandbox_guard.h"

namespace {

struct Call {
  std::string what;
  unsigned long request;
  int value;
};
std::vector<Call> g_calls;
std::string g_gio_file;  // the gio92 fixture
bool g_ioctl_fails = false;

int RecOpen(const char* path, int flags) {
  g_calls.push_back({std::string("open ") + path + ((flags & O_ACCMODE) == O_RDWR ? " rw" : (flags & O_ACCMODE) == O_RDONLY ? " ro" : " wo"), 0, 0});
  return DeviceCallDefaults().open(path, flags);
}
int RecIoctl(int, unsigned long request, void* arg) {
  int v = arg ? *static_cast<int*>(arg) : 0;
  g_calls.push_back({"ioctl", request, v});
  if (g_ioctl_fails) return -1;
  if (request == WDIOC_GETTIMEOUT) *static_cast<int*>(arg) = 60;
  if (request == BLKBSZGET) *static_cast<int*>(arg) = 4096;
  if (request == BLKGETSIZE) *static_cast<unsigned long*>(arg) = 16384;
  return 0;
}
ssize_t RecWrite(int fd, const void* data, size_t len) {
  g_calls.push_back({"write " + std::string(static_cast<const char*>(data), len), 0, 0});
  return DeviceCallDefaults().write(fd, data, len);
}
int RecClose(int fd) {
  g_calls.push_back({"close", 0, 0});
  return DeviceCallDefaults().close(fd);
}

class Devices : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(vctest::InsideSandbox(&why)) << why;
    g_calls.clear();
    g_ioctl_fails = false;
    g_gio_file = std::string(proc_path(PROC_PATH_GIO)) + "/gio92";
    fclose(fopen(g_gio_file.c_str(), "w"));
    DeviceCalls() = DeviceCallTable{RecOpen, RecIoctl, RecWrite, RecClose};
  }
  void TearDown() override {
    WatchDogClose();
    DeviceCalls() = DeviceCallDefaults();
  }
};

TEST_F(Devices, WatchdogRequestsInOrder) {
  ASSERT_EQ(1, WatchDogOpen());
  EXPECT_EQ(1, WatchDogFeed());
  EXPECT_EQ(1, WatchDogFeed());
  EXPECT_EQ(1, WatchDogForceReset());
  EXPECT_EQ(1, WatchDogFeed()) << "closed: nothing to feed";
  std::vector<std::string> want = {"open /dev/watchdog rw", "ioctl SET 60", "ioctl GET", "ioctl KEEPALIVE",
                                   "ioctl KEEPALIVE", "ioctl F000", "close", "open " + g_gio_file + " rw", "write 1",
                                   "close"};
  std::vector<std::string> got;
  for (const Call& c : g_calls) {
    if (c.what != "ioctl") {
      got.push_back(c.what);
    } else if (c.request == WDIOC_SETTIMEOUT) {
      got.push_back("ioctl SET " + std::to_string(c.value));
    } else if (c.request == WDIOC_GETTIMEOUT) {
      got.push_back("ioctl GET");
    } else if (c.request == WDIOC_KEEPALIVE) {
      got.push_back("ioctl KEEPALIVE");
    } else {
      char b[32];
      snprintf(b, sizeof(b), "ioctl %lX", c.request);
      got.push_back(b);
    }
  }
  EXPECT_EQ(want, got) << "and no magic 'V' written on close";
  EXPECT_EQ("1", vctest::ReadFile(g_gio_file));
}

TEST_F(Devices, APlainFileWatchdogDoesNotArm) {
  DeviceCalls() = DeviceCallDefaults();
  // /dev/watchdog in the sandbox is a plain file: the time-out request fails.
  EXPECT_EQ(-1, WatchDogOpen());
  EXPECT_EQ(0, WatchDogClose());
  unlink("/dev/watchdog");
  EXPECT_EQ(-1, WatchDogForceReset()) << "no device, no reset";
  fclose(fopen("/dev/watchdog", "w"));
}

TEST_F(Devices, GioValues) {
  struct Case {
    int value, rc;
    const char* content;
  } cases[] = {{0, 0, "0"}, {1, 0, "1"}, {2, -1, ""}, {-1, -1, ""}};
  for (const Case& c : cases) {
    fclose(fopen(g_gio_file.c_str(), "w"));
    EXPECT_EQ(c.rc, fast_gio_write(92, c.value)) << c.value;
    EXPECT_EQ(c.content, vctest::ReadFile(g_gio_file)) << c.value;
  }
  DeviceCalls() = DeviceCallDefaults();
  EXPECT_EQ(-1, fast_gio_write(7, 1)) << "no such pad";
}

TEST_F(Devices, BlockDeviceQueriesOpenReadOnly) {
  fclose(fopen("/tmp/blk", "w"));
  int bs = 0;
  uint32_t sectors = 0;
  ASSERT_EQ(0, BlockDevGetInfo("/tmp/blk", &bs, &sectors));
  EXPECT_EQ(4096, bs);
  EXPECT_EQ(16384u, sectors);
  ASSERT_EQ(4u, g_calls.size());
  EXPECT_EQ("open /tmp/blk ro", g_calls[0].what);
  EXPECT_EQ(static_cast<unsigned long>(BLKBSZGET), g_calls[1].request) << "the get request, not the set one";
  EXPECT_EQ(static_cast<unsigned long>(BLKGETSIZE), g_calls[2].request);
  g_ioctl_fails = true;
  EXPECT_EQ(-1, BlockDevGetInfo("/tmp/blk", &bs, &sectors));
  EXPECT_EQ(-1, BlockDevGetInfo("/tmp/none", &bs, &sectors));
}

TEST_F(Devices, FlashBlocksOnAFixture) {
  DeviceCalls() = DeviceCallDefaults();
  mkdir("/dev/block", 0755);
  const char* dev = "/dev/block/mtdblock1";
  std::vector<unsigned char> image(8 * 4096);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 7);
  FILE* f = fopen(dev, "wb");
  fwrite(image.data(), 1, image.size(), f);
  fclose(f);
  std::vector<unsigned char> block(4096, 0xA5);
  ASSERT_EQ(0, BlockDevRW(1, dev, 4096, 3, block.data()));
  std::string after = vctest::ReadFile(dev);
  ASSERT_EQ(image.size(), after.size());
  for (size_t i = 0; i < image.size(); ++i) {
    unsigned char want = (i >= 3 * 4096 && i < 4 * 4096) ? 0xA5 : image[i];
    ASSERT_EQ(want, static_cast<unsigned char>(after[i])) << "byte " << i;
  }
  std::vector<unsigned char> back(4096);
  ASSERT_EQ(0, BlockDevRW(0, dev, 4096, 2, back.data()));
  EXPECT_EQ(0, memcmp(back.data(), &image[2 * 4096], 4096));
  EXPECT_EQ(-1, BlockDevRW(0, dev, 4096, 8, back.data())) << "past the end: a short read";
  chmod(dev, 0444);
  EXPECT_EQ(0, BlockDevRW(0, dev, 4096, 1, back.data())) << "reads need no write access";
}

TEST_F(Devices, AutoUpdateMarkerInMtd0) {
  DeviceCalls() = DeviceCallDefaults();
  mkdir("/dev/block", 0755);
  std::string sector(4096, '\0');
  struct Case {
    const char* mtd_size;
    const char* head;
    int flag;
  } cases[] = {
      {"00800000", "quellford_autoupdate", 1},
      {"00810000", "quellford_autoupdate", 0},  // not whole 128-KiB blocks
      {"00800000", "quellford_autoupdatX", 0},
      {nullptr, "quellford_autoupdate", 0},     // mtd0 not listed
  };
  for (const Case& c : cases) {
    FILE* f = fopen(proc_path(PROC_PATH_MTD), "w");
    fputs("dev:    size   erasesize  name\n", f);
    if (c.mtd_size) fprintf(f, "mtd0: %s 00010000 \"boot\"\n", c.mtd_size);
    fclose(f);
    std::string s = sector;
    s.replace(0, strlen(c.head), c.head);
    f = fopen("/dev/block/mtdblock0", "wb");
    fwrite(s.data(), 1, s.size(), f);
    fclose(f);
    EXPECT_EQ(c.flag, CheckAutoUpdateFlag()) << (c.mtd_size ? c.mtd_size : "none") << " " << c.head;
  }
  unlink("/dev/block/mtdblock0");
  EXPECT_EQ(0, CheckAutoUpdateFlag()) << "no device";
  EXPECT_EQ(0, GetMtdSize("mtd0")) << "the last table lists no mtd0";
}

TEST(Mtd, SizesFromTheTable) {
  const char table[] =
      "dev:    size   erasesize  name\n"
      "mtd0: 00800000 00010000 \"boot\"\n"
      "mtd1: 00810000 00010000 \"app\"\n"
      "mtd10: 00020000 00010000 \"cfg\"\n";
  struct Case {
    const char* name;
    int size;
  } cases[] = {{"mtd0", 0x800000}, {"mtd1", 0x810000}, {"mtd10", 0x20000}, {"mtd2", 0}, {"mtd", 0}, {"dev", 0}};
  for (const Case& c : cases) EXPECT_EQ(c.size, ParseMtdSize(table, sizeof(table), c.name)) << c.name;
  EXPECT_EQ(-1, ParseMtdSize("", 0, "mtd0"));
}

}  // namespace
