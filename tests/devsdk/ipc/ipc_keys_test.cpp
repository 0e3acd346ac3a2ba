// Channel keys, queue modes and the system segment's slots.
#include "ipc/ipc_keys.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include "ipc/msg_queue.h"

namespace {

TEST(IpcKeys, SystemSegmentSlotOfEachProcessIndex) {
  struct Case {
    int index;
    int offset;
  } cases[] = {
      {2, 0},       {11, 294912}, {18, 524288},  // (index - 2) x 32768
      {1, -1},      {19, -1},     {20, -1},     {21, -1},  // no slot inside the 0x88000 bytes
      {0, -1},      {22, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.offset, ShmSlotOffset(c.index)) << "index " << c.index;
    if (c.offset >= 0) {
      EXPECT_LE(c.offset + SYS_SHM_SLOT_SIZE, SYS_SHM_SIZE) << "index " << c.index;
    }
  }
}

// Every queue of the table opens on ftok("/opt/ch", id) with mode 0666.
TEST(IpcKeys, QueuesOfTheTableAreCreatedOnTheirKeysWithMode0666) {
  int queues = 0;
  for (size_t i = 0; i < IpcKeyTableCount; ++i) {
    const IpcKeyEntry& e = IpcKeyTable[i];
    if (e.kind != IPC_OBJ_QUEUE || e.literal) continue;
    ++queues;
    int qid = MsgInit(e.id);
    ASSERT_GE(qid, 0) << "channel " << e.id;
    struct msqid_ds ds;
    ASSERT_EQ(0, msgctl(qid, IPC_STAT, &ds));
    EXPECT_EQ(ftok("/opt/ch", e.id), ds.msg_perm.__key) << "channel " << e.id;
    EXPECT_EQ(0666u, ds.msg_perm.mode & 0777u) << "channel " << e.id;
    EXPECT_EQ(qid, MsgInit(e.id)) << "a second open finds the same queue";
    MsgKill(qid);
  }
  EXPECT_EQ(13, queues);
}

}  // namespace
