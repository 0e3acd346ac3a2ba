// fwsim against a client typed in the test from the bus layout: answers,
// journal, faults, the shared configuration copy, the other services and the
// keeper's restart of `yarvel`.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "fw_test_util.h"
#include "fwsim.h"
#include "sandbox_guard.h"

namespace {

using fwtest::Answer;
using fwtest::Bytes;
using fwtest::SysClient;
using Clock = std::chrono::steady_clock;

int32_t Word(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

std::string FixtureText(const std::string& name) { return vctest::ReadFile(fwtest::FixturesDir() + "/" + name); }

void WriteFile(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  std::ofstream(tmp, std::ios::binary | std::ios::trunc) << text;
  rename(tmp.c_str(), path.c_str());
}

long long Ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

class FwsimMain : public ::testing::Test {
 protected:
  void SetUp() override { fwtest::ClearBus(); }
  void TearDown() override {
    if (sim_) sim_->Stop();
    sim_.reset();
    fwtest::ClearBus();
  }
  void StartSim(fwsim::Options o = fwsim::Options()) {
    o.service = fwsim::Service::kMain;
    if (o.fixtures.empty()) o.fixtures = fwtest::FixturesDir();
    o.keepLines = true;
    sim_.reset(new fwsim::Sim(o));
    ASSERT_EQ(sim_->Start(), 0);
    ASSERT_TRUE(client_.Open());
  }
  std::string LastJournal(const std::string& event) {
    std::string last;
    for (const std::string& l : sim_->journal().Lines())
      if (l.find("\"event\":\"" + event + "\"") != std::string::npos) last = l;
    return last;
  }
  std::unique_ptr<fwsim::Sim> sim_;
  SysClient client_;
};

// ================================================================ answers

TEST_F(FwsimMain, ConfigurationGetsAnswerFixtureOrImage) {
  StartSim();
  struct Case {
    int cmd, flag;
    size_t length;      // expected payload length
    std::string xml;    // flag 1: fixture text
    long checkAt;       // flag 0: offset in the payload of a text or word to check
    std::string text;   // ... that text
    int32_t word;       // ... or that word (text empty)
  } cases[] = {
      {500, 1, FixtureText("main/500.xml").size(), FixtureText("main/500.xml"), 0, "", 0},
      {203, 1, FixtureText("main/203.xml").size(), FixtureText("main/203.xml"), 0, "", 0},
      {305, 0, 342, "", 22, "192.168.1.77", 0},
      {337, 0, 342, "", 22, "192.168.1.77", 0},  // the default LAN part, as fwsim keeps no other
      {300, 0, 5064, "", 22, "192.168.1.77", 0},
      {306, 0, 1068, "", 0, "", 0x306},
      {316, 0, 888, "", 884, "", 0x316},
      {203, 0, 1204, "", 4, "admin", 0},
      {806, 0, 16, "", 12, "", 70},
      {600, 0, 468, "", 20, "", 18091},
      {650, 0, 156, "", 152, "", 0x651},
      {800, 0, 50288, "", 50284, "", 0x811},  // past the slot: still inside the segment
      {811, 0, 76, "", 72, "", 0x811},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("cmd " + std::to_string(c.cmd) + " flag " + std::to_string(c.flag));
    Answer a = client_.Call(c.cmd, c.flag);
    ASSERT_TRUE(a.got);
    EXPECT_EQ(a.size, 28u);
    EXPECT_EQ(a.cmd, c.cmd);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.flag, c.flag);
    EXPECT_EQ(static_cast<size_t>(a.length), c.length);
    ASSERT_EQ(a.payload.size(), c.length);
    if (c.length <= 32768) {
      EXPECT_EQ(a.offset, 294912);
    }
    if (c.flag == 1) {
      EXPECT_EQ(fwtest::AsString(a.payload), c.xml);
    } else if (!c.text.empty()) {
      EXPECT_STREQ(reinterpret_cast<const char*>(a.payload.data() + c.checkAt), c.text.c_str());
    } else {
      EXPECT_EQ(Word(a.payload.data() + c.checkAt), c.word);
    }
  }
  // The journal names the request's fields.
  std::string req;
  ASSERT_TRUE(sim_->journal().WaitFor([](const std::string& l) { return fwtest::Has(l, {"\"req\"", "\"cmd\":500"}); }, 100, &req));
  EXPECT_TRUE(fwtest::Has(req, {"\"service\":\"main\"", "\"src\":11", "\"flag\":1", "\"offset\":294912", "\"length\":0"})) << req;
}

TEST_F(FwsimMain, MissingFixturesAndUnknownCommandsAnswerMinusOne) {
  StartSim();
  for (int cmd : {700, 506, 999, 4242}) {
    SCOPED_TRACE(cmd);
    Answer a = client_.Call(cmd, 1);
    ASSERT_TRUE(a.got);
    EXPECT_EQ(a.result, -1);
    EXPECT_EQ(a.length, 0);
  }
}

TEST_F(FwsimMain, SetsReplaceWhatLaterGetsReturn) {
  StartSim();
  std::string xml = "<Encode>\r\n<AdvanceEncodeConfig\r\nEncodeProfile=\"1\"\r\nDisablePrivateData=\"1\"\r\n/>\r\n</Encode>\r\n";
  Answer s = client_.Call(523, 1, fwtest::Text(xml));
  ASSERT_TRUE(s.got);
  EXPECT_EQ(s.result, 0);
  Answer g = client_.Call(503, 1);
  EXPECT_EQ(fwtest::AsString(g.payload), xml);
  std::string set;
  ASSERT_TRUE(sim_->journal().WaitFor([](const std::string& l) { return fwtest::Has(l, {"\"req\"", "\"cmd\":523"}); }, 100, &set));
  EXPECT_NE(set.find("\"kind\":\"set\""), std::string::npos) << set;
  EXPECT_NE(set.find("DisablePrivateData=\\\"1\\\""), std::string::npos) << set;

  // The raw platform record replaces the image and the shared copy.
  Bytes platform(156, 0x5C);
  EXPECT_EQ(client_.Call(670, 0, platform).result, 0);
  EXPECT_EQ(client_.Call(650, 0).payload, platform);
  const uint8_t* copy = fwtest::AttachConfigCopy();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Bytes(copy + 1024 + 64500, copy + 1024 + 64500 + 156), platform);
  shmdt(copy);
  // A raw record of the wrong size is refused.
  EXPECT_EQ(client_.Call(681, 0, Bytes(100, 1)).result, -1);
}

