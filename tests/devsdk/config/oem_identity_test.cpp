// OEM identity files, built-in device types and the identity chip's ids,
// over the sandbox's private /mnt, /opt/ch, /etc and a /dev/cry fixture file.
#include "config/oem_identity.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/product_table.h"

namespace {

std::string Slurp(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void Put(const char* path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

class OemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir("/mnt/nand", 0755);
    mkdir("/mnt/nand/cust", 0755);
    mkdir("/opt/ch", 0755);
    for (const char* p : {"/mnt/nand/cust/specific.xml", "/opt/ch/specific.xml", "/mnt/nand/kv.config.xml",
                          "/mnt/nand/cust/onvif_oem.xml", "/opt/ch/onvif_oem.xml", "/etc/filesys.ver"})
      unlink(p);
  }
};

TEST_F(OemTest, TheCustomerCopyWinsEvenWhenItDoesNotParse) {
  Put("/opt/ch/specific.xml", "<OEM_CONFIG><SYSTEM DEVICETYPE=\"factory\"/></OEM_CONFIG>");
  OemInfo info;
  ASSERT_EQ(GetOemInfo(&info), 0);
  EXPECT_STREQ(info.DEVICETYPE, "factory");
  Put("/mnt/nand/cust/specific.xml", "<OEM_CONFIG><SYSTEM DEVICETYPE=");
  EXPECT_EQ(GetOemInfo(&info), -1);
  EXPECT_STREQ(info.DEVICETYPE, "");
  EXPECT_EQ(GetOemInfoDefault(&info), 0);
  EXPECT_STREQ(info.DEVICETYPE, "factory");
  EXPECT_EQ(GetOemInfo_byxml("<OTHER/>", &info), -1);
}

TEST_F(OemTest, LongValuesAreCutAndSpecialCharactersRoundTrip) {
  const std::string forty(40, 'v');
  Put("/opt/ch/specific.xml", "<OEM_CONFIG><SYSTEM SN=\"" + forty + "\" LANGUAGE=\"\xc4\xe3\"/></OEM_CONFIG>");
  OemInfo info;
  ASSERT_EQ(GetOemInfo(&info), 0);
  EXPECT_EQ(std::string(info.SN), std::string(31, 'v'));
  EXPECT_STREQ(info.LANGUAGE, "\xc4\xe3");  // GB2312 bytes survive
  OemInfo out{};
  snprintf(out.DEVICETYPE, sizeof out.DEVICETYPE, "%s", "a<b&c\"d'e>f");
  snprintf(out.HW, sizeof out.HW, "%s", "hw1");
  ASSERT_EQ(SaveOemInfo(&out), 0);
  const std::string text = Slurp("/mnt/nand/cust/specific.xml");
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n<OEM_CONFIG>\r\n<SYSTEM DEVICETYPE=\"", 0), 0u);
  EXPECT_NE(text.find("a&lt;b&amp;c&quot;d&apos;e&gt;f"), std::string::npos) << text;
  EXPECT_NE(text.find("\" HW=\"hw1\" ETHMAC=\"\""), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 23), "\"\r\n />\r\n</OEM_CONFIG>\r\n");
  OemInfo back;
  ASSERT_EQ(GetOemInfo(&back), 0);
  EXPECT_STREQ(back.DEVICETYPE, "a<b&c\"d'e>f");
  EXPECT_STREQ(back.HW, "hw1");
}

