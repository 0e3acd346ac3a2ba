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
#include <fstream>
#include <functional>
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
  const std::string ps = Sh("ps -eo args=");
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

// A text value of a journal line, its escapes undone (bytes above 0x7e come
// as \u00XX, one a byte).
std::string JsonString(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  size_t at = line.find(key);
  if (at == std::string::npos) return "";
  std::string out;
  for (at += key.size(); at < line.size() && line[at] != '"'; ++at) {
    if (line[at] != '\\' || at + 1 >= line.size()) {
      out += line[at];
      continue;
    }
    const char e = line[++at];
    if (e == 'n') out += '\n';
    else if (e == 'r') out += '\r';
    else if (e == 't') out += '\t';
    else if (e == 'u' && at + 4 < line.size()) {
      out += static_cast<char>(std::stoi(line.substr(at + 1, 4), nullptr, 16));
      at += 4;
    } else {
      out += e;
    }
  }
  return out;
}

// An attribute of one stream's entry in a VideoEncode record, by xmllint.
std::string EncodeEntry(const std::string& file, int stream, const char* attr) {
  std::string v = Sh("xmllint --xpath 'string(//EncodeConfig[@Stream=\"" + std::to_string(stream) + "\"]/@" +
                           attr + ")' " + file + " 2>&1");
  while (!v.empty() && v.back() == '\n') v.pop_back();
  return v;
}

// The record stored by "paramscfg" of stream 1: the sub stream's entry has
// the new values, the main stream's is the fixture's.
void CheckOnlySubStreamChanged(const std::string& record) {
  const std::string file = "/tmp/e2e-set523.xml";
  std::ofstream(file, std::ios::trunc) << record;
  struct Want {
    const char* attr;
    const char* main;
    const char* sub;
  } wants[] = {{"Enable", "1", "1"},          {"Resolution", "1920x1080", "704x\"576"},
               {"EncodeFormat", "H264", "H265"}, {"BitRateControl", "CBR", "CBR"},
               {"Initquant", "28", "40"},      {"BitRateQuality", "0", "2"},
               {"BitRate", "4096", "768"},     {"FrameRate", "25", "12"}};
  for (const Want& w : wants) {
    EXPECT_EQ(EncodeEntry(file, 0, w.attr), w.main) << w.attr << "\n" << record;
    EXPECT_EQ(EncodeEntry(file, 1, w.attr), w.sub) << w.attr;
  }
}

// One command: its text, the reply (ord and whole text; "" no reply) and the
// effects at the firmware, the outputs and platform.conf.
struct CommandCase {
  const char* name;
  std::string text;
  const char* replyOrd;
  std::string reply;
  int setCmd;              // the firmware set that follows (0 none: no 527 either)
  const char* confKey;     // platform.conf key and value ("" none)
  const char* confValue;
  int pad, level;          // an output pad and its level after (-1 none)
  std::string inSet = "";  // a text the set's record holds
  const char* fault = "";  // fwsim main's fault line while the command runs
  // Looks at the set's record text further.
  std::function<void(const std::string&)> checkSet = nullptr;
  std::string plays = "";  // the path of the one media play record ("" none)
};

class Commands : public ProcessCommands {};

