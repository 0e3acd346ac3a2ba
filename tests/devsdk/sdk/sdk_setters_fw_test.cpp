// The SDK's read-modify-write setters and forwarders against the simulated
// firmware: each set's XML as fwsim journaled it, read with xmllint (the
// changed attribute, and the rest as the fixture had it); the refusals that
// send nothing; a failed fetch and a refused store; the title cut and
// conversion checked with python and iconv; the reboot request reaching the
// sandbox's stand-in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/msg_queue.h"
#include "dev_sdk.h"
#include "dev_sdk_config.h"
#include "dev_sdk_control.h"
#include "fw_test_util.h"
#include "fwsim.h"
#include "sandbox_guard.h"

namespace {

const char kControl[] = "/tmp/setters.control";
// A copy of the fixtures: a test may change a part the firmware answers with.
const char kFixtures[] = "/tmp/setters-fixtures";

void WriteFile(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  std::ofstream(tmp, std::ios::binary | std::ios::trunc) << text;
  rename(tmp.c_str(), path.c_str());
}

std::string Sh(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The JSON string member `name` of a journal line, unescaped (fwsim writes
// each byte above 0x7E as \u00XX).
std::string JsonString(const std::string& line, const std::string& name) {
  std::string key = "\"" + name + "\":\"";
  size_t pos = line.find(key);
  if (pos == std::string::npos) return "";
  std::string out;
  for (size_t i = pos + key.size(); i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') break;
    if (c != '\\' || i + 1 >= line.size()) {
      out += c;
      continue;
    }
    char e = line[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u':
        out += static_cast<char>(std::stoi(line.substr(i + 1, 4), nullptr, 16));
        i += 4;
        break;
      default: out += e;
    }
  }
  return out;
}

class SdkSettersFw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No media service runs here: the stream client's start gives up on its
    // queues at once instead of after the unit's 10 s.
    devsdk::SetMsgInitWaitLimitUs(100 * 1000);
    fwtest::ClearBus();
    WriteFile(kControl, "");
    ASSERT_EQ(0, system(("rm -rf " + std::string(kFixtures) + " && cp -a " + fwtest::FixturesDir() + " " + kFixtures)
                            .c_str()));
    fwsim::Options o;
    o.service = fwsim::Service::kMain;
    o.fixtures = kFixtures;
    o.control = kControl;
    o.keepLines = true;
    sim_ = new fwsim::Sim(o);
    ASSERT_EQ(sim_->Start(), 0);
    ASSERT_EQ(dev_sdk_init(2), 0);
  }
  static void TearDownTestSuite() {
    dev_sdk_release();
    sim_->Stop();
    delete sim_;
    fwtest::ClearBus();
    devsdk::SetMsgInitWaitLimitUs(0);
  }
  void SetUp() override { mark_ = sim_->journal().Lines().size(); }
  void TearDown() override { WriteFile(kControl, ""); }

  // Requests journaled since the mark with that command number.
  std::vector<std::string> Requests(int cmd) {
    std::vector<std::string> lines = sim_->journal().Lines(), out;
    for (size_t i = mark_; i < lines.size(); ++i)
      if (fwtest::Has(lines[i], {"\"event\":\"req\""}) && fwtest::JsonInt(lines[i], "cmd") == cmd)
        out.push_back(lines[i]);
    return out;
  }
  std::vector<std::string> Sets() {
    std::vector<std::string> lines = sim_->journal().Lines(), out;
    for (size_t i = mark_; i < lines.size(); ++i)
      if (fwtest::Has(lines[i], {"\"kind\":\"set\""})) out.push_back(lines[i]);
    return out;
  }
  // The XML of the one set sent since the mark, in a file for xmllint.
  std::string SetXmlFile(int cmd) {
    std::vector<std::string> sets = Requests(cmd);
    EXPECT_EQ(1u, sets.size()) << "one store of part " << cmd;
    if (sets.empty()) return "";
    std::string path = "/tmp/set-" + std::to_string(cmd) + ".xml";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << JsonString(sets.back(), "text");
    return path;
  }
  static std::string XPath(const std::string& file, const std::string& expr) {
    std::string v = Sh("xmllint --xpath 'string(" + expr + ")' " + file + " 2>&1");
    if (!v.empty() && v.back() == '\n') v.pop_back();  // xmllint ends the value with a newline
    return v;
  }
  void Mark() { mark_ = sim_->journal().Lines().size(); }

  static fwsim::Sim* sim_;
  size_t mark_ = 0;
};
fwsim::Sim* SdkSettersFw::sim_ = nullptr;

TEST(OverlayPosition, UnpacksCornersAndCoordinates) {
  struct Case {
    int mode;
    uint32_t value;
    int x, y, valid;
  } cases[] = {
      {0, 0, 0, 0, 1},          {0, 1, 0, 1, 1}, {0, 2, 1, 0, 1}, {0, 3, 1, 1, 1}, {0, 4, 0, 0, 0},
      {1, (80u << 16) | 32u, 32, 80, 1}, {1, 0xFFFFFFFFu, 65535, 65535, 1}, {2, 1, 0, 0, 0}, {-1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int x = -9, y = -9, valid = -9;
    dev_sdk_unpack_overlay_position(c.mode, c.value, &x, &y, &valid);
    EXPECT_EQ(c.x, x) << c.mode << "/" << c.value;
    EXPECT_EQ(c.y, y) << c.mode << "/" << c.value;
    EXPECT_EQ(c.valid, valid) << c.mode << "/" << c.value;
  }
}

// Rows run in order: each part's state is the fixture with the earlier
// rows' changes.
TEST_F(SdkSettersFw, EachSetterStoresItsPartWithOneFieldChanged) {
  DevSdkPtzSettings ptz = {};
  strcpy(ptz.Protocol, "PELCO-P");
  ptz.ComPort = 2;
  ptz.BaudRate = 2400;
  ptz.DataBits = 8;
  ptz.StopBits = 1;
  strcpy(ptz.Verify, "Even");
  strcpy(ptz.FlowControl, "None");
  AudioPlayAction play = {};
  play.Enable = 1;
  play.Times = 3;
  play.Intervel = 5;
  strcpy(play.FileName, "/tmp/oem/mp3/alarm.mp3");

  struct Check {
    const char* xpath;
    const char* want;
  };
  struct Row {
    const char* what;
    std::function<int()> call;
    int rc;
    int cmd;  // 0: nothing may be stored
    std::vector<Check> checks;
  } rows[] = {
      {"overlay on, as it is", [] { return dev_sdk_dynamic_overlay_enable(3); }, 0, 0, {}},
      {"overlay off", [] { return dev_sdk_dynamic_overlay_enable(0); }, 0, 525,
       {{"/Overlay/@Enable", "0"}, {"/Overlay/TitleOverlay/@PosY", "90"}, {"/Overlay/@Style", "3"}}},
      {"time format", [] { return dev_sdk_dynamic_overlay_set_timeformat("hh:mm:ss dd/mm/yyyy"); }, 0, 525,
       {{"/Overlay/TimeOverlay/@Format", "hh:mm:ss dd/mm/yyyy"}, {"/Overlay/@Enable", "0"}}},
      {"time format not in the list", [] { return dev_sdk_dynamic_overlay_set_timeformat("YYYY-MM-DD"); }, -1, 0, {}},
      {"time format null", [] { return dev_sdk_dynamic_overlay_set_timeformat(nullptr); }, -1, 0, {}},
      {"title text", [] { return dev_sdk_dynamic_overlay_set_text("Front <door> & \"gate\"", 40); }, 0, 525,
       {{"/Overlay/TitleOverlay/@TitleUtf8", "Front <door> & \"gate\""}, {"/Overlay/@Transparency", "40"}}},
      {"title text null", [] { return dev_sdk_dynamic_overlay_set_text(nullptr, 1); }, -1, 0, {}},
      {"title GB2312 null", [] { return dev_sdk_dynamic_overlay_set_title(nullptr, 1); }, -1, 0, {}},
      {"positions", [] { return dev_sdk_dynamic_overlay_set_position(0, 2, 1, (80u << 16) | 32u); }, 0, 525,
       {{"/Overlay/TitleOverlay/@PosX", "1"}, {"/Overlay/TitleOverlay/@PosY", "0"},
        {"/Overlay/TitleOverlay/@PosType", "0"}, {"/Overlay/TimeOverlay/@PosX", "32"},
        {"/Overlay/TimeOverlay/@PosY", "80"}, {"/Overlay/TimeOverlay/@PosType", "1"}}},
      {"sub stream bit rate", [] { return dev_sdk_set_stream_bitrate(1, 777); }, 0, 523,
       {{"//EncodeConfig[@Stream='1']/@BitRate", "777"}, {"//EncodeConfig[@Stream='1']/@BitRateQuality", "0"},
        {"//EncodeConfig[@Stream='0']/@BitRate", "4096"}, {"//EncodeConfig[@Stream='1']/@BitRateControl", "VBR"}}},
      {"third stream bit rate", [] { return dev_sdk_set_stream_bitrate(2, 100); }, -1, 0, {}},
      {"flip", [] { return dev_sdk_set_video_flip(3, 0); }, 0, 524,
       {{"/Capture/@HFlip", "1"}, {"/Capture/@VFlip", "0"}, {"/Capture/@Contrast", "48"}}},
      {"language as it is", [] { return dev_sdk_set_language(1); }, 0, 0, {}},
      {"language en_us", [] { return dev_sdk_set_language(3); }, 0, 227, {{"/MiscConfig/@Language", "en_us"}}},
      {"language code 4", [] { return dev_sdk_set_language(4); }, -1, 0, {}},
      {"language code -1", [] { return dev_sdk_set_language(-1); }, -1, 0, {}},
      {"ra_answer", [] { return dev_sdk_set_ra_answer(5); }, 0, 527,
       {{"/Capture/@ra_answer", "1"}, {"/Capture/@Volume", "80"}, {"/Capture/@VolumePlay", "90"}}},
      {"PTZ settings", [&] { return dev_sdk_set_ptz_settings(ptz); }, 0, 221,
       {{"/PTZConfig/@Protocol", "PELCO-P"}, {"/PTZConfig/@BaudRate", "2400"}, {"/PTZConfig/@Verify", "Even"},
        {"/PTZConfig/AfConfig/@type", "2"}, {"//FunctionConfig/@PresetNumber", "3"}}},
      {"motion audio action", [&] { return dev_sdk_set_motion_audio_action(play); }, 0, 822,
       {{"//AudioPlayAction/@FileName", "/tmp/oem/mp3/alarm.mp3"}, {"//AudioPlayAction/@Times", "3"},
        {"/MotionDetectAlarm/@Sensitivity", "5"}}},
  };
  for (const Row& r : rows) {
    Mark();
    EXPECT_EQ(r.rc, r.call()) << r.what;
    if (r.cmd == 0) {
      EXPECT_TRUE(Sets().empty()) << r.what << ": nothing stored";
      continue;
    }
    std::string file = SetXmlFile(r.cmd);
    if (file.empty()) continue;
    EXPECT_EQ("", Sh("xmllint --noout " + file + " 2>&1")) << r.what << ": well formed";
    for (const Check& c : r.checks) EXPECT_EQ(c.want, XPath(file, c.xpath)) << r.what << " " << c.xpath;
  }
}

// The Video fixture: main stream "D1" under PAL (704 x 576), sub "640X360".
TEST_F(SdkSettersFw, PrivacyMaskInPixelsOfEachStream) {
  struct Case {
    DevSdkPrivacyRect rects[4];
    const char* main[4][4];  // PosX, PosY, Width, Height of areas 1..4
    const char* sub1[4];     // area 1 of the sub stream
  } cases[] = {
      {{{0, 10, 20, 60, 90}, {0, 0, 0, 100, 100}, {0, 50, 50, 50, 60}, {0, -20, 0, 50, 50}},
       {{"70", "115", "352", "403"}, {"0", "0", "704", "576"}, {"0", "0", "0", "0"}, {"0", "0", "352", "288"}},
       {"64", "72", "320", "252"}},
      // Percentages past 100 are clamped: an area of no width is no area.
      {{{0, 150, 0, 200, 50}, {0, 90, 90, 120, 150}, {0, 0, 0, 0, 0}, {0, 10, 10, 5, 20}},
       {{"0", "0", "0", "0"}, {"633", "518", "70", "57"}, {"0", "0", "0", "0"}, {"0", "0", "0", "0"}},
       {"0", "0", "0", "0"}},
  };
  const char* fields[] = {"PosX", "PosY", "Width", "Height"};
  for (const Case& c : cases) {
    DevSdkPrivacyMask req = {};
    memcpy(req.rect, c.rects, sizeof req.rect);
    Mark();
    ASSERT_EQ(0, dev_sdk_dynamic_privacymask_set(&req));
    std::string file = SetXmlFile(529);
    ASSERT_FALSE(file.empty());
    for (int a = 0; a < 4; ++a)
      for (int f = 0; f < 4; ++f) {
        std::string attr = "/Mask/MainStream/@Area" + std::to_string(a + 1) + fields[f];
        EXPECT_EQ(c.main[a][f], XPath(file, attr)) << attr;
      }
    for (int f = 0; f < 4; ++f)
      EXPECT_EQ(c.sub1[f], XPath(file, std::string("/Mask/SubStream/@Area1") + fields[f]));
  }
  Mark();
  EXPECT_EQ(-1, dev_sdk_dynamic_privacymask_set(nullptr));
  EXPECT_TRUE(Sets().empty());
}

// The same areas on a main stream of 1920 x 1080 (the Video part answered
// with that resolution).
TEST_F(SdkSettersFw, PrivacyMaskOnAFullHdMainStream) {
  const std::string part = std::string(kFixtures) + "/main/501.xml";
  const std::string d1 = vctest::ReadFile(part);
  std::string hd = d1;
  const size_t at = hd.find("Resolution=\"D1\"");
  ASSERT_NE(std::string::npos, at);
  hd.replace(at, strlen("Resolution=\"D1\""), "Resolution=\"1920x1080\"");
  WriteFile(part, hd);
  struct Case {
    const char* what;
    DevSdkPrivacyRect rect;
    const char* want[4];  // PosX, PosY, Width, Height of area 1
  } cases[] = {
      {"10,20,60,90", {0, 10, 20, 60, 90}, {"192", "216", "960", "756"}},
      {"the whole frame", {0, 0, 0, 100, 100}, {"0", "0", "1920", "1080"}},
      {"right before left: ignored", {0, 50, 50, 50, 60}, {"0", "0", "0", "0"}},
      {"past 100: clamped", {0, 150, 0, 200, 50}, {"0", "0", "0", "0"}},
      {"below 0: clamped", {0, -20, 0, 50, 50}, {"0", "0", "960", "540"}},
      {"right past 100", {0, 90, 90, 120, 150}, {"1728", "972", "192", "108"}},
  };
  const char* fields[] = {"PosX", "PosY", "Width", "Height"};
  for (const Case& c : cases) {
    DevSdkPrivacyMask req = {};
    req.rect[0] = c.rect;
    Mark();
    EXPECT_EQ(0, dev_sdk_dynamic_privacymask_set(&req)) << c.what;
    std::string file = SetXmlFile(529);
    if (file.empty()) continue;
    for (int f = 0; f < 4; ++f) {
      const std::string v = XPath(file, std::string("/Mask/MainStream/@Area1") + fields[f]);
      EXPECT_EQ(c.want[f], v) << c.what << " " << fields[f];
      EXPECT_FALSE(!v.empty() && v[0] == '-') << c.what << ": never a negative size";
    }
  }
  WriteFile(part, d1);
}

TEST_F(SdkSettersFw, TitleTextsFitTheFieldWholeCharacters) {
  // 83 CJK characters (3 bytes each) and one more byte: 250 bytes.
  std::string cjk;
  for (int i = 0; i < 83; ++i) cjk += "\xe9\x97\xa8";
  cjk += "b";
  // 125 GB2312 characters: 375 bytes once converted.
  std::string gb;
  for (int i = 0; i < 125; ++i) gb += "\xc3\xc5";
  struct Case {
    const char* what;
    std::function<int()> call;
    std::string want;  // "" : only the bound and valid UTF-8 are checked
  } cases[] = {
      {"UTF-8, 250 bytes", [&] { return dev_sdk_dynamic_overlay_set_text(cjk.c_str(), 0); }, ""},
      {"GB2312, short", [] { return dev_sdk_dynamic_overlay_set_title("\xc3\xc5\xbf\xda", 0); },
       Sh("printf '\\303\\305\\277\\332' | iconv -f GB2312 -t UTF-8")},
      {"GB2312, 250 bytes", [&] { return dev_sdk_dynamic_overlay_set_title(gb.c_str(), 0); }, ""},
  };
  for (const Case& c : cases) {
    Mark();
    ASSERT_EQ(0, c.call()) << c.what;
    std::string file = SetXmlFile(525);
    ASSERT_FALSE(file.empty()) << c.what;
    std::string title = XPath(file, "/Overlay/TitleOverlay/@TitleUtf8");
    EXPECT_LE(title.size(), 199u) << c.what;
    EXPECT_GE(title.size(), 190u * (c.want.empty() ? 1 : 0)) << c.what << ": cut near the bound, not emptied";
    std::ofstream("/tmp/title.bin", std::ios::binary | std::ios::trunc) << title;
    EXPECT_EQ("ok\n", Sh("/usr/bin/python3 -c \"import sys; open('/tmp/title.bin','rb').read().decode('utf-8'); "
                         "print('ok')\" 2>&1"))
        << c.what;
    if (!c.want.empty()) {
      EXPECT_EQ(c.want, title) << c.what;
    }
  }
}

TEST_F(SdkSettersFw, FailedFetchOrStoreIsMinusOne) {
  struct Case {
    const char* fault;
    std::function<int()> call;
    bool stored;
  } cases[] = {
      {"result=-1 cmd=505", [] { return dev_sdk_dynamic_overlay_enable(1); }, false},
      {"result=-1 cmd=205", [] { return dev_sdk_set_language(0); }, false},
      {"result=-1 cmd=501", [] {
         DevSdkPrivacyMask req = {};
         return dev_sdk_dynamic_privacymask_set(&req);
       }, false},
      // A refused store is reported, also by the rows that used to answer 0.
      {"result=-1 cmd=525", [] { return dev_sdk_dynamic_overlay_set_text("x", 0); }, true},
      {"result=1 cmd=524", [] { return dev_sdk_set_video_flip(0, 0); }, true},
      {"result=-1 cmd=527", [] { return dev_sdk_set_ra_answer(0); }, true},
      {"result=-1 cmd=529", [] {
         DevSdkPrivacyMask req = {};
         return dev_sdk_dynamic_privacymask_set(&req);
       }, true},
  };
  for (const Case& c : cases) {
    WriteFile(kControl, std::string(c.fault) + "\n");
    Mark();
    EXPECT_EQ(-1, c.call()) << c.fault;
    EXPECT_EQ(c.stored ? 1u : 0u, Sets().size()) << c.fault;
  }
}

TEST_F(SdkSettersFw, ForwardersReachTheirCommands) {
  static Overlay osd;
  static PlatformConfig platform;
  static MiscConfig misc;
  strcpy(misc.Language, "zh_tw");
  static DevSdkTimeBlock tb = {{5, 4, 3, 2, 1, 124, 0, 0, 0, 0, 0}, 8};
  struct Row {
    const char* what;
    std::function<int()> call;
    int cmd;
    const char* member;  // a member the request's journal line must hold
  } rows[] = {
      {"module config", [] { return dev_sdk_set_module_config_cmd(227, "<MiscConfig Language=\"zh_cn\" />"); }, 227,
       "\"text\":\"<MiscConfig Language=\\\"zh_cn\\\" />\""},
      {"misc", [] { return dev_sdk_set_MiscConfig(&misc); }, 227, "zh_tw"},
      {"OSD", [] { return dev_sdk_set_VideoOSDConfig(&osd); }, 525, "\"kind\":\"set\""},
      {"platform", [] { return dev_sdk_set_platformCfg(&platform); }, 670, "\"kind\":\"set\""},
      {"system time", [] { return dev_sdk_set_system_time(&tb); }, 1078, "\"w5\":124"},
      {"time and zone", [] { return dev_sdk_set_system_time_zone(&tb); }, 1005, "\"w11\":8"},
      {"IR cut", [] { return dev_sdk_set_ircut(1); }, 1046, "SetIRCUTControl"},
      {"snapshot", [] { return dev_sdk_snap_jpeg_file(0, 4, "/tmp/oem/app", "a.jpeg"); }, 1043,
       "\"file\":\"a.jpeg\""},
      {"gateway", [] { return dev_sdk_set_gateway("192.168.1.1"); }, 1053, "192.168.1.1"},
      {"ip", [] { return dev_sdk_set_ip("192.168.1.9", "255.255.255.0", "192.168.1.1"); }, 1054,
       "192.168.1.9;255.255.255.0;192.168.1.1"},
      {"dns", [] { return dev_sdk_set_dns("9.9.9.9"); }, 1055, "9.9.9.9"},
      {"restore", [] { return dev_sdk_config_restore(); }, 1002, "ConfigRestore"},
      {"local update", [] { return dev_sdk_app_local_update("/tmp/oem/app/x.bin"); }, 1009,
       "\"path\":\"/tmp/oem/app/x.bin\""},
      {"replay name", [] { return dev_sdk_set_replay_filename("rec/a.qfl"); }, 1028, "rec/a.qfl"},
  };
  for (const Row& r : rows) {
    Mark();
    EXPECT_EQ(0, r.call()) << r.what;
    std::vector<std::string> reqs = Requests(r.cmd);
    ASSERT_EQ(1u, reqs.size()) << r.what;
    EXPECT_NE(std::string::npos, reqs[0].find(r.member)) << r.what << ": " << reqs[0];
  }
  char name[256] = {0};
  EXPECT_EQ(0, dev_sdk_get_replay_filename(name));
  EXPECT_STREQ("rec/a.qfl", name);
  char serial[9] = {0};
  EXPECT_EQ(0, dev_sdk_get_serial_number(serial));
  EXPECT_STREQ("FWSIM001", serial);
  char info[80] = {0};
  EXPECT_EQ(0, dev_sdk_get_cmd1014_info(info));
  EXPECT_STREQ("fwsim 1014 info", info);
}

TEST_F(SdkSettersFw, SystemRebootReachesTheSandboxStandIn) {
  auto reboots = [] {
    std::string j = vctest::ReadFile(vctest::SandboxJournal());
    int n = 0;
    for (size_t p = 0; (p = j.find("[\"reboot\"]", p)) != std::string::npos; ++p) ++n;
    return n;
  };
  int before = reboots();
  EXPECT_EQ(0, dev_sdk_system_reboot());
  std::string line;
  ASSERT_TRUE(sim_->journal().WaitFor(
      [](const std::string& l) { return fwtest::Has(l, {"\"event\":\"reboot\"", "\"status\":0"}); }, 5000, &line))
      << "fwsim ran the stand-in";
  std::vector<std::string> reqs = Requests(1007);
  ASSERT_EQ(1u, reqs.size());
  EXPECT_EQ(0, fwtest::JsonInt(reqs[0], "src")) << "no answer wanted";
  EXPECT_EQ(before + 1, reboots()) << "one [\"reboot\"] line";
}

}  // namespace
