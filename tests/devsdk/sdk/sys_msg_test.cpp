// The system client against real queues and a tiny main-control peer: the
// wait, answers that must be refused, stale answers, the commands' payloads
// and the secrets left out of the log.
#include "ipc/sys_msg.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/sem_lock.h"
#include "config/config_xml.h"
#include "ipc/sys_commands.h"
#include "main_control_peer.h"
#include "sandbox_guard.h"

using devsdk::WaitStep;
using vctest::MainControlPeer;
using vctest::PeerAnswer;
using vctest::PeerRequest;

namespace {

TEST(SysMsgWait, StepTable) {
  struct Case {
    int64_t elapsed;
    int wait;
    uint32_t last;
    bool timed_out;
    uint32_t sleep;
  } cases[] = {
      {0, 0, 0, false, 0},                    // back-to-back polls first
      {199, 0, 0, false, 0},
      {200, 0, 0, false, 20},                 // then pauses from 20 µs
      {240, 0, 20, false, 40},                // doubling
      {100000, 0, 8000, false, 10000},        // capped at 10 ms
      {9999990, 0, 10000, false, 10},         // the last pause ends at 10 s
      {10000000, 0, 10, true, 0},             // then one more poll, and out
      {0, 3, 0, false, 1000000},              // a count of polls a second apart
      {2500000, 3, 1000000, false, 500000},
      {3000000, 3, 500000, true, 0},
      {0, -1, 0, true, 0},                    // negative: out at once
  };
  for (const Case& c : cases) {
    WaitStep s = devsdk::SysMsgWaitNext(c.elapsed, c.wait, c.last);
    EXPECT_EQ(c.timed_out, s.timed_out) << c.elapsed << "/" << c.wait;
    if (!c.timed_out) {
      EXPECT_EQ(c.sleep, s.sleep_us) << c.elapsed << "/" << c.wait;
    }
  }
  // A whole wait of count 0 ends at 10 s exactly, in about a thousand polls.
  int64_t t = 0;
  uint32_t last = 0;
  int polls = 0;
  for (;;) {
    ++polls;
    WaitStep s = devsdk::SysMsgWaitNext(t, 0, last);
    if (s.timed_out) break;
    t += s.sleep_us ? s.sleep_us : 1;
    if (s.sleep_us) last = s.sleep_us;
  }
  EXPECT_EQ(10000000, t);
  EXPECT_LT(polls, 1400);
}

// A clock that moves only when the client sleeps.
int64_t g_fake_now = 0;
int64_t FakeNow() { return g_fake_now; }
void FakeSleep(uint32_t us) { g_fake_now += us ? us : 1; }
const devsdk::MonoClock kFakeClock = {FakeNow, FakeSleep};

void RemoveChannel() {
  int q = msgget(ftok("/opt/ch", 1), 0);
  if (q >= 0) msgctl(q, IPC_RMID, nullptr);
  int s = shmget(ftok("/opt/ch", 1), 0, 0);
  if (s >= 0) shmctl(s, IPC_RMID, nullptr);
}

class SysMsgTest : public testing::Test {
 protected:
  void SetUp() override {
    RemoveChannel();
    peer_.reset(new MainControlPeer());
    ASSERT_GE(peer_->qid(), 0);
    ASSERT_EQ(0, SystemMsgDrvInit(11));
  }
  void TearDown() override {
    SystemMsgDrvExit();
    devsdk::SetSysMsgClock(nullptr);
    // Handlers reach the peer through peer_: stop its thread before the
    // pointer is cleared.
    if (peer_) peer_->Stop();
    peer_.reset();
    unlink("/tmp/updating_firmware");
    RemoveChannel();
  }
  int QueuedMessages() {
    struct msqid_ds ds;
    msgctl(peer_->qid(), IPC_STAT, &ds);
    return static_cast<int>(ds.msg_qnum);
  }
  std::unique_ptr<MainControlPeer> peer_;
};

PeerAnswer XmlAnswer(const PeerRequest& r, const std::string& text) {
  PeerAnswer a = MainControlPeer::Echo(r);
  a.flag = 1;
  a.offset = 65536;  // anywhere inside the segment
  a.length = static_cast<int32_t>(text.size());
  a.payload.assign(text.begin(), text.end());
  return a;
}

TEST_F(SysMsgTest, XmlGetIsNulTerminatedAndComesFromTheAnswerOffset) {
  peer_->Start([](const PeerRequest& r) { return XmlAnswer(r, "<PlatformConfig Enable=\"1\"/>"); });
  char* text = nullptr;
  int len = -5;
  ASSERT_EQ(0, MsgGetModuleConfig(650, &text, &len, 1));
  EXPECT_EQ(28, len);
  EXPECT_STREQ("<PlatformConfig Enable=\"1\"/>", text);
  free(text);
  std::vector<PeerRequest> reqs = peer_->Requests();
  ASSERT_EQ(1u, reqs.size());
  EXPECT_EQ(1, reqs[0].mtype);
  EXPECT_EQ(11, reqs[0].src);
  EXPECT_EQ(650, reqs[0].cmd);
  EXPECT_EQ(1, reqs[0].flag);
  EXPECT_EQ(294912, reqs[0].offset);
  EXPECT_EQ(0, reqs[0].length);
}

// The answer calls its payload binary although text was asked for.
TEST_F(SysMsgTest, TextIsTerminatedWhateverTheAnswersFlag) {
  peer_->Start([](const PeerRequest& r) {
    PeerAnswer a = XmlAnswer(r, "ABCD");
    a.flag = 0;
    return a;
  });
  char* text = nullptr;
  int len = 0;
  ASSERT_EQ(0, MsgGetModuleConfig(650, &text, &len, 1));
  EXPECT_EQ(4, len);
  EXPECT_STREQ("ABCD", text);
  free(text);
}

TEST_F(SysMsgTest, AnswerQueuedBeforeTheSendIsDropped) {
  PeerAnswer stale;
  stale.cmd = 650;
  stale.result = 7;
  peer_->Answer(11, stale);
  peer_->Start([](const PeerRequest& r) { return XmlAnswer(r, "<fresh/>"); });
  char* text = nullptr;
  int len = 0;
  ASSERT_EQ(0, MsgGetModuleConfig(650, &text, &len, 1));
  EXPECT_STREQ("<fresh/>", text);
  free(text);
}

// The answer of a request that timed out comes after it gave up, before the
// next request of the same command: it must not be taken for the new answer.
TEST_F(SysMsgTest, LateAnswerOfAGivenUpRequestIsNotTakenForTheNext) {
  FILE* f = fopen("/tmp/updating_firmware", "w");  // no reboot on the time-out
  ASSERT_NE(nullptr, f);
  fclose(f);
  g_fake_now = 0;
  devsdk::SetSysMsgClock(&kFakeClock);
  static std::atomic<bool> answer;  // read by the peer until TearDown stops it
  answer = false;
  peer_->Start([](const PeerRequest& r) {
    PeerAnswer a = XmlAnswer(r, "<fresh/>");
    a.send = answer.load();
    return a;
  });
  char* text = nullptr;
  int len = 0;
  EXPECT_EQ(-1, MsgGetModuleConfig(650, &text, &len, 1));
  PeerAnswer late;
  late.cmd = 650;
  late.result = 7;
  peer_->Answer(11, late);
  answer = true;
  devsdk::SetSysMsgClock(nullptr);
  ASSERT_EQ(0, MsgGetModuleConfig(650, &text, &len, 1));
  EXPECT_STREQ("<fresh/>", text);
  free(text);
}

// A 60-byte message and an answer of another command come first: both are
// taken off the queue and the wait goes on for the right one.
TEST_F(SysMsgTest, OversizedAndForeignAnswersAreDroppedAndTheWaitGoesOn) {
  peer_->Start([this](const PeerRequest& r) {
    PeerAnswer big = MainControlPeer::Echo(r);
    big.body_size = 60;
    peer_->Answer(11, big);
    PeerAnswer other = MainControlPeer::Echo(r);
    other.cmd = 999;
    peer_->Answer(11, other);
    return XmlAnswer(r, "<right/>");
  });
  char* text = nullptr;
  int len = 0;
  ASSERT_EQ(0, MsgGetModuleConfig(650, &text, &len, 1));
  EXPECT_STREQ("<right/>", text);
  free(text);
  EXPECT_EQ(0, QueuedMessages());
}

TEST_F(SysMsgTest, AnswersOutsideTheSegmentAreRefusedBeforeAnyAllocation) {
  struct Case {
    int32_t offset, length;
  } cases[] = {{-1, 10}, {0, -1}, {0x88000 - 5, 10}, {0x7FFFFFFF, 1}, {0, 0x88001}, {-32768, 32768}};
  for (const Case& c : cases) {
    peer_->Stop();
    peer_->Start([c](const PeerRequest& r) {
      PeerAnswer a = MainControlPeer::Echo(r);
      a.flag = 1;
      a.offset = c.offset;
      a.length = c.length;
      return a;
    });
    char* text = reinterpret_cast<char*>(0x1);
    int len = 12345;
    EXPECT_EQ(-1, MsgGetModuleConfig(650, &text, &len, 1)) << c.offset << "+" << c.length;
    EXPECT_EQ(reinterpret_cast<char*>(0x1), text);
    EXPECT_EQ(12345, len);
  }
}

TEST_F(SysMsgTest, NonZeroResultLeavesTheOutputsAlone) {
  peer_->Start([](const PeerRequest& r) {
    PeerAnswer a = XmlAnswer(r, "<never/>");
    a.result = 1;
    return a;
  });
  char* text = nullptr;
  int len = 77;
  EXPECT_EQ(1, MsgGetModuleConfig(650, &text, &len, 1));
  EXPECT_EQ(nullptr, text);
  EXPECT_EQ(77, len);
}

TEST_F(SysMsgTest, SetSendsTheTextWithoutNulAndRefusesMoreThanASlot) {
  peer_->Start(MainControlPeer::Echo);
  std::string xml(100, 'x');
  ASSERT_EQ(0, MsgSetModuleConfig(620, xml.c_str()));
  std::vector<PeerRequest> reqs = peer_->Requests();
  ASSERT_EQ(1u, reqs.size());
  EXPECT_EQ(100, reqs[0].length);
  EXPECT_EQ(1, reqs[0].flag);
  EXPECT_EQ(std::string(reqs[0].payload.begin(), reqs[0].payload.end()), xml);

  // A slot holds 32768 bytes: a text of exactly that size goes whole, one
  // byte more is refused before anything is sent.
  std::string full(32768, 'f');
  ASSERT_EQ(0, MsgSetModuleConfig(620, full.c_str()));
  reqs = peer_->Requests();
  ASSERT_EQ(2u, reqs.size());
  EXPECT_EQ(32768, reqs[1].length);
  EXPECT_EQ(std::string(reqs[1].payload.begin(), reqs[1].payload.end()), full);

  std::string huge(32769, 'a');
  EXPECT_EQ(-1, MsgSetModuleConfig(620, huge.c_str()));
  EXPECT_EQ(2u, peer_->Requests().size()) << "nothing sent";
  EXPECT_EQ(0, QueuedMessages());
}

TEST_F(SysMsgTest, NegativeWaitFailsWithoutSendingOrRebooting) {
  std::string journal = vctest::SandboxJournal();
  size_t before = vctest::ReadFile(journal).size();
  SysMsgRecord rec{};
  rec.mtype = 1;
  rec.src = 11;
  rec.cmd = 650;
  EXPECT_EQ(-1, SysMsg_SendRecv(&rec, -1));
  EXPECT_EQ(-1, rec.result);
  EXPECT_EQ(0, QueuedMessages());
  EXPECT_EQ(before, vctest::ReadFile(journal).size());
}

TEST_F(SysMsgTest, SilenceTimesOutAtTenSecondsAndReboots) {
  g_fake_now = 0;
  devsdk::SetSysMsgClock(&kFakeClock);
  peer_->Start([](const PeerRequest&) {
    PeerAnswer a;
    a.send = false;
    return a;
  });
  std::string journal = vctest::SandboxJournal();
  size_t before = vctest::ReadFile(journal).size();
  char* text = nullptr;
  int len = 0;
  EXPECT_EQ(-1, MsgGetModuleConfig(650, &text, &len, 1));
  EXPECT_EQ(10000000, g_fake_now);
  std::string added = vctest::ReadFile(journal).substr(before);
  EXPECT_NE(std::string::npos, added.find("reboot")) << added;

  // While the firmware is updated nothing reboots.
  FILE* f = fopen("/tmp/updating_firmware", "w");
  ASSERT_NE(nullptr, f);
  fclose(f);
  before = vctest::ReadFile(journal).size();
  EXPECT_EQ(-1, MsgGetModuleConfig(650, &text, &len, 1));
  EXPECT_EQ(before, vctest::ReadFile(journal).size());
}

TEST_F(SysMsgTest, RequestsAfterExitFailAndSendNothing) {
  peer_->Start(MainControlPeer::Echo);
  SystemMsgDrvExit();
  char* text = nullptr;
  int len = 0;
  EXPECT_EQ(-1, MsgGetModuleConfig(650, &text, &len, 1));
  EXPECT_EQ(-1, MsgSetModuleConfig(620, "<a/>"));
  char info[512];
  EXPECT_EQ(-1, MsgGetSystemVersionInfo(info));
  EXPECT_EQ(-1, MsgSystemReboot());
  usleep(20000);
  EXPECT_TRUE(peer_->Requests().empty());
}

// Each command's request as the service decodes it.
TEST_F(SysMsgTest, CommandPayloads) {
  peer_->Start(MainControlPeer::Echo);
  SysTimeWords tm{};
  for (int i = 0; i < 11; ++i) tm.w[i] = 100 + i;
  std::vector<unsigned char> trans(200);
  for (size_t i = 0; i < trans.size(); ++i) trans[i] = static_cast<unsigned char>(i);
  struct Case {
    const char* what;
    std::function<int()> call;
    int result;
    int cmd, flag, src, length;
    std::function<void(const std::vector<unsigned char>&)> check;
  } cases[] = {
      {"set ip", [] { return MsgSetIp("192.168.1.10", "255.255.255.0", "192.168.1.1"); }, 0, 1054, 0, 11, 38,
       [](const std::vector<unsigned char>& p) {
         EXPECT_EQ("192.168.1.10;255.255.255.0;192.168.1.1", std::string(p.begin(), p.end()));
       }},
      {"trans data cut to 128", [&] { return MsgSendTransData(trans.data(), 200); }, 0, 1096, 0, 11, 132,
       [](const std::vector<unsigned char>& p) {
         EXPECT_EQ(127, p[127]);
         EXPECT_EQ(128, vctest::GetI32(p.data() + 128));
       }},
      {"time flag 5", [&] { return MsgSetSystemTime(tm, 8, 5); }, 0, 1078, 0, 11, 52,
       [](const std::vector<unsigned char>& p) {
         EXPECT_EQ(100, vctest::GetI32(p.data()));
         EXPECT_EQ(110, vctest::GetI32(p.data() + 40));
         EXPECT_EQ(8, vctest::GetI32(p.data() + 44));
         EXPECT_EQ(1, vctest::GetI32(p.data() + 48));
       }},
      {"time flag -3", [&] { return MsgSetSystemTimeAndZone(tm, 8, -3); }, 0, 1005, 0, 11, 52,
       [](const std::vector<unsigned char>& p) { EXPECT_EQ(0, vctest::GetI32(p.data() + 48)); }},
      {"stop flicker", [] { return MsgStopFlickerIO(1, 2, 3); }, 0, 1089, 0, 11, 16,
       [](const std::vector<unsigned char>& p) {
         EXPECT_EQ(3, vctest::GetI32(p.data() + 8));
         EXPECT_EQ(0, vctest::GetI32(p.data() + 12));
       }},
      {"ircut value in flag", [] { return MsgSetIRCUTControl(3); }, 0, 1046, 3, 11, 0, nullptr},
      {"reboot, no answer wanted", [] { return MsgSystemReboot(); }, 0, 1007, 0, 0, 0, nullptr},
      {"alarm notice", [] { return MsgNotifyAlarm(1, 2, 3, nullptr); }, 0, 130, 0, 0, 256,
       [](const std::vector<unsigned char>& p) {
         EXPECT_GE(vctest::GetI32(p.data()), 2000);
         EXPECT_EQ(2, vctest::GetI32(p.data() + 28));
       }},
      {"snapshot", [] { return MsgSetSnapJpegFile(1, 2, "/tmp/snap", "a.jpg"); }, 0, 1043, 0, 11, 136,
       [](const std::vector<unsigned char>& p) {
         EXPECT_STREQ("/tmp/snap", reinterpret_cast<const char*>(p.data() + 8));
         EXPECT_STREQ("a.jpg", reinterpret_cast<const char*>(p.data() + 72));
       }},
      {"account record", [] { return MsgUserAccountRequest106("admin", "pw", "grp", "12345678"); }, 0, 106, 0, 11,
       120, [](const std::vector<unsigned char>& p) {
         EXPECT_STREQ("admin", reinterpret_cast<const char*>(p.data()));
         EXPECT_STREQ("pw", reinterpret_cast<const char*>(p.data() + 40));
         EXPECT_STREQ("grp", reinterpret_cast<const char*>(p.data() + 80));
         EXPECT_EQ(0, memcmp(p.data() + 112, "12345678", 8));
       }},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, c.call()) << c.what;
    for (int i = 0; i < 200 && peer_->Requests().size() == seen; ++i) usleep(1000);
    std::vector<PeerRequest> reqs = peer_->Requests();
    ASSERT_EQ(seen + 1, reqs.size()) << c.what;
    const PeerRequest& r = reqs[seen++];
    EXPECT_EQ(c.cmd, r.cmd) << c.what;
    EXPECT_EQ(c.flag, r.flag) << c.what;
    EXPECT_EQ(c.src, r.src) << c.what;
    EXPECT_EQ(c.length, r.length) << c.what;
    if (c.check) c.check(r.payload);
  }
}

