// The shipped rows in which the two builds of the resolution tables differ,
// checked in each build against that build's values.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/res_tables.h"

namespace {

#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
constexpr bool kSupervisor = true;
#else
constexpr bool kSupervisor = false;
#endif

const VideoResEntry* Find(const VideoResEntry* list, const char* res, const char* codec, int stream) {
  for (; list->codec != nullptr; ++list)
    if (strcmp(list->resolution, res) == 0 && strcmp(list->codec, codec) == 0 && list->stream == stream) return list;
  return nullptr;
}

TEST(ResRowsByBuild, DifferingRows) {
  struct {
    const VideoResEntry* list;
    const char* name;
    const char* res;
    const char* codec;
    int alarm[3];  // frame rate min, max, limit in the alarm service's build
    int supervisor[3];
  } rows[] = {
      {ov4689_res_list, "ov4689", "2592X1944", "H265", {1, 20, 20}, {5, 20, 20}},
      {ov4689_res_list, "ov4689", "2592X1944", "H265+", {1, 20, 20}, {5, 20, 20}},
      {ov4689_res_list, "ov4689", "2592X1944", "H264", {1, 20, 20}, {5, 20, 20}},
      {ov4689_res_list, "ov4689", "2688X1520", "H264", {5, 25, 25}, {5, 20, 20}},
      {ov4689_res_list, "ov4689", "2560X1440", "H264", {1, 20, 20}, {5, 25, 25}},
      {sc2235_res_list_313e_3mp, "313e_3mp", "3MP", "H265+", {5, 15, 15}, {5, 20, 20}},
      {sc2235_res_list_313e_3mp, "313e_3mp", "3MP", "H265", {5, 15, 15}, {5, 20, 20}},
      {sc2235_res_list_313e_3mp, "313e_3mp", "2048X1536", "H265+", {5, 15, 15}, {5, 18, 20}},
      {sc2235_res_list_313e_3mp, "313e_3mp", "2048X1536", "H265", {5, 15, 15}, {5, 18, 20}},
      {sc2235_res_list_313e_3mp, "313e_3mp", "2048X1536", "H264", {5, 15, 15}, {5, 18, 20}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + r.res + " " + r.codec);
    const VideoResEntry* e = Find(r.list, r.res, r.codec, 0);
    ASSERT_NE(e, nullptr);
    const int* want = kSupervisor ? r.supervisor : r.alarm;
    EXPECT_EQ(want[0], e->fps_min);
    EXPECT_EQ(want[1], e->fps_max);
    EXPECT_EQ(want[2], e->fps_limit);
    EXPECT_LE(e->fps_default, e->fps_max);
  }
  // The supervisor's ov4689 list has no minimum of 1 left anywhere.
  int ones = 0;
  for (const VideoResEntry* e = ov4689_res_list; e->codec != nullptr; ++e) ones += e->fps_min == 1;
  EXPECT_EQ(kSupervisor ? 0 : 4, ones);
}

}  // namespace
