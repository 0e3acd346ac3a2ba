// The supervisor's build of the OSD position: corner margins of 16 x scale
// without the GB28181 flag, the flag's margins unchanged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "osd_test_util.h"
#include "platform/osd/osd.h"

namespace {

TEST(OsdSupervisor, CornerMarginsFollowTheScale) {
  mkdir("/opt/ch", 0755);
  struct Case {
    bool gb;
    float scale;
    int point;
    int w, h, bw, bh;
    int x, y;
  } cases[] = {
      {false, 1, 0, 1920, 1080, 256, 32, 16, 16},      {false, 2, 0, 1920, 1080, 256, 32, 32, 32},
      {false, 3, 0, 1920, 1080, 256, 32, 48, 48},      {false, 1, 3, 1920, 1080, 256, 32, 1648, 1032},
      {false, 2, 3, 1920, 1080, 256, 32, 1632, 1016},  {false, 3, 3, 1920, 1080, 256, 32, 1616, 1000},
      {false, 3, 1, 1920, 1080, 256, 32, 48, 1000},    {false, 3, 2, 1920, 1080, 256, 32, 1616, 48},
      {false, 1.5f, 3, 1920, 1080, 256, 32, 1640, 1024},
      {false, 3, 3, 300, 100, 260, 60, 16, 16},  // right and bottom at least 16
      {true, 1, 0, 1920, 1080, 256, 32, 32, 16},       {true, 2, 3, 1920, 1080, 256, 32, 1600, 1016},
      {true, 3, 3, 1920, 1080, 256, 32, 1568, 1000},
  };
  for (const Case& c : cases) {
    unlink("/opt/ch/flag.osd.gb28181");
    if (c.gb) osdtest::Touch("/opt/ch/flag.osd.gb28181");
    OsdGeometry g{0, 0, 0, 0, c.scale};
    getBmpPos(0, c.point, &g, c.w, c.scale, c.bw, c.h, c.bh);
    EXPECT_EQ(g.x, c.x) << "scale " << c.scale << " point " << c.point << " gb " << c.gb;
    EXPECT_EQ(g.y, c.y) << "scale " << c.scale << " point " << c.point << " gb " << c.gb;
  }
  unlink("/opt/ch/flag.osd.gb28181");
}

}  // namespace
