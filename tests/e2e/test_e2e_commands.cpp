// The server's process commands end to end: req_exe_sh runs its line
// through the unit's runner (logged, killed with its process group after
// 10 s), req_reboot ends the service or restarts the unit. Vigilcore runs
// per case as this test's child, against fwsim and accsim.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "e2e_io_unit.h"
#include "platform_conf.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Outputs 1-3 and their rest values from the settings the unit starts with.
constexpr int kOutPads[3] = {63, 18, 19};
constexpr int kRest[3] = {1, 0, 1};
const char kOutSettings[] = "io_out1=1\nio_out2=0\nio_out3=1\n";

bool Exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// Processes whose command line is exactly `cmd` (the runner's children).
int Running(const std::string& cmd) {
  const std::string ps = [&] {
    FILE* p = popen("ps -eo args=", "r");
    std::string s;
    if (p == nullptr) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
    pclose(p);
    return s;
  }();
  int count = 0;
  size_t b = 0;
  while (b < ps.size()) {
    size_t e = ps.find('\n', b);
    if (e == std::string::npos) e = ps.size();
    count += ps.compare(b, e - b, cmd) == 0 ? 1 : 0;
    b = e + 1;
  }
  return count;
}

size_t RebootLines() {
  const std::string j = vctest::ReadFile(vctest::SandboxJournal());
  size_t n = 0;
  for (size_t at = j.find("[\"reboot\"]"); at != std::string::npos; at = j.find("[\"reboot\"]", at + 1)) ++n;
  return n;
}

class ProcessCommands : public E2eUnit {
 protected:
  bool Alive() {
    int status = 0;
    return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
  }
  // Puts outputs 1-3 away from rest.
  void DisturbOutputs() {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(vctest::SetGpio(kOutPads[i], 1 - kRest[i]));
  }
  bool AtRest() {
    for (int i = 0; i < 3; ++i)
      if (vctest::GetGpio(kOutPads[i]) != kRest[i]) return false;
    return true;
  }
  bool WaitRest(int ms) {
    for (int waited = 0; waited < ms && !AtRest(); waited += 20) Sleep(20);
    return AtRest();
  }
  std::string Idr() {
    const size_t from = srv_->FrameCount();
    accsim::Frame f;
    if (srv_->SendXml("<root ord=\"req_idr\" ch=\"0\" strm=\"0\"/>") != 0) return "";
    if (!srv_->WaitFrame([](const accsim::Frame& x) { return IsOrd(x, "req_idr_ret"); }, 15000, &f, from)) return "";
    return Attr(f, "ret");
  }
};

TEST_F(ProcessCommands, ShellLines) {
  StartUnit("");
  remove("/tmp/x");
  remove("/tmp/e2e-sleep-done");

  // A line that outlives 10 s: the shell and its pipeline's processes are
  // killed; the receive thread waits for it, then goes on.
  const std::string slow = "sleep 30 | cat";
  const auto t0 = Clock::now();
  ASSERT_EQ(srv_->SendXml("<root ord=\"req_exe_sh\" val=\"" + slow + "\"/>"), 0);
  // Queued behind it: a line of 64 characters (refused, not cut) and the
  // ordinary one.
  const std::string longLine = "touch /tmp/" + std::string(53, 'y');
  ASSERT_EQ(longLine.size(), 64u);
  ASSERT_EQ(srv_->SendXml("<root ord=\"req_exe_sh\" val=\"" + longLine + "\"/>"), 0);
  const std::string line = "touch /tmp/x";
  ASSERT_EQ(srv_->SendXml("<root ord=\"req_exe_sh\" val=\"" + line + "\"/>"), 0);
  for (int i = 0; i < 100 && Running("sleep 30") == 0; ++i) Sleep(50);
  EXPECT_EQ(Running("sleep 30"), 1);
  EXPECT_EQ(Running("cat"), 1);

  // The next command is answered after the kill.
  EXPECT_EQ(Idr(), "ok") << OutTail();
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_GE(took, 9.5);
  EXPECT_LE(took, 13.0);
  EXPECT_EQ(Running("sleep 30"), 0);
  EXPECT_EQ(Running("cat"), 0);

  for (int i = 0; i < 100 && !Exists("/tmp/x"); ++i) Sleep(20);
  EXPECT_TRUE(Exists("/tmp/x"));
  // Nothing of the long line ran, nor a cut copy of it.
  EXPECT_FALSE(Exists(("/tmp/" + std::string(53, 'y')).c_str()));
  EXPECT_FALSE(Exists(("/tmp/" + std::string(52, 'y')).c_str()));
  // No reply to any of them.
  for (const accsim::Frame& f : srv_->Frames()) EXPECT_FALSE(IsOrd(f, "req_exe_sh_ret"));
  EXPECT_TRUE(Alive());
}