TEST_F(SysMsgTest, RefusedRequestsSendNothing) {
  peer_->Start(MainControlPeer::Echo);
  std::string long_path(300, 'p');
  EXPECT_EQ(-1, MsgSetIp("1.2.3.4;5", "255.0.0.0", "1.1.1.1"));
  EXPECT_EQ(-1, MsgSendTransData("x", -1));
  EXPECT_EQ(-1, MsgConfigUpdate(long_path.c_str()));
  EXPECT_EQ(-1, MsgUserLogin(std::string(40, 'u').c_str(), "pw", nullptr, nullptr));
  usleep(20000);
  EXPECT_TRUE(peer_->Requests().empty());
}

TEST_F(SysMsgTest, AnswerCopiesStayInsideTheCallersBuffers) {
  std::string answer(300, 'n');
  peer_->Start([&](const PeerRequest& r) {
    PeerAnswer a = MainControlPeer::Echo(r);
    a.offset = 65536;
    a.length = static_cast<int32_t>(answer.size());
    a.payload.assign(answer.begin(), answer.end());
    if (r.cmd == 1029 && r.flag == 0 && peer_->Requests().size() > 1) a.result = 2;
    return a;
  });
  char name[SYS_REPLAY_NAME_MAX + 1 + 8];
  memset(name, 'Z', sizeof name);
  ASSERT_EQ(0, MsgGetReplayFilename(name));
  EXPECT_EQ(255u, strlen(name));
  EXPECT_EQ('Z', name[256]);
  EXPECT_EQ(2, MsgGetReplayFilename(name));
  EXPECT_STREQ("", name) << "an empty text when the result is not 0";

  char serial[12];
  memset(serial, 'S', sizeof serial);
  ASSERT_EQ(0, MsgGetDeviceSerialNumber(serial));
  EXPECT_EQ(0, memcmp(serial, "nnnnnnnnSSSS", 12));

  char version[512 + 4];
  memset(version, 'V', sizeof version);
  ASSERT_EQ(0, MsgGetSystemVersionInfo(version));
  EXPECT_EQ('n', version[299]);
  EXPECT_EQ('\0', version[300]);
  EXPECT_EQ('V', version[512]);
  peer_->Stop();  // its handler refers to this test's locals
}

