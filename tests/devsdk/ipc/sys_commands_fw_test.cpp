// Every main-control command against the simulated firmware: what fwsim
// decodes from the queue and the system segment (cmd, flag, src, length,
// payload bytes) against a table typed here by hand, what comes back, and
// the exchange kind each command uses. A blocking command with a silent
// service waits on without a reboot.
#include <gtest/gtest.h>

#include <sys/msg.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "fw_test_util.h"
#include "fwsim.h"
#include "ipc/sys_commands.h"
#include "sandbox_guard.h"

namespace {

using fwtest::Bytes;
using Clock = std::chrono::steady_clock;

Bytes Pad(const std::string& s, size_t width) {
  Bytes b(s.begin(), s.end());
  b.resize(width, 0);
  return b;
}
Bytes Le(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)};
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
std::string HexOf(const Bytes& b) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}
std::string JsonStr(const std::string& line, const std::string& name) {
  std::string key = "\"" + name + "\":\"";
  size_t p = line.find(key);
  if (p == std::string::npos) return "";
  size_t e = line.find('"', p + key.size());
  return line.substr(p + key.size(), e - p - key.size());
}

SysTimeWords Tm() {
  SysTimeWords t;
  for (int i = 0; i < 11; ++i) t.w[i] = 10 + i;
  return t;
}
Bytes TmBytes(int zone, int flagWord) {
  Bytes b;
  for (int i = 0; i < 11; ++i) b = Cat({b, Le(10 + i)});
  return Cat({b, Le(zone), Le(flagWord)});
}

class SysCommandsFw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fwtest::ClearBus();
    fwsim::Options o;
    o.service = fwsim::Service::kMain;
    o.fixtures = fwtest::FixturesDir();
    o.keepLines = true;
    o.control = "/tmp/cmd.control";
    sim_ = new fwsim::Sim(o);
    ASSERT_EQ(sim_->Start(), 0);
    ASSERT_EQ(SystemMsgDrvInit(11), 0);
  }
  static void TearDownTestSuite() {
    SystemMsgDrvExit();
    sim_->Stop();
    delete sim_;
    fwtest::ClearBus();
  }
  // The request lines fwsim journalled since `from`.
  static std::vector<std::string> Requests(size_t from) {
    std::vector<std::string> out;
    auto lines = sim_->journal().Lines();
    for (size_t i = from; i < lines.size(); ++i)
      if (lines[i].find("\"event\":\"req\"") != std::string::npos) out.push_back(lines[i]);
    return out;
  }
  static fwsim::Sim* sim_;
};
fwsim::Sim* SysCommandsFw::sim_ = nullptr;

enum Kind { kTimed, kBlocking, kNoAnswer, kNoAnswerNowait };

