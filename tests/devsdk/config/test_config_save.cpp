// The save path: atomic whole saves, the section splice, factory mode and
// the factory restore.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>

#include "config/config_document.h"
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
    std::string s = doc;
    size_t p = s.find(from);
    return s.replace(p, from.size(), to);
  };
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
