// The auth client in-process against accsim's auth-server role on the
// network side: announcements and settings datagrams from the access
// server's addresses or from strangers, the login and keepalive frames as
// accsim decodes them, the silence rule, and the round rules as tables.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "access_lib.h"
#include "auth_client.h"
#include "auth_server.h"
#include "device_lib.h"
#include "peer_netns.h"
#include "service_context.h"
#include "service_double.h"

namespace {

const char kDevid[] = "{0123ABCD-4567-89EF-0123-456789ABCDEF}";
const char kUnit[] = "192.168.1.10";
const char kAuthAddr[] = "192.168.1.1";  // announced; not an access-server address
constexpr int kAuthPort = 7001;

void WriteConf() {
  mkdir("/tmp/oem", 0755);
  mkdir("/tmp/oem/app", 0755);
  std::ofstream f(PLATFORM_CONF_PATH, std::ios::trunc);
  f << "devid=" << kDevid << "\naccessip=192.168.1.100\naccessauxip=192.168.1.101\naccessport=1215\n"
    << "devname=gate&1's\nclientid=cid-old\nfactorydate=2020-01-02\n";
}

std::string Conf() {
  std::ifstream f(PLATFORM_CONF_PATH);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

accsim::Bytes Xm(const std::string& text, const std::string& kind = "xm") {
  return accsim::EncodeXml(kDevid, text, kind);
}

std::string Announce(const std::string& ip, const std::string& port) {
  return "<root ord=\"dat_svr_conn\" ip=\"" + ip + "\" port=\"" + port + "\" />";
}

int FromPeer(const std::string& from, const accsim::Bytes& b) {
  int rc = -1;
  vctest::OnPeerSide([&] { rc = accsim::SendAuthDatagram(from, kUnit, kAuthUdpPort, b); });
  return rc;
}

void UnexpectedExit(int status, const char* why) {
  fprintf(stderr, "unexpected end of the process (%d): %s\n", status, why);
  fflush(nullptr);
  _exit(3);
}

class AuthClient : public ::testing::Test {
 protected:
  void SetUp() override {
    g_serviceExitHook = UnexpectedExit;
    ResetDouble();
    WriteConf();
    ServiceSettings s;
    memset(&s.conf, 0, sizeof s.conf);
    platform_conf_load(&s.conf);
    ctx = new ServiceContext();
    service_context_fill(ctx, s);
    ctx->deviceLib = new CDeviceLib();
    lib = new CAccessLib();
    lib->m_pContext = ctx;
    lib->timing.secondMs = 15;
    lib->timing.writableWaitSec = 1;
    lib->timing.recvWaitSec = 2;
    ctx->accessLib = lib;
    before = lib->ServerAddr();
    ASSERT_EQ(0, lib->StartAuthClient());
  }
  void TearDown() override {
    unload_access_info(lib);
    delete lib;
    delete ctx->deviceLib;
    delete ctx;
    if (srv) {
      vctest::OnPeerSide([&] { srv->Stop(); });
      delete srv;
    }
  }
  void StartServer(bool silent = false) {
    accsim::AuthServerOptions o;
    o.addr = kAuthAddr;
    o.port = kAuthPort;
    o.silent = silent;
    srv = new accsim::AuthServer(o);
    int rc = -1;
    ASSERT_TRUE(vctest::OnPeerSide([&] { rc = srv->Start(); }));
    ASSERT_EQ(0, rc);
  }
  // Waits up to `ms` for `cond`.
  static bool Within(int ms, const std::function<bool()>& cond) {
    for (int i = 0; i < ms / 5; ++i) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
  }
  static bool IsOrd(const accsim::Frame& f, const std::string& ord) {
    std::string v;
    return f.kind == "xm" && accsim::XmlAttr(f.Text(), "ord", &v) && v == ord;
  }
  // Sends `b` from `from`, then a set_client that is always taken (from the
  // announced address) and waits until the listener has stored it, so `b`
  // was handled when this returns.
  void SendAndSettle(const std::string& from, const accsim::Bytes& b) {
    {
      std::lock_guard<std::mutex> lock(ctx->textMutex);
      snprintf(ctx->authAddr, sizeof ctx->authAddr, "%s", kAuthAddr);
    }
    ASSERT_EQ(0, FromPeer(from, b));
    const std::string probe = "probe-" + std::to_string(++probes);
    ASSERT_EQ(0, FromPeer(kAuthAddr, Xm("<root ord=\"set_client\" val=\"" + probe + "\" client_time=\"t\" />")));
    ASSERT_TRUE(Within(2000, [&] {
      std::lock_guard<std::mutex> lock(ctx->textMutex);
      return probe == ctx->clientid;
    }));
  }
  int probes = 0;

  ServiceContext* ctx = nullptr;
  CAccessLib* lib = nullptr;
  accsim::AuthServer* srv = nullptr;
  struct sockaddr_in before = {};
};

TEST_F(AuthClient, AnnouncementLogsInWithinASecondAndKeepsAlive) {
  StartServer();
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(0, FromPeer("192.168.1.101", Xm(Announce(kAuthAddr, std::to_string(kAuthPort)))));
  int i = srv->WaitFrame([](const accsim::Frame&) { return true; }, 1000);
  ASSERT_EQ(0, i);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  accsim::Frame login = srv->Frames()[0];
  char build[64] = {};
  get_build_time(build, sizeof build);
  // The device name escaped as Mini-XML writes it: ' as it is.
  const std::string text = std::string("<root ord=\"auth_login\" client_id=\"cid-old\" usr_type=\"2\" ") +
                           "usr_name=\"gate&amp;1's\" compile_time=\"" + build + "\" client_time=\"2020-01-02\" />";
  EXPECT_EQ(text, login.Text());
  EXPECT_EQ(72u + text.size(), login.n);
  EXPECT_TRUE(login.magicOk);
  EXPECT_EQ(kDevid, login.devid);
  // The client marks itself online once its send returned: the login can reach
  // the server first.
  EXPECT_TRUE(Within(1000, [&] { return ctx->authOnline.load() == 1; }));
  // The keepalive: 102 bytes on the wire, no declaration, no session word.
  int k = srv->WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "period_resp"); }, 3000, 1);
  ASSERT_GT(k, 0);
  accsim::Frame ka = srv->Frames()[k];
  EXPECT_EQ(98u, ka.n);
  EXPECT_EQ("<root ord=\"period_resp\" />", ka.Text());
  EXPECT_EQ(1, srv->Connections());
  // The access session's address is the client's to leave alone.
  struct sockaddr_in after = lib->ServerAddr();
  EXPECT_EQ(0, memcmp(&before, &after, sizeof after));
}