TEST_F(SysCommandsFw, EveryCommandAsTheServiceSeesIt) {
  char group[32], session[40], pw[40], big[10804], small[80], serial[8], name[256], text[128];
  int value = -5;
  const uint8_t v8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes rec32(32, 0x32), rec240(240, 0x24), data200(200, 0x44);
  PlatformConfig platform;
  memset(&platform, 0x65, sizeof(platform));
  GB28181Config gb;
  memset(&gb, 0x68, sizeof(gb));

  struct Row {
    const char* name;
    std::function<int()> call;
    int cmd, flag, src;
    Bytes payload;
    Kind kind;
    std::function<void()> check;  // the answer as the caller got it
  } rows[] = {
      {"MsgUserLogin", [&] { return MsgUserLogin("admin", "pw1", group, session); }, 101, 0, 11,
       Cat({Pad("admin", 40), Pad("pw1", 40)}), kTimed,
       [&] { EXPECT_STREQ(group, "admin"); EXPECT_STREQ(session, "fwsim-session-0001"); }},
      {"MsgUserLoginEx", [&] { return MsgUserLoginEx(7, "txt", "admin", "pw1", group, session); }, 101, 1, 11,
       Cat({Pad("admin", 40), Pad("pw1", 40), Pad("txt", 40), Le(7)}), kTimed, nullptr},
      {"MsgUserGetPassword", [&] { return MsgUserGetPassword("admin", pw); }, 108, 0, 11, Pad("admin", 40), kTimed,
       [&] { EXPECT_STREQ(pw, "fwsim-pw"); }},
      {"MsgUserNameRequest102", [&] { return MsgUserNameRequest102("n2"); }, 102, 0, 11, Pad("n2", 40), kTimed, nullptr},
      {"MsgUserNameRequest103", [&] { return MsgUserNameRequest103("n3"); }, 103, 0, 11, Pad("n3", 40), kTimed, nullptr},
      {"MsgUserNameRequest104", [&] { return MsgUserNameRequest104("n4"); }, 104, 0, 11, Pad("n4", 40), kTimed, nullptr},
      {"MsgUserAccountRequest105", [&] { return MsgUserAccountRequest105("u", "p", "g", v8); }, 105, 0, 11,
       Cat({Pad("u", 40), Pad("p", 40), Pad("g", 32), Bytes(v8, v8 + 8)}), kTimed, nullptr},
      {"MsgUserAccountRequest106", [&] { return MsgUserAccountRequest106("u", "p", "g", v8); }, 106, 0, 11,
       Cat({Pad("u", 40), Pad("p", 40), Pad("g", 32), Bytes(v8, v8 + 8)}), kTimed, nullptr},
      {"MsgUserAccountRequest109", [&] { return MsgUserAccountRequest109("u", "p", "g", v8); }, 109, 0, 11,
       Cat({Pad("u", 40), Pad("p", 40), Pad("g", 32), Bytes(v8, v8 + 8)}), kTimed, nullptr},
      {"MsgUserGroupRequest107", [&] { return MsgUserGroupRequest107(rec32.data()); }, 107, 0, 11, rec32, kTimed, nullptr},
      {"MsgConfigUpdate", [&] { return MsgConfigUpdate("/tmp/a.cfg"); }, 1001, 0, 11, Pad("/tmp/a.cfg", 256), kBlocking, nullptr},
      {"MsgConfigRestore", [&] { return MsgConfigRestore(); }, 1002, 0, 11, {}, kBlocking, nullptr},
      {"MsgConfigBackup", [&] { return MsgConfigBackup("/tmp/b"); }, 1003, 0, 11, fwtest::Text("/tmp/b"), kBlocking, nullptr},
      {"MsgSetSystemTimeAndZone", [&] { return MsgSetSystemTimeAndZone(Tm(), 8, 5); }, 1005, 0, 11, TmBytes(8, 1), kBlocking, nullptr},
      {"MsgSystemReboot", [&] { return MsgSystemReboot(); }, 1007, 0, 0, {}, kNoAnswer, nullptr},
      {"MsgAppBinLocalUpdate", [&] { return MsgAppBinLocalUpdate("/tmp/fw.bin", 3, 4); }, 1009, 0, 11,
       Cat({Pad("/tmp/fw.bin", 256), Le(3), Le(4)}), kBlocking, nullptr},
      {"MsgAppBinFtpUpdate", [&] { return MsgAppBinFtpUpdate(); }, 1010, 0, 11, {}, kBlocking, nullptr},
      {"MsgGetSystemVersionInfo", [&] { memset(big, 'x', 512); return MsgGetSystemVersionInfo(big); }, 1012, 0, 11, {}, kBlocking,
       [&] { EXPECT_STREQ(big, "V1.2.3 build 2024-05-06 10:11:12"); EXPECT_EQ(big[511], 0); }},
      {"MsgGetCmd1014Info", [&] { return MsgGetCmd1014Info(small); }, 1014, 0, 11, {}, kBlocking,
       [&] { EXPECT_STREQ(small, "fwsim 1014 info"); }},
      {"MsgRecordStart", [&] { return MsgRecordStart(); }, 1015, 0, 11, {}, kBlocking, nullptr},
      {"MsgRecordStop", [&] { return MsgRecordStop(); }, 1016, 0, 11, {}, kBlocking, nullptr},
      {"MsgSendCmd1017Text", [&] { return MsgSendCmd1017Text("seven"); }, 1017, 0, 11, fwtest::Text("seven"), kBlocking, nullptr},
      {"MsgSendCmd1018Text", [&] { return MsgSendCmd1018Text("eight"); }, 1018, 0, 11, fwtest::Text("eight"), kBlocking, nullptr},
      {"MsgGetDeviceSerialNumber", [&] { return MsgGetDeviceSerialNumber(serial); }, 1019, 0, 11, {}, kBlocking,
       [&] { EXPECT_EQ(std::string(serial, 8), "FWSIM001"); }},
      {"MsgGetNetworkStatus", [&] { memset(big, 'x', sizeof(big)); return MsgGetNetworkStatus(big); }, 1026, 0, 11, {}, kBlocking,
       [&] { EXPECT_EQ(big[0], 0); EXPECT_EQ(big[4519], 0); }},
      {"MsgConfigNetwork", [&] { return MsgConfigNetwork(); }, 1027, 0, 0, {}, kNoAnswer, nullptr},
      {"MsgSetReplayFilename", [&] { return MsgSetReplayFilename("rec/x.mp4"); }, 1028, 0, 11, fwtest::Text("rec/x.mp4"), kBlocking, nullptr},
      {"MsgGetReplayFilename", [&] { return MsgGetReplayFilename(name); }, 1029, 0, 11, {}, kBlocking,
       [&] { EXPECT_STREQ(name, "rec/x.mp4"); }},
      {"MsgSetSnapJpegFile", [&] { return MsgSetSnapJpegFile(1, 2, "/tmp/snap", "a.jpg"); }, 1043, 0, 11,
       Cat({Le(1), Le(2), Pad("/tmp/snap", 64), Pad("a.jpg", 64)}), kBlocking, nullptr},
      {"MsgNetworkDial", [&] { return MsgNetworkDial(); }, 1045, 0, 11, {}, kBlocking, nullptr},
      {"MsgSetIRCUTControl", [&] { return MsgSetIRCUTControl(3); }, 1046, 3, 11, {}, kBlocking, nullptr},
      {"MsgSetAuxData", [&] { return MsgSetAuxData(rec240.data()); }, 1047, 0, 11, rec240, kBlocking, nullptr},
      {"MsgGetWifiApInfos", [&] { memset(big, 'x', sizeof(big)); return MsgGetWifiApInfos(big); }, 1050, 0, 11, {}, kBlocking,
       [&] { EXPECT_EQ(big[10803], 0); }},
      {"MsgRegisterDdns", [&] { return MsgRegisterDdns("a", "b", nullptr, "d", text, &value); }, 1051, 0, 11,
       Cat({Pad("a", 32), Pad("b", 128), Pad("", 64), Pad("d", 64)}), kBlocking,
       [&] { EXPECT_STREQ(text, "fwsim-ddns"); EXPECT_EQ(value, 0); }},
      {"MsgSetGateWay", [&] { return MsgSetGateWay("192.168.1.1"); }, 1053, 0, 11, fwtest::Text("192.168.1.1"), kBlocking, nullptr},
      {"MsgSetIp", [&] { return MsgSetIp("192.168.1.10", "255.255.255.0", "192.168.1.1"); }, 1054, 0, 11,
       fwtest::Text("192.168.1.10;255.255.255.0;192.168.1.1"), kBlocking, nullptr},
      {"MsgSetDns", [&] { return MsgSetDns("8.8.8.8"); }, 1055, 0, 11, fwtest::Text("8.8.8.8"), kBlocking, nullptr},
      {"MsgEnableDhcp", [&] { return MsgEnableDhcp(); }, 1056, 0, 11, {}, kBlocking, nullptr},
      {"MsgCustomBombCtrl", [&] { return MsgCustomBombCtrl(); }, 1077, 0, 11, {}, kBlocking, nullptr},
      {"MsgSetSystemTime", [&] { return MsgSetSystemTime(Tm(), -3, 0); }, 1078, 0, 11, TmBytes(-3, 0), kBlocking, nullptr},
      {"MsgStopConfigWireless", [&] { return MsgStopConfigWireless(); }, 1079, 0, 0, {}, kNoAnswer, nullptr},
      {"MsgConfigNetworkAlways", [&] { return MsgConfigNetworkAlways(); }, 1080, 0, 0, {}, kNoAnswer, nullptr},
      {"MsgPlayAudioFileStart", [&] { return MsgPlayAudioFileStart("/tmp/oem/mp3/a.mp3", 2, 5, 6); }, 1083, 0, 11,
       Cat({Le(2), Le(5), Pad("/tmp/oem/mp3/a.mp3", 128), Le(6)}), kNoAnswer, nullptr},
      {"MsgPlayAudioFileStop", [&] { return MsgPlayAudioFileStop(); }, 1084, 0, 11, {}, kNoAnswer, nullptr},
      {"MsgGetIOInputStatus", [&] { memset(small, 'x', 4); return MsgGetIOInputStatus(2, small); }, 1085, 0, 11, Le(2), kBlocking,
       [&] { EXPECT_EQ(Bytes(small, small + 4), Bytes(4, 0)); }},
      {"MsgGetIOOutputStatus", [&] { return MsgGetIOOutputStatus(3, small); }, 1086, 0, 11, Le(3), kBlocking, nullptr},
      {"MsgStartFlickerIO", [&] { return MsgStartFlickerIO(1, 2, 3, 4); }, 1088, 0, 11, Cat({Le(1), Le(2), Le(3), Le(4)}), kBlocking, nullptr},
      {"MsgStopFlickerIO", [&] { return MsgStopFlickerIO(1, 2, 3); }, 1089, 0, 11, Cat({Le(1), Le(2), Le(3), Le(0)}), kBlocking, nullptr},
      {"MsgModeFactory", [&] { return MsgModeFactory(2); }, 1094, 2, 11, {}, kBlocking, nullptr},
      {"MsgGetRealyVersionInfo", [&] { return MsgGetRealyVersionInfo(big); }, 1095, 0, 11, {}, kBlocking,
       [&] { EXPECT_STREQ(big, "R1.0.0"); }},
      {"MsgSendTransData", [&] { return MsgSendTransData(data200.data(), 200); }, 1096, 0, 11,
       Cat({Bytes(128, 0x44), Le(128)}), kBlocking, nullptr},
      {"MsgSetPlatformConfigRaw", [&] { return MsgSetPlatformConfig(&platform); }, 670, 0, 11, Bytes(156, 0x65), kBlocking, nullptr},
      {"MsgSetGB28181ConfigRaw", [&] { return MsgSetGB28181Config(&gb); }, 681, 0, 11, Bytes(372, 0x68), kBlocking, nullptr},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    size_t from = sim_->journal().Lines().size();
    EXPECT_EQ(r.call(), 0);
    // A request without answer may still be on its way to fwsim.
    sim_->journal().WaitFor([&](const std::string& l) { return l.find("\"cmd\":" + std::to_string(r.cmd) + ",") != std::string::npos; }, 1000);
    std::vector<std::string> reqs = Requests(from);
    ASSERT_EQ(reqs.size(), 1u);
    const std::string& req = reqs[0];
    EXPECT_EQ(fwtest::JsonInt(req, "cmd"), r.cmd) << req;
    EXPECT_EQ(fwtest::JsonInt(req, "flag"), r.flag) << req;
    EXPECT_EQ(fwtest::JsonInt(req, "src"), r.src) << req;
    EXPECT_EQ(fwtest::JsonInt(req, "offset"), 294912) << req;
    EXPECT_EQ(fwtest::JsonInt(req, "length"), static_cast<long long>(r.payload.size())) << req;
    EXPECT_EQ(JsonStr(req, "payload"), HexOf(r.payload)) << req;
    EXPECT_EQ(fwtest::JsonInt(req, "result"), 0) << req;
    if (r.check) r.check();
    // The exchange kind, against the library's own row.
    const devsdk::SysCommandRow* row = devsdk::FindSysCommand(r.name);
    ASSERT_NE(row, nullptr);
    static const devsdk::SysExchangeKind kKinds[] = {devsdk::SYS_EXCHANGE_TIMED, devsdk::SYS_EXCHANGE_BLOCKING,
                                                     devsdk::SYS_EXCHANGE_NO_ANSWER, devsdk::SYS_EXCHANGE_NO_ANSWER_NOWAIT};
    EXPECT_EQ(row->kind, kKinds[r.kind]);
  }

  // The alarm notice: src 0, the local time, the caller's three words and data.
  Bytes data(220, 0xA1);
  EXPECT_EQ(MsgNotifyAlarm(1, 2, 3, data.data()), 0);
  std::string alarm;
  ASSERT_TRUE(sim_->journal().WaitFor([](const std::string& l) { return l.find("\"cmd\":130,") != std::string::npos; }, 1000, &alarm));
  time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  EXPECT_TRUE(fwtest::Has(alarm, {"\"src\":0", "\"length\":256", "\"year\":" + std::to_string(lt.tm_year + 1900),
                                  "\"month\":" + std::to_string(lt.tm_mon + 1), "\"a\":1", "\"b\":2", "\"c\":3",
                                  "\"data\":\"" + HexOf(data) + "\""}))
      << alarm;
  EXPECT_EQ(devsdk::FindSysCommand("MsgNotifyAlarm")->kind, devsdk::SYS_EXCHANGE_NO_ANSWER_NOWAIT);
}