TEST_F(Commands, TableOfTexts) {
  StartUnit("io_out1=0\nio_out2=0\nio_out3=0\ndevname=door-e2e\n");
  const std::string longPath = "/" + std::string(127, 'a');
  const CommandCase cases[] = {
      {"set_ai_vol", "<root ord=\"set_ai_vol\" val=\"55\"/>", "set_ai_vol_ret",
       "<root ord=\"set_ai_vol_ret\" sess=\"9\" ret=\"ok\"/>", 527, "normalCapVol", "55", -1, 0},
      {"set_talk_ai_vol outside a call: stored, not set", "<root ord=\"set_talk_ai_vol\" val=\"66\"/>",
       "set_talk_ai_vol_ret", "<root ord=\"set_talk_ai_vol_ret\" sess=\"9\" ret=\"ok\"/>", 0, "talkCapVol", "66", -1,
       0},
      {"set_ao_vol", "<root ord=\"set_ao_vol\" val=\"20\"/>", "set_ao_vol_ret",
       "<root ord=\"set_ao_vol_ret\" sess=\"9\" ret=\"ok\"/>", 527, "normalPlayVol", "20", -1, 0},
      {"set_ai_normal", "<root ord=\"set_ai_normal\"/>", "set_ai_normal",
       "<root ord=\"set_ai_normal\" sess=\"9\" ret=\"ok\" val=\"55\"/>", 527, "", "", -1, 0},
      {"set_ai_talk", "<root ord=\"set_ai_talk\"/>", "set_ai_talk",
       "<root ord=\"set_ai_talk\" sess=\"9\" ret=\"ok\" val=\"66\"/>", 527, "", "", -1, 0},
      // A volume that is no number changes nothing; a number is held to
      // 0..100 and stored as the device got it.
      {"set_ao_vol abc: refused", "<root ord=\"set_ao_vol\" val=\"abc\"/>", "set_ao_vol_ret",
       "<root ord=\"set_ao_vol_ret\" sess=\"9\" ret=\"failed\"/>", 0, "normalPlayVol", "20", -1, 0},
      {"set_talk_ai_vol with a line feed: refused", "<root ord=\"set_talk_ai_vol\" val=\"6&#10;6\"/>",
       "set_talk_ai_vol_ret", "<root ord=\"set_talk_ai_vol_ret\" sess=\"9\" ret=\"failed\"/>", 0, "talkCapVol",
       "66", -1, 0},
      {"set_ao_vol 999: held to 100", "<root ord=\"set_ao_vol\" val=\"999\"/>", "set_ao_vol_ret",
       "<root ord=\"set_ao_vol_ret\" sess=\"9\" ret=\"ok\"/>", 527, "normalPlayVol", "100", -1, 0,
       "VolumePlay=\"100\""},
      {"set_ai_vol -5: held to 0", "<root ord=\"set_ai_vol\" val=\"-5\"/>", "set_ai_vol_ret",
       "<root ord=\"set_ai_vol_ret\" sess=\"9\" ret=\"ok\"/>", 527, "normalCapVol", "0", -1, 0,
       "Volume=\"0\""},
      {"ctrl_io_out 1 on", "<root ord=\"ctrl_io_out\" ch=\"1\" val=\"1\"/>", "ctrl_io_out_ret",
       "<root ord=\"ctrl_io_out_ret\" ch=\"1\" val=\"1\" ret=\"1\"/>", 0, "", "", 63, 1},
      {"ctrl_io_out 1 off", "<root ord=\"ctrl_io_out\" ch=\"1\" val=\"0\"/>", "ctrl_io_out_ret",
       "<root ord=\"ctrl_io_out_ret\" ch=\"1\" val=\"0\" ret=\"0\"/>", 0, "", "", 63, 0},
      {"ctrl_io_out 2 on", "<root ord=\"ctrl_io_out\" ch=\"2\" val=\"1\"/>", "ctrl_io_out_ret",
       "<root ord=\"ctrl_io_out_ret\" ch=\"2\" val=\"1\" ret=\"1\"/>", 0, "", "", 18, 1},
      {"ctrl_io_out 3 on", "<root ord=\"ctrl_io_out\" ch=\"3\" val=\"1\"/>", "ctrl_io_out_ret",
       "<root ord=\"ctrl_io_out_ret\" ch=\"3\" val=\"1\" ret=\"1\"/>", 0, "", "", 19, 1},
      {"ctrl_io_out 3 off", "<root ord=\"ctrl_io_out\" ch=\"3\" val=\"0\"/>", "ctrl_io_out_ret",
       "<root ord=\"ctrl_io_out_ret\" ch=\"3\" val=\"0\" ret=\"0\"/>", 0, "", "", 19, 0},
      {"ctrl_io_out val 2: answered, nothing driven", "<root ord=\"ctrl_io_out\" ch=\"1\" val=\"2\"/>",
       "ctrl_io_out_ret", "<root ord=\"ctrl_io_out_ret\" ch=\"1\" val=\"2\" ret=\"2\"/>", 0, "", "", 63, 0},
      {"play_mp3_file with a path longer than the media record",
       "<root ord=\"play_mp3_file\" val=\"" + longPath + "\" io_idx=\"1\"/>", "play_mp3_file_ret",
       "<root ord=\"play_mp3_file_ret\" ret=\"failed\"/>", 0, "", "", -1, 0},
      {"play_mp3_file with a path the media record just holds",
       "<root ord=\"play_mp3_file\" val=\"" + longPath.substr(0, 127) + "\" io_idx=\"1\"/>", "play_mp3_file_ret",
       "<root ord=\"play_mp3_file_ret\" ret=\"ok\"/>", 0, "", "", -1, 0, "", "", nullptr, longPath.substr(0, 127)},
      {"req_cap_pic", "<root ord=\"req_cap_pic\" sess=\"9\" fetch_id=\"12\"/>", "req_cap_pic_ret",
       "<root ord=\"req_cap_pic_ret\" sess=\"9\" fetch_id=\"12\" ret=\"busy\"/>", 0, "", "", -1, 0},
      {"usr_call_req with a GB2312 name",
       "<root ord=\"usr_call_req\" tsk_guid=\"t1\" caller_guid=\"c\" caller_name=\"\xC3\xF7\" ch=\"0\" strm=\"0\" "
       "tp=\"ad\" proto=\"tcp\"/>",
       "usr_call_req_ret", "<root ord=\"usr_call_req_ret\" tsk_guid=\"t1\" status=\"2\"/>", 0, "", "", -1, 0},
      {"paramsget of stream 2: no reply", "<root ord=\"paramsget\" usr_guid=\"u\" ch=\"0\" strm=\"2\"/>",
       "paramsget_ret", "", 0, "", "", -1, 0},
      {"usr_status of this unit", "<root ord=\"usr_status\" sess=\"9\" ret=\"ok\" name=\"door-e2e\" status=\"0\" usr_guid=\"" +
           std::string(kDevid) + "\"/>",
       "usr_status_ret", "<root ord=\"usr_status_ret\" name=\"door-e2e\" status=\"1\" ret=\"ok\"/>", 0, "", "", -1, 0},
      {"usr_status with another name: no reply",
       "<root ord=\"usr_status\" sess=\"9\" ret=\"ok\" name=\"door-e2\" status=\"0\" usr_guid=\"" + std::string(kDevid) +
           "\"/>",
       "usr_status_ret", "", 0, "", "", -1, 0},
      {"usr_status with another guid: no reply",
       "<root ord=\"usr_status\" sess=\"9\" ret=\"ok\" name=\"door-e2e\" status=\"0\" usr_guid=\"{E2E}\"/>",
       "usr_status_ret", "", 0, "", "", -1, 0},
      {"usr_status not ok: no reply",
       "<root ord=\"usr_status\" sess=\"9\" ret=\"no\" name=\"door-e2e\" status=\"0\" usr_guid=\"" + std::string(kDevid) +
           "\"/>",
       "usr_status_ret", "", 0, "", "", -1, 0},
      {"alarm_event_ret: no reply",
       "<root ord=\"alarm_event_ret\" sess=\"9\" tp=\"2\" ch=\"0\" tsk_guid=\"g\" stp=\"\" ret=\"no_cfg\"><usrs><usr "
       "usr_guid=\"u1\"/></usrs></root>",
       "alarm_event_ret", "", 0, "", "", -1, 0},
      {"set_title", "<root ord=\"set_title\" val=\"Door 1\"/>", "set_title_ret",
       "<root ord=\"set_title_ret\" ret=\"ok\"/>", 525, "", "", -1, 0, "Door 1"},
      {"set_title the firmware refuses", "<root ord=\"set_title\" val=\"Gate\"/>", "set_title_ret",
       "<root ord=\"set_title_ret\" ret=\"failed\"/>", 525, "", "", -1, 0, "Gate", "result=-1 cmd=525"},
      {"paramsget of stream -1: no reply", "<root ord=\"paramsget\" usr_guid=\"u\" ch=\"0\" strm=\"-1\"/>",
       "paramsget_ret", "", 0, "", "", -1, 0},
      {"paramscfg of stream 2: refused", "<root ord=\"paramscfg\" usr_guid=\"u\" ch=\"0\" strm=\"2\" bitrate=\"99\"/>",
       "paramscfg_ret", "", 0, "", "", -1, 0},
      {"paramscfg with a resolution too long for its field: refused",
       "<root ord=\"paramscfg\" usr_guid=\"u\" ch=\"0\" strm=\"1\" resolution=\"" + std::string(200, '9') + "\"/>",
       "paramscfg_ret", "", 0, "", "", -1, 0},
      {"paramscfg of stream 1: only the sub stream changes",
       "<root ord=\"paramscfg\" usr_guid=\"u\" ch=\"0\" strm=\"1\" resolution=\"704x&quot;576\" vencode=\"H265\" "
       "frmrate=\"12\" bitctrl=\"CBR\" bitrate=\"768\" iframeBtw=\"40\"/>",
       "paramscfg_ret", "", 523, "", "", -1, 0, "", "", CheckOnlySubStreamChanged},
      {"paramsget of the changed sub stream: exact bytes, the quote escaped",
       "<root ord=\"paramsget\" usr_guid=\"u\" ch=\"0\" strm=\"1\"/>", "paramsget_ret",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root ord=\"paramsget_ret\" resolution=\"704x&quot;576\" "
       "vencode=\"H265\" frmrate=\"12\" bitctrl=\"CBR\" bitrate=\"768\" iframeBtw=\"40\" ret=\"ok\" />",
       0, "", "", -1, 0},
      {"paramsget of the main stream: as stored",
       "<root ord=\"paramsget\" usr_guid=\"u\" ch=\"0\" strm=\"0\"/>", "paramsget_ret",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root ord=\"paramsget_ret\" resolution=\"1920x1080\" "
       "vencode=\"H264\" frmrate=\"25\" bitctrl=\"CBR\" bitrate=\"4096\" iframeBtw=\"28\" ret=\"ok\" />",
       0, "", "", -1, 0},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t from = srv_->FrameCount(), main = Main().journal().Lines().size(),
                 media = Media().journal().Lines().size();
    if (*c.fault) std::ofstream(kMainControl) << c.fault << "\n";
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
      if (c.reply.rfind("<?xml", 0) == 0) {
        // A reply built as text: its bytes exactly, and well-formed.
        EXPECT_EQ(reply.Text(), c.reply);
        std::ofstream("/tmp/e2e-reply.xml", std::ios::trunc) << reply.Text();
        EXPECT_EQ(Sh("xmllint --noout /tmp/e2e-reply.xml 2>&1"), "");
      } else {
        EXPECT_EQ(Norm(reply.Text()), c.reply);
      }
    }
    // A set follows its reply at once, if any.
    if (c.setCmd != 0) {
      std::string set;
      EXPECT_TRUE(
          WaitLine(Main(), main, {"\"cmd\":" + std::to_string(c.setCmd), "\"kind\":\"set\""}, 3000, &set));
      const std::string record = JsonString(set, "text");
      EXPECT_NE(record.find(c.inSet), std::string::npos) << record;
      if (c.checkSet) c.checkSet(record);
    } else {
      EXPECT_EQ(Idr(), "ok");
      for (const char* cmd : {"\"cmd\":523", "\"cmd\":525", "\"cmd\":527"})
        EXPECT_EQ(Count(Main(), main, {cmd, "\"kind\":\"set\""}), 0u) << cmd;
    }
    if (*c.fault) std::ofstream(kMainControl) << "";
    if (*c.confKey) {
      EXPECT_EQ(ConfValue(c.confKey), c.confValue);
    }
    if (c.pad >= 0) {
      EXPECT_EQ(vctest::GetGpio(c.pad), c.level);
    }
    if (c.plays.empty()) {
      EXPECT_EQ(Count(Media(), media, {"\"cmd\":305"}), 0u) << "no media play record";
    } else {
      // The play request is not answered: its record may come a little later.
      const std::vector<std::string> play = {"\"cmd\":305", "\"path\":\"" + c.plays + "\""};
      EXPECT_TRUE(WaitLine(Media(), media, play, 2000));
      EXPECT_EQ(Count(Media(), media, play), 1u);
    }
  }
}