// A text that fills its whole field, with no NUL after it, is written as
// its first 31 characters: nothing of the next field (or, for the last
// one, of what follows the record) is read into it.
TEST_F(OemTest, FullFieldsWithoutNulAreWrittenAs31) {
  OemInfo oem{};
  memset(oem.DEVICETYPE, 'd', sizeof oem.DEVICETYPE);
  snprintf(oem.OEMVERSION, sizeof oem.OEMVERSION, "%s", "v1");
  memset(oem.SN, 's', sizeof oem.SN);
  oem.SN[31] = '<';  // the 32nd character: never written, escaped or not
  memset(oem.LANGUAGE, 'l', sizeof oem.LANGUAGE);
  ASSERT_EQ(SaveOemInfo(&oem), 0);
  const std::string text = Slurp("/mnt/nand/cust/specific.xml");
  EXPECT_NE(text.find("DEVICETYPE=\"" + std::string(31, 'd') + "\" OEMVERSION=\"v1\""), std::string::npos) << text;
  EXPECT_NE(text.find(" SN=\"" + std::string(31, 's') + "\" HW=\"\""), std::string::npos) << text;
  EXPECT_NE(text.find("LANGUAGE=\"" + std::string(31, 'l') + "\"\r\n />"), std::string::npos) << text;
  OemInfo back;
  ASSERT_EQ(GetOemInfo(&back), 0);
  EXPECT_EQ(std::string(back.DEVICETYPE), std::string(31, 'd'));
  EXPECT_EQ(std::string(back.LANGUAGE), std::string(31, 'l'));

  KvConfigInfo kv{};
  memset(kv.DEVICETYPE, 'd', sizeof kv.DEVICETYPE);
  snprintf(kv.EXTNUMBER, sizeof kv.EXTNUMBER, "%s", "7");
  memset(kv.MANAGECENTER, 'm', sizeof kv.MANAGECENTER);
  ASSERT_EQ(SaveKvInfo(&kv), 0);
  const std::string kvText = Slurp("/mnt/nand/kv.config.xml");
  EXPECT_NE(kvText.find("DEVICETYPE=\"" + std::string(31, 'd') + "\" EXTNUMBER=\"7\""), std::string::npos) << kvText;
  EXPECT_NE(kvText.find("MANAGECENTER=\"" + std::string(31, 'm') + "\" />"), std::string::npos) << kvText;
}

TEST_F(OemTest, KvFileRoundTrip) {
  KvConfigInfo kv{};
  snprintf(kv.EXTNUMBER, sizeof kv.EXTNUMBER, "%s", "1-2&3");
  snprintf(kv.NOTES, sizeof kv.NOTES, "%s", "<door>");
  ASSERT_EQ(SaveKvInfo(&kv), 0);
  EXPECT_EQ(Slurp("/mnt/nand/kv.config.xml").rfind("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<KV_CONFIG>\n<SYSTEM ",
                                                    0),
            0u);
  KvConfigInfo back;
  ASSERT_EQ(GetKvInfo(&back), 0);
  EXPECT_STREQ(back.EXTNUMBER, "1-2&3");
  EXPECT_STREQ(back.NOTES, "<door>");
  EXPECT_EQ(Load_kv_info_from_string("<OEM_CONFIG/>", &back), -1);
  unlink("/mnt/nand/kv.config.xml");
  EXPECT_EQ(GetKvInfo(&back), -1);
}

TEST_F(OemTest, Onvif) {
  OnvifOemInfo o;
  EXPECT_EQ(GetOnvifOemInfo(&o), -1);
  Put("/opt/ch/onvif_oem.xml", "<ONVIF_CONFIG><OEM name=\"n\" city=\"c\" model=\"m\"/></ONVIF_CONFIG>");
  ASSERT_EQ(GetOnvifOemInfo(&o), 0);
  EXPECT_STREQ(o.name, "n");
  EXPECT_STREQ(o.city, "c");
  EXPECT_STREQ(o.model, "m");
  EXPECT_STREQ(o.location, "");
}

TEST(ProductVersion, FirstLineCachedAndCut) {
  Put("/etc/product.ver", "1.2.3.4567890123456\n");
  EXPECT_STREQ(GetProductVersion(), "1.2.3.456789012");
  Put("/etc/product.ver", "9\n");
  EXPECT_STREQ(GetProductVersion(), "1.2.3.456789012");
}