TEST_F(FwsimMain, SystemCommandsAnswerInTheirLayouts) {
  StartSim();
  struct Case {
    int cmd;
    Bytes payload;
    size_t answerLength;
    std::string answerText;  // the answer's text up to its NUL
    std::string journal;     // a piece of the request's journal line
  } cases[] = {
      {1012, {}, 32, "V1.2.3 build 2024-05-06 10:11:12", "\"name\":\"GetSystemVersionInfo\""},
      {1054, fwtest::Text("192.168.1.10;255.255.255.0;192.168.1.1"), 0, "",
       "\"text\":\"192.168.1.10;255.255.255.0;192.168.1.1\""},
      {1026, {}, 4520, "", "\"name\":\"GetNetworkStatus\""},
      {1050, {}, 10804, "", "\"cmd\":1050"},
      {1085, {2, 0, 0, 0}, 4, "", "\"fields\":{\"index\":2}"},
      {1014, {}, 80, "fwsim 1014 info", "\"cmd\":1014"},
      {1051, Bytes(288, 0), 132, "fwsim-ddns", "\"name\":\"RegisterDdns\""},
      {101, Bytes(80, 0), 72, "admin", "\"name\":\"UserLogin\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    Answer a = client_.Call(c.cmd, 0, c.payload);
    ASSERT_TRUE(a.got);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(static_cast<size_t>(a.length), c.answerLength);
    if (!c.answerText.empty()) {
      a.payload.push_back(0);
      EXPECT_STREQ(reinterpret_cast<const char*>(a.payload.data()), c.answerText.c_str());
    }
    std::string line;
    int cmd = c.cmd;
    ASSERT_TRUE(sim_->journal().WaitFor(
        [cmd](const std::string& l) { return fwtest::Has(l, {"\"req\"", "\"cmd\":" + std::to_string(cmd) + ","}); }, 100, &line));
    EXPECT_NE(line.find(c.journal), std::string::npos) << line;
  }
  // The login's session id follows the group at 32.
  Answer login = client_.Call(101, 0, Bytes(80, 0));
  EXPECT_STREQ(reinterpret_cast<const char*>(login.payload.data() + 32), "fwsim-session-0001");
  // The time record is 13 words; the clock is only journalled.
  Bytes time(52, 0);
  for (int i = 0; i < 13; ++i) time[4 * i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(client_.Call(1078, 0, time).result, 0);
  std::string t = LastJournal("req");
  EXPECT_TRUE(fwtest::Has(t, {"\"w0\":1", "\"w12\":13", "\"journal_only\":true"})) << t;
  // A 1028 name comes back from 1029.
  EXPECT_EQ(client_.Call(1028, 0, fwtest::Text("/mnt/sd/rec/a.mp4")).result, 0);
  EXPECT_EQ(fwtest::AsString(client_.Call(1029, 0).payload), "/mnt/sd/rec/a.mp4");
}

TEST_F(FwsimMain, SourceZeroGetsNothingAndIsJournalled) {
  StartSim();
  ASSERT_EQ(client_.Send(1007, 0, {}, 0), 0);
  Bytes alarm(256, 0);
  alarm[0] = 0xE3;  // 2019
  alarm[1] = 0x07;
  ASSERT_EQ(client_.Send(130, 0, alarm, 0), 0);
  EXPECT_FALSE(client_.Receive(150).got);
  ASSERT_TRUE(sim_->journal().WaitFor([](const std::string& l) { return fwtest::Has(l, {"\"cmd\":130", "\"year\":2019"}); }, 500));
  std::string reboot;
  ASSERT_TRUE(sim_->journal().WaitFor([](const std::string& l) { return fwtest::Has(l, {"\"cmd\":1007"}); }, 100, &reboot));
  EXPECT_TRUE(fwtest::Has(reboot, {"\"src\":0", "\"journal_only\":true"})) << reboot;
  for (const std::string& l : sim_->journal().Lines()) EXPECT_EQ(l.find("\"answer\""), std::string::npos) << l;
}

TEST_F(FwsimMain, RequestPayloadOutsideTheSegmentIsRefused) {
  StartSim();
  struct Msg {
    long mtype;
    uint8_t body[28];
  } m = {1, {}};
  struct { int32_t offset, length; } bad[] = {{-4, 8}, {0x88000 - 4, 8}, {294912, -1}};
  for (auto b : bad) {
    memset(m.body, 0, sizeof(m.body));
    m.body[0] = 11;
    m.body[4] = 0x2C;  // 300
    m.body[5] = 0x01;
    memcpy(m.body + 20, &b.offset, 4);
    memcpy(m.body + 24, &b.length, 4);
    ASSERT_EQ(msgsnd(client_.qid(), &m, 28, 0), 0);
    Answer a = client_.Receive(1000);
    ASSERT_TRUE(a.got);
    EXPECT_EQ(a.result, -1);
  }
  EXPECT_NE(LastJournal("req").find("payload outside the system segment"), std::string::npos);
}

// ================================================================ faults

TEST_F(FwsimMain, WrongAnswersAsAsked) {
  struct Case {
    std::string fault;
    size_t size;
    int32_t result, offset, length, flag;
    bool xmlIntact;
  } cases[] = {
      {"result=-1", 28, -1, 294912, -2, 1, true},  // length -2: the fixture's
      {"result=1", 28, 1, 294912, -2, 1, true},
      {"offset=-8", 28, 0, -8, -2, 1, false},
      {"offset=557000", 28, 0, 557000, -2, 1, false},
      {"length=-1", 28, 0, 294912, -1, 1, false},
      {"length=600000", 28, 0, 294912, 600000, 1, false},
      {"body60", 60, 0, 294912, -2, 1, true},
      {"bad-xml", 28, 0, 294912, -3, 1, false},
  };
  const std::string xml = FixtureText("main/500.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    fwtest::ClearBus();
    fwsim::Options o;
    o.faults = {c.fault + " cmd=500"};
    StartSim(o);
    Answer a = client_.Call(500, 1);
    ASSERT_TRUE(a.got);
    EXPECT_EQ(a.size, c.size);
    EXPECT_EQ(a.cmd, 500);
    EXPECT_EQ(a.result, c.result);
    EXPECT_EQ(a.offset, c.offset);
    EXPECT_EQ(a.flag, c.flag);
    int32_t want = c.length == -2 ? static_cast<int32_t>(xml.size()) : c.length;
    if (c.length == -3) {
      EXPECT_NE(a.length, static_cast<int32_t>(xml.size()));
      EXPECT_EQ(fwtest::AsString(a.payload).find("</MediaConfig>"), std::string::npos);
    } else {
      EXPECT_EQ(a.length, want);
    }
    if (c.xmlIntact) {
      EXPECT_EQ(fwtest::AsString(a.payload), xml);
    }
    // Only cmd 500 is touched.
    Answer other = client_.Call(203, 1);
    EXPECT_EQ(other.result, 0);
    EXPECT_EQ(other.size, 28u);
    sim_->Stop();
    sim_.reset();
    client_.Close();
  }
}

TEST_F(FwsimMain, WrongCommandFirstOrOnly) {
  fwsim::Options o;
  o.faults = {"wrong-cmd-first cmd=203", "wrong-cmd-only cmd=600"};
  StartSim(o);
  ASSERT_EQ(client_.Send(203, 1, {}), 0);
  Answer first = client_.Receive(1000), second = client_.Receive(1000);
  EXPECT_EQ(first.cmd, 1203);
  EXPECT_EQ(second.cmd, 203);
  EXPECT_EQ(second.result, 0);
  ASSERT_EQ(client_.Send(600, 1, {}), 0);
  EXPECT_EQ(client_.Receive(1000).cmd, 1600);
  EXPECT_FALSE(client_.Receive(200).got);
}

TEST_F(FwsimMain, SlowAndSilent) {
  fwsim::Options o;
  o.faults = {"slow=300 cmd=500", "silent cmd=203"};
  StartSim(o);
  auto t0 = Clock::now();
  Answer a = client_.Call(500, 1, {}, 2000);
  EXPECT_TRUE(a.got);
  EXPECT_GE(Ms(t0), 300);
  EXPECT_LT(Ms(t0), 1000);
  ASSERT_EQ(client_.Send(203, 1, {}), 0);
  EXPECT_FALSE(client_.Receive(400).got);
  EXPECT_NE(LastJournal("fault").find("\"what\":\"silent\""), std::string::npos);
}

TEST_F(FwsimMain, ControlFileIsReadForEveryRequest) {
  const std::string control = "/tmp/fwsim-control";
  WriteFile(control, "# faults\nresult=1 cmd=500\n");
  fwsim::Options o;
  o.control = control;
  StartSim(o);
  EXPECT_EQ(client_.Call(500, 1).result, 1);
  EXPECT_EQ(client_.Call(203, 1).result, 0);
  WriteFile(control, "result=-1\n");
  EXPECT_EQ(client_.Call(203, 1).result, -1);
  EXPECT_EQ(client_.Call(500, 1).result, -1);
  WriteFile(control, "");
  EXPECT_EQ(client_.Call(500, 1).result, 0);
  // A line fwsim does not understand is journalled and skipped.
  WriteFile(control, "sluggish\n");
  EXPECT_EQ(client_.Call(500, 1).result, 0);
  EXPECT_NE(LastJournal("fault").find("bad_control_line"), std::string::npos);
}

TEST_F(FwsimMain, JamFillsQueueOneAndTheLineIsDone) {
  const std::string control = "/tmp/fwsim-jam";
  WriteFile(control, "result=1 cmd=600\njam\n");
  fwsim::Options o;
  o.control = control;
  StartSim(o);
  ASSERT_TRUE(sim_->journal().WaitFor([](const std::string& l) { return l.find("\"what\":\"jam\"") != std::string::npos; }, 2000));
  EXPECT_EQ(client_.Send(500, 1, {}, -1, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(vctest::ReadFile(control), "result=1 cmd=600\n");
}

TEST_F(FwsimMain, RemoveQueueLeavesNoQueue) {
  fwsim::Options o;
  o.faults = {"remove-queue cmd=500"};
  StartSim(o);
  ASSERT_EQ(client_.Send(500, 1, {}), 0);
  ASSERT_TRUE(sim_->journal().WaitFor([](const std::string& l) { return l.find("remove-queue") != std::string::npos; }, 2000));
  struct msqid_ds ds;
  EXPECT_EQ(msgctl(client_.qid(), IPC_STAT, &ds), -1);
}

// ================================================================ shared copy

TEST_F(FwsimMain, SharedCopyHoldsTheFieldFixtureThenTheMark) {
  StartSim();
  const uint8_t* copy = fwtest::AttachConfigCopy();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(Word(copy)), 0xAABBCCDDu);
  const uint8_t* img = copy + 1024;
  EXPECT_STREQ(reinterpret_cast<const char*>(img + 70386), "192.168.1.77");
  EXPECT_STREQ(reinterpret_cast<const char*>(img + 70364), "00:11:22:33:44:55");
  EXPECT_STREQ(reinterpret_cast<const char*>(img + 75800), "fwsim-fixture-1");
  EXPECT_EQ(Word(img + 64052), 18091);
  EXPECT_EQ(Word(img + 35132), 70);
  EXPECT_EQ(img[70706], 0);  // padding after LANConfig
  EXPECT_EQ(img[70707], 0);
  shmdt(copy);
  EXPECT_NE(LastJournal("mark").find("0xaabbccdd"), std::string::npos);
}

TEST_F(FwsimMain, MarkLaterOrNever) {
  fwsim::Options o;
  o.mark = fwsim::MarkMode::kLater;
  o.markDelayMs = 300;
  auto t0 = Clock::now();
  StartSim(o);
  const uint8_t* copy = fwtest::AttachConfigCopy();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Word(copy), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(copy + 1024 + 70386), "192.168.1.77");  // image first
  while (static_cast<uint32_t>(__atomic_load_n(reinterpret_cast<const uint32_t*>(copy), __ATOMIC_ACQUIRE)) != 0xAABBCCDDu &&
         Ms(t0) < 3000)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GE(Ms(t0), 300);
  EXPECT_LT(Ms(t0), 1500);
  shmdt(copy);

  sim_->Stop();
  fwtest::ClearBus();
  o.mark = fwsim::MarkMode::kNever;
  StartSim(o);
  copy = fwtest::AttachConfigCopy();
  ASSERT_NE(copy, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Word(copy), 0);
  shmdt(copy);
}

TEST(FwsimFields, BadFixtureLinesAreRefused) {
  const char* bad[] = {"75860 8 1", "10 3 5", "10 4 \"abcd\"", "10 4 \"open", "x 4 1", "10 4 nine"};
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    WriteFile("/tmp/bad.fields", std::string(line) + "\n");
    fwsim::Bytes image(fwsim::kImageSize, 0);
    std::string err;
    EXPECT_EQ(fwsim::LoadFields("/tmp/bad.fields", &image, &err), -1);
    EXPECT_FALSE(err.empty());
  }
  WriteFile("/tmp/good.fields", "# c\n8 2 0x1234\n12 4 -2\n16 4 \"a b\"\n");
  fwsim::Bytes image(fwsim::kImageSize, 0xEE);
  ASSERT_EQ(fwsim::LoadFields("/tmp/good.fields", &image, nullptr), 0);
  EXPECT_EQ(image[8], 0x34);
  EXPECT_EQ(image[9], 0x12);
  EXPECT_EQ(image[10], 0xEE);
  EXPECT_EQ(Word(image.data() + 12), -2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 16), 4), std::string("a b\0", 4));
}

