// The save path: atomic whole saves, the section splice, factory mode and
// the factory restore.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "config/config_document.h"
#include "config/config_file.h"
#include "config_fixture.h"

namespace cfgtest {
namespace {

const char kSmallDoc[] =
    "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<ORLISKConfig>\n"
    "<ConfigVersion Version=\"1\"></ConfigVersion>\n"
    "<UPNPHolder>\n</UPNPHolder>\n"
    "<PlatformConfig>\n<OrliskConfig\nEnable=\"1\"\n/>\n</PlatformConfig>\n"
    "<PlatformConfig>\n<OrliskConfig\nEnable=\"2\"\n/>\n</PlatformConfig>\n"
    "</ORLISKConfig>\n";

// Names in /mnt/nand other than config.xml and its lock: leftovers.
std::string Leftovers() {
  std::string out;
  DIR* d = opendir("/mnt/nand");
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == ".." || n == "config.xml" || n == "config.xml.lock") continue;
    out += n + " ";
  }
  closedir(d);
  return out;
}

class SaveTest : public ConfigTest {};

// The first `from` in `text` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  size_t p = text.find(from);
  return text.replace(p, from.size(), to);
}

struct SpliceCase {
  const char* name;
  std::string before;
  const char* open;
  const char* close;
  int rc;
  std::string after;  // "" : the file keeps its bytes
};

TEST_F(SaveTest, SpliceReplacesInsertsOrRefuses) {
  const std::string doc = Crlf(kSmallDoc);
  const std::string section = "<X>\r\n</X>\r\n";
  auto replaced = [&](const std::string& from, const std::string& to) {
    return Replaced(doc, from, to);
  };
  const std::string with_nul =
      replaced("</ORLISKConfig>", std::string("<!-- \0 -->\r\n", 13) + "</ORLISKConfig>");
  const SpliceCase cases[] = {
      {"first of two occurrences, its CRLF consumed", doc, "<PlatformConfig>", "</PlatformConfig>",
       0,
       replaced("<PlatformConfig>\r\n<OrliskConfig\r\nEnable=\"1\"\r\n/>\r\n</PlatformConfig>\r\n",
                section)},
      {"absent section goes before the root end tag", doc, "<RecordConfig>", "</RecordConfig>", 0,
       replaced("</ORLISKConfig>", section + "</ORLISKConfig>")},
      {"open tag without close tag", doc, "<UPNPHolder>", "</Nowhere>", -1, ""},
      {"neither the section nor the root end tag", Crlf("<a>\n</a>\n"), "<RecordConfig>",
       "</RecordConfig>", -1, ""},
      {"a cut document is not written back",
       doc.substr(0, doc.find("</PlatformConfig>") + 17) + "\r\n<Record", "<PlatformConfig>",
       "</PlatformConfig>", -1, ""},
      {"a NUL inside the document: every byte after it kept", with_nul, "<PlatformConfig>",
       "</PlatformConfig>", 0,
       Replaced(with_nul,
                "<PlatformConfig>\r\n<OrliskConfig\r\nEnable=\"1\"\r\n/>\r\n</PlatformConfig>\r\n",
                section)},
  };
  for (const SpliceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Spit("/mnt/nand/config.xml", c.before);
    EXPECT_EQ(c.rc, SaveConfigNode(section.c_str(), c.open, c.close));
    EXPECT_EQ(c.after.empty() ? c.before : c.after, Slurp("/mnt/nand/config.xml"));
    EXPECT_EQ("", Leftovers());
  }
  unlink("/mnt/nand/config.xml");
  EXPECT_EQ(-1, SaveConfigNode(section.c_str(), "<X>", "</X>"));
  EXPECT_FALSE(Exists("/mnt/nand/config.xml"));
}

// A read(2) that stops early or fails, in place of the real one.
size_t g_read_limit = 0;
ssize_t ShortRead(int fd, void* buf, size_t count) {
  if (g_read_limit == 0) return 0;  // an early end of file
  size_t n = count < g_read_limit ? count : g_read_limit;
  ssize_t got = read(fd, buf, n);
  if (got > 0) g_read_limit -= static_cast<size_t>(got);
  return got;
}
ssize_t FailingRead(int, void*, size_t) {
  errno = EIO;
  return -1;
}