// The identity chip's 256-byte block as a file at /dev/cry.
class ChipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir("/mnt/nand", 0755);
    block.assign(256, 0);
    for (int i = 40; i < 256; ++i) block[i] = static_cast<unsigned char>(i);
    for (const char* p : {"/mnt/nand/corlip.conf", "/mnt/nand/mavrinid.txt", "/mnt/nand/serverNo"}) unlink(p);
  }
  void Write() {
    FILE* f = fopen("/dev/cry", "wb");
    ASSERT_NE(f, nullptr);
    fwrite(block.data(), 1, block.size(), f);
    fclose(f);
  }
  void Magic(uint32_t m) {
    for (int i = 0; i < 4; ++i) block[16 + i] = static_cast<unsigned char>(m >> (8 * i));
  }
  std::vector<unsigned char> block;
};

TEST_F(ChipTest, CorlipRanges) {
  struct {
    int start, end, rc;
    size_t len;
  } rows[] = {{0, 192, 0, 192}, {0, 0, 0, 0}, {96, 192, 0, 192}, {0, 193, -1, 0}, {1, 100, -1, 0}, {96, 191, -1, 0}};
  for (const auto& r : rows) {
    unlink("/mnt/nand/corlip.conf");
    Magic(0xBC98AED0u);
    block[20] = static_cast<unsigned char>(r.start);
    block[21] = static_cast<unsigned char>(r.end);
    Write();
    const std::vector<unsigned char> before = block;
    EXPECT_EQ(ReadCorlipConfig(), r.rc) << r.start << "~" << r.end;
    if (r.rc != 0) continue;
    const std::string conf = Slurp("/mnt/nand/corlip.conf");
    ASSERT_EQ(conf.size(), r.len);
    const size_t fixed = r.start == 96 ? 96 : 0;
    for (size_t i = 0; i < fixed; ++i) EXPECT_EQ(static_cast<unsigned char>(conf[i]), 0u);  // the build's block
    for (size_t i = fixed; i < conf.size(); ++i)
      ASSERT_EQ(static_cast<unsigned char>(conf[i]), static_cast<unsigned char>(40 + i - fixed)) << i;
    std::string chip = Slurp("/dev/cry");
    EXPECT_EQ(std::vector<unsigned char>(chip.begin(), chip.end()), before);  // the chip is only read
  }
  Magic(0x12345678u);
  Write();
  EXPECT_EQ(ReadCorlipConfig(), -1);
}

TEST_F(ChipTest, MavrinIdStaysInsideTheBlock) {
  memcpy(&block[231], "KNLG", 4);
  block[236] = 255;  // a length far past the block
  Write();
  ASSERT_EQ(ReadMavrinId(), 0);
  const std::string id = Slurp("/mnt/nand/mavrinid.txt");
  EXPECT_EQ(id.size(), 256u - 239u);
  block.assign(256, 0);
  memcpy(&block[50], "KNLG", 4);
  block[55] = 6;
  memcpy(&block[58], "ID1234", 6);
  memcpy(&block[100], "KNLG", 4);
  Write();
  ASSERT_EQ(ReadMavrinId(), 0);
  EXPECT_EQ(Slurp("/mnt/nand/mavrinid.txt"), "ID1234");
  block.assign(256, 0);
  memcpy(&block[232], "KNLG", 4);  // past the range
  Write();
  EXPECT_EQ(ReadMavrinId(), -1);
}

TEST_F(ChipTest, SzyLengths) {
  struct {
    int b20, len, rc;
  } rows[] = {{0, 32, 0}, {0, 33, -1}, {1, 10, -1}, {0, 0, 0}};
  for (const auto& r : rows) {
    Magic(0x8898AED0u);
    block[20] = static_cast<unsigned char>(r.b20);
    block[21] = static_cast<unsigned char>(r.len);
    Write();
    EXPECT_EQ(ReadSzyServerNo(), r.rc) << r.b20 << "/" << r.len;
    if (r.rc == 0) {
      EXPECT_EQ(Slurp("/mnt/nand/serverNo").size(), static_cast<size_t>(r.len));
    }
  }
  Magic(0xBC98AED0u);
  Write();
  EXPECT_EQ(ReadSzyServerNo(), -1);
  unlink("/dev/cry");
  EXPECT_EQ(ReadSzyServerNo(), -1);
}

}  // namespace