TEST(FwsimOptions, FaultAndCommandLineParsing) {
  struct Case {
    const char* line;
    int rc;
    const char* word;
    long value;
    size_t cmds;
  } cases[] = {
      {"slow=9900", 0, "slow", 9900, 0}, {"silent cmd=500,203", 0, "silent", 0, 2}, {"result=-1 cmd=600", 0, "result", -1, 1},
      {"exit=3", 0, "exit", 3, 0},       {"slow", -1, "", 0, 0},                   {"silent=1", -1, "", 0, 0},
      {"warp", -1, "", 0, 0},            {"cmd=500", -1, "", 0, 0},                {"silent jam", -1, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    fwsim::Fault f;
    std::string err;
    ASSERT_EQ(fwsim::ParseFault(c.line, &f, &err), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(f.word, c.word);
    EXPECT_EQ(f.value, c.value);
    EXPECT_EQ(f.cmds.size(), c.cmds);
  }
  const char* argv[] = {"fwsim", "--service", "log", "--mark", "250", "--fault", "silent", "--keeper"};
  fwsim::Options o;
  bool keeper = false;
  ASSERT_EQ(fwsim::ParseArgs(8, const_cast<char**>(argv), &o, &keeper, nullptr), 0);
  EXPECT_EQ(o.service, fwsim::Service::kLog);
  EXPECT_EQ(o.mark, fwsim::MarkMode::kLater);
  EXPECT_EQ(o.markDelayMs, 250);
  EXPECT_TRUE(keeper);
  const char* noService[] = {"fwsim", "--journal", "/tmp/j"};
  EXPECT_EQ(fwsim::ParseArgs(3, const_cast<char**>(noService), &o, &keeper, nullptr), -1);
  // The bad option is named; --help is no error, even without --service.
  const char* bogus[] = {"fwsim", "--service", "log", "--bogus"};
  std::string err;
  EXPECT_EQ(fwsim::ParseArgs(4, const_cast<char**>(bogus), &o, &keeper, &err), -1);
  EXPECT_NE(err.find("--bogus"), std::string::npos) << err;
  const char* help[] = {"fwsim", "--help"};
  EXPECT_EQ(fwsim::ParseArgs(2, const_cast<char**>(help), &o, &keeper, nullptr), 1);
}

// ================================================================ other services

TEST(FwsimServices, MediaStreamAndLogJournalWhatArrives) {
  fwtest::ClearBus();
  struct Msg {
    long mtype;
    uint8_t body[260];
  };
  struct Case {
    fwsim::Service service;
    int id;
    int cmd;  // the stream service journals its pass-through commands as req
  } cases[] = {{fwsim::Service::kMedia, 2, 7}, {fwsim::Service::kStream, 21, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    fwsim::Options o;
    o.service = c.service;
    o.keepLines = true;
    fwsim::Sim sim(o);
    ASSERT_EQ(sim.Start(), 0);
    int q = msgget(ftok("/opt/ch", c.id), 0);
    ASSERT_GE(q, 0);
    Msg m = {c.id, {}};
    m.body[0] = 11;
    m.body[4] = static_cast<uint8_t>(c.cmd);
    ASSERT_EQ(msgsnd(q, &m, 260, 0), 0);
    std::string line;
    ASSERT_TRUE(sim.journal().WaitFor([](const std::string& l) { return l.find("\"req\"") != std::string::npos; }, 2000, &line));
    EXPECT_TRUE(fwtest::Has(line, {"\"size\":260", "\"src\":11", "\"cmd\":" + std::to_string(c.cmd)})) << line;
    EXPECT_EQ(line.find("error"), std::string::npos) << line;
    sim.Stop();
  }
  // The media segment is there for the media client.
  EXPECT_GE(shmget(ftok("/opt/ch", 2), 0, 0), 0);

  fwsim::Options o;
  o.service = fwsim::Service::kLog;
  o.keepLines = true;
  fwsim::Sim log(o);
  ASSERT_EQ(log.Start(), 0);
  uint8_t d[276] = {0x00, 0x70, 0x77, 0x77, 1, 0, 0, 0, 11, 0, 0, 0, 8, 0, 0, 0, 7, 0, 0, 0};
  strcpy(reinterpret_cast<char*>(d + 20), "[main:12] hello \"log\"\n");
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  struct sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(9999);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(sendto(fd, d, sizeof(d), 0, reinterpret_cast<struct sockaddr*>(&to), sizeof(to)), 276);
  close(fd);
  std::string line;
  ASSERT_TRUE(log.journal().WaitFor([](const std::string& l) { return l.find("\"line\"") != std::string::npos; }, 2000, &line));
  EXPECT_TRUE(fwtest::Has(line, {"\"magic\":\"0x77777000\"", "\"index\":11", "\"level\":8", "\"module\":7",
                                 "\"text\":\"[main:12] hello \\\"log\\\"\\n\""}))
      << line;
  log.Stop();
  fwtest::ClearBus();
}

// Command 1043: the picture lands at dir/file in three pieces about 60 ms
// apart, then the aux service's control file gets the code-23 report with
// the path; each snapshot fault changes one thing.
TEST_F(FwsimMain, SnapshotWritesThePictureThenReportsIt) {
  const std::string source = "/tmp/fwsim-snap-source.jpeg", control = "/tmp/fwsim-snap.control";
  std::string jpeg = "\xff\xd8\xff\xe0";
  for (int i = 0; i < 3000; ++i) jpeg += static_cast<char>(i * 7);
  jpeg += "\xff\xd9";
  WriteFile(source, jpeg);
  mkdir("/tmp/fwsim-snaps", 0755);
  struct Case {
    const char* fault;  // "" = none
    const char* file;
    size_t bytes;       // the file's size once written
    const char* reported;  // "" = no report
  } cases[] = {
      {"", "a.jpeg", jpeg.size(), "/tmp/fwsim-snaps/a.jpeg"},
      {"snap-empty cmd=1043", "b.jpeg", 0, "/tmp/fwsim-snaps/b.jpeg"},
      {"snap-no-event cmd=1043", "c.jpeg", jpeg.size(), ""},
      {"snap-other-path cmd=1043", "d.jpeg", jpeg.size(), "/tmp/fwsim-snaps/d.jpeg.other.jpeg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    remove(control.c_str());
    fwsim::Options o;
    o.snapJpeg = source;
    o.auxControl = control;
    if (*c.fault) o.faults.push_back(c.fault);
    StartSim(o);
    fwtest::Bytes p(136, 0);
    p[4] = 4;
    memcpy(p.data() + 8, "/tmp/fwsim-snaps", 16);
    memcpy(p.data() + 72, c.file, strlen(c.file));
    const auto t0 = Clock::now();
    fwtest::Answer a = client_.Call(1043, 0, p);
    ASSERT_TRUE(a.got);
    EXPECT_EQ(a.result, 0);
    std::string done;
    ASSERT_TRUE(sim_->journal().WaitFor([](const std::string& l) { return l.find("\"event\":\"snap\"") != std::string::npos; },
                                        2000, &done));
    const std::string path = std::string("/tmp/fwsim-snaps/") + c.file;
    EXPECT_EQ(vctest::ReadFile(path), c.bytes ? jpeg : std::string());
    if (c.bytes) {
      EXPECT_GE(Ms(t0), 110) << "three pieces 60 ms apart";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string pushed = vctest::ReadFile(control);
    EXPECT_EQ(pushed, *c.reported ? std::string("alarm 23:1:") + c.reported + "\n" : std::string());
    sim_->Stop();
    sim_.reset();
    client_.Close();
    fwtest::ClearBus();
  }
}

// The media service names what the alarm service's prompts ask: the file and
// times of a play (305), the stop (306), the time-zone text (1052).
TEST(FwsimServices, MediaJournalsPromptsAndZone) {
  fwtest::ClearBus();
  fwsim::Options o;
  o.service = fwsim::Service::kMedia;
  o.keepLines = true;
  fwsim::Sim sim(o);
  ASSERT_EQ(sim.Start(), 0);
  int q = msgget(ftok("/opt/ch", 2), 0);
  ASSERT_GE(q, 0);
  struct Msg {
    long mtype;
    uint8_t body[260];
  };
  struct Case {
    int cmd;
    std::string data;
    std::vector<std::string> parts;
  } cases[] = {
      {305, std::string("\x05\0\0\0\0\0\0\0", 8) + "/tmp/oem/mp3/tcalling.mp3",
       {"\"cmd\":305", "\"times\":5", "\"path\":\"/tmp/oem/mp3/tcalling.mp3\""}},
      {306, "", {"\"cmd\":306", "\"play\":\"stop\""}},
      {1052, "CST-8", {"\"cmd\":1052", "\"text\":\"CST-8\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    const size_t before = sim.journal().Lines().size();
    Msg m = {2, {}};
    m.body[4] = static_cast<uint8_t>(c.cmd & 0xff);
    m.body[5] = static_cast<uint8_t>(c.cmd >> 8);
    memcpy(m.body + 20, c.data.data(), c.data.size());
    ASSERT_EQ(msgsnd(q, &m, 260, 0), 0);
    std::string line;
    ASSERT_TRUE(sim.journal().WaitFor(
        [&, n = size_t(0)](const std::string& l) mutable { return n++ >= before && l.find("\"req\"") != std::string::npos; },
        2000, &line));
    EXPECT_TRUE(fwtest::Has(line, c.parts)) << line;
  }
  sim.Stop();
  fwtest::ClearBus();
}

// ================================================================ the program

TEST(FwsimProgram, ExitFaultEndsTheProcessWithItsStatus) {
  fwtest::ClearBus();
  const std::string journal = "/tmp/fwsim-exit.journal";
  const std::string control = "/tmp/fwsim-exit.control";
  WriteFile(control, "");
  pid_t pid = fwtest::Spawn({fwtest::FwsimPath(), "--service", "main", "--fixtures", fwtest::FixturesDir(), "--journal",
                             journal, "--control", control});
  ASSERT_GT(pid, 0);
  ASSERT_FALSE(fwtest::WaitLine(journal, {"\"event\":\"mark\""}, 5000).empty());
  SysClient c;
  ASSERT_TRUE(c.Open());
  EXPECT_EQ(c.Call(1012, 0).result, 0);
  WriteFile(control, "exit=4\n");
  int status = fwtest::WaitChild(pid, 3000);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
  EXPECT_EQ(vctest::ReadFile(control), "");
  EXPECT_FALSE(fwtest::WaitLine(journal, {"\"event\":\"exit\"", "\"status\":4"}, 100).empty());
  fwtest::ClearBus();
}

// The record and adapter services' command line: a bad word is named and
// exits 2 as with the other services, in either spelling of --service.
TEST(FwsimProgram, RecordAndAdapterOptionsAreCheckedAsTheOthers) {
  struct Case {
    std::string args;
    int code;
    const char* says;
  } cases[] = {
      {"--service record --fixtures /tmp", 2, "unknown option '--fixtures'"},
      {"--service=record --journal", 2, "--journal needs a value"},
      {"--service p2p --journal /tmp/j stray", 2, "unexpected argument 'stray'"},
      {"--service=velmor --bogus", 2, "unknown option '--bogus'"},
      {"--service nx_server --help", 0, "usage: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    FILE* p = popen(("'" + fwtest::FwsimPath() + "' " + c.args + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), c.code) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
}

std::string Comm(long long pid) {
  std::string s = vctest::ReadFile("/proc/" + std::to_string(pid) + "/comm");
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

TEST(FwsimProgram, KeeperRestartsYarvelAfterKillall) {
  fwtest::ClearBus();
  const std::string journal = "/tmp/fwsim-keeper.journal";
  pid_t keeper = fwtest::Spawn({fwtest::FwsimPath(), "--keeper", "--service", "main", "--fixtures",
                                fwtest::FixturesDir(), "--journal", journal});
  ASSERT_GT(keeper, 0);
  std::string start = fwtest::WaitLine(journal, {"\"service\":\"keeper\"", "\"event\":\"start\""}, 5000);
  ASSERT_FALSE(start.empty());
  long long first = fwtest::JsonInt(start, "child");
  ASSERT_FALSE(fwtest::WaitLine(journal, {"\"service\":\"main\"", "\"event\":\"mark\"", "\"pid\":" + std::to_string(first)}, 5000).empty());
  EXPECT_EQ(Comm(first), "yarvel");
  EXPECT_NE(Comm(keeper), "yarvel");
  {
    SysClient c;
    ASSERT_TRUE(c.Open());
    EXPECT_EQ(c.Call(1012, 0).result, 0);
  }

  auto t0 = Clock::now();
  ASSERT_EQ(system("killall yarvel"), 0);
  std::string exit = fwtest::WaitLine(journal, {"\"service\":\"keeper\"", "\"event\":\"exit\""}, 3000);
  EXPECT_TRUE(fwtest::Has(exit, {"\"signal\":\"SIGTERM\"", "\"child\":" + std::to_string(first)})) << exit;
  std::string again = fwtest::WaitLine(journal, {"\"service\":\"keeper\"", "\"event\":\"start\"", "\"child\":"}, 3000, 1);
  // The first start line is line 0 of the keeper's; look past it.
  for (const std::string& l : fwtest::JournalLines(journal))
    if (fwtest::Has(l, {"\"service\":\"keeper\"", "\"event\":\"start\""}) && fwtest::JsonInt(l, "child") != first) again = l;
  long long second = fwtest::JsonInt(again, "child");
  EXPECT_NE(second, first);
  EXPECT_GE(Ms(t0), 300);
  ASSERT_FALSE(fwtest::WaitLine(journal, {"\"service\":\"main\"", "\"event\":\"idle\"", "\"pid\":" + std::to_string(second)}, 5000).empty());
  EXPECT_EQ(Comm(second), "yarvel");
  {
    SysClient c;
    ASSERT_TRUE(c.Open());
    EXPECT_EQ(c.Call(1012, 0).result, 0);
  }
  fwtest::StopChild(keeper);
  EXPECT_EQ(kill(static_cast<pid_t>(second), 0), -1);  // the keeper took its child along
  fwtest::ClearBus();
}

}  // namespace
