// Channel keys, queue modes and the system segment's slots.
#include "base/ipc_keys.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <string>

#include "base/msg_queue.h"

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

// The bus as documented, typed here: id, literal key, kind, size (queue:
// bytes after the type word; segment: bytes; semaphore set: count; -1 where
// the documentation gives the record but no size) and how it is opened.
struct DocumentedChannel {
  int id;
  int literal;
  IpcObjectKind kind;
  long size;
  IpcOpenRule open;
};
const DocumentedChannel kDocumented[] = {
    {1, 0, IPC_OBJ_QUEUE, 28, IPC_OPEN_WAIT},
    {1, 0, IPC_OBJ_SEGMENT, 0x88000, IPC_OPEN_CREATE},
    {2, 0, IPC_OBJ_QUEUE, 260, IPC_OPEN_CREATE_OR_WAIT},
    {2, 0, IPC_OBJ_SEGMENT, 6144, IPC_OPEN_CREATE},
    {3, 0, IPC_OBJ_QUEUE, 252, IPC_OPEN_CREATE},
    {5, 0, IPC_OBJ_QUEUE, 1036, IPC_OPEN_CREATE},
    {6, 0, IPC_OBJ_QUEUE, 336, IPC_OPEN_CREATE},
    {7, 0, IPC_OBJ_QUEUE, 272, IPC_OPEN_CREATE},
    {8, 0, IPC_OBJ_QUEUE, 272, IPC_OPEN_CREATE},
    {9, 0, IPC_OBJ_QUEUE, 272, IPC_OPEN_CREATE},
    {12, 0, IPC_OBJ_QUEUE, 272, IPC_OPEN_CREATE},
    {15, 0, IPC_OBJ_QUEUE, 272, IPC_OPEN_CREATE},
    {16, 0, IPC_OBJ_QUEUE, 272, IPC_OPEN_CREATE},
    {17, 0, IPC_OBJ_SEGMENT, -1, IPC_OPEN_CREATE},
    {19, 0, IPC_OBJ_QUEUE, -1, IPC_OPEN_CREATE},
    {21, 0, IPC_OBJ_QUEUE, -1, IPC_OPEN_CREATE_OR_WAIT},
    {22, 0, IPC_OBJ_SEGMENT, -1, IPC_OPEN_CREATE},
    {388, 1, IPC_OBJ_SEGMENT, 108, IPC_OPEN_CREATE},
    {299, 1, IPC_OBJ_SEGMENT, 11206, IPC_OPEN_CREATE},
    {100, 1, IPC_OBJ_SEMSET, 2, IPC_OPEN_CREATE},
    {200, 1, IPC_OBJ_SEMSET, 2, IPC_OPEN_CREATE},
};

TEST(IpcKeys, TableHoldsTheDocumentedChannelsAndSizes) {
  EXPECT_EQ(sizeof(kDocumented) / sizeof(kDocumented[0]), IpcKeyTableCount);
  for (const DocumentedChannel& d : kDocumented) {
    SCOPED_TRACE("channel " + std::to_string(d.id) + (d.literal ? " (literal)" : "") + " kind " +
                 std::to_string(d.kind));
    const IpcKeyEntry* e = IpcKeyFind(d.id, d.kind, d.literal);
    ASSERT_NE(nullptr, e);
    if (d.size >= 0) {
      EXPECT_EQ(d.size, static_cast<long>(e->size));
    }
    EXPECT_EQ(d.open, e->open);
  }
  EXPECT_EQ(0x88000, SYS_SHM_SIZE);
  EXPECT_EQ(22, PROCESS_KEY_END);
}

// Every documented queue opens on ftok("/opt/ch", id) with mode 0666.
TEST(IpcKeys, QueuesAreCreatedOnTheirKeysWithMode0666) {
  const int kQueueIds[] = {1, 2, 3, 5, 6, 7, 8, 9, 12, 15, 16, 19, 21};
  for (int id : kQueueIds) {
    int qid = MsgInit(id);
    ASSERT_GE(qid, 0) << "channel " << id;
    struct msqid_ds ds;
    ASSERT_EQ(0, msgctl(qid, IPC_STAT, &ds));
    EXPECT_EQ(ftok("/opt/ch", id), ds.msg_perm.__key) << "channel " << id;
    EXPECT_EQ(0666u, ds.msg_perm.mode & 0777u) << "channel " << id;
    EXPECT_EQ(qid, MsgInit(id)) << "a second open finds the same queue";
    MsgKill(qid);
  }
}

}  // namespace
