// The record client against fwsim's recording service: what crosses queue 5
// (decoded by fwsim's own code), the format's long wait on a clock of the
// test's, answers of the wrong command, and kill-to-restart of a silent server.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/msg.h>

#include <chrono>
#include <string>
#include <thread>

#include "fw_test_util.h"
#include "ipc/record_msg.h"
#include "record_service.h"

namespace {

using Clock = std::chrono::steady_clock;

void RemoveQueue5() {
  key_t k = ftok("/opt/ch", 5);
  int q = msgget(k, 0);
  if (q >= 0) msgctl(q, IPC_RMID, nullptr);
}

// A clock whose pauses only move it on: the format's 1-s polls take no time.
int64_t g_fake_us = 0;
int g_fake_sleeps = 0;
int64_t FakeNow() { return g_fake_us; }
void FakeSleep(uint32_t us) {
  g_fake_us += us;
  ++g_fake_sleeps;
}
const devsdk::MonoClock kFake = {FakeNow, FakeSleep};

class RecordMsgTest : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> faults) {
    RemoveQueue5();
    fwsim::RecordOptions o;
    o.keepLines = true;
    o.faults = std::move(faults);
    sim_.reset(new fwsim::RecordSim(o));
    ASSERT_EQ(0, sim_->Start());
    ASSERT_EQ(0, RecordMsgDrvInit(11));
  }
  void TearDown() override {
    devsdk::SetRecordMsgClock(nullptr);
    if (sim_) sim_->Stop();
  }
  // The journal's request lines, in order.
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    for (const std::string& l : sim_->journal().Lines())
      if (l.find("\"event\":\"req\"") != std::string::npos) out.push_back(l);
    return out;
  }
  std::string WaitFor(const std::vector<std::string>& parts, int ms = 3000) {
    std::string line;
    sim_->journal().WaitFor([&](const std::string& l) { return fwtest::Has(l, parts); }, ms, &line);
    return line;
  }
  std::unique_ptr<fwsim::RecordSim> sim_;
};

TEST(RecordMsgNotStarted, EveryCommandFailsBeforeTheQueueIsOpen) {
  EXPECT_EQ(-1, RecordMsgStartRecord());
  EXPECT_EQ(-1, RecordMsgStopRecord());
  EXPECT_EQ(-1, RecordMsgNotifyEvent(1, 2, 3, nullptr, 0));
  EXPECT_EQ(-1, RecordMsgStopTaskOnStorage("/mnt/mmc0"));
  EXPECT_EQ(-1, RecordMsgFormatStorage("/mnt/mmc0"));
  EXPECT_EQ(-1, RecordMsgUmountStorage("/mnt/mmc0"));
  EXPECT_EQ(-1, RecordMsgNotifyTimeZoneChange("CET-1CEST"));
}

