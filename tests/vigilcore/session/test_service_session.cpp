// The session threads against accsim, with the device side recorded by the
// double. Rounds last a few milliseconds here; the rules' real numbers are
// pinned by test_session_rules.
//
// Built a second time with VC_SESSION_FW (test_service_session_fw): the
// cases that reach the device side run against the real device library and
// the simulated firmware services in-process. Each device call the double
// journals is then looked up in fwsim's journal through one table; calls
// fwsim keeps no record of (the pieces not built yet) stay double-only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "access_lib.h"
#include "access_session.h"
#include "access_util.h"
#include "accsim.h"
#include "device_lib.h"
#include "peer_netns.h"
#include "sandbox_guard.h"
#include "sdk_adapter.h"
#include "service_context.h"
#include "service_double.h"
#ifdef VC_SESSION_FW
#include "dev_sdk.h"
#include "fw_test_util.h"
#include "fwsim.h"
#include "stream_service.h"
#endif

namespace {

const char kDevid[] = "{0123ABCD-4567-89EF-0123-456789ABCDEF}";
constexpr int kPort = 1215;  // the server listens on 1220

// What the device side tells the session about the unit.
struct DeviceFacts {
  const char* devname;      // after registering with "devname=dev_new" stored
  const char* factoryDate;  // from the version text
  const char* lanIp;
};

#ifdef VC_SESSION_FW
// The firmware fixtures' unit has no serial number: the stored name stays.
const DeviceFacts kDevice = {"dev_new", "2024-05-06", "192.168.1.77"};

// The firmware services for the whole run, in this order in g_sims.
const fwsim::Service kServices[] = {fwsim::Service::kLog, fwsim::Service::kMain, fwsim::Service::kMedia,
                                    fwsim::Service::kStream, fwsim::Service::kAux};
std::vector<std::unique_ptr<fwsim::Sim>> g_sims;
// Journal lines of each service when the case began.
std::vector<size_t> g_marks;

class Firmware : public ::testing::Environment {
 public:
  void SetUp() override {
    fwtest::ClearBus();
    std::string why;
    const char sources[] = "/tmp/session-fw-sources";
    ASSERT_EQ(fwsim::MakeStreamSources(sources, 1, false, &why), 0) << why;
    for (fwsim::Service s : kServices) {
      fwsim::Options o;
      o.service = s;
      o.keepLines = true;
      o.fixtures = fwtest::FixturesDir();
      o.sources = sources;
      g_sims.emplace_back(new fwsim::Sim(o));
      ASSERT_EQ(g_sims.back()->Start(), 0) << "fwsim " << fwsim::ServiceName(s);
    }
  }
  void TearDown() override {
    for (auto& s : g_sims) s->Stop();
    g_sims.clear();
    fwtest::ClearBus();
  }
};
::testing::Environment* const g_firmware = ::testing::AddGlobalTestEnvironment(new Firmware);

void MarkFirmware() {
  g_marks.clear();
  for (auto& s : g_sims) g_marks.push_back(s->journal().Lines().size());
}

// The JSON member "name":"..." of a journal line (fwsim's hex data fields).
std::string JsonStr(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  const size_t at = line.find(key);
  if (at == std::string::npos) return "";
  const size_t from = at + key.size();
  return line.substr(from, line.find('"', from) - from);
}

std::string HexOf(const std::string& s) { return fwsim::Hex(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

bool IsRequest(const std::string& l, int cmd) {
  return fwtest::Has(l, {"\"event\":\"req\""}) && fwtest::JsonInt(l, "cmd") == cmd;
}

// Each device call the double journals (by its line's prefix) and the
// firmware record the real library leaves for it.
struct DeviceRecord {
  const char* call;
  fwsim::Service service;
  std::function<bool(const std::string&)> match;
};
const DeviceRecord kDeviceRecords[] = {
    // The volumes go into the audio Capture part, the rest as fetched.
    {"dev_sdk_set_audio_volumn(60,70)", fwsim::Service::kMain,
     [](const std::string& l) {
       return IsRequest(l, 527) && fwtest::Has(l, {"\"part\":\"AudioCapture\"", "\"kind\":\"set\"", "<Capture",
                                                     R"(\nVolume=\"60\")", R"(\nVolumePlay=\"70\")",
                                                     R"(\namplify=\"1\")", R"(\nra_answer=\"0\")"});
     }},
    // The prompt: media command 305 with the times, the value and the path.
    {"dev_sdk_play_audio_file(/tmp/oem/mp3/offline.mp3,5,0)", fwsim::Service::kMedia,
     [](const std::string& l) {
       const std::string want = "05000000" "00000000" + HexOf("/tmp/oem/mp3/offline.mp3") + "00";
       return IsRequest(l, 305) && JsonStr(l, "data").compare(0, want.size(), want) == 0;
     }},
    // The server's clock: main command 1078, seconds first, years since 1900 sixth.
    {"dev_sdk_set_time(2025-03-04 05:06:07,8)", fwsim::Service::kMain,
     [](const std::string& l) {
       return IsRequest(l, 1078) && fwtest::Has(l, {"\"w0\":7,", "\"w1\":6,", "\"w2\":5,", "\"w3\":4,",
                                                      "\"w4\":2,", "\"w5\":125,"});
     }},
};

fwsim::Sim* SimOf(fwsim::Service s, size_t* mark) {
  for (size_t i = 0; i < g_sims.size(); ++i) {
    if (kServices[i] == s) {
      *mark = i < g_marks.size() ? g_marks[i] : 0;
      return g_sims[i].get();
    }
  }
  return nullptr;
}

// How often the device side took the call since the case began; -1 when
// only the double can tell (a piece the real library has not built yet).
int DeviceCount(const std::string& call) {
  for (const DeviceRecord& r : kDeviceRecords) {
    if (std::string(r.call).compare(0, call.size(), call) != 0) continue;
    size_t mark = 0;
    fwsim::Sim* sim = SimOf(r.service, &mark);
    if (sim == nullptr) return 0;
    const std::vector<std::string> lines = sim->journal().Lines();
    int n = 0;
    for (size_t i = mark; i < lines.size(); ++i) n += r.match(lines[i]) ? 1 : 0;
    return n;
  }
  printf("double-only, not checked here: %s\n", call.c_str());
  return -1;
}
#else
const DeviceFacts kDevice = {"SN-0001", "2024-05-06", "192.168.1.10"};

int DeviceCount(const std::string& call) { return g_journal.Count(call); }
#endif

// The device side took the call (a double-only one counts as taken).
bool DeviceHas(const std::string& call) { return DeviceCount(call) != 0; }

// A device call the session makes shortly: waits for it up to 3 s.
bool DeviceSoon(const std::string& call, int ms = 3000) {
  for (int i = 0; i < ms / 5; ++i) {
    if (DeviceHas(call)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void WriteConf(const std::string& extra) {
  mkdir("/tmp/oem", 0755);
  mkdir("/tmp/oem/app", 0755);
  std::ofstream f(PLATFORM_CONF_PATH, std::ios::trunc);
  f << "devid=" << kDevid << "\naccessip=192.168.1.100\naccessauxip=192.168.1.101\n"
    << "accessport=" << kPort << "\nmodel=qf_dev\nio_out1=1\nio_out2=0\nio_out3=1\n"
    << "normalPlayVol=70\nnormalCapVol=60\n" << extra;
}

accsim::ServerOptions Server(const char* addr) {
  accsim::ServerOptions o;
  o.addr = addr;
  o.port = kPort + 5;
  o.sess = 7;
  o.time = "2025-03-04 05:06:07";
  o.clientId = "cid-first";
  return o;
}

// The server listens on the network side, so the unit's frames cross eth0's link.
int StartOnPeerSide(accsim::AccServer& srv) {
  int rc = -1;
  if (!vctest::OnPeerSide([&] { rc = srv.Start(); })) return -1;
  return rc;
}

// In the test process itself an end of the process is a test failure.
void UnexpectedExit(int status, const char* why) {
  fprintf(stderr, "unexpected end of the process (%d): %s\n", status, why);
  fflush(nullptr);
  _exit(3);
}

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    g_serviceExitHook = UnexpectedExit;
    ResetDouble();
    remove(kBugLogPath);
#ifdef VC_SESSION_FW
    MarkFirmware();
#endif
  }
  void TearDown() override { StopLib(); }

  // Builds the context from platform.conf and starts the session threads;
  // with `deviceLib` the device library logs in first. The session stays
  // offline while the SDK is not logged in, so a login started under a
  // live session would cost it its connection.
  void StartLib(int secondMs = 15, bool deviceLib = false) {
#ifdef VC_SESSION_FW
    // The service starts the device library before its session; the
    // session's end releases it.
    if (!deviceLib) {
      ASSERT_EQ(dev_sdk_init(2), 0);
    }
#endif
    ServiceSettings s;
    memset(&s.conf, 0, sizeof s.conf);
    platform_conf_load(&s.conf);
    ctx = new ServiceContext();
    service_context_fill(ctx, s);
    ctx->deviceLib = new CDeviceLib();
    ctx->accessUtil = new CAccessUtil();
    ctx->accessUtil->m_pContext = ctx;
    // Slot 0 stands for an open stream, so the session's hand-over of each
    // new connection and of its loss shows in the slot.
    ctx->devChnl[0].state = 7;
    ctx->devChnl[0].transport = 1;
    lib = new CAccessLib();
    lib->m_pContext = ctx;
    lib->timing.secondMs = secondMs;
    lib->timing.writableWaitSec = 1;
    lib->timing.recvWaitSec = 2;
    ctx->accessLib = lib;
    if (deviceLib) {
      ctx->deviceLib->m_pContext = ctx;
      ctx->deviceLib->Start();
      ctx->deviceLib->SetRunning();
      for (int i = 0; i < 2000 && ctx->deviceLib->Logins() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_GE(ctx->deviceLib->Logins(), 1);
    }
    ctx->sdkLoggedIn = 1;
    lib->StartThreads();
    lib->Start();
  }
  void StopLib() {
    if (ctx == nullptr) return;
    unload_access_info(lib);
    delete lib;
    delete ctx->accessUtil;
    delete ctx->deviceLib;
    delete ctx;
    ctx = nullptr;
    lib = nullptr;
  }
  bool WaitOnline(int ms = 3000) {
    for (int i = 0; i < ms / 5; ++i) {
      if (ctx->bDeviceOnline.load() == 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  static bool IsOrd(const accsim::Frame& f, const std::string& ord) {
    std::string v;
    return f.kind == "xm" && accsim::XmlAttr(f.Text(), "ord", &v) && v == ord;
  }

  ServiceContext* ctx = nullptr;
  CAccessLib* lib = nullptr;
};

#ifndef VC_SESSION_FW
// ---------------------------------------------------------------- dev_login

// The values escaped as Mini-XML writes them: & < > " as entities, ' as it is.
TEST_F(Session, DevLoginTextByteForByte) {
  WriteConf(
      "devname=a&b<c\"d'e\nhasVid=1\nhasTalk=1\nIO2CancelEna=2\ndbAlarmEna=1\ndbAlarmVol=85\n"
      "clientid=cid-old\nfactorydate=2020-01-02\ndeamontime=D1\n");
  ServiceSettings s;
  memset(&s.conf, 0, sizeof s.conf);
  platform_conf_load(&s.conf);
  ServiceContext c;
  service_context_fill(&c, s);
  DevLoginInputs in;
  in.client = "SN-0001";
  in.fw = "V1 build 2024-05-06";
  const unsigned char mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  memcpy(in.mac, mac, 6);
  in.ioIn1 = 1;
  in.ioIn2 = -1;
  in.moDet1 = 1;
  in.compileTime = "2025-01-02 03:04:05";
  const std::string want =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><root ord=\"dev_login\" >\n\t") + "<usr_guid val=\"" +
      kDevid +
      "\" />\n\t"
      "<usr_name val=\"a&amp;b&lt;c&quot;d'e\" />\n\t"
      "<usr_type val=\"2\" />\n\t<usr_ao_vol val=\"70\" />\n\t<usr_has_vid val=\"1\" />\n\t"
      "<usr_has_talk val=\"1\" />\n\t<client val=\"SN-0001\" />\n\t<client_id val=\"cid-old\" />\n\t"
      "<date val=\"2020-01-02\" />\n\t<io_in2_tp val=\"2\" />\n\t<fw val=\"V1 build 2024-05-06\" />\n\t"
      "<mac val=\"00:1A:2B:3C:4D:5E\" />\n\t<io_out_cnt val=\"3\" />\n\t"
      "<io_out1 val=\"0\" />\n\t<io_out2 val=\"1\" />\n\t<io_out3 val=\"0\" />\n\t"
      "<io_out4 val=\"0\" />\n\t<io_out5 val=\"0\" />\n\t<io_out6 val=\"0\" />\n\t"
      "<io_in_cnt val=\"2\" />\n\t<io_in1 val=\"1\" />\n\t<io_in2 val=\"-1\" />\n\t"
      "<io_in3 val=\"0\" />\n\t<io_in4 val=\"0\" />\n\t<io_in5 val=\"0\" />\n\t<io_in6 val=\"0\" />\n\t"
      "<db_alarm val=\"85\" />\n\t<mo_det1 val=\"1\" />\n\t<mo_det2 val=\"0\" />\n\t"
      "<model val=\"qf_dev\" />\n\t<deamon_time val=\"D1\" />\n\t"
      "<compile_time val=\"2025-01-02 03:04:05\" />\n</root>";
  c.UserType = 2;
  EXPECT_EQ(BuildDevLogin(&c, in), want);
}

TEST(SessionText, FactoryDateFromVersion) {
  EXPECT_EQ(FactoryDateFromVersion("V2 build 2024-05-06 10:00"), "2024-05-06");
  EXPECT_EQ(FactoryDateFromVersion("V2 build 2024-05"), "");
  EXPECT_EQ(FactoryDateFromVersion("V2 2024-05-06"), "");
}
#endif  // VC_SESSION_FW

// ---------------------------------------------------------------- registration

TEST_F(Session, RegistrationFrameAndEffects) {
  WriteConf("devname=dev_new\n");
  accsim::AccServer srv(Server("192.168.1.100"));
  ASSERT_EQ(StartOnPeerSide(srv), 0);
  StartLib();
  ASSERT_TRUE(WaitOnline());
  accsim::Frame login;
  ASSERT_TRUE(srv.WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "dev_login"); }, 1000, &login));
  EXPECT_TRUE(login.magicOk);
  EXPECT_EQ(login.devid, kDevid);
  EXPECT_EQ(login.devidLenByte, 0xA6);
  EXPECT_EQ(login.n, 72 + login.body.size());
  std::string v;
  ASSERT_TRUE(accsim::XmlAttr(login.Text(), "val", &v));
  EXPECT_EQ(v, kDevid);  // usr_guid comes first

  EXPECT_STREQ(ctx->devname, kDevice.devname);
  EXPECT_STREQ(ctx->factorydate, kDevice.factoryDate);
  EXPECT_STREQ(ctx->clientid, "cid-first");
  EXPECT_STREQ(ctx->sdkAddr, kDevice.lanIp);
  EXPECT_EQ(lib->m_nSessionId.load(), 7);
  EXPECT_GT(ctx->localPort.load(), 0);
  const std::string conf = vctest::ReadFile(PLATFORM_CONF_PATH);
  EXPECT_NE(conf.find(std::string("devname=") + kDevice.devname + "\n"), std::string::npos);
  EXPECT_NE(conf.find(std::string("factorydate=") + kDevice.factoryDate + "\n"), std::string::npos);
  EXPECT_NE(conf.find("clientid=cid-first\n"), std::string::npos);
  // The session thread goes on with these after it marks the unit online.
  EXPECT_TRUE(DeviceSoon("dev_sdk_set_time(2025-03-04 05:06:07,8)"));
  for (int i = 0; i < 400 && ctx->devChnl[0].sock.load() != lib->Socket(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(ctx->devChnl[0].sock.load(), lib->Socket());
  EXPECT_EQ(ctx->devChnl[0].active.load(), 1);
  EXPECT_EQ(ctx->devChnl[0].needKey.load(), 1) << "a new connection starts at a key frame";
  EXPECT_TRUE(DeviceSoon("dev_sdk_control_led(100,100)"));
  EXPECT_TRUE(DeviceSoon("dev_sdk_set_audio_volumn(60,70)"));
}

TEST_F(Session, StoredClientIdIsNeverReplaced) {
  WriteConf("devname=door\nclientid=cid-kept\n");
  accsim::AccServer srv(Server("192.168.1.100"));
  ASSERT_EQ(StartOnPeerSide(srv), 0);
  StartLib();
  ASSERT_TRUE(WaitOnline());
  EXPECT_STREQ(ctx->clientid, "cid-kept");
  EXPECT_STREQ(ctx->devname, "door");
  const std::string conf = vctest::ReadFile(PLATFORM_CONF_PATH);
  EXPECT_EQ(conf.find("cid-first"), std::string::npos);
}

// A login reply that does not parse, or parses without an element named
// root anywhere in it, fails the attempt and closes the connection at once:
// the unit is held off line after the reply (no later round could close it
// instead), then let go, and its next attempt logs in on the same server. A
// root anywhere in the tree, whatever its ord, is a login.
TEST_F(Session, LoginReplyWithoutARootClosesTheConnectionAndFails) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string attrs = " sess=\"9\" time=\"2025-03-04 05:06:07\" client_id=\"cid-9\"";
  auto xm = [](const std::string& text) { return accsim::EncodeXml(kDevid, text); };
  const accsim::Bytes good = xm(decl + "<root ord=\"dev_login_ret\"" + attrs + " />\n");
  struct Case {
    const char* name;
    accsim::Bytes reply;
    bool up;     // the reply is a login
    bool taken;  // sess and client_id end up stored (after the retry, for a failed one)
  } cases[] = {
      {"another element", xm(decl + "<reply ord=\"dev_login_ret\"" + attrs + " />\n"), false, true},
      {"not XML", xm("dev_login_ret sess=9"), false, true},
      {"an empty body", xm(""), false, true},
      {"a root cut before its end", xm(decl + "<root ord=\"dev_login_ret\"" + attrs), false, true},
      {"a root and then a broken tag", xm(decl + "<root ord=\"dev_login_ret\"" + attrs + " /><a></b>"), false, true},
      {"a root inside another element", xm(decl + "<a><root ord=\"dev_login_ret\"" + attrs + " /></a>"), true, true},
      // Nothing of it is taken: sess, time and client_id are read for the two login ords only.
      {"a root of another ord", xm(decl + "<root ord=\"welcome\"" + attrs + " />\n"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConf("devname=door\n");
    std::mutex mu;
    accsim::Bytes reply = c.reply;
    std::atomic<int> replies{0};
    accsim::ServerOptions o = Server("192.168.1.100");
    o.login = accsim::LoginReply::kNothing;
    accsim::AccServer* server = nullptr;
    o.onFrame = [&](const accsim::Frame& f) {
      if (!IsOrd(f, "dev_login")) return;
      std::lock_guard<std::mutex> lock(mu);
      // Off line from here on: no later registration round closes the socket.
      if (!c.up && replies.load() == 0) ctx->sdkLoggedIn = 0;
      server->Send(reply);
      ++replies;
    };
    accsim::AccServer srv(o);
    server = &srv;
    ASSERT_EQ(StartOnPeerSide(srv), 0);
    StartLib();
    if (c.up) {
      EXPECT_TRUE(WaitOnline());
      EXPECT_TRUE(srv.Connected());
    } else {
      for (int i = 0; i < 1000 && replies.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_EQ(replies.load(), 1);
      EXPECT_TRUE(srv.WaitDisconnected(5000)) << "the unit keeps a connection whose login failed";
      EXPECT_EQ(ctx->bDeviceOnline.load(), 0);
      EXPECT_EQ(lib->Socket(), -1);
      EXPECT_EQ(srv.Accepted(), 1);
      {
        std::lock_guard<std::mutex> lock(mu);
        reply = good;
      }
      ctx->sdkLoggedIn = 1;
      EXPECT_TRUE(srv.WaitAccepted(2, 5000));
      EXPECT_TRUE(WaitOnline());
    }
    EXPECT_EQ(lib->m_nSessionId.load(), c.taken ? 9 : -1);
    EXPECT_EQ(std::string(ctx->clientid) == "cid-9", c.taken);
    StopLib();
  }
}

// ---------------------------------------------------------------- keepalive

TEST_F(Session, KeepaliveTextAndLossThenReRegistration) {
  WriteConf("devname=door\n");
  accsim::AccServer srv(Server("192.168.1.100"));
  ASSERT_EQ(StartOnPeerSide(srv), 0);
  // 20-ms rounds: the keepalive's answer has 6 rounds to come back before
  // the silence limit, and a loaded machine took longer than 60 ms.
  StartLib(20);
  ASSERT_TRUE(WaitOnline());
  accsim::Frame ka;
  ASSERT_TRUE(srv.WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "period_resp"); }, 3000, &ka));
  EXPECT_EQ(ka.Text(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root ord=\"period_resp\" sess=\"7\" />\n");
  // The server goes away: the next keepalive fails and the loss steps run.
  // Until then its commands keep the clock fresh (what the dispatcher does
  // for each one), so the loss comes early and the re-registration P rounds
  // later falls inside the 32-s limit.
  srv.Stop();
  for (int i = 0; i < 600 && ctx->bDeviceOnline.load() == 1; ++i) {
    lib->m_timeCmd = lib->SessionNow();
    lib->m_nIdleCount = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(ctx->bDeviceOnline.load(), 0);
  // The loss steps go on after the online word drops; the outputs come last.
  for (int i = 0; i < 400 && !g_journal.Has("ctrl_io_state(1,0,1,0)"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(ctx->devChnl[0].active.load(), 0);
  // The firmware journals the prompt as its service reads it: a moment later.
  EXPECT_TRUE(DeviceSoon("dev_sdk_play_audio_file(/tmp/oem/mp3/offline.mp3,5,0)", 1000));
  EXPECT_TRUE(g_journal.Has("ctrl_io_state(1,0,1,0)"));
  EXPECT_TRUE(DeviceHas("dev_sdk_control_led(100,2)"));
  // The prompt plays once per loss, not once per round while offline.
  const int prompts = DeviceCount("dev_sdk_play_audio_file(/tmp/oem/mp3/offline.mp3");
  EXPECT_EQ(prompts, 1);
  // A new server: registration comes back P rounds later (11 to 15 rounds,
  // plus the 1 to 5 rounds before connecting), with nothing touched.
  const int lostAt = lib->SessionNow();
  accsim::AccServer srv2(Server("192.168.1.100"));
  ASSERT_EQ(StartOnPeerSide(srv2), 0);
  ASSERT_TRUE(srv2.WaitAccepted(1, 3000));
  const int rounds = lib->SessionNow() - lostAt;
  EXPECT_GE(rounds, 10);
  EXPECT_LE(rounds, 40);  // loose: rounds stretch on a loaded machine
  EXPECT_TRUE(WaitOnline(2000));
  EXPECT_EQ(DeviceCount("dev_sdk_play_audio_file(/tmp/oem/mp3/offline.mp3"), prompts);
}

#ifndef VC_SESSION_FW
// ---------------------------------------------------------------- reader diagnostics

// With needLog on, the registration's frame reader writes its time-out to
// bug.log: a server that never answers the login leaves the line.
TEST_F(Session, RegistrationTimeOutReachesBugLog) {
  WriteConf("devname=door\nneedLog=1\n");
  accsim::ServerOptions o = Server("192.168.1.100");
  o.login = accsim::LoginReply::kNothing;
  accsim::AccServer srv(o);
  ASSERT_EQ(StartOnPeerSide(srv), 0);
  StartLib();  // the reader waits 2 s here
  const std::string line = ", SocketWait:SocketWait recv (timeout)(0)\n";
  std::string log;
  for (int i = 0; i < 800 && log.find(line) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = vctest::ReadFile(kBugLogPath);
  }
  EXPECT_NE(log.find(", register:suc 1(0)\n"), std::string::npos) << log;
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_LT(log.find(", register:suc 1(0)\n"), log.find(line)) << log;
  EXPECT_EQ(ctx->bDeviceOnline.load(), 0);
}

#endif  // VC_SESSION_FW

// ---------------------------------------------------------------- connection given up

// A length word no frame can have: the receive thread gives the connection
// up and reads nothing behind it, the session runs the loss steps at once
// and registers again as after a failed keepalive, and the process lives.
TEST_F(Session, AbsurdLengthLosesTheSessionAtOnceAndRegistersAgain) {
  WriteConf("devname=door\nneedLog=1\n");
  accsim::AccServer srv(Server("192.168.1.100"));
  ASSERT_EQ(StartOnPeerSide(srv), 0);
  StartLib(50);
  ASSERT_TRUE(WaitOnline());
  ASSERT_EQ(srv.Accepted(), 1);
  auto waitJournal = [](const std::string& p, int ms) {
    for (int i = 0; i < ms / 5; ++i) {
      if (g_journal.Has(p)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  ASSERT_EQ(srv.SendXml("<root ord=\"before\" />"), 0);
  ASSERT_TRUE(waitJournal("kvxml:<root ord=\"before\" />", 2000));
  const int sentAt = lib->SessionNow();
  // The word and a whole command behind it in one piece.
  accsim::Bytes wire = accsim::EncodeRaw(0xFFFFFFFFu, accsim::Bytes());
  const accsim::Bytes behind = accsim::EncodeXml(kDevid, "<root ord=\"behind\" />");
  wire.insert(wire.end(), behind.begin(), behind.end());
  ASSERT_EQ(srv.Send(wire), 0);

  ASSERT_TRUE(waitJournal("ctrl_io_state(1,0,1,0)", 3000));
  const int lostAt = lib->SessionNow();
  EXPECT_LE(lostAt - sentAt, 3) << "lost within a round or so, not by a keepalive or the silence rule";
  EXPECT_EQ(ctx->devChnl[0].active.load(), 0);
  EXPECT_TRUE(DeviceHas("dev_sdk_control_led(100,2)"));
  EXPECT_TRUE(DeviceSoon("dev_sdk_play_audio_file(/tmp/oem/mp3/offline.mp3,5,0)", 1000));
  EXPECT_EQ(DeviceCount("dev_sdk_play_audio_file(/tmp/oem/mp3/offline.mp3"), 1);
  EXPECT_NE(vctest::ReadFile(kBugLogPath).find(", Socket:Socket recv len absurd(0)\n"), std::string::npos);

  // Registration again P rounds later (11 to 15, plus 1 to 5 before
  // connecting) on a new connection.
  ASSERT_TRUE(srv.WaitAccepted(2, 5000));
  EXPECT_GE(lib->SessionNow() - lostAt, 10);
  ASSERT_TRUE(WaitOnline(3000));
  ASSERT_EQ(srv.SendXml("<root ord=\"after\" />"), 0);
  EXPECT_TRUE(waitJournal("kvxml:<root ord=\"after\" />", 2000));
  EXPECT_FALSE(g_journal.Has("kvxml:<root ord=\"behind\" />")) << "nothing behind the word is read";
  EXPECT_FALSE(g_journal.Has("reset_io_output_state")) << "the silence rule never ran";
  EXPECT_EQ(DeviceCount("dev_sdk_play_audio_file(/tmp/oem/mp3/offline.mp3"), 1);
}

#ifndef VC_SESSION_FW
// ---------------------------------------------------------------- failover

TEST_F(Session, FailoverToAuxHost) {
  WriteConf("devname=door\n");
  accsim::AccServer aux(Server("192.168.1.101"));  // nothing listens on accessip
  ASSERT_EQ(StartOnPeerSide(aux), 0);
  StartLib(5);
  ASSERT_TRUE(WaitOnline(5000));
  EXPECT_STREQ(ctx->accessAddr, "192.168.1.101");
}

TEST_F(Session, UnresolvableAuxKeepsPreviousTarget) {
  WriteConf("devname=door\n");
  // The aux host does not resolve: every attempt stays on accessip, which
  // starts listening only after the first failures. An empty label makes
  // the resolver refuse the name without a query (the sandbox has no
  // nameserver, and none may be asked).
  std::ofstream(PLATFORM_CONF_PATH, std::ios::app) << "accessauxip=bad..host\n";
  StartLib(5);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  accsim::AccServer srv(Server("192.168.1.100"));
  ASSERT_EQ(StartOnPeerSide(srv), 0);
  ASSERT_TRUE(WaitOnline(5000));
  EXPECT_STREQ(ctx->accessAddr, "192.168.1.100");
  EXPECT_STREQ(ctx->accessauxip, "bad..host");
}

#endif  // VC_SESSION_FW

// ---------------------------------------------------------------- frames

TEST_F(Session, FramesReachTheirHandlersAndZeroIdleCount) {
  WriteConf("devname=door\n");
  accsim::AccServer srv(Server("192.168.1.100"));
  ASSERT_EQ(StartOnPeerSide(srv), 0);
  StartLib(50, true);
  ASSERT_TRUE(WaitOnline(10000));
  auto waitJournal = [](const std::string& p) {
    for (int i = 0; i < 2000; ++i) {
      if (g_journal.Has(p)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  lib->m_nIdleCount = 20;
  ASSERT_EQ(srv.SendXml("<?xml version=\"1.0\"?><root ord=\"get_ai_vol\" />"), 0);
  EXPECT_TRUE(waitJournal("kvxml:<?xml version=\"1.0\"?><root ord=\"get_ai_vol\" />"));
  EXPECT_LT(lib->m_nIdleCount.load(), 20);  // set to 20 before the frame

  // Talk audio while idle is dropped; during talk it is played.
  ASSERT_EQ(srv.Send(accsim::EncodeTalkAudio(kDevid, 1, 5, accsim::Bytes(100, 1))), 0);
  lib->m_nIdleCount = 20;
  ASSERT_EQ(srv.SendXml("<root ord=\"mark1\" />"), 0);
  ASSERT_TRUE(waitJournal("kvxml:<root ord=\"mark1\" />"));
  EXPECT_FALSE(g_journal.Has("dev_sdk_talk_play"));
#ifndef VC_SESSION_FW
  // A talk on the device library's main handle plays what comes (the real
  // library's talk calls are not built yet).
  CDeviceLib* dev = ctx->deviceLib;
  ASSERT_NE(dev->Handle(0), nullptr);
  ASSERT_EQ(SdkStartDualtalk(dev->Adapter(), dev->Handle(0), 0, 12, 16000, -1, -1, -1, -1, -1, -1, 2, 0, 0), 0);
  lib->m_nBroadcastState = 1;
  ASSERT_EQ(srv.Send(accsim::EncodeTalkAudio(kDevid, 1, 5, accsim::Bytes(8191, 1))), 0);
  EXPECT_TRUE(waitJournal("dev_sdk_talk_play_audio(8191,16000,1)"));
#else
  ASSERT_NE(ctx->deviceLib->Handle(0), nullptr) << "logged in to the real library";
#endif

  // A reply 2 announcing a file send starts it after the reply went out.
  ScriptDispatch({0, "<?xml version=\"1.0\"?><root ord=\"req_fetch_file_ret\" ret=\"ok\" />",
                  "<root ord=\"send_start\" sess=\"7\" send_id=\"42\" name=\"/tmp/x.jpg\" />"});
  ASSERT_EQ(srv.SendXml("<root ord=\"req_fetch_file\" />"), 0);
  ASSERT_TRUE(srv.WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "req_fetch_file_ret"); }, 10000));
  ASSERT_TRUE(srv.WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "send_start"); }, 10000));
  EXPECT_TRUE(waitJournal("StartDownloadFile(42,7,/tmp/x.jpg)"));
  // The send_start is the last frame that exchange sends: every frame from
  // here on answers the data frames below or is a keepalive. The serial
  // frame is the one data frame that gets as far as the replies (its two
  // are empty), so a reply left over from the command above shows there.
  const size_t framesBefore = srv.FrameCount();

  // Serial data for the RS485 queue; a bad XML length is dropped.
  lib->m_nIdleCount = 20;
  ASSERT_EQ(srv.Send(accsim::EncodeData("xd", kDevid, "<root ord=\"transparent\" serialport=\"2\" />",
                                        accsim::Bytes{1, 2, 3})), 0);
  // The wait sleeps outside the queue's lock: the receive thread takes it
  // to queue the frame.
  for (int i = 0; i < 2000; ++i) {
    {
      std::lock_guard<std::mutex> lock(lib->rs485Mutex);
      if (!lib->rs485List.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  {
    std::lock_guard<std::mutex> lock(lib->rs485Mutex);
    ASSERT_EQ(lib->rs485List.size(), 1u);
    EXPECT_EQ(lib->rs485List.front().serialPort, 2);
    EXPECT_EQ(lib->rs485List.front().len, 3);
    lib->rs485List.clear();
  }
  EXPECT_LT(lib->m_nIdleCount.load(), 20);  // set to 20 before the frame

  // fl and xd bodies whose XML length L runs past the frame are dropped;
  // the frame after them is still read in step.
  auto badLength = [](const std::string& kind, const std::string& xml, uint32_t l) {
    accsim::Bytes b = accsim::EncodeData(kind, kDevid, xml, accsim::Bytes{4, 5, 6});
    b[76] = static_cast<uint8_t>(l);
    b[77] = static_cast<uint8_t>(l >> 8);
    b[78] = static_cast<uint8_t>(l >> 16);
    b[79] = static_cast<uint8_t>(l >> 24);
    return b;
  };
  FILE* out = tmpfile();
  ASSERT_NE(out, nullptr);
  {
    std::lock_guard<std::mutex> lock(lib->fileTransMutex);
    lib->fileTransList.push_back(FileTransRec{5, out});
  }
  const std::string xdXml = "<root ord=\"transparent\" serialport=\"2\" />";
  const std::string flXml = "<root ord=\"file\" id=\"5\" />";
  // The marker after the data frames is answered: its reply comes after
  // whatever the unit sent for them.
  ScriptDispatch({0, "<root ord=\"mark2_ret\" />", ""});
  const accsim::Bytes frames[] = {
      badLength("xd", xdXml, static_cast<uint32_t>(xdXml.size() + 4)),
      badLength("xd", xdXml, 0xFFFFFFFFu),
      badLength("fl", flXml, static_cast<uint32_t>(flXml.size() + 4)),
      accsim::EncodeData("fl", kDevid, "<root ord=\"file\" id=\"6\" />", accsim::Bytes{7}),  // no entry
      accsim::EncodeData("fl", kDevid, flXml, accsim::Bytes{'a', 'b'}),
      accsim::EncodeData("fl", kDevid, flXml, accsim::Bytes{'c'}),
  };
  for (const accsim::Bytes& b : frames) ASSERT_EQ(srv.Send(b), 0);
  ASSERT_EQ(srv.SendXml("<root ord=\"mark2\" />"), 0);
  ASSERT_TRUE(waitJournal("kvxml:<root ord=\"mark2\" />"));
  {
    std::lock_guard<std::mutex> lock(lib->rs485Mutex);
    EXPECT_TRUE(lib->rs485List.empty());
  }
  {
    std::lock_guard<std::mutex> lock(lib->fileTransMutex);
    rewind(out);
    char got[16] = {};
    EXPECT_EQ(fread(got, 1, sizeof got, out), 3u);
    EXPECT_STREQ(got, "abc");
    lib->fileTransList.clear();
  }
  fclose(out);
  // None of the data frames is answered: up to the marker's reply only
  // keepalives cross.
  ASSERT_TRUE(
      srv.WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "mark2_ret"); }, 10000, nullptr, framesBefore));
  const std::vector<accsim::Frame> all = srv.Frames();
  for (size_t i = framesBefore; i < all.size() && !IsOrd(all[i], "mark2_ret"); ++i) {
    EXPECT_TRUE(IsOrd(all[i], "period_resp")) << all[i].kind << " " << all[i].Text();
  }
}

#ifndef VC_SESSION_FW
// ---------------------------------------------------------------- device messages

TEST_F(Session, DeviceSentMessagesTable) {
  WriteConf("devname=door\nIOSnapEna=1\n");
  accsim::AccServer srv(Server("192.168.1.100"));
  ASSERT_EQ(StartOnPeerSide(srv), 0);
  StartLib(50);
  AlarmReportItem up{};
  up.Alarm_flag = 1;
  up.Alarm_level = 87;
  AlarmReportItem down{};
  lib->SetTaskGuid("T-1");
  const std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  struct Row {
    std::function<int()> send;
    std::string xml;
  };
  // What Mini-XML writes: the first attributes stay on the declaration's
  // line, a line feed goes before the attribute that would pass column 72.
  const Row rows[] = {
      {[&] { return lib->SendKeyAlarmEvent(&down, 0); },
       d + "<root ord=\"alarm_event\" tp=\"2\"\nch=\"0\" val=\"0\" tsk_guid=\"T-1\" post_evt_usr=\"\" />\n"},
      {[&] { return lib->SendKeyAlarmEvent(&up, 1); },
       d + "<root ord=\"alarm_event\" tp=\"2\"\nch=\"1\" val=\"1\" tsk_guid=\"\" post_evt_usr=\"cap_pic_upload_ftp\" />\n"},
      {[&] {
         ctx->IOSnapEna = 0;
         const int r = lib->SendKeyAlarmEvent(&up, 1);
         ctx->IOSnapEna = 1;
         return r;
       },
       d + "<root ord=\"alarm_event\" tp=\"2\"\nch=\"1\" val=\"1\" tsk_guid=\"\" post_evt_usr=\"\" />\n"},
      {[&] { return lib->SendKeyAlarmEvent(&up, 3); },  // a second key on input 4
       d + "<root ord=\"alarm_event\" tp=\"2\"\nch=\"3\" val=\"1\" tsk_guid=\"\" post_evt_usr=\"\" />\n"},
      {[&] { return lib->SendLevelAlarmEvent(&up); },
       d + "<root ord=\"alarm_event\" tp=\"3\"\nch=\"0\" val=\"87\" tsk_guid=\"\" />\n"},
      {[&] { return lib->SendLevelAlarmEvent(&down); },
       d + "<root ord=\"alarm_event\" tp=\"3\"\nch=\"0\" val=\"0\" tsk_guid=\"\" />\n"},
      {[&] { return lib->SendDevAlarmEvent(&up); },
       d + "<root ord=\"alarm_event\" tp=\"1\"\nch=\"0\" val=\"1\" tsk_guid=\"\" />\n"},
      {[&] { return lib->SendDevAlarmEvent(&down); },
       d + "<root ord=\"alarm_event\" tp=\"1\"\nch=\"0\" val=\"0\" tsk_guid=\"\" />\n"},
      {[&] { return lib->SendSyncFrm("G", 0); }, d + "<root ord=\"sync_frm\" tsk_guid=\"G\"\nret=\"failed\" />\n"},
      {[&] { return lib->SendSyncFrm("G", 5); }, d + "<root ord=\"sync_frm\" tsk_guid=\"G\"\nret=\"ok\" />\n"},
      {[&] { return lib->SendStopTask("G"); }, d + "<root ord=\"stop_task\" tsk_guid=\"G\" />\n"},
      {[&] { return lib->SendStopTaskOrEmpty(nullptr); }, d + "<root ord=\"stop_task\" tsk_guid=\"\" />\n"},
      {[&] { return lib->SendUsrCallReq(nullptr, "ad"); },
       d + "<root ord=\"usr_call_req\"\ncallee_guid=\"\" ch=\"0\" strm=\"0\" tp=\"ad\" proto=\"tcp\" />\n"},
      {[&] { return lib->SendUsrCallReqCancel("G"); },
       d + "<root ord=\"usr_call_req_cancel\"\ntsk_guid=\"G\" />\n"},
      {[&] { return lib->SendStartMonitor("C", "vd", "udp"); },
       d + "<root ord=\"start_monitor\"\ncallee_guid=\"C\" ch=\"0\" strm=\"0\" tp=\"vd\" proto=\"udp\" />\n"},
      {[&] { return lib->SendAudPlayStatus(2); }, d + "<root ord=\"aud_play_status\" val=\"2\" />\n"},
  };
  // Offline: refused, nothing built.
  for (const Row& r : rows) EXPECT_EQ(r.send(), -1);
  const uint8_t bytes[3] = {9, 8, 7};
  EXPECT_EQ(lib->SendTransparent(bytes, 3, 2), -1);
  ASSERT_TRUE(WaitOnline());
  for (const Row& r : rows) {
    const size_t from = srv.FrameCount();
    ASSERT_EQ(r.send(), 0) << r.xml;
    accsim::Frame f;
    ASSERT_TRUE(srv.WaitFrame([](const accsim::Frame& x) { return x.kind == "xm"; }, 2000, &f, from));
    EXPECT_EQ(f.Text(), r.xml);
  }
  const size_t from = srv.FrameCount();
  ASSERT_EQ(lib->SendTransparent(bytes, 3, 2), 0);
  accsim::Frame f;
  ASSERT_TRUE(srv.WaitFrame([](const accsim::Frame& x) { return x.kind == "xd"; }, 2000, &f, from));
  EXPECT_EQ(f.xml, d + "<root ord=\"transparent\"\nserialport=\"2\" />\n");
  EXPECT_EQ(f.data, (accsim::Bytes{9, 8, 7}));
  // A guid that does not fit the 512-byte area fails instead of being cut.
  const std::string big(600, 'g');
  EXPECT_EQ(lib->SendStopTask(big.c_str()), -1);
}

// ---------------------------------------------------------------- exits

class SessionExit : public Session {
 protected:
  // The server starts after the fork: the parent then forks with one thread
  // only (qemu-user cannot start threads in a child forked from a threaded
  // process), and the unit's connect retries cover the late start.
  int RunInChild(const std::function<void()>& body, int ms, accsim::AccServer* srv,
                 const std::function<void()>& alongside = nullptr) {
    const std::string journal = "/tmp/child_journal.txt";
    remove(journal.c_str());
    pid_t pid = fork();
    if (pid == 0) {
      g_serviceExitHook = nullptr;
      g_double.journalPath = journal;
      body();
      _exit(99);
    }
    if (StartOnPeerSide(*srv) != 0) ADD_FAILURE() << "accsim did not start";
    std::thread side;
    if (alongside) side = std::thread(alongside);
    struct Joiner {
      std::thread& t;
      ~Joiner() {
        if (t.joinable()) t.join();
      }
    } joiner{side};
    int status = 0;
    for (int i = 0; i < ms / 10; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        childJournal = vctest::ReadFile(journal);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  std::string childJournal;
};

TEST_F(SessionExit, SilentServerEndsTheProcessAfterResettingOutputs) {
  WriteConf("devname=door\n");
  accsim::ServerOptions o = Server("192.168.1.100");
  o.replyPeriod = false;  // nothing ever comes back after the login
  accsim::AccServer srv(o);
  const int st = RunInChild([this] {
    StartLib(10);
    for (;;) pause();
  }, 8000, &srv);
  EXPECT_EQ(st, 0);
  EXPECT_NE(childJournal.find("reset_io_output_state"), std::string::npos);
  // The silence rule, not a loss or the link rule, ended it.
  EXPECT_EQ(childJournal.find("offline.mp3"), std::string::npos);
}

TEST_F(SessionExit, OversizedTalkAudioDuringTalkEndsTheProcess) {
  WriteConf("devname=door\n");
  accsim::AccServer srv(Server("192.168.1.100"));
  const int st = RunInChild([this] {
    StartLib(50);
    lib->m_nBroadcastState = 2;
    for (;;) pause();
  }, 8000, &srv, [&srv] {
    if (srv.WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "dev_login"); }, 5000)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      srv.Send(accsim::EncodeTalkAudio(kDevid, 0, 0, accsim::Bytes(8192, 1)));
    }
  });
  EXPECT_EQ(st, 0);
  EXPECT_NE(childJournal.find("reset_io_output_state"), std::string::npos);
  EXPECT_EQ(childJournal.find("dev_sdk_talk_play"), std::string::npos);
}

TEST_F(SessionExit, Eth0LinkLossEndsTheProcess) {
  WriteConf("devname=door\n");
  accsim::AccServer srv(Server("192.168.1.100"));
  pid_t pid = fork();  // before the server's thread, as in RunInChild
  if (pid == 0) {
    g_serviceExitHook = nullptr;
    g_double.journalPath = "/tmp/child_eth0.txt";
    StartLib(50);
    for (;;) pause();
  }
  ASSERT_EQ(StartOnPeerSide(srv), 0);
  ASSERT_TRUE(srv.WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "dev_login"); }, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(vctest::SetPeerLink(false), 0);
  int status = 0;
  pid_t r = 0;
  for (int i = 0; i < 300 && r == 0; ++i) {
    r = waitpid(pid, &status, WNOHANG);
    if (r == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(vctest::SetPeerLink(true), 0);
  if (r == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the service did not end";
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  // A few 50-ms rounds, far below the 33-s silence rule (slack for qemu).
  EXPECT_LT(ms, 3000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string j = vctest::ReadFile("/tmp/child_eth0.txt");
  EXPECT_NE(j.find("dev_sdk_play_audio_file(/tmp/oem/mp3/offline.mp3,5,0)"), std::string::npos);
  EXPECT_NE(j.find("reset_io_output_state"), std::string::npos);
}

#endif  // VC_SESSION_FW

#ifdef VC_SESSION_FW
// Nothing the session cases did reached the sandbox's reboot stand-in.
TEST(SessionFw, NoRebootReachedTheSandbox) {
  EXPECT_EQ(vctest::ReadFile(vctest::SandboxJournal()).find("[\"reboot\""), std::string::npos);
}
#endif

}  // namespace