TEST_F(SaveTest, ShortOrFailedReadIsNoDocument) {
  const std::string doc = Crlf(kSmallDoc);
  const struct {
    const char* name;
    cfgfile::ReadFn read;
    size_t limit;
  } cases[] = {
      {"end of file before the size", ShortRead, 100},
      {"nothing read", ShortRead, 0},
      {"read error", FailingRead, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Spit("/mnt/nand/config.xml", doc);
    g_read_limit = c.limit;
    cfgfile::g_read = c.read;
    EXPECT_EQ(nullptr, ReadWholeFile("/mnt/nand/config.xml"));
    g_read_limit = c.limit;
    EXPECT_EQ(-1, SaveConfigNode("<PlatformConfig>\r\n</PlatformConfig>\r\n", "<PlatformConfig>",
                                 "</PlatformConfig>"));
    std::unique_ptr<GlobalConfig> g(new GlobalConfig);
    memset(g.get(), 0x5A, sizeof(GlobalConfig));
    g_read_limit = c.limit;
    EXPECT_EQ(-1, ParseConfigXML("/mnt/nand/config.xml", g.get()));
    EXPECT_EQ(0x5A, reinterpret_cast<unsigned char*>(g.get())[0]) << "image untouched";
    cfgfile::g_read = read;
    EXPECT_EQ(doc, Slurp("/mnt/nand/config.xml"));
    EXPECT_EQ("", Leftovers());
  }
}

// A FIFO has no size to read up to: no text, and no hang on a writer that
// keeps it open.
TEST_F(SaveTest, FifoIsNoDocument) {
  ASSERT_EQ(0, mkfifo("/tmp/fifo.xml", 0600));
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    int fd = open("/tmp/fifo.xml", O_WRONLY);
    if (write(fd, "<a/>", 4) != 4) _exit(1);
    sleep(2);
    _exit(0);
  }
  EXPECT_EQ(nullptr, ReadWholeFile("/tmp/fifo.xml"));
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
}

TEST_F(SaveTest, VersionSavedTwiceLeavesOneElement) {
  Spit("/mnt/nand/config.xml", Crlf(kSmallDoc));
  ASSERT_EQ(0, SaveConfigVersion("A"));
  ASSERT_EQ(0, SaveConfigVersion("B\"<"));
  std::string s = Slurp("/mnt/nand/config.xml");
  EXPECT_EQ(s.find("<ConfigVersion"), s.rfind("<ConfigVersion"));
  char v[64];
  ASSERT_EQ(0, GetConfigVersion(v));
  EXPECT_STREQ("B\"<", v);
  EXPECT_TRUE(WellFormedGb2312(s));
}