TEST_F(RecordMsgTest, OneWayCommandsAsTheServiceDecodesThem) {
  Start({});
  std::string data512(512, '\0');
  for (int i = 0; i < 512; ++i) data512[i] = static_cast<char>(i * 7 + 1);
  std::string hex512;
  for (unsigned char c : data512) {
    static const char d[] = "0123456789abcdef";
    hex512 += d[c >> 4];
    hex512 += d[c & 15];
  }
  std::string path1023 = "/mnt/" + std::string(1018, 'p');
  struct Row {
    const char* what;
    std::function<int()> call;
    int rc;
    std::vector<std::string> expect;  // empty: nothing reaches the queue
  } rows[] = {
      {"start", [] { return RecordMsgStartRecord(); }, 0, {"\"src\":0", "\"cmd\":1,", "\"size\":1036"}},
      {"stop", [] { return RecordMsgStopRecord(); }, 0, {"\"src\":0", "\"cmd\":2,"}},
      {"event 600", [&] { return RecordMsgNotifyEvent(7, -8, 9, data512.data(), 600); }, 0,
       {"\"cmd\":3,", "\"a\":7", "\"b\":-8", "\"c\":9", "\"length\":0", "\"nonzero_after\":0"}},
      {"event 512", [&] { return RecordMsgNotifyEvent(1, 2, 3, data512.data(), 512); }, 0,
       {"\"cmd\":3,", "\"length\":512", "\"data\":\"" + hex512 + "\"", "\"nonzero_after\":0"}},
      {"event no data", [] { return RecordMsgNotifyEvent(1, 2, 3, nullptr, 20); }, 0,
       {"\"cmd\":3,", "\"length\":0"}},
      {"stop tasks", [] { return RecordMsgStopTaskOnStorage("/mnt/mmc1"); }, 0,
       {"\"src\":0", "\"cmd\":4,", "\"text\":\"/mnt/mmc1\"", "\"text_length\":9"}},
      {"path 1023", [&] { return RecordMsgStopTaskOnStorage(path1023.c_str()); }, 0,
       {"\"cmd\":4,", "\"text_length\":1023"}},
      {"path 1024", [] { return RecordMsgStopTaskOnStorage(("/" + std::string(1023, 'q')).c_str()); }, -1, {}},
      {"format 1024", [] { return RecordMsgFormatStorage(("/" + std::string(1023, 'q')).c_str()); }, -1, {}},
      {"umount 1024", [] { return RecordMsgUmountStorage(("/" + std::string(1023, 'q')).c_str()); }, -1, {}},
      {"zone", [] { return RecordMsgNotifyTimeZoneChange("CET-1CEST,M3.5.0,M10.5.0/3"); }, 0,
       {"\"src\":0", "\"cmd\":1052", "\"text\":\"CET-1CEST,M3.5.0,M10.5.0/3\""}},
      {"zone 1023", [] { return RecordMsgNotifyTimeZoneChange(std::string(1023, 'z').c_str()); }, 0,
       {"\"cmd\":1052", "\"text_length\":1023"}},
      {"zone 1024", [] { return RecordMsgNotifyTimeZoneChange(std::string(1024, 'z').c_str()); }, -1, {}},
      {"zone null", [] { return RecordMsgNotifyTimeZoneChange(nullptr); }, -1, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    size_t before = Requests().size();
    EXPECT_EQ(r.rc, r.call());
    if (r.expect.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_EQ(before, Requests().size());
      continue;
    }
    for (int i = 0; i < 300 && Requests().size() <= before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> now = Requests();
    ASSERT_EQ(before + 1, now.size());
    EXPECT_TRUE(fwtest::Has(now.back(), r.expect)) << now.back();
  }
}

TEST_F(RecordMsgTest, FormatAnsweredAfterTwoAndAHalfSecondsIsTakenByTheThirdPoll) {
  Start({"slow=2500 cmd=5", "result=7 cmd=5"});
  auto t0 = Clock::now();
  EXPECT_EQ(7, RecordMsgFormatStorage("/mnt/mmc0"));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_GE(ms, 2900);
  EXPECT_LT(ms, 3800);
  EXPECT_FALSE(WaitFor({"\"cmd\":5,", "\"src\":11", "\"text\":\"/mnt/mmc0\""}).empty());
}

TEST_F(RecordMsgTest, AnUnmountAnswerDuringAFormatIsDropped) {
  Start({"wrong cmd=5", "slow=1200 cmd=5", "result=4 cmd=5"});
  EXPECT_EQ(4, RecordMsgFormatStorage("/mnt/usb"));
  EXPECT_FALSE(WaitFor({"\"event\":\"answer\"", "\"cmd\":6,", "\"result\":-99"}).empty());
}

TEST(RecordFormatWait, GivesUpOnlyPastSixThousandSeconds) {
  struct {
    int64_t ms;
    bool give_up;
  } rows[] = {{0, false}, {1000, false}, {5999999, false}, {6000000, false}, {6000001, true}, {7000000, true}};
  for (const auto& r : rows) EXPECT_EQ(r.give_up, devsdk::RecordFormatGiveUp(r.ms)) << r.ms;
}

TEST_F(RecordMsgTest, FormatGivesUpAfterSixThousandSecondsAndTheLateAnswerIsNotTakenByAnUnmount) {
  struct {
    const char* what;
    bool wait_for_late_answer;  // the late answer is queued before the unmount is sent
  } rows[] = {{"drained before the send", true}, {"dropped while waiting", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Start({"slow=400 cmd=5", "result=7 cmd=5", "slow=800 cmd=6", "result=3 cmd=6"});
    g_fake_us = 0;
    g_fake_sleeps = 0;
    devsdk::SetRecordMsgClock(&kFake);
    EXPECT_EQ(-1, RecordMsgFormatStorage("/mnt/mmc0"));
    devsdk::SetRecordMsgClock(nullptr);
    // Polls at 1, 2, ... 6001 s: the one past the limit ends the wait.
    EXPECT_EQ(6001, g_fake_sleeps);
    if (row.wait_for_late_answer) {
      ASSERT_FALSE(WaitFor({"\"event\":\"answer\"", "\"cmd\":5,"}).empty());
    }
    EXPECT_EQ(3, RecordMsgUmountStorage("/mnt/mmc0"));
    sim_->Stop();
  }
}

// The process form under its keeper: a server that stops reading fills queue 5;
// the stop request that cannot be sent kills it and the keeper starts it again.
TEST(RecordMsgKeeper, AFailedStopRecordRestartsASilentServer) {
  RemoveQueue5();
  std::string journal = "/tmp/record-keeper.jsonl";
  pid_t keeper = fwtest::Spawn({fwtest::FwsimPath(), "--service", "record", "--keeper", "--journal", journal,
                                "--fault", "silent"});
  ASSERT_GT(keeper, 0);
  ASSERT_FALSE(fwtest::WaitLine(journal, {"\"service\":\"record\"", "\"event\":\"start\""}, 5000).empty());
  ASSERT_EQ(0, RecordMsgDrvInit(11));
  key_t k = ftok("/opt/ch", 5);
  int q = msgget(k, 0);
  ASSERT_GE(q, 0);
  struct msqid_ds ds;
  int sent = 0;
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(0, RecordMsgNotifyEvent(i, 0, 0, nullptr, 0));  // a lost notice is not retried
    ASSERT_EQ(0, msgctl(q, IPC_STAT, &ds));
    if (ds.__msg_cbytes + 1036 > ds.msg_qbytes) break;
    ++sent;
  }
  ASSERT_LT(sent, 199) << "queue 5 never filled";
  EXPECT_EQ(0, RecordMsgStopRecord());
  EXPECT_FALSE(fwtest::WaitLine(journal, {"\"service\":\"keeper\"", "\"event\":\"exit\"", "SIGTERM"}, 5000).empty());
  std::string again;
  for (int i = 0; i < 50 && again.empty(); ++i) {
    std::vector<std::string> lines = fwtest::JournalLines(journal);
    int starts = 0;
    for (const std::string& l : lines)
      if (fwtest::Has(l, {"\"service\":\"record\"", "\"event\":\"start\""})) ++starts;
    if (starts >= 2) again = "yes";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ("yes", again);
  fwtest::StopChild(keeper);
}

}  // namespace