TEST_F(ProcessCommands, RebootService) {
  StartUnit(kOutSettings);
  const size_t reboots = RebootLines();
  DisturbOutputs();
  ASSERT_EQ(srv_->SendXml("<root ord=\"req_reboot\" tp=\"svc\"/>"), 0);
  const int status = fwtest::WaitChild(pid_, 10000);
  ASSERT_NE(status, -1) << "the service did not end\n" << OutTail();
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(AtRest());
  EXPECT_EQ(RebootLines(), reboots);
  srv_->WaitDisconnected(3000);
}

TEST_F(ProcessCommands, RebootDevice) {
  StartUnit(kOutSettings);
  const size_t reboots = RebootLines();
  const size_t main = Main().journal().Lines().size();
  DisturbOutputs();
  ASSERT_EQ(srv_->SendXml("<root ord=\"req_reboot\" tp=\"dev\"/>"), 0);
  EXPECT_TRUE(WaitRest(3000));
  EXPECT_TRUE(WaitLine(Main(), main, {"\"event\":\"req\"", "\"cmd\":1007"}, 5000)) << OutTail();
  for (int i = 0; i < 150 && RebootLines() == reboots; ++i) Sleep(20);
  EXPECT_EQ(RebootLines(), reboots + 1);
  // The process goes on: still there and answering.
  EXPECT_EQ(Idr(), "ok");
  EXPECT_TRUE(Alive());
  EXPECT_EQ(RebootLines(), reboots + 1);
}

TEST_F(ProcessCommands, RebootOtherKind) {
  StartUnit(kOutSettings);
  const size_t reboots = RebootLines();
  const size_t main = Main().journal().Lines().size();
  DisturbOutputs();
  ASSERT_EQ(srv_->SendXml("<root ord=\"req_reboot\" tp=\"all\"/>"), 0);
  EXPECT_EQ(Idr(), "ok");
  EXPECT_TRUE(Alive());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(vctest::GetGpio(kOutPads[i]), 1 - kRest[i]);
  EXPECT_EQ(Count(Main(), main, {"\"cmd\":1007"}), 0u);
  EXPECT_EQ(RebootLines(), reboots);
}

