// Picture sizes of resolution names under each video norm.
#include "platform/media_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/product_table.h"

namespace {

TEST(ResGetDmt, NamesNormsAndNumbers) {
  unlink(PRODUCT_TYPE_FILE);
  ProductTableResetForTest();
  struct Case {
    const char* name;
    const char* norm;
    int w, h;
  } cases[] = {
      {"D1", "HPAL", 1280, 768},   {"D1", "NTSC", 704, 480},    {"D1", "SECAM", 704, 576},
      {"2560X1440", "PAL", 2560, 1440}, {"1920x1080", "NTSC", 1920, 1080}, {"no-such", "PAL", 1280, 720},
      {"QCIF", "PAL", 192, 160},   {"QCIF", "EPAL", 240, 144},  {"960H", "HNTSC", 1280, 640},
      {"960H", "PAL", 960, 576},   {"HD1", "HPAL", 704, 288},   {"5MP", "PAL", 2592, 1920},
      {"x1080", "PAL", 1280, 720}, {"1920x", "PAL", 1280, 720}, {"", "PAL", 1280, 720},
  };
  for (const Case& c : cases) {
    int w = -1, h = -1;
    ResGetDmt(c.name, c.norm, &w, &h);
    EXPECT_EQ(c.w, w) << c.name << " " << c.norm;
    EXPECT_EQ(c.h, h) << c.name << " " << c.norm;
  }
  int w = 0, h = 0;
  ResGetDmtByNorm("CIF", 1, &w, &h);
  EXPECT_EQ(288, h) << "1 is PAL";
  ResGetDmtByNorm("CIF", 2, &w, &h);
  EXPECT_EQ(240, h) << "anything else NTSC";
  // Products with the other 5MP sensor.
  std::ofstream(PRODUCT_TYPE_FILE) << "VT620M2";
  ResGetDmt("5MP", "PAL", &w, &h);
  EXPECT_EQ(2688, w);
  EXPECT_EQ(1512, h);
  unlink(PRODUCT_TYPE_FILE);
}

}  // namespace
