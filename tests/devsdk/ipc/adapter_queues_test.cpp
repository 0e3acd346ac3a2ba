// The P2P and platform-adapter drivers against fwsim's adapter services: which
// queues an alarm reaches for each set of marker files and in which order,
// the record limits as the services decode them, full and removed queues,
// and the Ry4 login-state exchange in real time.
//
// The P2P driver's adapter flags stay set for the life of a process, so every
// call of P2pMsgDrvInit runs in a child of the test process.
#include "ipc/adapter_queues.h"

#include <string.h>
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../base/slog_listener.h"
#include "adapter_service.h"
#include "base/msg_queue.h"
#include "base/slog.h"
#include "fw_test_util.h"
#include "platform/shell_cmd.h"
#include "sdk/timezone.h"

namespace {

using Clock = std::chrono::steady_clock;
const int kQueues[] = {7, 8, 9, 12, 15, 16};

void RemoveQueue(int id) {
  int q = msgget(ftok("/opt/ch", id), 0);
  if (q >= 0) msgctl(q, IPC_RMID, nullptr);
}

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// Runs `fn` in a child process; its exit status (fn's result), or -1.
int InChild(const std::function<int()>& fn) {
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

const AuxAlarmTime kTime = {2026, 12, 16, 3, 4, 5};

class AdapterQueuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int q : kQueues) RemoveQueue(q);
    for (const char* m : {"pelk_adaptor", "vusk_server", "mirdel_server", "velmor", "tarnel_server", "nx_server",
                          "sonvik_server"})
      unlink((std::string("/opt/ch/") + m).c_str());
  }
  void TearDown() override {
    for (auto& s : sims_) s.second->Stop();
  }
  fwsim::AdapterSim* Sim(int queue, std::vector<std::string> faults = {}) {
    fwsim::AdapterOptions o;
    o.queue = queue;
    o.keepLines = true;
    o.faults = std::move(faults);
    auto sim = std::make_unique<fwsim::AdapterSim>(o);
    EXPECT_EQ(0, sim->Start());
    fwsim::AdapterSim* raw = sim.get();
    sims_[queue] = std::move(sim);
    return raw;
  }
  void AllSims() {
    for (int q : kQueues) Sim(q);
  }
  std::vector<std::string> Requests(int queue) const {
    std::vector<std::string> out;
    for (const std::string& l : sims_.at(queue)->journal().Lines())
      if (l.find("\"event\":\"req\"") != std::string::npos) out.push_back(l);
    return out;
  }
  // Waits until `queue` has journalled `count` requests (or 2 s passed).
  std::vector<std::string> WaitRequests(int queue, size_t count) const {
    for (int i = 0; i < 200 && Requests(queue).size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Requests(queue);
  }
  std::map<int, std::unique_ptr<fwsim::AdapterSim>> sims_;
};

