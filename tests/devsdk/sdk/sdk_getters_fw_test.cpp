// The configuration getters against the simulated firmware: the fixture's
// XML through each getter into the record, fields stated here by hand; the
// failures (no answer in time, result -1 or 1, malformed text, no such
// part); the LAN summary from the stored part or from eth0 with `ip` and
// sysfs as oracle; and what the alarm service got from the recording double
// (the conformance table).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "base/mono_clock.h"
#include "base/msg_queue.h"
#include "dev_sdk.h"
#include "dev_sdk_config.h"
#include "fw_test_util.h"
#include "fwsim.h"
#include "ipc/sys_msg.h"
#include <cstdlib>
#include "sandbox_guard.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kControl[] = "/tmp/get.control";

void WriteFile(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  std::ofstream(tmp, std::ios::binary | std::ios::trunc) << text;
  rename(tmp.c_str(), path.c_str());
}

std::string Sh(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

bool AllZero(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

// A clock on which the 10-s wait passes at once: each pause moves it on.
std::atomic<int64_t> g_fakeUs{0};
int64_t FakeNow() { return g_fakeUs.load(); }
void FakeSleep(uint32_t us) {
  g_fakeUs += us ? us : 1;  // every poll takes a little time
  std::this_thread::yield();
}
const devsdk::MonoClock kFastClock = {FakeNow, FakeSleep};

class SdkGettersFw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No media service runs here: the stream client's start gives up on its
    // queues at once instead of after the unit's 10 s.
    devsdk::SetMsgInitWaitLimitUs(100 * 1000);
    fwtest::ClearBus();
    WriteFile(kControl, "");
    fwsim::Options o;
    o.service = fwsim::Service::kMain;
    o.fixtures = fwtest::FixturesDir();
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
  void TearDown() override { WriteFile(kControl, ""); }
  static fwsim::Sim* sim_;
};
fwsim::Sim* SdkGettersFw::sim_ = nullptr;

TEST_F(SdkGettersFw, FixturesReadIntoTheirRecords) {
  struct Row {
    const char* getter;
    std::function<void()> run;
  } rows[] = {
      {"MediaConfig", [] {
         std::unique_ptr<MediaConfig> m(new MediaConfig());
         ASSERT_EQ(dev_sdk_get_MediaConfig(m.get()), 0);
         const VideoEncode& e = m->Video.Encode;
         EXPECT_STREQ(e.EncodeConfig[0].Resolution, "1920x1080");
         EXPECT_STREQ(e.EncodeConfig[0].EncodeFormat, "H264");
         EXPECT_STREQ(e.EncodeConfig[0].BitRateControl, "CBR");
         EXPECT_EQ(e.EncodeConfig[0].BitRate, 4096);
         EXPECT_EQ(e.EncodeConfig[0].FrameRate, 25);
         EXPECT_EQ(e.EncodeConfig[0].Initquant, 28);
         EXPECT_STREQ(e.EncodeConfig[1].BitRateControl, "VBR");
         EXPECT_EQ(e.EncodeConfig[1].BitRateQuality, 2);
         EXPECT_EQ(e.EncodeConfig[2].Enable, 0);
         EXPECT_EQ(e.EncodeProfile, 2);
         EXPECT_EQ(e.DisablePrivateData, 0);
         EXPECT_EQ(m->Video.Capture.Contrast, 48);
         EXPECT_EQ(m->Video.Jpeg.Quality, 80);
         EXPECT_STREQ(m->Audio.Encode.EncodeType, "G711A");
         EXPECT_EQ(m->Audio.Encode.SampleRate, 8000);
         EXPECT_EQ(m->Audio.Capture.Volume, 80);
         EXPECT_EQ(m->Audio.Capture.VolumePlay, 90);
       }},
      {"VideoEncodeConfig", [] {
         VideoEncode e;
         memset(&e, 0x5A, sizeof e);
         ASSERT_EQ(dev_sdk_get_VideoEncodeConfig(&e), 0);
         EXPECT_EQ(e.EncodeConfig[0].Stream, 0);
         EXPECT_EQ(e.EncodeConfig[0].Enable, 1);
         EXPECT_STREQ(e.EncodeConfig[1].Resolution, "640x360");
         EXPECT_EQ(e.EncodeConfig[1].FrameRate, 15);
         EXPECT_EQ(e.EncodeConfig[2].BitRate, 256);
       }},
      {"UserConfig", [] {
         UserConfig u;
         ASSERT_EQ(dev_sdk_get_UserConfig(&u), 0);
         EXPECT_EQ(u.Count, 2);
         EXPECT_STREQ(u.Accounts[0].Username, "admin");
         EXPECT_STREQ(u.Accounts[0].Group, "Administrators");
         EXPECT_STREQ(u.Accounts[1].Username, "\xD3\xC3\xBB\xA7");  // GB2312 as stored
         EXPECT_STREQ(u.Accounts[1].Password, "Fixture-Pw-2");
       }},
      {"MediaStreamConfig", [] {
         MediaStreamConfig s;
         ASSERT_EQ(dev_sdk_get_MediaStreamConfig(&s), 0);
         EXPECT_EQ(s.PTZPort, 18091);
         EXPECT_EQ(s.VideoPort, 554);
         EXPECT_EQ(s.enable_hik, 0);
         EXPECT_EQ(s.dh_port, 37777);
         EXPECT_STREQ(s.rtmp_appname, "live");
       }},
      {"NetworkLANConfig", [] {
         LANConfig l;
         ASSERT_EQ(dev_sdk_get_NetworkLANConfig(&l), 0);
         EXPECT_STREQ(l.MacAddress, "00:11:22:33:44:55");
         EXPECT_EQ(l.DHCP, 0);
         EXPECT_STREQ(l.IPAddress, "192.168.1.77");
         EXPECT_STREQ(l.Netmask, "255.255.255.0");
         EXPECT_STREQ(l.DNS2, "9.9.9.9");
       }},
      {"AudioAlarm", [] {
         AudioAlarm a;
         ASSERT_EQ(dev_sdk_get_AudioAlarm(&a), 0);
         EXPECT_EQ(a.enable_babycry, 1);
         EXPECT_EQ(a.sensity_babycry, 3);
         EXPECT_EQ(a.enable_lsd, 1);
         EXPECT_EQ(a.sensity_lsd, 70);
       }},
      {"MotionDetectAlarm", [] {
         std::unique_ptr<MotionDetectAlarm> m(new MotionDetectAlarm());
         ASSERT_EQ(dev_sdk_get_MotionDetectAlarm(m.get()), 0);
         EXPECT_EQ(m->Enable, 1);
         EXPECT_EQ(m->BlockCount, 4);
         EXPECT_EQ(m->Sensitivity, 5);
         EXPECT_EQ(m->NightStartTime[0], 18);
         EXPECT_EQ(m->NightEndTime[0], 8);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.getter);
    r.run();
  }
  // Every getter asked for XML.
  for (const std::string& l : sim_->journal().Lines())
    if (l.find("\"event\":\"req\"") != std::string::npos) {
      EXPECT_NE(l.find("\"flag\":1"), std::string::npos) << l;
    }
}

TEST_F(SdkGettersFw, FailuresLeaveTheRecordCleared) {
  struct Row {
    const char* control;  // "" with `fast`: silent
    bool fast;            // the wait on the fast clock
  } rows[] = {
      {"result=-1 cmd=806", false}, {"result=1 cmd=806", false}, {"bad-xml cmd=806", false},
      {"length=600000 cmd=806", false}, {"offset=-4 cmd=806", false}, {"silent cmd=806", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.control);
    WriteFile(kControl, std::string(r.control) + "\n");
    if (r.fast) devsdk::SetSysMsgClock(&kFastClock);
    AudioAlarm a;
    memset(&a, 0x77, sizeof a);
    EXPECT_EQ(dev_sdk_get_AudioAlarm(&a), -1);
    EXPECT_TRUE(AllZero(&a, sizeof a));
    devsdk::SetSysMsgClock(nullptr);
  }
  // A part the service has no text for.
  WriteFile(kControl, "");
  std::unique_ptr<RecordConfig> rec(new RecordConfig());
  memset(rec.get(), 0x33, sizeof *rec);
  EXPECT_EQ(dev_sdk_get_RecordConfig(rec.get()), -1);
  EXPECT_TRUE(AllZero(rec.get(), sizeof *rec));
  // The module-config text: the result as it came, the buffer untouched.
  WriteFile(kControl, "result=1 cmd=650\n");
  char buf[64];
  memset(buf, 'k', sizeof buf);
  int size = sizeof buf;
  EXPECT_EQ(dev_sdk_get_module_config(650, buf, &size), 1);
  EXPECT_EQ(buf[0], 'k');
}

TEST_F(SdkGettersFw, LanSummaryFromTheStoredPartOrFromEth0) {
  WriteFile("/etc/resolv.conf", "# private\nnameserver 10.1.1.1\nnameserver 10.1.1.2\n");
  DevSdkLanInfo info;
  ASSERT_EQ(dev_sdk_get_netLanInfo(&info), 0);  // DHCP 0: what is stored
  EXPECT_STREQ(info.IPAddress, "192.168.1.77");
  EXPECT_STREQ(info.MACAddress, "00:11:22:33:44:55");
  EXPECT_STREQ(info.DNS2, "9.9.9.9");

  // The service now holds DHCP 1: the live values of eth0.
  std::string xml = vctest::ReadFile(fwtest::FixturesDir() + "/main/300.xml");
  size_t at = xml.find("DHCP=\"0\"");
  ASSERT_NE(at, std::string::npos);
  xml.replace(at, 8, "DHCP=\"1\"");
  {
    fwtest::SysClient c(12);
    ASSERT_TRUE(c.Open());
    ASSERT_EQ(c.Call(320, 1, fwtest::Text(xml)).result, 0);
  }
  ASSERT_EQ(system("ip link set eth0 address 02:aa:bb:cc:dd:0e"), 0);
  std::string mac = Sh("cat /sys/class/net/eth0/address");
  std::string ip = Sh("ip -4 -o addr show dev eth0 | awk '{print $4}' | head -1 | cut -d/ -f1");
  std::string gw = Sh("ip route show default | awk '{print $3}' | head -1");
  ASSERT_FALSE(ip.empty());
  ASSERT_FALSE(gw.empty());
  ASSERT_EQ(dev_sdk_get_netLanInfo(&info), 0);
  std::string got = info.MACAddress;
  for (char& ch : got) ch = static_cast<char>(tolower(ch));
  EXPECT_EQ(got, mac);
  EXPECT_EQ(info.IPAddress, ip);
  EXPECT_EQ(info.gateWay, gw);
  EXPECT_STREQ(info.netMask, "255.255.255.0");
  EXPECT_STREQ(info.DNS1, "10.1.1.1");
  EXPECT_STREQ(info.DNS2, "10.1.1.2");

  // Without an address on eth0.
  ASSERT_EQ(system("ip addr flush dev eth0"), 0);
  ASSERT_EQ(dev_sdk_get_netLanInfo(&info), 0);
  EXPECT_STREQ(info.IPAddress, "0.0.0.0");
  ASSERT_EQ(system("ip addr add 192.168.1.10/24 dev eth0 && ip route add default via 192.168.1.1 dev eth0"), 0);
  // Back to the stored values for the cases after this one.
  xml.replace(at, 8, "DHCP=\"0\"");
  fwtest::SysClient c(12);
  ASSERT_TRUE(c.Open());
  ASSERT_EQ(c.Call(320, 1, fwtest::Text(xml)).result, 0);
}

TEST_F(SdkGettersFw, DevInfoWaitsForTheDefaultRoute) {
  ASSERT_EQ(system("ip route del default"), 0);
  DevSdkDevInfo dev;
  auto call = std::async(std::launch::async, [&] { return dev_sdk_get_dev_info(&dev); });
  EXPECT_EQ(call.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
  auto added = Clock::now();
  ASSERT_EQ(system("ip route add default via 192.168.1.1 dev eth0"), 0);
  ASSERT_EQ(call.wait_for(std::chrono::milliseconds(2500)), std::future_status::ready);
  EXPECT_EQ(call.get(), 0);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - added).count(), 1600);

  // A release ends the wait.
  ASSERT_EQ(system("ip route del default"), 0);
  auto pending = std::async(std::launch::async, [&] { return dev_sdk_get_dev_info(&dev); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(dev_sdk_release(), 0);
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(1600)), std::future_status::ready);
  ASSERT_EQ(system("ip route add default via 192.168.1.1 dev eth0"), 0);
  ASSERT_EQ(dev_sdk_init(2), 0);
}

// Raw gets come from fwsim's shared copy, at the documented offsets, with no
// request to the service; a part over one slot goes to the service.
TEST_F(SdkGettersFw, RawGetsFromTheSharedCopy) {
  struct Row {
    int id;
    int size;
    int at;            // offset in the part of the value below (-1: size only)
    int32_t word;      // the word there, or
    const char* text;  // the text there
  } rows[] = {
      {200, 6216, 4608, 0, "admin"}, {201, 4484, -1, 0, nullptr}, {202, 120, 0, 0x202, nullptr},
      {203, 1204, 44, 0, "Fixture-Pw-1"}, {204, 304, -1, 0, nullptr}, {205, 32, 0, 0x205, nullptr},
      {206, 20, -1, 0, nullptr}, {207, 24, -1, 0, nullptr}, {208, 28, 0, 0x208, nullptr},
      {300, 5064, 5060, 0x316, nullptr}, {305, 342, 22, 0, "192.168.1.77"}, {306, 1068, 0, 0x306, nullptr},
      {310, 68, -1, 0, nullptr}, {311, 1032, -1, 0, nullptr}, {312, 4, -1, 0, nullptr},
      {313, 876, -1, 0, nullptr}, {314, 776, -1, 0, nullptr}, {315, 8, -1, 0, nullptr},
      {316, 888, 884, 0x316, nullptr}, {400, 5252, 2352, 0x402, nullptr}, {401, 2352, 0, 0x401, nullptr},
      {402, 2900, 0, 0x402, nullptr}, {500, 2276, -1, 0, nullptr}, {501, 2208, -1, 0, nullptr},
      {502, 68, -1, 0, nullptr}, {503, 380, -1, 0, nullptr}, {504, 176, -1, 0, nullptr},
      {505, 280, -1, 0, nullptr}, {507, 24, -1, 0, nullptr}, {508, 44, -1, 0, nullptr},
      {509, 128, -1, 0, nullptr}, {510, 68, -1, 0, nullptr}, {511, 1160, -1, 0, nullptr},
      {600, 468, 20, 18091, nullptr}, {650, 156, 152, 0x651, nullptr}, {680, 372, 0, 0x680, nullptr},
      {700, 5708, 0, 0x700, nullptr}, {801, 20212, 0, 0x801, nullptr}, {802, 5432, -1, 0, nullptr},
      {803, 4716, -1, 0, nullptr}, {804, 4716, -1, 0, nullptr}, {805, 44, -1, 0, nullptr},
      {806, 16, 12, 70, nullptr}, {807, 4892, -1, 0, nullptr}, {808, 4972, -1, 0, nullptr},
      {809, 324, -1, 0, nullptr}, {810, 4888, -1, 0, nullptr}, {811, 76, 72, 0x811, nullptr},
  };
  auto requests = [] {
    int n = 0;
    for (const std::string& l : sim_->journal().Lines())
      if (l.find("\"event\":\"req\"") != std::string::npos) ++n;
    return n;
  };
  int before = requests();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    char* data = nullptr;
    int len = 0;
    ASSERT_EQ(MsgGetModuleConfig(r.id, &data, &len, 0), 0);
    EXPECT_EQ(len, r.size);
    if (r.at >= 0 && r.text) {
      EXPECT_STREQ(data + r.at, r.text);
    }
    if (r.at >= 0 && !r.text) {
      int32_t w;
      memcpy(&w, data + r.at, 4);
      EXPECT_EQ(w, r.word);
    }
    free(data);
  }
  EXPECT_EQ(requests(), before);
  // The whole alarm section does not fit a slot: the service answers it.
  char* data = nullptr;
  int len = 0;
  ASSERT_EQ(MsgGetModuleConfig(800, &data, &len, 0), 0);
  ASSERT_EQ(len, 50288);
  int32_t last;
  memcpy(&last, data + 50284, 4);
  EXPECT_EQ(last, 0x811);
  free(data);
  EXPECT_EQ(requests(), before + 1);
}