// Outputs 1-6 by ctrl_io_out under both meanings of IO2FxEna and IO3FxEna:
// each command drives only its pad, to its level, seen as edges; outputs 4-6
// are on at 0. Output 3 stays as its timer holds it, the command answered.
constexpr int kAllOutPads[6] = {63, 18, 19, 100, 61, 83};

struct OutputCase {
  int ch, val;
  int level;  // the pad's level after (-1: nothing driven)
};

class OutputCommands : public ProcessCommands {
 protected:
  // Sends ctrl_io_out, checks its reply, and the edges of every output pad
  // up to `settleMs` after it.
  void Drive(vctest::GpioWatch& watch, const OutputCase& c, int settleMs) {
    SCOPED_TRACE("ch " + std::to_string(c.ch) + " val " + std::to_string(c.val));
    int before[6];
    for (int i = 0; i < 6; ++i) before[i] = vctest::GetGpio(kAllOutPads[i]);
    watch.Clear();
    const size_t from = srv_->FrameCount();
    const std::string ch = std::to_string(c.ch), val = std::to_string(c.val);
    ASSERT_EQ(srv_->SendXml("<root ord=\"ctrl_io_out\" ch=\"" + ch + "\" val=\"" + val + "\"/>"), 0);
    accsim::Frame reply;
    ASSERT_TRUE(srv_->WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "ctrl_io_out_ret"); }, 5000, &reply, from))
        << OutTail();
    EXPECT_EQ(Norm(reply.Text()),
              "<root ord=\"ctrl_io_out_ret\" ch=\"" + ch + "\" val=\"" + val + "\" ret=\"" + val + "\"/>");
    const int pad = c.ch >= 1 && c.ch <= 6 ? kAllOutPads[c.ch - 1] : -1;
    const bool edge = c.level >= 0 && before[c.ch - 1] != c.level;
    for (int waited = 0; waited < settleMs && edge && watch.Edges(pad).empty(); waited += 10) Sleep(10);
    Sleep(edge ? 50 : settleMs);
    for (int i = 0; i < 6; ++i) {
      const std::vector<vctest::GpioEdge> e = watch.Edges(kAllOutPads[i]);
      if (kAllOutPads[i] == pad && edge) {
        ASSERT_EQ(e.size(), 1u) << "pad " << pad;
        EXPECT_EQ(e[0].value, c.level);
      } else {
        EXPECT_TRUE(e.empty()) << "pad " << kAllOutPads[i] << " changed";
      }
      EXPECT_EQ(vctest::GetGpio(kAllOutPads[i]), kAllOutPads[i] == pad && c.level >= 0 ? c.level : before[i]);
    }
  }
};

