#include "config_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/system_config.h"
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
  return WellFormedGb2312(std::vector<std::string>{text});
}

// One xmllint and one iconv over every text, each in a file of its own: a
// process start costs more than the checks (much more under qemu-arm).
::testing::AssertionResult WellFormedGb2312(const std::vector<std::string>& texts) {
  std::vector<std::string> paths;
  for (const std::string& text : texts) {
    char path[] = "/tmp/cfgdocXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) break;
    close(fd);
    Spit(path, text);
    paths.push_back(path);
  }
  int l = -1, c = -1;
  if (paths.size() == texts.size()) {
    std::vector<const char*> lint = {"xmllint", "--noout"};
    std::vector<const char*> conv = {"iconv", "-f", "GB2312", "-t", "UTF-8", "-o", "/dev/null"};
    for (const std::string& p : paths) {
      lint.push_back(p.c_str());
      conv.push_back(p.c_str());
    }
    lint.push_back(nullptr);
    conv.push_back(nullptr);
    l = Run(lint.data());
    c = Run(conv.data());
  }
  for (const std::string& p : paths) unlink(p.c_str());
  if (paths.size() != texts.size()) return ::testing::AssertionFailure() << "mkstemp";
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