// The reply text without the declaration, line ends (the writer wraps long
// elements) as single spaces, and no space before "/>".
std::string Norm(std::string s) {
  const size_t decl = s.find("?>");
  if (s.rfind("<?xml", 0) == 0 && decl != std::string::npos) s.erase(0, decl + 2);
  std::string out;
  for (char c : s) {
    if (c == '\n' || c == '\r') c = ' ';
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  }
  for (size_t at; (at = out.find(" />")) != std::string::npos;) out.erase(at, 1);
  while (!out.empty() && out[0] == ' ') out.erase(0, 1);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string ConfValue(const std::string& key) {
  const std::string conf = vctest::ReadFile(PLATFORM_CONF_PATH);
  const size_t at = conf.find("\n" + key + "=");
  if (at == std::string::npos) return "";
  const size_t b = at + key.size() + 2, e = conf.find('\n', b);
  return conf.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// One command: its text, the reply (ord and whole text; "" no reply) and the
// effects at the firmware, the outputs and platform.conf.
struct CommandCase {
  const char* name;
  std::string text;
  const char* replyOrd;
  std::string reply;
  bool setsAudio;          // a set of the AudioCapture part (527)
  const char* confKey;     // platform.conf key and value ("" none)
  const char* confValue;
  int pad, level;          // an output pad and its level after (-1 none)
};

class Commands : public ProcessCommands {};

TEST_F(Commands, TableOfTexts) {
  StartUnit("io_out1=0\nio_out2=0\nio_out3=0\n");
  const std::string longPath = "/" + std::string(127, 'a');
  const CommandCase cases[] = {
      {"set_ai_vol", "<root ord=\"set_ai_vol\" val=\"55\"/>", "set_ai_vol_ret",
       "<root ord=\"set_ai_vol_ret\" sess=\"9\" ret=\"ok\"/>", true, "normalCapVol", "55", -1, 0},
      {"set_talk_ai_vol outside a call: stored, not set", "<root ord=\"set_talk_ai_vol\" val=\"66\"/>",
       "set_talk_ai_vol_ret", "<root ord=\"set_talk_ai_vol_ret\" sess=\"9\" ret=\"ok\"/>", false, "talkCapVol", "66", -1,
       0},
      {"set_ao_vol", "<root ord=\"set_ao_vol\" val=\"20\"/>", "set_ao_vol_ret",
       "<root ord=\"set_ao_vol_ret\" sess=\"9\" ret=\"ok\"/>", true, "normalPlayVol", "20", -1, 0},
      {"set_ai_normal", "<root ord=\"set_ai_normal\"/>", "set_ai_normal",
       "<root ord=\"set_ai_normal\" sess=\"9\" ret=\"ok\" val=\"55\"/>", true, "", "", -1, 0},
      {"set_ai_talk", "<root ord=\"set_ai_talk\"/>", "set_ai_talk",
       "<root ord=\"set_ai_talk\" sess=\"9\" ret=\"ok\" val=\"66\"/>", true, "", "", -1, 0},
      {"ctrl_io_out 1 on", "<root ord=\"ctrl_io_out\" ch=\"1\" val=\"1\"/>", "ctrl_io_out_ret",
       "<root ord=\"ctrl_io_out_ret\" ch=\"1\" val=\"1\" ret=\"1\"/>", false, "", "", 63, 1},
      {"ctrl_io_out 1 off", "<root ord=\"ctrl_io_out\" ch=\"1\" val=\"0\"/>", "ctrl_io_out_ret",
       "<root ord=\"ctrl_io_out_ret\" ch=\"1\" val=\"0\" ret=\"0\"/>", false, "", "", 63, 0},
      {"ctrl_io_out 2 on", "<root ord=\"ctrl_io_out\" ch=\"2\" val=\"1\"/>", "ctrl_io_out_ret",
       "<root ord=\"ctrl_io_out_ret\" ch=\"2\" val=\"1\" ret=\"1\"/>", false, "", "", 18, 1},
      {"ctrl_io_out 3 on", "<root ord=\"ctrl_io_out\" ch=\"3\" val=\"1\"/>", "ctrl_io_out_ret",
       "<root ord=\"ctrl_io_out_ret\" ch=\"3\" val=\"1\" ret=\"1\"/>", false, "", "", 19, 1},
      {"ctrl_io_out 3 off", "<root ord=\"ctrl_io_out\" ch=\"3\" val=\"0\"/>", "ctrl_io_out_ret",
       "<root ord=\"ctrl_io_out_ret\" ch=\"3\" val=\"0\" ret=\"0\"/>", false, "", "", 19, 0},
      {"ctrl_io_out val 2: answered, nothing driven", "<root ord=\"ctrl_io_out\" ch=\"1\" val=\"2\"/>",
       "ctrl_io_out_ret", "<root ord=\"ctrl_io_out_ret\" ch=\"1\" val=\"2\" ret=\"2\"/>", false, "", "", 63, 0},
      {"play_mp3_file with a path longer than the media record",
       "<root ord=\"play_mp3_file\" val=\"" + longPath + "\" io_idx=\"1\"/>", "play_mp3_file_ret",
       "<root ord=\"play_mp3_file_ret\" ret=\"failed\"/>", false, "", "", -1, 0},
      {"req_cap_pic", "<root ord=\"req_cap_pic\" sess=\"9\" fetch_id=\"12\"/>", "req_cap_pic_ret",
       "<root ord=\"req_cap_pic_ret\" sess=\"9\" fetch_id=\"12\" ret=\"busy\"/>", false, "", "", -1, 0},
      {"usr_call_req with a GB2312 name",
       "<root ord=\"usr_call_req\" tsk_guid=\"t1\" caller_guid=\"c\" caller_name=\"\xC3\xF7\" ch=\"0\" strm=\"0\" "
       "tp=\"ad\" proto=\"tcp\"/>",
       "usr_call_req_ret", "<root ord=\"usr_call_req_ret\" tsk_guid=\"t1\" status=\"2\"/>", false, "", "", -1, 0},
      {"paramsget of stream 2: no reply", "<root ord=\"paramsget\" usr_guid=\"u\" ch=\"0\" strm=\"2\"/>",
       "paramsget_ret", "", false, "", "", -1, 0},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t from = srv_->FrameCount(), main = Main().journal().Lines().size(),
                 media = Media().journal().Lines().size();
    ASSERT_EQ(srv_->SendXml(c.text), 0);
    accsim::Frame reply;
    const bool got = srv_->WaitFrame([&](const accsim::Frame& f) { return IsOrd(f, c.replyOrd); }, c.reply.empty() ? 0 : 5000,
                                     &reply, from);
    if (c.reply.empty()) {
      // The next command's answer comes first: nothing was sent for this one.
      EXPECT_EQ(Idr(), "ok");
      EXPECT_FALSE(srv_->WaitFrame([&](const accsim::Frame& f) { return IsOrd(f, c.replyOrd); }, 0, nullptr, from));
    } else {
      ASSERT_TRUE(got) << OutTail();
      EXPECT_EQ(Norm(reply.Text()), c.reply);
    }
    // A set of the AudioCapture part follows its reply at once, if any.
    if (c.setsAudio) {
      EXPECT_TRUE(WaitLine(Main(), main, {"\"cmd\":527", "\"kind\":\"set\""}, 3000));
    } else {
      EXPECT_EQ(Idr(), "ok");
      EXPECT_EQ(Count(Main(), main, {"\"cmd\":527"}), 0u);
    }
    if (*c.confKey) {
      EXPECT_EQ(ConfValue(c.confKey), c.confValue);
    }
    if (c.pad >= 0) {
      EXPECT_EQ(vctest::GetGpio(c.pad), c.level);
    }
    EXPECT_EQ(Count(Media(), media, {"\"cmd\":305"}), 0u) << "no media play record";
  }
}

}  // namespace
}  // namespace e2e