TEST_F(OutputCommands, LevelsByFxSettings) {
  struct Setting {
    const char* lines;
    std::vector<OutputCase> cases;
  } settings[] = {
      // Fx 1: outputs 2 and 3 are on at their io_out value.
      {"io_out1=1\nio_out2=1\nio_out3=0\nIO2FxEna=1\nIO3FxEna=1\n",
       {{1, 1, 0}, {1, 0, 1}, {2, 0, 0}, {2, 1, 1}, {3, 1, 0}, {3, 0, 1},
        {4, 0, 1}, {4, 1, 0}, {5, 0, 1}, {5, 1, 0}, {6, 0, 1}, {6, 1, 0}, {7, 1, -1}, {0, 0, -1}}},
      // Fx 0: on is the opposite of io_out for all three.
      {"io_out1=0\nio_out2=1\nio_out3=0\nIO2FxEna=0\nIO3FxEna=0\n",
       {{1, 1, 1}, {1, 0, 0}, {2, 1, 0}, {2, 0, 1}, {3, 1, 1}, {3, 0, 0}, {5, 0, 1}, {5, 1, 0}, {2, 2, -1}}},
  };
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.lines);
    StartUnit(s.lines);
    vctest::GpioWatch watch({kAllOutPads[0], kAllOutPads[1], kAllOutPads[2], kAllOutPads[3], kAllOutPads[4],
                             kAllOutPads[5]});
    ASSERT_TRUE(watch.Start());
    for (const OutputCase& c : s.cases) Drive(watch, c, 300);
    watch.Stop();
    StopUnit();
  }
}