TEST_F(SaveTest, SavedDocumentIsPrivateAndComplete) {
  std::unique_ptr<GlobalConfig> g(new GlobalConfig());
  strcpy(g->Platform.Password, "secret");
  umask(0);
  ASSERT_EQ(0, SetConfigToXML(g.get()));
  struct stat st;
  ASSERT_EQ(0, stat("/mnt/nand/config.xml", &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  EXPECT_EQ("", Leftovers());
  ASSERT_EQ(0, SavePlatformConfig(&g->Platform));
  ASSERT_EQ(0, stat("/mnt/nand/config.xml", &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
}

TEST_F(SaveTest, SavesKeepTheModeAndOwnerOfTheFileTheyReplace) {
  std::unique_ptr<GlobalConfig> g(new GlobalConfig());
  const mode_t mask = umask(077);  // the kept mode must not depend on the saver's umask
  for (mode_t mode : {0644, 0640, 0604}) {
    SCOPED_TRACE(mode);
    Spit("/mnt/nand/config.xml", Crlf(kSmallDoc));
    ASSERT_EQ(0, chmod("/mnt/nand/config.xml", mode));
    // Another owner where the sandbox lets us give the file away.
    const bool owned = chown("/mnt/nand/config.xml", 1234, 2345) == 0;
    const std::function<int()> saves[] = {
        [&] { return SetConfigToXML(g.get()); },
        [&] { return SavePlatformConfig(&g->Platform); },
        [&] { return SaveConfigVersion("v2"); },
    };
    for (const auto& save : saves) {
      ASSERT_EQ(0, save());
      struct stat st;
      ASSERT_EQ(0, stat("/mnt/nand/config.xml", &st));
      EXPECT_EQ(mode, st.st_mode & 07777);
      if (owned) {
        EXPECT_EQ(1234u, st.st_uid);
        EXPECT_EQ(2345u, st.st_gid);
      }
    }
  }
  umask(mask);
}

// Saves killed at random moments: the document is always the whole old or
// the whole new text, and what a killed save left behind is gone after the
// next load or save.
TEST_F(SaveTest, KilledSavesLeaveWholeFilesAndNoTemporaries) {
  auto doc = [](char fill) {
    return "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\r\n<ORLISKConfig><!-- " +
           std::string(256 * 1024, fill) + " --></ORLISKConfig>\r\n";
  };
  const std::string a = doc('a');
  const std::string b = doc('b');
  const char* path = "/mnt/nand/config.xml";
  Spit(path, a);
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(0, 5000);
  std::unique_ptr<GlobalConfig> g(new GlobalConfig);
  int stale_seen = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int trials = 0;
  for (; trials < 300 && std::chrono::steady_clock::now() < until; ++trials) {
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      close(ready[0]);
      if (write(ready[1], "r", 1) != 1) _exit(1);
      for (;;) {
        SaveConfigXml(b.c_str(), path);
        SaveConfigXml(a.c_str(), path);
      }
    }
    // The kill lands at a random moment of the writer's saves, not of its start.
    close(ready[1]);
    char c;
    ASSERT_EQ(1, read(ready[0], &c, 1));
    close(ready[0]);
    usleep(static_cast<useconds_t>(delay_us(rng)));
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    if (!Leftovers().empty()) ++stale_seen;
    // Every other trial a load cleans up, the others a save.
    if (trials % 2 == 0) {
      EXPECT_EQ(0, ParseConfigXML(path, g.get()));
    } else {
      ASSERT_EQ(0, SaveConfigXml(a.c_str(), path));
    }
    ASSERT_EQ("", Leftovers()) << "trial " << trials;
    const std::string now = Slurp(path);
    ASSERT_TRUE(now == a || now == b) << "trial " << trials << ": " << now.size() << " bytes";
  }
  // How often a kill lands inside a write depends on the machine's load;
  // the planted temporaries below pin the clean-up itself.
  printf("%d killed saves, %d left a temporary\n", trials, stale_seen);
}

TEST_F(SaveTest, LoadsAndSavesRemoveOnlyTheTargetsStaleTemporaries) {
  const std::string doc = Crlf(kSmallDoc);
  const char* const stale[] = {"config.xml.tmp.a1B2c3", "config.xml.tmp.ZZZZZZ"};
  const char* const kept[] = {"config.xml.tmp", "config.xml.tmp.abc", "config.xml.tmp.abcdefg",
                              "other.xml.tmp.a1B2c3", "config.xml.tmp.a-b_c."};
  const std::function<int()> steps[] = {
      [] {
        std::unique_ptr<GlobalConfig> g(new GlobalConfig);
        return ParseConfigXML("/mnt/nand/config.xml", g.get());
      },
      [&] { return SaveConfigXml(doc.c_str(), "/mnt/nand/config.xml"); },
      [] { return SaveConfigVersion("2"); },
  };
  for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
    SCOPED_TRACE(i);
    Spit("/mnt/nand/config.xml", doc);
    Spit("/mnt/nand/config.xml.lock", "");  // a save ran here before
    for (const char* n : stale) Spit(std::string("/mnt/nand/") + n, doc.substr(0, 20));
    for (const char* n : kept) Spit(std::string("/mnt/nand/") + n, "x");
    EXPECT_EQ(0, steps[i]());
    for (const char* n : stale) EXPECT_FALSE(Exists(std::string("/mnt/nand/") + n)) << n;
    for (const char* n : kept) EXPECT_TRUE(Exists(std::string("/mnt/nand/") + n)) << n;
    for (const char* n : kept) unlink((std::string("/mnt/nand/") + n).c_str());
  }
}

// A full file system: the save fails and the old document stays whole.
TEST_F(SaveTest, FullFileSystemLeavesTheOldDocument) {
  ASSERT_EQ(0, mount("tmpfs", "/mnt/nand", "tmpfs", 0, "size=8k")) << strerror(errno);
  const std::string old = Crlf(kSmallDoc);
  Spit("/mnt/nand/config.xml", old);
  ASSERT_EQ(old, Slurp("/mnt/nand/config.xml"));

  std::unique_ptr<GlobalConfig> g(new GlobalConfig());
  g->System.User.Count = 10;
  for (Account& a : g->System.User.Accounts) memset(a.Password, '&', sizeof(a.Password) - 1);
  EXPECT_EQ(-1, SetConfigToXML(g.get()));
  EXPECT_EQ(old, Slurp("/mnt/nand/config.xml"));
  EXPECT_EQ("", Leftovers());

  EXPECT_EQ(-1, SaveSystemConfig(&g->System));
  EXPECT_EQ(old, Slurp("/mnt/nand/config.xml"));
  EXPECT_EQ("", Leftovers());
  umount("/mnt/nand");
}

TEST_F(SaveTest, FactoryModeWritesNothing) {
  Spit("/tmp/flag.mode.factory", "");
  const std::string old = Crlf(kSmallDoc);
  Spit("/mnt/nand/config.xml", old);
  std::unique_ptr<GlobalConfig> g(new GlobalConfig());
  EXPECT_EQ(0, SetConfigToXML(g.get()));
  EXPECT_EQ(0, SaveRecordConfig(&g->Record));
  EXPECT_EQ(0, SaveConfigVersion("x"));
  EXPECT_EQ(old, Slurp("/mnt/nand/config.xml"));
}

TEST_F(SaveTest, OtherTargetsAreSavedBesideThemselves) {
  mkdir("/tmp/elsewhere", 0700);
  std::unique_ptr<GlobalConfig> g(new GlobalConfig());
  ASSERT_EQ(0, SetConfigToXML_Ex(g.get(), "/tmp/elsewhere/copy.xml"));
  std::unique_ptr<GlobalConfig> back(new GlobalConfig);
  EXPECT_EQ(0, ParseConfigXML("/tmp/elsewhere/copy.xml", back.get()));
  EXPECT_EQ(-1, SetConfigToXML_Ex(g.get(), "/no/such/dir/copy.xml"));
}

TEST_F(SaveTest, FactoryRestore) {
  Spit("/tmp/product_type.txt", "ABC-1");
  const std::string old = Crlf(kSmallDoc);
  Spit("/mnt/nand/config.xml", old);
  Spit("/tmp/saveNVR_IP.cfg", "x");

  // No default document: nothing changes and the caller hears of it.
  EXPECT_EQ(-1, RestoreFactoryConfig());
  EXPECT_EQ(old, Slurp("/mnt/nand/config.xml"));
  EXPECT_FALSE(Exists("/tmp/saveNVR_IP.cfg"));

  // An unreadable default in cust falls back to /opt/ch.
  mkdir("/mnt/nand/cust", 0755);
  mkdir("/opt/ch", 0755);
  Spit("/mnt/nand/cust/config.default.abc-1.xml", "<broken");
  const std::string def = Crlf(
      "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<ORLISKConfig>\n"
      "<ConfigVersion Version=\"default\"></ConfigVersion>\n</ORLISKConfig>\n");
  Spit("/opt/ch/config.default.abc-1.xml", def);
  char path[128];
  std::unique_ptr<GlobalConfig> g(new GlobalConfig);
  ASSERT_EQ(0, GetDefaultConfig(path, g.get()));
  EXPECT_STREQ("/opt/ch/config.default.abc-1.xml", path);
  EXPECT_STREQ("default", g->Version);

  ASSERT_EQ(0, RestoreFactoryConfig());
  EXPECT_EQ(def, Slurp("/mnt/nand/config.xml"));
  EXPECT_EQ("cust ", Leftovers());
}

TEST_F(SaveTest, ValidityCheckAndWholeFileRead) {
  int valid = 7;
  EXPECT_EQ(-1, CheckUserConfigFileValidity("/tmp/none.xml", &valid));
  EXPECT_EQ(0, valid);
  Spit("/tmp/v.xml", "<notclosed");
  EXPECT_EQ(0, CheckUserConfigFileValidity("/tmp/v.xml", &valid));
  EXPECT_EQ(0, valid);
  Spit("/tmp/v.xml", "<other/>");
  EXPECT_EQ(0, CheckUserConfigFileValidity("/tmp/v.xml", &valid));
  EXPECT_EQ(0, valid);
  Spit("/tmp/v.xml", Crlf(kSmallDoc));
  EXPECT_EQ(0, CheckUserConfigFileValidity("/tmp/v.xml", &valid));
  EXPECT_EQ(1, valid);

  std::unique_ptr<GlobalConfig> g(new GlobalConfig);
  memset(g.get(), 0x5A, sizeof(GlobalConfig));
  EXPECT_EQ(-1, ParseConfigXML("/tmp/none.xml", g.get()));
  EXPECT_EQ(-1, ParseConfigXML(nullptr, g.get()));
  Spit("/tmp/v.xml", "<other/>");
  EXPECT_EQ(-1, ParseConfigXML("/tmp/v.xml", g.get()));
  EXPECT_EQ(0x5A, reinterpret_cast<unsigned char*>(g.get())[1000]) << "image untouched";

  EXPECT_EQ(nullptr, ReadWholeFile("/tmp/none.xml"));
  Spit("/tmp/bin", std::string("ab\0cd", 5));
  char* t = ReadWholeFile("/tmp/bin");
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(0, memcmp(t, "ab\0cd\0", 6));
  free(t);
}

}  // namespace
}  // namespace cfgtest
