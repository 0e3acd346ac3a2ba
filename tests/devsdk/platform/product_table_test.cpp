// Product detection (flag files, the model file), the per-product values and
// the device identity with a double of the identity store.
#include "platform/product_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

void Spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

unsigned char g_sn[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
int g_serial_reads = 0;
int SerialDouble(unsigned char sn[8]) {
  ++g_serial_reads;
  memcpy(sn, g_sn, 8);
  return 0;
}
int ModelDouble(char* out, size_t n) {
  snprintf(out, n, "%s", "X-FROM-STORE");
  return 0;
}
const IdentityStore kDouble = {SerialDouble, ModelDouble};

class ProductTable : public ::testing::Test {
 protected:
  void SetUp() override {
    if (system("rm -rf /opt/ch/* /tmp/product_type.txt") != 0) FAIL();
    mkdir("/opt/ch", 0755);
    ProductTableResetForTest();
    SetIdentityStore(nullptr);
  }
  void TearDown() override { SetIdentityStore(nullptr); }
};

TEST_F(ProductTable, FlagFileDetection) {
  struct {
    std::vector<const char*> flags;
    int type;
  } cases[] = {
      {{}, -1},
      {{"vt310s3.flag", "vt310s6.flag"}, 0xB01B},  // table order, not code order
      {{"vt310s6.flag"}, 0xB023},
      {{"nx-ipc617-35q.flag"}, 0xB207},
      {{"VT310K.flag"}, -1},  // names are lower case
      {{"gpr57x2.flag", "vt310k.flag"}, 0xB001},
  };
  for (const auto& c : cases) {
    SetUp();
    for (const char* f : c.flags) Spit(std::string("/opt/ch/") + f, "");
    EXPECT_EQ(c.type, GetDeviceTypeByFlag()) << (c.flags.empty() ? "none" : c.flags[0]);
    EXPECT_EQ(c.type, GetDeviceType());
  }
}

TEST_F(ProductTable, FailedDetectionIsRetried) {
  EXPECT_EQ(-1, GetDeviceType());
  char model[32] = "x";
  EXPECT_EQ(-1, GetDeviceTypeStr(model));
  Spit("/opt/ch/vd260s.flag", "");
  EXPECT_EQ(0xB015, GetDeviceType());
  ASSERT_EQ(0, GetDeviceTypeStr(model));
  EXPECT_STREQ("VD260S", model);
  unlink("/opt/ch/vd260s.flag");
  EXPECT_EQ(0xB015, GetDeviceType()) << "a found type is kept";
}

TEST_F(ProductTable, ModelFile) {
  struct {
    const char* text;  // null: no file
    int type;
  } cases[] = {
      {nullptr, 1},       {"", 1},          {"VT310S3", 0xB01B}, {"VT310S3\n", 1},
      {"vt310s3", 1},     {"NX-IPC850X", 0xB209}, {"GPR57X2", 0xB20B},
      {"VT310S3 and more text than the 31 bytes that are read", 1},
  };
  for (const auto& c : cases) {
    unlink(PRODUCT_TYPE_FILE);
    if (c.text != nullptr) Spit(PRODUCT_TYPE_FILE, c.text);
    EXPECT_EQ(c.type, GetProductType()) << (c.text ? c.text : "no file");
  }
}

TEST_F(ProductTable, ModelTextIsKeptOnceRead) {
  EXPECT_STREQ("", GetProductTypeStr());
  Spit(PRODUCT_TYPE_FILE, "VT850M");
  EXPECT_STREQ("VT850M", GetProductTypeStr()) << "an empty reading is tried again";
  Spit(PRODUCT_TYPE_FILE, "VT310K");
  EXPECT_STREQ("VT850M", GetProductTypeStr());
  EXPECT_EQ(0xB001, GetProductType()) << "the code is read every time";
}

TEST_F(ProductTable, DetectWritesTheModelFile) {
  EXPECT_EQ(-1, product_type_detect());
  EXPECT_NE(0, access(PRODUCT_TYPE_FILE, F_OK));
  Spit("/opt/ch/nx-ipc617-35u.flag", "");
  EXPECT_EQ(0xB206, product_type_detect());
  EXPECT_EQ("NX-IPC617-35U", Slurp(PRODUCT_TYPE_FILE));
  EXPECT_EQ(0xB206, GetProductType());
}

TEST_F(ProductTable, EveryRow) {
  std::vector<std::string> models;
  for (const ProductEntry& e : g_productarray) {
    ProductTableResetForTest();
    SetDeviceType(static_cast<int>(e.type));
    const bool old = e.type <= 0xB007;
    EXPECT_EQ(old ? 3001 : static_cast<int>(e.chip_family), GetDeviceChipFamily());
    EXPECT_STREQ(old ? "MSTAR_LINUX" : "MSTAR_I3_LINUX", GetDevicePlatformName()) << e.model;
    EXPECT_EQ(e.mem_size, GetDeviceMemSize());
    EXPECT_EQ(e.board_class, GetDeviceClass().board_class);
    EXPECT_EQ(static_cast<int>(e.type), GetProductClass().type);
    EXPECT_EQ(static_cast<int>(e.type), GetDeviceTypeFromStr(e.model));
    char model[32];
    ASSERT_EQ(0, GetDeviceTypeStr(model));
    EXPECT_STREQ(e.model, model);
    models.push_back(e.model);
  }
  EXPECT_EQ(46u, models.size());
  EXPECT_EQ(1, GetDeviceTypeFromStr("NOSUCH"));
  EXPECT_EQ(1, GetDeviceTypeFromStr(nullptr));
  EXPECT_STREQ("VT310S6", g_productarray[18].model);
}

TEST_F(ProductTable, MemorySize) {
  struct {
    int type;
    std::vector<const char*> flags;
    uint32_t size;
  } cases[] = {
      {0xB011, {}, 4081664},
      {0xB011, {"flag.vg"}, 5095424},
      {0xB011, {"flag.pd"}, 5095424},
      {0xB011, {"flag.vg", "flag.pd.madp"}, 4081664},
      {0xB021, {"flag.pd"}, 5095424},
      {0xB001, {"flag.pd"}, 8194048},  // chip family 3001
      {0xB109, {}, 8800256},
      {0xB109, {"flag.pd"}, 9814016},
      {0xB109, {"flag.pd", "flag.pd.madp"}, 8800256},
      {0xB105, {"flag.pd"}, 9814016},
      {0xB105, {}, 9814016},
      {0x1234, {}, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    for (const char* f : c.flags) Spit(std::string("/opt/ch/") + f, "");
    SetDeviceType(c.type);
    EXPECT_EQ(c.size, GetDeviceMemSize()) << std::hex << c.type << " " << c.flags.size();
  }
  SetDeviceType(0x1234);
  EXPECT_EQ(0, GetDeviceChipFamily());
  EXPECT_EQ(nullptr, GetDevicePlatformName());
  EXPECT_EQ(0u, GetDeviceClass().board_class);
  EXPECT_EQ(0x1234, GetDeviceClass().type);
}

TEST_F(ProductTable, IdentityStoreUnfilled) {
  char buf[32] = "junk";
  EXPECT_EQ(-1, GetDeviceSerialStr(buf));
  EXPECT_STREQ("", buf);
  strcpy(buf, "junk");
  EXPECT_EQ(-1, RefreshDeviceSerialStr(buf));
  EXPECT_STREQ("", buf);
  SetDeviceType(0x1234);  // in no row: the model comes from the store
  strcpy(buf, "junk");
  EXPECT_EQ(-1, GetDeviceTypeStr(buf));
  EXPECT_STREQ("", buf);
}

TEST_F(ProductTable, IdentityStoreDouble) {
  SetIdentityStore(&kDouble);
  g_serial_reads = 0;
  char buf[32];
  ASSERT_EQ(0, GetDeviceSerialStr(buf));
  EXPECT_STREQ("0123456789ABCDEF", buf);
  g_sn[7] = 0x00;
  ASSERT_EQ(0, GetDeviceSerialStr(buf));
  EXPECT_STREQ("0123456789ABCDEF", buf) << "cached";
  EXPECT_EQ(1, g_serial_reads);
  ASSERT_EQ(0, RefreshDeviceSerialStr(buf));
  EXPECT_STREQ("0123456789ABCD00", buf);
  ASSERT_EQ(0, GetDeviceSerialStr(buf));
  EXPECT_STREQ("0123456789ABCD00", buf);
  g_sn[7] = 0xEF;

  SetDeviceType(0x1234);
  ASSERT_EQ(0, GetDeviceTypeStr(buf));
  EXPECT_STREQ("X-FROM-STORE", buf);
}

TEST_F(ProductTable, ConcurrentFirstCalls) {
  SetIdentityStore(&kDouble);
  Spit(PRODUCT_TYPE_FILE, "VT620M2");
  Spit("/opt/ch/vt620m2.flag", "");
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([] {
      char sn[32], model[32];
      EXPECT_EQ(0, GetDeviceSerialStr(sn));
      EXPECT_STREQ("0123456789ABCDEF", sn);
      EXPECT_EQ(0, GetDeviceTypeStr(model));
      EXPECT_STREQ("VT620M2", model);
      EXPECT_STREQ("VT620M2", GetProductTypeStr());
      EXPECT_EQ(0xB102, GetDeviceType());
    });
  for (auto& t : threads) t.join();
}

TEST(ReadSmallFile, Limits) {
  Spit("/tmp/small", "abcdef");
  char buf[4];
  EXPECT_EQ(3, ReadSmallFile("/tmp/small", buf, sizeof(buf)));
  EXPECT_STREQ("abc", buf);
  Spit("/tmp/small", "");
  EXPECT_EQ(-1, ReadSmallFile("/tmp/small", buf, sizeof(buf)));
  EXPECT_EQ(-1, ReadSmallFile("/tmp/no-such-file", buf, sizeof(buf)));
}

}  // namespace