TEST_F(AdapterQueuesTest, MarkerFilesChooseTheQueuesAnAlarmReaches) {
  struct Row {
    std::vector<const char*> markers;
    std::set<int> reached;
  } rows[] = {
      {{}, {9}},
      {{"vusk_server"}, {9, 12}},
      {{"pelk_adaptor"}, {9, 12}},
      {{"mirdel_server"}, {9, 12}},
      {{"velmor"}, {9, 8}},
      {{"tarnel_server"}, {9, 7}},
      {{"nx_server"}, {9, 16}},
      {{"sonvik_server"}, {9, 15}},
      {{"velmor", "nx_server", "sonvik_server"}, {9, 8, 16, 15}},
      {{"pelk_adaptor", "vusk_server", "velmor", "tarnel_server", "nx_server", "sonvik_server"},
       {7, 8, 9, 12, 15, 16}},
  };
  AllSims();
  for (const Row& r : rows) {
    std::string what;
    for (const char* m : r.markers) what += std::string(m) + " ";
    SCOPED_TRACE(what);
    std::map<int, size_t> before;
    for (int q : kQueues) before[q] = Requests(q).size();
    for (const char* m : r.markers) Touch(std::string("/opt/ch/") + m);
    EXPECT_EQ(0, InChild([] {
                if (P2pMsgDrvInit(11) != 0) return 1;
                return P2pMsgReportAlarm(&kTime, 1, 2, 3, "door 1") == 0 ? 0 : 2;
              }));
    for (const char* m : r.markers) unlink((std::string("/opt/ch/") + m).c_str());
    for (int q : r.reached) {
      std::vector<std::string> now = WaitRequests(q, before[q] + 1);
      ASSERT_EQ(before[q] + 1, now.size()) << "queue " << q;
      EXPECT_TRUE(fwtest::Has(now.back(), {"\"type\":" + std::to_string(q) + ",", "\"size\":272", "\"src\":0,",
                                           "\"cmd\":131,", "\"reserved\":0,", "\"time\":[2026,12,16,3,4,5]",
                                           "\"values\":[1,2,3]", "\"text\":\"door 1\"", "\"nonzero_after\":0"}))
          << now.back();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    for (int q : kQueues) {
      if (!r.reached.count(q)) {
        EXPECT_EQ(before[q], Requests(q).size()) << "queue " << q;
      }
    }
  }
}

TEST_F(AdapterQueuesTest, NothingIsSentOrForwardedBeforeTheP2pDriverStarts) {
  AllSims();
  Touch("/opt/ch/velmor");
  EXPECT_EQ(0, InChild([] {
              int bad = 0;
              // A driver that never started answers -1.
              bad |= Ry4MsgReportAlarm(&kTime, 1, 2, 3, "x") != -1;
              bad |= HikMsgChangeVideoFormat() != -1;
              bad |= NxMsgSendTransData("ab", 2) != -1;
              bad |= P2pMsgNotifyTimeZoneChange("UTC0") != -1;
              bad |= Ry4MsgGetP2pLoginState(nullptr) != -1;
              // The Ju driver started alone gets no forwarded alarm.
              if (JuMsgDrvInit(11) != 0) return 9;
              bad |= P2pMsgReportAlarm(&kTime, 1, 2, 3, "x") != -1;
              bad |= P2pMsgReserved1() != -1 || P2pMsgReserved2() != -1 || P2pMsgReserved3() != -1;
              return bad;
            }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int q : kQueues) EXPECT_TRUE(Requests(q).empty()) << "queue " << q;
}

TEST_F(AdapterQueuesTest, RecordLimitsAtTheirOffsets) {
  AllSims();
  ASSERT_EQ(0, Ry4MsgDrvInit(11));
  ASSERT_EQ(0, HikMsgDrvInit(11));
  ASSERT_EQ(0, NxMsgDrvInit(11));
  ASSERT_EQ(0, GbMsgDrvInit(11));
  ASSERT_EQ(0, JuMsgDrvInit(11));
  std::string data500(500, '\0');
  for (int i = 0; i < 500; ++i) data500[i] = static_cast<char>(i);
  struct Row {
    const char* what;
    int queue;
    std::function<int()> call;
    int rc;
    std::vector<std::string> expect;  // empty: nothing reaches the queue
  } rows[] = {
      {"text 300", 12, [] { return Ry4MsgReportAlarm(&kTime, -1, 0, 7, std::string(300, 't').c_str()); }, 0,
       {"\"cmd\":131,", "\"text_length\":219", "\"values\":[-1,0,7]", "\"nonzero_after\":0"}},
      {"text 219", 8, [] { return JuMsgReportAlarm(&kTime, 0, 0, 0, std::string(219, 'u').c_str()); }, 0,
       {"\"text_length\":219", "\"nonzero_after\":0"}},
      {"no text, no time", 15, [] { return GbMsgReportAlarm(nullptr, 4, 5, 6, nullptr); }, 0,
       {"\"time\":[0,0,0,0,0,0]", "\"values\":[4,5,6]", "\"text_length\":0", "\"nonzero_after\":0"}},
      {"trans 500", 16, [&] { return NxMsgSendTransData(data500.data(), 500); }, 0,
       {"\"cmd\":1096,", "\"length\":128", "\"data\":\"000102030405060708090a0b0c0d0e0f"}},
      {"trans 5", 16, [] { return NxMsgSendTransData("abcde", 5); }, 0,
       {"\"cmd\":1096,", "\"length\":5,", "\"data\":\"6162636465\""}},
      {"trans negative", 16, [] { return NxMsgSendTransData("abcde", -3); }, 0, {"\"length\":0,", "\"data\":\"\""}},
      {"video 12", 12, [] { return Ry4MsgChangeVideoFormat(); }, 0, {"\"cmd\":523,", "\"nonzero_after\":0"}},
      {"video 7", 7, [] { return HikMsgChangeVideoFormat(); }, 0, {"\"cmd\":523,", "\"nonzero_after\":0"}},
      {"video 16", 16, [] { return NxMsgChangeVideoFormat(); }, 0, {"\"cmd\":523,"}},
      {"video 15", 15, [] { return GbMsgChangeVideoFormat(); }, 0, {"\"cmd\":523,"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    size_t before = Requests(r.queue).size();
    EXPECT_EQ(r.rc, r.call());
    std::vector<std::string> now = WaitRequests(r.queue, before + 1);
    ASSERT_EQ(before + 1, now.size());
    EXPECT_TRUE(fwtest::Has(now.back(), r.expect)) << now.back();
  }
  // 128 data bytes, then zero up to the length word.
  std::string last = Requests(16)[0];
  EXPECT_NE(last.find("7c7d7e7f\""), std::string::npos) << last;
  for (int q : {12, 7, 16, 15, 8}) {
    EXPECT_EQ(0, [q] {
      switch (q) {
        case 12: return Ry4MsgDrvExit();
        case 7: return HikMsgDrvExit();
        case 16: return NxMsgDrvExit();
        case 15: return GbMsgDrvExit();
        default: return JuMsgDrvExit();
      }
    }());
  }
  EXPECT_EQ(-1, Ry4MsgReportAlarm(&kTime, 0, 0, 0, "after exit"));
}

TEST_F(AdapterQueuesTest, TimeZoneTextsOnQueue9) {
  AllSims();
  struct Row {
    std::string zone;
    int rc;
  } rows[] = {{"CET-1CEST,M3.5.0,M10.5.0/3", 0}, {std::string(255, 'z'), 0}, {std::string(256, 'z'), -1}};
  for (const Row& r : rows) {
    size_t before = Requests(9).size();
    std::string zone = r.zone;
    EXPECT_EQ(r.rc == 0 ? 0 : 1, InChild([zone] {
                if (P2pMsgDrvInit(11) != 0) return 9;
                return P2pMsgNotifyTimeZoneChange(zone.c_str()) == 0 ? 0 : 1;
              }));
    if (r.rc != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_EQ(before, Requests(9).size());
      continue;
    }
    std::vector<std::string> now = WaitRequests(9, before + 1);
    ASSERT_EQ(before + 1, now.size());
    EXPECT_TRUE(fwtest::Has(now.back(), {"\"cmd\":1052,", "\"text_length\":" + std::to_string(zone.size()),
                                         "\"text\":\"" + zone + "\"", "\"nonzero_after\":0"}))
        << now.back();
  }
}

TEST_F(AdapterQueuesTest, SetTimeZoneTellsTheP2pService) {
  Sim(9);
  char tz[128];
  TimeZoneText(60, tz, sizeof tz);
  ASSERT_STRNE("", tz);
  EXPECT_EQ(0, InChild([] {
              if (P2pMsgDrvInit(11) != 0) return 9;
              return SetTimeZone(60) == 0 ? 0 : 1;
            }));
  std::vector<std::string> now = WaitRequests(9, 1);
  ASSERT_EQ(1u, now.size());
  EXPECT_TRUE(fwtest::Has(now[0], {"\"cmd\":1052,", std::string("\"text\":\"") + tz + "\""})) << now[0];
}

// The send failures in the order the alarm visits the queues, as the log
// lines and the shell runner show them: a full queue is only logged, a
// removed one kills brevon_caster for queues 9, 8 and 7 and is logged for
// 12, 16 and 15.
TEST_F(AdapterQueuesTest, FullAndRemovedQueues) {
  Touch("/tmp/slog11");
  slog_set_level(8);
  for (int q : kQueues) Sim(q);
  for (const char* m : {"pelk_adaptor", "velmor", "tarnel_server", "nx_server", "sonvik_server"})
    Touch(std::string("/opt/ch/") + m);
  struct Case {
    const char* what;
    std::function<void(int)> fault;  // run in the child, on the kernel's queue only
    std::vector<std::string> lines;  // log lines in order (their beginnings)
  } cases[] = {
      {"full", [](int q) {
         // What fwsim's jam fault does: records of another type until full.
         IpcMsg<272> m{};
         m.mtype = 100000;
         int qid = msgget(ftok("/opt/ch", q), 0);
         while (msgsnd(qid, &m, 272, IPC_NOWAIT) == 0) {
         }
       },
       {"msgsnd failed, errno=11, err info=Resource temporarily unavailable, try again",
        "msgsnd failed, errno=11, err info=Resource temporarily unavailable, try again", "msgsnd to 12 errno=11",
        "msgsnd failed, errno=11, err info=Resource temporarily unavailable, try again", "msgsnd to 16 errno=11",
        "msgsnd to 15 errno=11"}},
      {"removed", [](int q) { RemoveQueue(q); },
       {"msgsnd failed, errno=22, err info=Invalid argument, try to restart brevon_caster", "channel 9:",
        "msgsnd failed, errno=22, err info=Invalid argument, try to restart brevon_caster", "channel 8:",
        "msgsnd to 12 errno=22", "msgsnd failed, errno=22, err info=Invalid argument, try to restart brevon_caster",
        "channel 7:", "msgsnd to 16 errno=22", "msgsnd to 15 errno=22"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int q : kQueues) {
      RemoveQueue(q);
      sims_[q]->Stop();
      Sim(q);
    }
    vctest::SlogListener slog;
    ASSERT_TRUE(slog.bound());
    EXPECT_EQ(0, InChild([&] {
                slog_init(11);
                if (P2pMsgDrvInit(11) != 0) return 9;
                for (int q : kQueues) c.fault(q);
                return P2pMsgReportAlarm(&kTime, 1, 2, 3, "x") == 0 ? 0 : 1;
              }));
    std::vector<std::string> got;
    vctest::SlogDatagram d;
    while (slog.Next(&d, 300))
      if (d.text.find("msgsnd") != std::string::npos || d.text.find("channel ") != std::string::npos)
        got.push_back(d.text);
    ASSERT_EQ(c.lines.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NE(std::string::npos, got[i].find("]" + c.lines[i])) << got[i];
    for (int q : kQueues) EXPECT_TRUE(Requests(q).empty()) << q;
  }
}

// The P2P service run as brevon_caster by fwsim's keeper: a removed queue 9
// kills it, and the keeper starts it again.
TEST_F(AdapterQueuesTest, RemovedP2pQueueRestartsItsService) {
  const std::string journal = "/tmp/p2p-keeper.jsonl";
  pid_t keeper = fwtest::StartFwsim({"--service", "p2p", "--keeper"}, journal, "start");
  ASSERT_GT(keeper, 0);
  EXPECT_EQ(0, InChild([] {
              if (P2pMsgDrvInit(11) != 0) return 9;
              RemoveQueue(9);
              if (P2pMsgReportAlarm(&kTime, 1, 2, 3, "x") != 0) return 1;
              char line[256];
              if (SystemCmdRecent(0, line, sizeof line) < 0) return 2;
              return std::string(line) == "killall brevon_caster" ? 0 : 3;
            }));
  EXPECT_FALSE(fwtest::WaitLine(journal, {"\"service\":\"keeper\"", "\"event\":\"exit\"", "\"signal\":\"SIGTERM\""},
                                3000)
                   .empty());
  // The service started again: its start line after the keeper saw the
  // first one end (which may have been killed before it wrote its own).
  std::string again;
  for (int i = 0; i < 500 && again.empty(); ++i) {
    bool ended = false;
    for (const std::string& l : fwtest::JournalLines(journal)) {
      if (fwtest::Has(l, {"\"service\":\"keeper\"", "\"event\":\"exit\""})) ended = true;
      if (ended && fwtest::Has(l, {"\"service\":\"brevon_caster\"", "\"event\":\"start\""})) again = l;
    }
    if (again.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(again.empty());
  if (again.empty())
    for (const std::string& l : fwtest::JournalLines(journal)) ADD_FAILURE() << l;
  fwtest::StopChild(keeper);
}

TEST_F(AdapterQueuesTest, LoginStateAnswersInTime) {
  struct Row {
    std::vector<std::string> faults;
    int rc;
    int min_ms, max_ms;
  } rows[] = {
      {{"login=500", "status=3"}, 3, 900, 1500},
      {{"login=0"}, 1, 0, 1300},
      {{"login=1500"}, -1, 1900, 2600},
      {{"login=never"}, -1, 1900, 2600},
      {{"login-wrong"}, -1, 1900, 2600},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.faults[0]);
    RemoveQueue(12);
    if (sims_.count(12)) sims_[12]->Stop();
    fwsim::AdapterSim* sim = Sim(12, r.faults);
    ASSERT_EQ(0, Ry4MsgDrvInit(21));
    unsigned char block[ADAPTER_LOGIN_STATE_SIZE];
    memset(block, 0xee, sizeof block);
    auto t0 = Clock::now();
    EXPECT_EQ(r.rc, Ry4MsgGetP2pLoginState(block));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_GE(ms, r.min_ms);
    EXPECT_LT(ms, r.max_ms);
    std::vector<std::string> req = Requests(12);
    ASSERT_EQ(1u, req.size());
    EXPECT_TRUE(fwtest::Has(req[0], {"\"type\":12,", "\"src\":21,", "\"cmd\":1073,", "\"nonzero_after\":0"}))
        << req[0];
    if (r.rc >= 0) {
      for (int i = 0; i < ADAPTER_LOGIN_STATE_SIZE; ++i) ASSERT_EQ(i + 1, block[i]) << i;
    }
    (void)sim;
  }
}

TEST_F(AdapterQueuesTest, ALateLoginAnswerIsNotTakenByTheNextRequest) {
  fwsim::AdapterSim* sim = Sim(12, {"login=1500"});
  ASSERT_EQ(0, Ry4MsgDrvInit(11));
  unsigned char block[ADAPTER_LOGIN_STATE_SIZE];
  EXPECT_EQ(-1, Ry4MsgGetP2pLoginState(block));
  // The first answer is queued by now; the second request must not take it.
  ASSERT_TRUE(sim->journal().WaitFor([](const std::string& l) { return l.find("\"event\":\"answer\"") != std::string::npos; },
                                     1000));
  EXPECT_EQ(-1, Ry4MsgGetP2pLoginState(block));
}

TEST_F(AdapterQueuesTest, LoginRequestOnAFullQueueFailsAtOnce) {
  fwsim::AdapterSim* sim = Sim(12, {"login=0"});
  ASSERT_EQ(0, Ry4MsgDrvInit(11));
  sim->Jam();
  unsigned char block[ADAPTER_LOGIN_STATE_SIZE];
  auto t0 = Clock::now();
  EXPECT_EQ(-1, Ry4MsgGetP2pLoginState(block));
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 500);
}

TEST(P2pLoginStateFile, ReadUnchanged) {
  unsigned char block[ADAPTER_LOGIN_STATE_SIZE];
  struct Row {
    const char* what;
    int size;  // -1: no file
  } rows[] = {{"whole", 140}, {"longer", 200}, {"short", 10}, {"empty", 0}, {"missing", -1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    unlink(P2P_LOGIN_STATE_PATH);
    if (r.size >= 0) {
      std::string bytes;
      for (int i = 0; i < r.size; ++i) bytes += static_cast<char>(i + 7);
      std::ofstream(P2P_LOGIN_STATE_PATH, std::ios::binary) << bytes;
    }
    memset(block, 0xee, sizeof block);
    EXPECT_EQ(0, P2pMsgGetLoginState(block));
    for (int i = 0; i < ADAPTER_LOGIN_STATE_SIZE; ++i)
      ASSERT_EQ(i < r.size ? i + 7 : 0, block[i]) << i;
  }
}

}  // namespace
