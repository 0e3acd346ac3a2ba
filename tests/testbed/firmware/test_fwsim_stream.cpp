// fwsim's stream service through a queue-21 client typed here from the
// record layout (not the unit's library): the CMEM header, frames as ffprobe
// cut them with their private data, a locked frame that the ring never
// overwrites, a reader left behind, and the program under its keeper dying
// of its `killed` fault and coming back.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fw_test_util.h"
#include "fwsim.h"

namespace {

const char* kSources = "/tmp/fwsim-stream-test";

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Reply {
  int result = -99;
  uint8_t args[240] = {};
};

// One request on queue 21 from index 11; false when no reply came in 2 s.
bool Ask(int cmd, std::vector<uint32_t> words, Reply* out) {
  int q = msgget(ftok("/opt/ch", 21), 0);
  if (q < 0) return false;
  struct {
    long mtype;
    uint8_t body[260];
  } m = {21, {}};
  PutLe32(m.body, 11);
  PutLe32(m.body + 4, static_cast<uint32_t>(cmd));
  for (size_t i = 0; i < words.size(); ++i) PutLe32(m.body + 20 + 4 * i, words[i]);
  if (msgsnd(q, &m, 260, 0) != 0) return false;
  for (int i = 0; i < 200; ++i) {
    if (msgrcv(q, &m, 260, 11, IPC_NOWAIT) == 260) {
      out->result = static_cast<int>(Le32(m.body + 8));
      memcpy(out->args, m.body + 20, 240);
      return true;
    }
    usleep(10 * 1000);
  }
  return false;
}

// Locks the next frame of (kind, id), waiting up to 2 s for one.
bool LockNext(int kind, int id, Reply* r) {
  for (int i = 0; i < 200; ++i) {
    if (!Ask(6, {static_cast<uint32_t>(kind), static_cast<uint32_t>(id)}, r)) return false;
    if (r->result > 0) return true;
    usleep(10 * 1000);
  }
  return false;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Clear() {
  fwtest::ClearBus();
  int s = shmget(ftok("/opt/ch", 17), 0, 0);
  if (s >= 0) shmctl(s, IPC_RMID, nullptr);
}

class FwsimStream : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    mkdir("/opt/ch", 0755);
    std::string err;
    ASSERT_EQ(fwsim::MakeStreamSources(kSources, 2, false, &err), 0) << err;
  }
  void TearDown() override { Clear(); }
};

TEST_F(FwsimStream, HeaderFramesRingAndCursors) {
  Clear();
  fwsim::Options o;
  o.service = fwsim::Service::kStream;
  o.sources = kSources;
  o.keepLines = true;
  o.segmentSize = 1024 + 200000;  // a few frames: the ring wraps within a second
  fwsim::Sim sim(o);
  ASSERT_EQ(sim.Start(), 0);
  int shm = shmget(ftok("/opt/ch", 17), 0, 0);
  ASSERT_GE(shm, 0);
  uint8_t* seg = static_cast<uint8_t*>(shmat(shm, nullptr, SHM_RDONLY));
  ASSERT_NE(seg, reinterpret_cast<uint8_t*>(-1));
  EXPECT_EQ(0, memcmp(seg, "qfcm", 4));
  EXPECT_EQ(Le32(seg + 4), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(Le32(seg + 16), 1024u);
  EXPECT_EQ(Le32(seg + 20), 1u);

  Reply r;
  ASSERT_TRUE(Ask(1, {}, &r));
  EXPECT_NE(Le32(r.args), 0u);
  EXPECT_EQ(Le32(r.args + 4), 200000u);

  // The first frame is the source's first packet, its 16 private bytes after it.
  const std::vector<uint8_t> h264 = ReadFile(std::string(kSources) + "/main.h264");
  ASSERT_TRUE(Ask(2, {0, 1606}, &r));
  ASSERT_TRUE(Ask(2, {0, 1607}, &r));  // a second reader that lags
  ASSERT_TRUE(LockNext(0, 1606, &r));
  const uint32_t off = Le32(r.args), len = Le32(r.args + 4);
  EXPECT_EQ(Le32(r.args + 8), 1u);  // key frame
  ASSERT_GT(len, 16u);
  ASSERT_LE(off + len, 200000u);
  const uint8_t* frame = seg + 1024 + off;
  ASSERT_LE(len - 16, h264.size());
  EXPECT_EQ(0, memcmp(frame, h264.data(), len - 16));
  std::vector<uint8_t> held(frame, frame + len);

  // Held for a second: the ring goes round and never writes over it.
  usleep(1000 * 1000);
  EXPECT_EQ(0, memcmp(frame, held.data(), len));
  bool blocked = false;
  for (const std::string& l : sim.journal().Lines()) blocked = blocked || l.find("\"blocked\"") != std::string::npos;
  EXPECT_TRUE(blocked);
  ASSERT_TRUE(Ask(7, {0, 1606}, &r));
  EXPECT_EQ(r.result, 0);
  ASSERT_TRUE(Ask(7, {0, 1606}, &r));
  EXPECT_EQ(r.result, -1);  // nothing locked

  // The lagging reader's frame 0 is gone: it skips to the oldest frame.
  usleep(600 * 1000);
  ASSERT_TRUE(LockNext(0, 1607, &r));
  EXPECT_GT(Le32(r.args + 12), 0u);
  ASSERT_TRUE(Ask(7, {0, 1607}, &r));
  shmdt(seg);
  sim.Stop();
}

TEST_F(FwsimStream, KilledUnderItsKeeperComesBack) {
  Clear();
  const std::string journal = "/tmp/fwsim-stream-killed.jsonl";
  pid_t keeper = fwtest::StartFwsim({"--service", "stream", "--keeper", "--sources", kSources, "--stream-fault",
                                     "killed=3"},
                                    journal, "start");
  ASSERT_GT(keeper, 0);
  ASSERT_NE(fwtest::WaitLine(journal, {"\"service\":\"stream\"", "\"start\""}, 20000), "");
  Reply r;
  ASSERT_TRUE(Ask(2, {4, 1610}, &r));
  for (int i = 0; i < 3; ++i) Ask(6, {4, 1610}, &r);
  EXPECT_FALSE(Ask(6, {4, 1610}, &r));  // the fourth lock kills it
  EXPECT_NE(fwtest::WaitLine(journal, {"\"keeper\"", "\"exit\"", "\"signal\":\"SIGKILL\""}, 3000), "");
  // The keeper starts it again under the same name.
  std::string second;
  for (int i = 0; i < 100 && second.empty(); ++i) {
    int starts = 0;
    for (const std::string& l : fwtest::JournalLines(journal))
      if (fwtest::Has(l, {"\"service\":\"stream\"", "\"start\""}) && ++starts == 2) second = l;
    usleep(100 * 1000);
  }
  EXPECT_NE(second, "");
  std::ifstream comm("/proc/" + std::to_string(fwtest::JsonInt(second, "pid")) + "/comm");
  std::string name;
  std::getline(comm, name);
  EXPECT_EQ(name, "cmemstreamd");
  fwtest::StopChild(keeper);
}

}  // namespace
