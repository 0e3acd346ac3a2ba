// The system segment: creation, per-process slots and copies that must stay
// inside the segment's real size.
#include "base/shm_segment.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <vector>

#include "base/ipc_keys.h"

namespace {

key_t SystemKey() { return ftok("/opt/ch", 1); }

class ShmTest : public testing::Test {
 protected:
  void SetUp() override { Remove(); }
  void TearDown() override { Remove(); }
  static void Remove() {
    int id = shmget(SystemKey(), 0, 0);
    if (id >= 0) ShmRemove(id);
  }
};

TEST_F(ShmTest, CreatesTheSystemSegmentWithMode0660) {
  int id = ShmInit(1);
  ASSERT_GE(id, 0);
  struct shmid_ds ds;
  ASSERT_EQ(0, shmctl(id, IPC_STAT, &ds));
  EXPECT_EQ(static_cast<size_t>(0x88000), ds.shm_segsz);
  EXPECT_EQ(0660u, ds.shm_perm.mode & 0777u);
  EXPECT_EQ(SystemKey(), ds.shm_perm.__key);
  EXPECT_EQ(id, ShmInit(1)) << "a second start opens the same segment";
}

TEST_F(ShmTest, PayloadLandsInTheProcessSlot) {
  int id = ShmInit(1);
  ASSERT_GE(id, 0);
  const char payload[] = "payload of process 11";
  ASSERT_EQ(0, ShmWrite(ShmSlotOffset(11), payload, sizeof(payload)));

  // Read back through an attachment of the test's own.
  unsigned char* base = static_cast<unsigned char*>(shmat(id, nullptr, SHM_RDONLY));
  ASSERT_NE(reinterpret_cast<void*>(-1), static_cast<void*>(base));
  EXPECT_EQ(0, memcmp(base + 294912, payload, sizeof(payload)));
  shmdt(base);

  char back[sizeof(payload)] = {};
  ASSERT_EQ(0, ShmRead(294912, back, sizeof(back)));
  EXPECT_STREQ(payload, back);
}

TEST_F(ShmTest, CopiesOutsideTheSegmentAreRefused) {
  ASSERT_GE(ShmInit(1), 0);
  std::vector<unsigned char> buf(64, 0xAB);
  struct Case {
    int offset, length;
    int result;
  } cases[] = {
      {0x88000 - 4, 4, 0},     // the last bytes
      {0x88000 - 10, 20, -1},  // runs past the end
      {0x88000, 1, -1},
      {-1, 4, -1},
      {0, -1, -1},
      {0x7FFFFFF0, 32, -1},    // offset + length overflows an int
  };
  for (const Case& c : cases) {
    int len = c.length > 0 ? c.length : 0;
    EXPECT_EQ(c.result, ShmWrite(c.offset, buf.data(), c.length)) << c.offset << "+" << len;
    EXPECT_EQ(c.result, ShmRead(c.offset, buf.data(), c.length)) << c.offset << "+" << len;
  }
}

// Another process made the segment smaller than 0x88000: the opener gets the
// existing one, and the copies are held to its real size.
TEST_F(ShmTest, ExistingSmallerSegmentCannotBeOverrun) {
  int small = shmget(SystemKey(), 4096, IPC_CREAT | 0660);
  ASSERT_GE(small, 0);
  EXPECT_EQ(small, ShmInit(1));
  unsigned char buf[16] = {1, 2, 3};
  EXPECT_EQ(-1, ShmWrite(ShmSlotOffset(11), buf, sizeof(buf)));
  EXPECT_EQ(-1, ShmRead(4090, buf, sizeof(buf)));
  EXPECT_EQ(0, ShmWrite(4096 - 16, buf, sizeof(buf)));
  EXPECT_EQ(0, ShmRead(0, buf, sizeof(buf)));
}

TEST_F(ShmTest, RemovedSegmentIsForgotten) {
  int id = ShmInit(1);
  ASSERT_GE(id, 0);
  ASSERT_EQ(0, ShmRemove(id));
  unsigned char buf[4] = {};
  EXPECT_EQ(-1, ShmWrite(0, buf, sizeof(buf)));
  EXPECT_EQ(-1, ShmRead(0, buf, sizeof(buf)));
}

TEST_F(ShmTest, SizedSegment) {
  int id = ShmInitSize(2, 6144);
  ASSERT_GE(id, 0);
  struct shmid_ds ds;
  ASSERT_EQ(0, shmctl(id, IPC_STAT, &ds));
  EXPECT_EQ(6144u, ds.shm_segsz);
  EXPECT_EQ(0660u, ds.shm_perm.mode & 0777u);
  unsigned char buf[8] = {};
  EXPECT_EQ(-1, ShmWrite(6140, buf, sizeof(buf)));
  ShmRemove(id);
}

}  // namespace
