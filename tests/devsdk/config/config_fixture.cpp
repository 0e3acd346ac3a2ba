#include "config_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config/system_config.h"
#include "platform/product_table.h"

namespace cfgtest {

const char kGb[] = "\xC4\xE3\xBA\xC3";
const char kUtf8[] = "\xE4\xBD\xA0\xE5\xA5\xBD";

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void Spit(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

int Run(const char* const* argv) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

::testing::AssertionResult WellFormedGb2312(const std::string& text) {
  char path[] = "/tmp/cfgdocXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return ::testing::AssertionFailure() << "mkstemp";
  close(fd);
  Spit(path, text);
  const char* lint[] = {"xmllint", "--noout", path, nullptr};
  const char* conv[] = {"iconv", "-f", "GB2312", "-t", "UTF-8", "-o", "/dev/null", path, nullptr};
  int l = Run(lint);
  int c = Run(conv);
  unlink(path);
  if (l != 0) return ::testing::AssertionFailure() << "xmllint exit " << l;
  if (c != 0) return ::testing::AssertionFailure() << "iconv exit " << c;
  return ::testing::AssertionSuccess();
}

std::string Crlf(const std::string& lf_text) {
  std::string out;
  for (char ch : lf_text) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

void ConfigTest::SetUp() {
  saved_ = ConfigPlatform();
  // No product: no resolution list (so no H.265), no 3G modem.
  const char* const clean[] = {"rm", "-rf", "/mnt/nand", "/tmp/flag.mode.factory",
                               "/tmp/flag_plat_reg_result", "/tmp/product_type.txt", nullptr};
  cfgtest::Run(clean);
  mkdir("/mnt/nand", 0755);
  ProductTableResetForTest();
}

void ConfigTest::TearDown() { ConfigPlatform() = saved_; }

void ConfigTest::LoadText(const std::string& text, GlobalConfig* g) {
  Spit("/tmp/load.xml", text);
  ASSERT_EQ(0, ParseConfigXML("/tmp/load.xml", g));
}

}  // namespace cfgtest