TEST(ConfigSecrets, MaskedNames) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<P Enable=\"1\" Password=\"s3cret\" Username=\"u\"/>", "<P Enable=\"1\" Password=\"***\" Username=\"u\"/>"},
      {"<A hcPwd='x' lcPwd=\"y\" KeyValue=\"k\" rtmp_streamid=\"s\" userPASS=\"p\" Name=\"n\"/>",
       "<A hcPwd='***' lcPwd=\"***\" KeyValue=\"***\" rtmp_streamid=\"***\" userPASS=\"***\" Name=\"n\"/>"},
      {"<U><Password>abc</Password><Name>me</Name></U>", "<U><Password>***</Password><Name>me</Name></U>"},
      {"<K Key=\"v\" KeyValueX=\"w\"/>", "<K Key=\"v\" KeyValueX=\"w\"/>"},
      {"<T a = \"1\" pwd = \"2\"/>", "<T a = \"1\" pwd = \"***\"/>"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, devsdk::MaskConfigSecrets(c.in)) << c.in;
}

// What the real writers produce for the sections holding passwords.
TEST(ConfigSecrets, RealWritersOutputKeepsNoSecret) {
  PlatformConfig p{};
  snprintf(p.Password, sizeof p.Password, "%s", "PlatPw123");
  snprintf(p.Username, sizeof p.Username, "%s", "plat");
  UserConfig u{};
  u.Count = 1;
  snprintf(u.Accounts[0].Password, sizeof u.Accounts[0].Password, "%s", "UserPw456");
  snprintf(u.Accounts[0].Username, sizeof u.Accounts[0].Username, "%s", "admin");
  char* texts[] = {PlatformCfgToXml(&p), System_UserCfgToXml(&u)};
  for (char* t : texts) {
    ASSERT_NE(nullptr, t);
    std::string masked = devsdk::MaskConfigSecrets(t);
    EXPECT_EQ(std::string::npos, masked.find("PlatPw123")) << masked;
    EXPECT_EQ(std::string::npos, masked.find("UserPw456")) << masked;
    free(t);
  }
}

}  // namespace