// A session second is 15 ms here: the client sends period_resp from 26
// seconds of silence on and goes off past 32 with more than 24 idle rounds,
// so an answer has about 90 ms to arrive. A silent server's client goes off
// however slow the machine; an answered run is judged only when this test's
// own 15-ms rounds kept pace (none late by 30 ms or more), else it runs again.
TEST_F(AuthClient, SilenceTurnsTheClientOffUnlessTheServerAnswers) {
  auto restart = [&] {
    if (srv) {
      vctest::OnPeerSide([&] { srv->Stop(); });
      delete srv;
      srv = nullptr;
    }
    StartServer();
    ASSERT_EQ(0, FromPeer("192.168.1.100", Xm(Announce(kAuthAddr, std::to_string(kAuthPort)))));
    ASSERT_TRUE(Within(1000, [&] { return ctx->authOnline.load() == 1; }));
  };
  {
    SCOPED_TRACE("silent");
    restart();
    EXPECT_TRUE(Within(10000, [&] { return ctx->authOnline.load() == 0; }));
    EXPECT_NE(1, lib->m_bAuthEnable.load());
  }
  SCOPED_TRACE("answered");
  int judged = 0;
  for (int attempt = 0; attempt < 5 && judged == 0; ++attempt) {
    restart();
    // About 60 rounds: past the 32-s limit twice over.
    size_t seen = 0;
    bool kept_pace = true;
    auto last = std::chrono::steady_clock::now();
    for (int t = 0; t < 60; ++t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      auto now = std::chrono::steady_clock::now();
      if (now - last >= std::chrono::milliseconds(45)) kept_pace = false;
      last = now;
      std::vector<accsim::Frame> fs = srv->Frames();
      for (; seen < fs.size(); ++seen)
        if (IsOrd(fs[seen], "period_resp")) srv->Send("<root ord=\"period_resp_ret\" />");
    }
    const bool online = ctx->authOnline.load() == 1 && lib->m_bAuthEnable.load() == 1;
    if (!kept_pace && !online) continue;  // the machine fell behind: not judged
    ++judged;
    EXPECT_TRUE(online);
  }
  if (judged == 0) GTEST_SKIP() << "the answered run never kept pace (5 runs)";
}

TEST_F(AuthClient, AClosedConnectionTurnsTheClientOffUntilTheNextAnnouncement) {
  StartServer();
  ASSERT_EQ(0, FromPeer("192.168.1.100", Xm(Announce(kAuthAddr, std::to_string(kAuthPort)))));
  ASSERT_GE(srv->WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "auth_login"); }, 1000), 0);
  srv->CloseClient();
  EXPECT_TRUE(Within(3000, [&] { return lib->m_bAuthFailed.load() == 1; }));
  EXPECT_EQ(0, ctx->authOnline.load());
  EXPECT_EQ(0, lib->m_bAuthEnable.load());
  // Nothing is retried on its own; a new announcement logs in again.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(1, srv->Connections());
  ASSERT_EQ(0, FromPeer("192.168.1.101", Xm(Announce(kAuthAddr, std::to_string(kAuthPort)))));
  EXPECT_GE(srv->WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "auth_login"); }, 1000, 1), 1);
  EXPECT_EQ(2, srv->Connections());
}

