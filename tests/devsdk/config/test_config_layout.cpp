// The module id table against the documented one, in this build's variant:
// parts after MediaStreamConfig lie 4 bytes further in the supervisor build.
#include <gtest/gtest.h>

#include "base/global_config.h"
#include "config/module_ids.h"

namespace {

#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
const int kShift = 4;
#else
const int kShift = 0;
#endif

struct Documented {
  int get_id, offset, size, set_id;
};

// As published for the alarm service's build.
const Documented kIds[] = {
    {200, 50288, 6216, 220}, {201, 50288, 4484, 221}, {202, 54772, 120, 222},
    {203, 54892, 1204, 223}, {204, 56096, 304, 224},  {205, 56400, 32, 227},
    {206, 56432, 20, -1},    {207, 56452, 24, -1},    {208, 56476, 28, 230},
    {300, 70364, 5064, 320}, {305, 70364, 342, 325},  {306, 70708, 1068, 326},
    {310, 71776, 68, -1},    {311, 71844, 1032, -1},  {312, 72876, 4, -1},
    {313, 72880, 876, -1},   {314, 73756, 776, -1},   {315, 74532, 8, 335},
    {316, 74540, 888, 336},  {337, -1, 342, -1},      {400, 58780, 5252, 420},
    {401, 58780, 2352, 421}, {402, 61132, 2900, 422}, {500, 56504, 2276, 520},
    {501, 56504, 2208, 521}, {502, 58712, 68, 522},   {503, 56680, 380, 523},
    {504, 56504, 176, 524},  {505, 57076, 280, 525},  {507, 58712, 24, 527},
    {508, 58736, 44, 528},   {509, 57356, 128, 529},  {510, 57484, 68, 530},
    {511, 57552, 1160, 531}, {600, 64032, 468, 620},  {650, 64500, 156, 670},
    {680, 75428, 372, 681},  {700, 64656, 5708, 720}, {800, 0, 50288, 820},
    {801, 0, 20212, 821},    {802, 20212, 5432, 822}, {803, 30360, 4716, 823},
    {804, 25644, 4716, 824}, {805, 35076, 44, 825},   {806, 35120, 16, 827},
    {807, 35136, 4892, 828}, {808, 40028, 4972, 829}, {809, 49888, 324, 830},
    {810, 45000, 4888, 832}, {811, 50212, 76, 833},
};

TEST(ModuleConfigTable, MatchesTheDocumentedIdsInThisBuild) {
  EXPECT_EQ(sizeof(kIds) / sizeof(kIds[0]), kModuleConfigCount);
  for (const Documented& d : kIds) {
    SCOPED_TRACE(d.get_id);
    const ModuleConfigEntry* e = FindModuleConfig(d.get_id);
    ASSERT_NE(nullptr, e);
    int want = d.offset > 64032 ? d.offset + kShift : d.offset;
    int size = d.get_id == 600 ? d.size + kShift : d.size;
    EXPECT_EQ(want, e->offset);
    EXPECT_EQ(size, static_cast<int>(e->size));
    EXPECT_EQ(d.set_id, e->set_id);
    if (d.set_id >= 0) {
      EXPECT_EQ(e, FindModuleConfigBySetId(d.set_id));
    }
    if (e->offset >= 0) {
      EXPECT_LE(e->offset + e->size, sizeof(GlobalConfig));
    }
  }
  EXPECT_EQ(nullptr, FindModuleConfig(506));
  EXPECT_EQ(75864 + kShift, static_cast<int>(sizeof(GlobalConfig)));
}

}  // namespace