TEST_F(SysCommandsFw, RefusedRequestsSendNothing) {
  struct Row {
    const char* what;
    std::function<int()> call;
  } rows[] = {
      {"';' in an address", [] { return MsgSetIp("192.168.1.10;reboot", "255.255.255.0", "192.168.1.1"); }},
      {"negative length", [] { return MsgSendTransData("x", -1); }},
      {"path over its field", [] { return MsgConfigUpdate(std::string(300, 'p').c_str()); }},
      {"user over its field", [] {
         char g[32], s[40];
         return MsgUserLogin(std::string(40, 'u').c_str(), "pw", g, s);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    size_t from = sim_->journal().Lines().size();
    EXPECT_EQ(r.call(), -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(Requests(from).empty());
  }
  // Flag values of the time record: positive gives 1, zero or negative 0.
  for (int flag : {5, 1, 0, -2}) {
    size_t from = sim_->journal().Lines().size();
    EXPECT_EQ(MsgSetSystemTime(Tm(), 0, flag), 0);
    auto reqs = Requests(from);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_NE(reqs[0].find("\"w12\":" + std::to_string(flag > 0 ? 1 : 0)), std::string::npos) << reqs[0];
  }
}

TEST_F(SysCommandsFw, BlockingCommandWaitsOnSilenceWithoutRebootAndEndsOnTheAnswer) {
  std::ofstream("/tmp/cmd.control") << "silent cmd=1012\n";
  size_t journalBefore = fwtest::JournalLines(vctest::SandboxJournal()).size();
  char info[512];
  auto t0 = Clock::now();
  auto call = std::async(std::launch::async, [&] { return MsgGetSystemVersionInfo(info); });
  EXPECT_EQ(call.wait_for(std::chrono::seconds(12)), std::future_status::timeout);
  EXPECT_EQ(fwtest::JournalLines(vctest::SandboxJournal()).size(), journalBefore);
  // The service answers late: the request's own record, as fwsim would have.
  std::ofstream("/tmp/cmd.control", std::ios::trunc) << "";
  fwtest::SysClient answerer(11);
  ASSERT_TRUE(answerer.Open());
  const char version[] = "V9 late";
  memcpy(answerer.shm() + 294912, version, sizeof(version));
  struct {
    long mtype;
    uint8_t body[28];
  } m = {11, {}};
  Bytes body = Cat({Le(11), Le(1012), Le(0), Le(0), Le(0), Le(294912), Le(sizeof(version))});
  memcpy(m.body, body.data(), 28);
  ASSERT_EQ(msgsnd(answerer.qid(), &m, 28, 0), 0);
  ASSERT_EQ(call.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(call.get(), 0);
  EXPECT_STREQ(info, "V9 late");
  EXPECT_GE(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t0).count(), 12);
  EXPECT_EQ(fwtest::JournalLines(vctest::SandboxJournal()).size(), journalBefore);
}

}  // namespace