TEST_F(AuthClient, SetClientWritesBothKeys) {
  StartServer();
  ASSERT_EQ(0, FromPeer("192.168.1.100", Xm(Announce(kAuthAddr, std::to_string(kAuthPort)))));
  ASSERT_GE(srv->WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "auth_login"); }, 1000), 0);
  struct Row {
    const char* what;
    bool udp;
    std::string val;
    const char* ret;
    std::string clientid;  // in platform.conf afterwards
  } rows[] = {
      {"tcp", false, "cid-new", "ok", "cid-new"},
      {"udp from the auth server", true, "cid-udp", "ok", "cid-udp"},
      {"127 characters", false, std::string(127, 'c'), "ok", std::string(127, 'c')},
      {"128 characters", false, std::string(128, 'd'), "failed", std::string(127, 'c')},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    size_t from = srv->Frames().size();
    const std::string msg = "<root ord=\"set_client\" val=\"" + r.val + "\" client_time=\"2026-12-16\" />";
    if (r.udp) {
      ASSERT_EQ(0, FromPeer(kAuthAddr, Xm(msg)));
    } else {
      ASSERT_EQ(0, srv->Send(msg));
    }
    int i = srv->WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "set_client_ret"); }, 2000, from);
    ASSERT_GE(i, 0);
    std::string ret;
    EXPECT_TRUE(accsim::XmlAttr(srv->Frames()[i].Text(), "ret", &ret));
    EXPECT_EQ(r.ret, ret);
    EXPECT_NE(std::string::npos, Conf().find("clientid=" + r.clientid + "\n")) << Conf();
    EXPECT_NE(std::string::npos, Conf().find("factorydate=2026-12-16\n")) << Conf();
  }
  std::lock_guard<std::mutex> lock(ctx->textMutex);
  EXPECT_EQ(std::string(127, 'c'), ctx->clientid);
}