TEST_F(OutputCommands, OutputThreeHeldByItsTimer) {
  StartUnit("io3TimerEna=1\nio3TimerVle=3\nio_out3=0\nio_out2=0\nIO2FxEna=0\n");
  vctest::GpioWatch watch({kAllOutPads[0], kAllOutPads[1], kAllOutPads[2], kAllOutPads[3], kAllOutPads[4],
                           kAllOutPads[5]});
  ASSERT_TRUE(watch.Start());
  Key(1, true);
  for (int i = 0; i < 100 && vctest::GetGpio(kOutput3Pad) != 1; ++i) Sleep(10);
  ASSERT_EQ(vctest::GetGpio(kOutput3Pad), 1) << "the timer drives output 3 on" << OutTail();
  Sleep(400);
  Key(1, false);
  // Off would be 0: the timer holds it at 1; the others still obey.
  Drive(watch, {3, 0, -1}, 300);
  Drive(watch, {2, 1, 1}, 300);
  watch.Stop();
}

// ---------------------------------------------------------------- call state

// What door-key presses show of the call state. Idle: a press starts a call
// (the key report). Ringing: a press cancels (stop_task) and a second starts
// a call again. In a call: a press ends it (stop_task) back to ringing, and
// a second cancels that too. Each probe leaves the unit ringing, or idle
// after a call.
enum class Press { kIdle, kRinging, kInCall, kNothing, kNoPress };

