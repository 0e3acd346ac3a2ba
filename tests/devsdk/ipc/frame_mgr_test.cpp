// The aux send queue: order, the drop of the oldest past the maximum, and
// the null-queue results.
#include "ipc/frame_mgr.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

namespace {

void* Numbered(int n) {
  int* p = static_cast<int*>(malloc(sizeof(int)));
  *p = n;
  return p;
}

TEST(FrameMgr, FiftyOneIntoFiftyKeepsTheNewest) {
  FrameMgr q;
  ASSERT_EQ(frame_mgr_init(&q, 50), 0);
  for (int i = 1; i <= 51; ++i) EXPECT_EQ(frame_mgr_push(&q, Numbered(i), 4, i), 4);
  EXPECT_EQ(frame_mgr_count(&q), 50);
  FrameItem peek = {};
  EXPECT_EQ(frame_mgr_peek(&q, &peek), 4);
  EXPECT_EQ(*static_cast<int*>(peek.data), 2);
  for (int i = 2; i <= 51; ++i) {
    FrameItem it = {};
    ASSERT_EQ(frame_mgr_pop(&q, &it), 4);
    EXPECT_EQ(*static_cast<int*>(it.data), i);
    EXPECT_EQ(it.flag, i);
    free(it.data);
  }
  FrameItem none = {};
  EXPECT_EQ(frame_mgr_pop(&q, &none), 0);
  EXPECT_EQ(frame_mgr_peek(&q, &none), 0);
  EXPECT_EQ(frame_mgr_destroy(&q), 0);
}

TEST(FrameMgr, ClearDestroyAndNullQueues) {
  FrameMgr q;
  ASSERT_EQ(frame_mgr_init(&q, 3), 0);
  for (int i = 0; i < 3; ++i) frame_mgr_push(&q, Numbered(i), 4, 0);
  EXPECT_EQ(frame_mgr_clear(&q), 0);
  EXPECT_EQ(frame_mgr_count(&q), 0);
  // Refused pushes leave the data with the caller.
  void* mine = Numbered(9);
  EXPECT_EQ(frame_mgr_push(&q, mine, 0, 0), -1);
  EXPECT_EQ(frame_mgr_push(&q, nullptr, 4, 0), -1);
  EXPECT_EQ(frame_mgr_push(nullptr, mine, 4, 0), -1);
  free(mine);
  // Still usable after a clear; destroy frees what is left.
  frame_mgr_push(&q, Numbered(1), 4, 0);
  EXPECT_EQ(frame_mgr_destroy(&q), 0);

  FrameItem it;
  EXPECT_EQ(frame_mgr_init(nullptr, 5), -1);
  EXPECT_EQ(frame_mgr_pop(nullptr, &it), -1);
  EXPECT_EQ(frame_mgr_count(nullptr), 0);
  EXPECT_EQ(frame_mgr_destroy(nullptr), -1);
}

}  // namespace