// Who may announce, and which datagrams count as frames.
TEST_F(AuthClient, SenderRuleAndDatagramChecks) {
  accsim::Bytes good = Xm(Announce(kAuthAddr, "7100"));
  accsim::Bytes longN = good;
  longN[3] = static_cast<uint8_t>(longN[3] + 1);  // N one beyond the datagram
  accsim::Bytes shortN = accsim::EncodeRaw(71, accsim::Bytes(good.begin() + 4, good.end()));
  struct Row {
    const char* what;
    std::string from;
    accsim::Bytes bytes;
    int port;  // ctx->authPort afterwards (0: refused)
  } rows[] = {
      {"from accessip", "192.168.1.100", Xm(Announce(kAuthAddr, "7100")), 7100},
      {"from accessauxip", "192.168.1.101", Xm(Announce(kAuthAddr, "7101")), 7101},
      {"from the auth server", kAuthAddr, Xm(Announce(kAuthAddr, "7102")), 0},
      {"port 65535", "192.168.1.100", Xm(Announce(kAuthAddr, "65535")), 65535},
      {"port 0", "192.168.1.100", Xm(Announce(kAuthAddr, "0")), 0},
      {"port 65536", "192.168.1.100", Xm(Announce(kAuthAddr, "65536")), 0},
      {"port 12ab", "192.168.1.100", Xm(Announce(kAuthAddr, "12ab")), 0},
      {"no port", "192.168.1.100", Xm("<root ord=\"dat_svr_conn\" ip=\"10.0.0.9\" />"), 0},
      {"host name", "192.168.1.100", Xm(Announce("auth.example", "7103")), 0},
      {"ip with a tail", "192.168.1.100", Xm(Announce("10.0.0.9;x", "7104")), 0},
      {"N beyond the datagram", "192.168.1.100", longN, 0},
      {"N below the header", "192.168.1.100", shortN, 0},
      {"js kind", "192.168.1.100", Xm(Announce(kAuthAddr, "7105"), "js"), 0},
      {"no xml", "192.168.1.100", Xm("dat_svr_conn 7106"), 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ctx->authPort = 0;
    SendAndSettle(r.from, r.bytes);
    EXPECT_EQ(r.port, ctx->authPort.load());
  }
  // set_client by UDP only from the announced address.
  SendAndSettle("192.168.1.100", Xm("<root ord=\"set_client\" val=\"cid-stranger\" client_time=\"x\" />"));
  EXPECT_EQ(std::string::npos, Conf().find("cid-stranger")) << Conf();
  struct sockaddr_in after = lib->ServerAddr();
  EXPECT_EQ(0, memcmp(&before, &after, sizeof after));
}

// The listener's area between datagrams, as the session's readers keep
// theirs: the frame, its terminator and zeros behind it to the end, whatever
// longer datagram came before; a refused datagram leaves it as it was.
TEST(AuthDatagram, TheAreaBehindEachDatagramIsZero) {
  auto frame = [](size_t datagramLen, char fill) {
    const std::string head = "<root ord=\"set_client\" val=\"";
    const std::string tail = "\" client_time=\"t\" />";
    return accsim::EncodeXml(kDevid, head + std::string(datagramLen - 76 - head.size() - tail.size(), fill) + tail);
  };
  const accsim::Bytes longest = frame(kAuthDatagramMax, 'L');
  const accsim::Bytes middle = frame(600, 'M');
  const accsim::Bytes shortest = frame(140, 'S');
  accsim::Bytes trailing = shortest;  // bytes after N + 4 are not the frame's
  trailing.insert(trailing.end(), 200, 'T');
  accsim::Bytes refused = longest;  // a kind other than xm
  refused[4 + 4] = 'j';
  refused[4 + 5] = 's';
  struct Step {
    const accsim::Bytes* datagram;
    size_t frameLen;  // 0: refused, the area unchanged
  } steps[] = {{&middle, middle.size()},
               {&shortest, shortest.size()},
               {&longest, longest.size()},
               {&shortest, shortest.size()},
               {&refused, 0},
               {&trailing, shortest.size()},
               {&longest, longest.size()},
               {&middle, middle.size()}};
  ASSERT_EQ(kAuthDatagramMax, longest.size());
  auto buf = std::make_unique<RecvBuffer>();
  memset(buf->area, 0xEE, sizeof buf->area);  // a buffer made without zeroing
  accsim::Bytes held;                         // what the area must start with
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.datagram->size()) + (s.frameLen == 0 ? " refused" : ""));
    RecvFrameInfo info{};
    const int rc = AuthDatagramFrame(s.datagram->data(), s.datagram->size(), buf.get(), &info);
    if (s.frameLen == 0) {
      EXPECT_EQ(-1, rc);
    } else {
      ASSERT_EQ(0, rc);
      held.assign(s.datagram->begin(), s.datagram->begin() + static_cast<long>(s.frameLen));
      EXPECT_EQ(s.frameLen - 76, info.bodyLen);
      EXPECT_EQ(info.body, buf->area + 76);
      EXPECT_EQ(0, memcmp(info.body, held.data() + 76, info.bodyLen));
    }
    ASSERT_EQ(0, memcmp(buf->area, held.data(), held.size()));
    size_t firstNonZero = held.size();
    while (firstNonZero < sizeof buf->area && buf->area[firstNonZero] == 0) ++firstNonZero;
    EXPECT_EQ(sizeof buf->area, firstNonZero);
  }
}

TEST(AuthRounds, KeepaliveAndRegistrationSteps) {
  struct Row {
    bool online, connectReq;
    int counter;
    AuthRoundAction action;
    int after;
  } rows[] = {
      {true, false, 0, AuthRoundAction::kNone, 1},      {true, false, 24, AuthRoundAction::kNone, 25},
      {true, false, 25, AuthRoundAction::kKeepalive, 1}, {true, true, 30, AuthRoundAction::kKeepalive, 1},
      {false, true, 7, AuthRoundAction::kRegister, 0},  {false, false, 7, AuthRoundAction::kNone, 7},
  };
  for (const Row& r : rows) {
    AuthRoundPlan p = AuthPlanRound(r.online, r.connectReq, r.counter);
    EXPECT_EQ(static_cast<int>(r.action), static_cast<int>(p.action)) << r.online << r.connectReq << r.counter;
    EXPECT_EQ(r.after, p.counterAfter) << r.online << r.connectReq << r.counter;
  }
}

TEST(AuthRounds, SilenceSteps) {
  struct Row {
    int now, timeCmd, idle;
    AuthSilenceAction action;
  } rows[] = {
      {1000, 0, 99, AuthSilenceAction::kNone},          {1025, 1000, 99, AuthSilenceAction::kNone},
      {1026, 1000, 99, AuthSilenceAction::kKeepaliveNow}, {1032, 1000, 0, AuthSilenceAction::kKeepaliveNow},
      {1033, 1000, 24, AuthSilenceAction::kKeepaliveNextRound}, {1033, 1000, 25, AuthSilenceAction::kOff},
  };
  for (const Row& r : rows)
    EXPECT_EQ(static_cast<int>(r.action), static_cast<int>(AuthCheckSilence(r.now, r.timeCmd, r.idle)))
        << r.now << " " << r.timeCmd << " " << r.idle;
}

}  // namespace
