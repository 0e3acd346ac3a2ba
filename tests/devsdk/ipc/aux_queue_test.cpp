// Queue 6 records: the alarm report's layout and the bounds of each text.
#include "ipc/aux_queue.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

struct Record {
  long mtype;
  unsigned char body[AUX_MSG_BODY];
};

int32_t Word(const unsigned char* p) {
  return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

class AuxQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    qid_ = msgget(ftok("/opt/ch", 6), IPC_CREAT | 0666);
    ASSERT_GE(qid_, 0);
    ASSERT_EQ(AuxMsgDrvInit(11), 0);
  }
  void TearDown() override {
    AuxMsgDrvExit();
    msgctl(qid_, IPC_RMID, nullptr);
  }
  // The next record, or false when none is queued.
  bool Take(Record* r) { return msgrcv(qid_, r, AUX_MSG_BODY, 6, IPC_NOWAIT) == AUX_MSG_BODY; }
  int qid_ = -1;
};

TEST_F(AuxQueue, AlarmReportLayoutAndTextCut) {
  AuxAlarmTime t = {2026, 12, 16, 0, 5, 9};
  const std::string text(300, 't');
  ASSERT_EQ(AuxMsgReportAlarm(&t, 44, 2, 1, text.c_str()), 0);
  Record r;
  ASSERT_TRUE(Take(&r));
  EXPECT_EQ(Word(r.body), 0);        // no reply
  EXPECT_EQ(Word(r.body + 4), 131);
  const int32_t words[9] = {2026, 12, 16, 0, 5, 9, 44, 2, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Word(r.body + 16 + 4 * i), words[i]) << i;
  EXPECT_EQ(strnlen(reinterpret_cast<char*>(r.body + 52), 220), 219u);
}

TEST_F(AuxQueue, TextBounds) {
  const std::string s319(319, 'x'), s320(320, 'x');
  struct Row {
    const char* name;
    std::function<int()> call;
    int result;
    int cmd;  // 0: nothing is sent
  } rows[] = {
      {"PTZ text of 319", [&] { return AuxMsgPTZCmd(s319.c_str()); }, 0, 120},
      {"PTZ text of 320", [&] { return AuxMsgPTZCmd(s320.c_str()); }, -1, 0},
      {"no PTZ text", [] { return AuxMsgPTZCmd(nullptr); }, -1, 0},
      {"zone of 319", [&] { return AuxMsgNotifyTimeZoneChange(s319.c_str()); }, 0, 1052},
      {"zone of 320", [&] { return AuxMsgNotifyTimeZoneChange(s320.c_str()); }, -1, 0},
      {"thermal data of 18", [] { return AuxMsgThermalImagerCmd("123456789012345678", 18); }, 0, 125},
      {"thermal data of 19", [] { return AuxMsgThermalImagerCmd("1234567890123456789", 19); }, -1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.call(), r.result);
    Record rec;
    if (r.cmd == 0) {
      EXPECT_FALSE(Take(&rec));
      continue;
    }
    ASSERT_TRUE(Take(&rec));
    EXPECT_EQ(Word(rec.body + 4), r.cmd);
    if (r.cmd != 125) {
      EXPECT_EQ(strnlen(reinterpret_cast<char*>(rec.body + 16), 320), 319u);
    }
  }
}

TEST_F(AuxQueue, StoppedClientSendsNothing) {
  AuxMsgDrvExit();
  AuxAlarmTime t = {};
  EXPECT_EQ(AuxMsgReportAlarm(&t, 44, 0, 1, "x"), -1);
  Record r;
  EXPECT_FALSE(Take(&r));
}

}  // namespace