const char* Name(Press p) {
  switch (p) {
    case Press::kIdle: return "idle";
    case Press::kRinging: return "ringing";
    case Press::kInCall: return "in a call";
    case Press::kNoPress: return "not pressed";
    default: return "nothing";
  }
}

struct CallStep {
  const char* name;
  std::string text;  // a command ("" none)
  Press press;       // what the door key shows after it (kNoPress: no press)
  const char* guid;  // stop_task's tsk_guid
  bool stopsPrompt = false;  // the command asks the media service to stop the prompt
};

class CallCommands : public ProcessCommands {
 protected:
  // One press: "event" (a key report), "stop_task" with its guid, or "".
  std::string PressOnce(std::string* guid) {
    const size_t from = srv_->FrameCount();
    Key(1, true);
    accsim::Frame f;
    const bool got = srv_->WaitFrame(
        [](const accsim::Frame& x) {
          return IsOrd(x, "stop_task") || (IsOrd(x, "alarm_event") && Attr(x, "tp") == "2" && Attr(x, "ch") == "0");
        },
        2000, &f, from);
    // Held until a pass took it, released over two more passes.
    Key(1, false);
    Sleep(400);
    if (!got) return "";
    if (IsOrd(f, "alarm_event")) return Attr(f, "val") == "1" ? "event" : "";
    *guid = Attr(f, "tsk_guid");
    return "stop_task";
  }
  Press Probe(std::string* guid) {
    const std::string first = PressOnce(guid);
    if (first == "event") return Press::kIdle;
    if (first != "stop_task") return Press::kNothing;
    std::string again;
    const std::string second = PressOnce(&again);
    if (second == "event") return Press::kRinging;
    if (second != "stop_task" || again != *guid) return Press::kNothing;
    return Press::kInCall;
  }
  void Run(const std::vector<CallStep>& steps) {
    for (const CallStep& s : steps) {
      SCOPED_TRACE(s.name);
      if (!s.text.empty()) {
        const size_t media = Media().journal().Lines().size();
        ASSERT_EQ(srv_->SendXml(s.text), 0);
        EXPECT_EQ(Idr(), "ok");  // handled, and no reply before this one
        // The stop is not answered: its record may come a little later.
        if (s.stopsPrompt) {
          EXPECT_TRUE(WaitLine(Media(), media, {"\"cmd\":306"}, 1000)) << "the prompt stopped";
        }
      }
      if (s.press == Press::kNoPress) continue;
      std::string guid;
      const Press p = Probe(&guid);
      EXPECT_STREQ(Name(p), Name(s.press)) << OutTail();
      if (p == Press::kRinging || p == Press::kInCall) {
        EXPECT_EQ(guid, s.guid);
      }
    }
  }
  static std::string Task(const char* ord, int status, const char* guid, const char* tp = "ad") {
    return std::string("<root ord=\"") + ord + "\" sess=\"9\" ret=\"ok\" tsk_guid=\"" + guid +
           "\" callee_guid=\"c\" ch=\"0\" strm=\"0\" proto=\"tcp\" tp=\"" + tp + "\" wnd=\"0\" status=\"" +
           std::to_string(status) + "\"/>";
  }
  static std::string EventRet(const char* ret, const char* guid) {
    return std::string("<root ord=\"alarm_event_ret\" sess=\"9\" tp=\"2\" ch=\"0\" tsk_guid=\"") + guid +
           "\" stp=\"\" ret=\"" + ret + "\"/>";
  }
};

