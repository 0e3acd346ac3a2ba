#include "conf_test_util.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform_conf.h"

namespace conftest {

void ResetDir() {
  for (const char* p : {PLATFORM_CONF_PATH, PLATFORM_CONF_LOCK_PATH, "/tmp/oem/app/tmp.conf",
                        "/tmp/oem/app/tmpd.conf", "/tmp/oem/app/filler"}) {
    if (unlink(p) != 0) rmdir(p);  // a test may leave a folder in a file's place
  }
}

void WriteConf(const std::string& text) {
  std::ofstream out(PLATFORM_CONF_PATH, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << "cannot write " << PLATFORM_CONF_PATH;
}

std::string ReadConf() {
  std::ifstream in(PLATFORM_CONF_PATH, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {
const char kUuid[] = "\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}";
}

std::string MaskDevIds(const std::string& text) {
  static const std::regex re(std::string("(^|\n)devid=") + kUuid + "(?=\n|$)");
  return std::regex_replace(text, re, "$1devid=<uuid>");
}

bool IsDevId(const std::string& value) {
  static const std::regex re(kUuid);
  return std::regex_match(value, re);
}

void OwnFsTest::SetUp() {
  ConfTest::SetUp();
  if (mount("tmpfs", kDir, "tmpfs", 0, size_) != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs over " << kDir << ": " << strerror(errno);
  }
  mounted_ = true;
}

void OwnFsTest::TearDown() {
  if (mounted_) umount2(kDir, MNT_DETACH);
  ConfTest::TearDown();
}

void OwnFsTest::FillUp() {
  int fd = open("/tmp/oem/app/filler", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0) << strerror(errno);
  char block[4096];
  memset(block, 'f', sizeof(block));
  // Whole blocks first, then single bytes, until not one more byte fits.
  for (size_t chunk : {sizeof(block), size_t{1}}) {
    while (write(fd, block, chunk) == static_cast<ssize_t>(chunk)) {
    }
  }
  int err = errno;
  close(fd);
  ASSERT_EQ(err, ENOSPC);
}

}  // namespace conftest