// What the alarm service read from the recording double, now through the
// real library and fwsim.
TEST_F(SdkGettersFw, ConformanceWithTheRecordingDouble) {
  DevSdkDevInfo dev;
  ASSERT_EQ(dev_sdk_get_dev_info(&dev), 0);
  EXPECT_EQ(sizeof dev, 182u);
  EXPECT_STREQ(dev.ip, "192.168.1.10");
  EXPECT_STREQ(dev.gateway, "192.168.1.1");
  char version[DEVSDK_VERSION_INFO_SIZE];
  ASSERT_EQ(dev_sdk_get_version_info(version), 0);
  EXPECT_STREQ(version, "V1.2.3 build 2024-05-06 10:11:12");
  DevSdkLanInfo lan;
  ASSERT_EQ(dev_sdk_get_netLanInfo(&lan), 0);
  EXPECT_STREQ(lan.IPAddress, "192.168.1.77");
  VideoEncode venc;
  ASSERT_EQ(dev_sdk_get_VideoEncodeConfig(&venc), 0);
  EXPECT_STREQ(venc.EncodeConfig[0].Resolution, "1920x1080");
  EXPECT_EQ(venc.EncodeConfig[0].BitRate, 4096);
  AudioAlarm audio;
  ASSERT_EQ(dev_sdk_get_AudioAlarm(&audio), 0);
  EXPECT_EQ(audio.sensity_lsd, 70);
  std::unique_ptr<MotionDetectAlarm> motion(new MotionDetectAlarm());
  ASSERT_EQ(dev_sdk_get_MotionDetectAlarm(motion.get()), 0);
  EXPECT_EQ(motion->Enable, 1);
  // Release twice, then init again.
  EXPECT_EQ(dev_sdk_release(), 0);
  EXPECT_EQ(dev_sdk_release(), 0);
  EXPECT_EQ(dev_sdk_init(2), 0);
}

}  // namespace