// The server's task words move the call state: each step's command, then
// door-key presses that show the state (and move it as the key does).
TEST_F(CallCommands, TaskStatusWords) {
  StartUnit("");
  vctest::GpioWatch led({100});
  ASSERT_TRUE(led.Start());
  int64_t talkAt = 0;
  Run({
      {"tk_tsk_status 2: ringing with the task", Task("tk_tsk_status", 2, "A"), Press::kRinging, "A"},
      {"tk_tsk_status 0 of another task: nothing", Task("tk_tsk_status", 0, "B"), Press::kRinging, "A"},
      {"tk_tsk_status 5 of another task: nothing", Task("tk_tsk_status", 5, "B"), Press::kRinging, "A"},
      {"tk_tsk_status 5 of the call's task while ringing: idle", Task("tk_tsk_status", 5, "A"), Press::kIdle, "", true},
      {"tk_tsk_status 4 ad of another task: in a call, that task's", Task("tk_tsk_status", 4, "C"), Press::kInCall,
       "C", true},
  });
  talkAt = vctest::MonoMs();
  Run({
      {"tk_tsk_status 4 vd of the call's task", Task("tk_tsk_status", 4, "C", "vd"), Press::kInCall, "C", true},
      {"tk_tsk_status 2", Task("tk_tsk_status", 2, "C"), Press::kNoPress, ""},
      {"tk_tsk_status 0 of the call's task: cleared", Task("tk_tsk_status", 0, "C"), Press::kIdle, "", true},
      {"tk_tsk_status 4 with another tp", Task("tk_tsk_status", 4, "D", "xx"), Press::kNoPress, "", true},
      {"tk_tsk_status 5 of the call's task in a call: the state stays, the task is cleared",
       Task("tk_tsk_status", 5, "D"), Press::kInCall, "", true},
      {"card_vid_tsk_status 2: in a call", Task("card_vid_tsk_status", 2, "E"), Press::kInCall, "E"},
      {"card_vid_tsk_status 2", Task("card_vid_tsk_status", 2, "E"), Press::kNoPress, ""},
      {"card_vid_tsk_status 0 of another task: nothing", Task("card_vid_tsk_status", 0, "F"), Press::kInCall, "E"},
      {"card_vid_tsk_status 2", Task("card_vid_tsk_status", 2, "F"), Press::kNoPress, ""},
      {"card_vid_tsk_status 0 of the call's task: cleared", Task("card_vid_tsk_status", 0, "F"), Press::kIdle, "", true},
      {"alarm_event_ret tsk_start_ok: the task's", EventRet("tsk_start_ok", "G"), Press::kRinging, "G"},
      {"alarm_event_ret tsk_stop of another task: nothing", EventRet("tsk_stop", "H"), Press::kRinging, "G"},
      {"alarm_event_ret no_cfg: nothing", EventRet("no_cfg", "H"), Press::kRinging, "G"},
      {"alarm_event_ret tsk_stop of the call's task: cleared", EventRet("tsk_stop", "G"), Press::kIdle, "", true},
  });
  // None of them is answered.
  for (const accsim::Frame& f : srv_->Frames())
    for (const char* ord : {"tk_tsk_status_ret", "card_vid_tsk_status_ret", "alarm_event_ret_ret"})
      EXPECT_FALSE(IsOrd(f, ord)) << ord;
  // Talking on the call's task sets the LED to mode 1, which blinks at 500
  // ms; nothing before it touched the LED.
  const std::vector<vctest::GpioEdge> edges = led.Edges(100);
  ASSERT_GE(edges.size(), 3u);
  EXPECT_GE(edges[0].ms, talkAt);
  // The first two intervals (later rows change the mode). The watcher
  // stamps an edge when it is scheduled, so on a loaded machine a late stamp
  // shortens the next interval by as much: their mean holds the pace, each
  // one only tells 500 from 1000 ms.
  const size_t n = 2;
  for (size_t i = 1; i <= n; ++i)
    EXPECT_NEAR(static_cast<double>(edges[i].ms - edges[i - 1].ms), 500.0, 250.0) << "interval " << i;
  EXPECT_NEAR(static_cast<double>(edges[n].ms - edges[0].ms) / static_cast<double>(n), 500.0, 60.0);
  led.Stop();
}

// simulate_event tp 2 presses the door key once; another within 2 s is
// busy and does nothing; tp 1 and 3 do nothing.
TEST_F(CallCommands, SimulatedKey) {
  StartUnit("");
  const std::string sim2 = "<root ord=\"simulate_event\" tp=\"2\" ch=\"0\" val=\"1\"/>";
  size_t from = srv_->FrameCount();
  const size_t media = Media().journal().Lines().size();
  for (const char* tp : {"1", "3"})
    ASSERT_EQ(srv_->SendXml(std::string("<root ord=\"simulate_event\" tp=\"") + tp + "\" ch=\"0\" val=\"1\"/>"), 0);
  EXPECT_EQ(Idr(), "ok");
  const auto t0 = Clock::now();
  ASSERT_EQ(srv_->SendXml(sim2), 0);
  EXPECT_TRUE(WaitEvent(from, {{"tp", "2"}, {"ch", "0"}, {"val", "1"}}, 2000)) << "the simulated press rings"
                                                                                << OutTail();
  EXPECT_TRUE(WaitLine(Media(), media, {"\"cmd\":305", "tcalling.mp3"}, 1000));
  EXPECT_EQ(Events(from).size(), 1u) << "tp 1 and 3 pressed nothing";
  from = srv_->FrameCount();
  ASSERT_EQ(srv_->SendXml(sim2), 0);  // busy: would cancel the ring
  Sleep(800);
  // The waits above may take their time on a loaded machine: the refusal is
  // judged only when this press came well inside the busy time.
  const double busyAt = std::chrono::duration<double>(Clock::now() - t0).count();
  if (busyAt < 2.0) {
    EXPECT_FALSE(srv_->WaitFrame(
        [](const accsim::Frame& f) { return IsOrd(f, "stop_task") || IsOrd(f, "alarm_event"); }, 0, nullptr, from));
  }
  // Past the busy time (the clock counts whole seconds): a press again.
  while (Clock::now() - t0 < std::chrono::milliseconds(3100)) Sleep(50);
  ASSERT_EQ(srv_->SendXml(sim2), 0);
  EXPECT_TRUE(srv_->WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "stop_task"); }, 2000, nullptr, from))
      << "the second press cancels the ring" << OutTail();
  for (const accsim::Frame& f : srv_->Frames()) EXPECT_FALSE(IsOrd(f, "simulate_event_ret"));
  if (busyAt >= 2.0) GTEST_SKIP() << "the busy press was judged " << busyAt << " s after the first, too late";
}

}  // namespace
}  // namespace e2e
