// The Gatewarden program as a whole, against fwsim's firmware services (in
// this process) and service stubs in place of Vigilcore and VigilcoreGB:
// start-up, the watch, the daily restart, the port's restart command and a
// firmware that cannot answer the start.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "accsim.h"
#include "build_stamp.h"
#include "e2e_product.h"
#include "fw_test_util.h"
#include "fwsim.h"
#include "peer_netns.h"
#include "platform_conf.h"
#include "proc_util.h"
#include "sandbox_guard.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kStubJournal[] = "/tmp/service_stub.journal";
const char* const kOut = e2e::product::ModePath(GATEWARDEN_OUT);
// The shared media block of the product the fixtures describe (no model
// flags): the 1080P frame pools (7,744,512 bytes) and the 1024-byte header,
// in whole pages.
constexpr size_t kCmemSize = (7744512 + 1024 + 4095) / 4096 * 4096;

long long WallMs() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct StubEvent {
  std::string name, event, signal;
  int pid = 0;
  long long time = 0;
};

std::string Member(const std::string& line, const std::string& key) {
  const std::string k = "\"" + key + "\":";
  size_t at = line.find(k);
  if (at == std::string::npos) return "";
  at += k.size();
  if (line[at] == '"') {
    const size_t end = line.find('"', at + 1);
    return line.substr(at + 1, end - at - 1);
  }
  const size_t end = line.find_first_of(",}", at);
  return line.substr(at, end - at);
}

std::vector<StubEvent> StubEvents() {
  std::vector<StubEvent> out;
  std::ifstream in(kStubJournal);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    StubEvent e;
    e.name = Member(line, "name");
    e.event = Member(line, "event");
    e.signal = Member(line, "signal");
    e.pid = atoi(Member(line, "pid").c_str());
    e.time = atoll(Member(line, "time").c_str());
    out.push_back(e);
  }
  return out;
}

std::vector<StubEvent> Starts(const std::string& name, size_t from = 0) {
  std::vector<StubEvent> out;
  const auto all = StubEvents();
  for (size_t i = from; i < all.size(); ++i)
    if (all[i].event == "start" && all[i].name == name) out.push_back(all[i]);
  return out;
}

std::vector<StubEvent> Signals(size_t from = 0) {
  std::vector<StubEvent> out;
  const auto all = StubEvents();
  for (size_t i = from; i < all.size(); ++i)
    if (all[i].event == "signal") out.push_back(all[i]);
  return out;
}

// One request on the configuration port; false when no reply came.
bool PortRequest(const std::string& xml, std::string* reply) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  struct timeval tv = {8, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(2220);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (ok) {
    std::string frame(4, '\0');
    const uint32_t n = htonl(static_cast<uint32_t>(xml.size()));
    memcpy(&frame[0], &n, 4);
    frame += xml;
    ok = send(s, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
  }
  std::string got;
  char buf[4096];
  ssize_t r;
  while (ok && (r = recv(s, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(r));
  close(s);
  if (got.size() < 4) return false;
  uint32_t n;
  memcpy(&n, got.data(), 4);
  *reply = got.substr(4, ntohl(n));
  return true;
}

std::string HexOf(const std::string& s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// The running program's build stamp: this test's own build, or under
// qemu-arm the armhf program's, which holds the compiler's date and time
// texts the stamp was made from.
bool IsProgramStamp(const std::string& stamp) {
  if (!e2e::product::Qemu()) {
    char own[BUILD_STAMP_SIZE];
    MakeBuildStamp(own, g_build_date, g_build_time);
    return stamp == own;
  }
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  if (sscanf(stamp.c_str(), "%4d-%2d-%2d_%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &sec) != 6 || mo < 1 || mo > 12)
    return false;
  char date[32], when[32];
  snprintf(date, sizeof date, "%.3s %2d %04d", kMonths + 3 * (mo - 1), d, y);
  snprintf(when, sizeof when, "%02d:%02d:%02d", h, mi, sec);
  std::string why;
  const std::string program = vctest::ReadFile(e2e::product::ProgramPath(GATEWARDEN_PATH, &why));
  return program.find(std::string(date) + '\0') != std::string::npos &&
         program.find(std::string(when) + '\0') != std::string::npos;
}

class GatewardenScenario : public ::testing::Test {
 protected:
  void TearDown() override {
    StopGatewarden();
    for (auto& s : sims_) s->Stop();
    sims_.clear();
    fwtest::ClearBus();
    // No scenario may reboot the unit.
    EXPECT_EQ(vctest::ReadFile(vctest::SandboxJournal()).find("reboot"), std::string::npos);
  }

  // Starts fwsim's services, the stubs' files and the program.
  void Start(const std::string& conf, const std::vector<std::string>& mainFaults = {}, bool run = true) {
    fwtest::ClearBus();
    for (const char* d : {"/tmp/oem", "/tmp/oem/app", "/tmp/oem/mp3", "/opt/ch"}) mkdir(d, 0755);
    std::ofstream(PLATFORM_CONF_PATH, std::ios::trunc) << conf;
    std::ofstream("/tmp/oem/mp3/tcalling.mp3") << "ID3";
    std::ofstream("/tmp/oem/app/libdevsdk.so") << "old";
    for (const char* path : {"/tmp/oem/app/Vigilcore", "/tmp/oem/app/VigilcoreGB"}) {
      if (vigilcoreBinary_ && strcmp(path, "/tmp/oem/app/Vigilcore") == 0) continue;
      std::ofstream(path, std::ios::binary | std::ios::trunc) << vctest::ReadFile(SERVICE_STUB_PATH);
      chmod(path, 0755);
    }
    unlink(kStubJournal);
    std::string why;
    ASSERT_EQ(e2e::product::StartServices(&sims_,
                                          [&](fwsim::Options& o) {
                                            if (o.service == fwsim::Service::kMain) o.faults = mainFaults;
                                            // The stream service makes the shared media block at the
                                            // size the supervisor's build gives it.
                                            if (o.service == fwsim::Service::kStream) o.segmentSize = kCmemSize;
                                          },
                                          &why),
              0)
        << why;
    if (run) Run();
  }
  void Run() {
    started_ = Clock::now();
    std::string why;
    pid_ = e2e::product::Start(GATEWARDEN_PATH, kOut, &why);
    ASSERT_GT(pid_, 0) << why;
  }
  void StopGatewarden() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      fwtest::WaitChild(pid_, 3000);
      pid_ = -1;
    }
    // The services it started are now the sandbox's; end them by their pids.
    for (const StubEvent& e : StubEvents())
      if (e.event == "start") kill(e.pid, SIGKILL);
    for (pid_t p : extra_) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
    extra_.clear();
  }
  bool Alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::string Out() const { return vctest::ReadFile(kOut); }

  fwsim::Sim& Sim(fwsim::Service s) {
    const size_t i = s == fwsim::Service::kLog     ? 0
                     : s == fwsim::Service::kMain  ? 1
                     : s == fwsim::Service::kMedia ? 2
                     : s == fwsim::Service::kStream ? 3
                                                    : 4;
    return *sims_[i];
  }
  std::vector<std::string> Lines(fwsim::Service s, const std::vector<std::string>& parts) {
    std::vector<std::string> out;
    for (const std::string& l : Sim(s).journal().Lines())
      if (fwtest::Has(l, parts)) out.push_back(l);
    return out;
  }
  // Waits until both stubs have started once.
  bool WaitBothStarted(int ms) {
    return WaitFor([&] { return !Starts("Vigilcore").empty() && !Starts("VigilcoreGB").empty(); },
                   e2e::product::StartupMs(ms));
  }

  std::vector<std::unique_ptr<fwsim::Sim>> sims_;
  pid_t pid_ = -1;
  Clock::time_point started_;
  std::vector<pid_t> extra_;
  bool vigilcoreBinary_ = false;
};

// 1. Start-up on a file without enaReboot.
TEST_F(GatewardenScenario, StartUpPlaysThePromptRecordsTheStampAndStartsBothServices) {
  Start("devname=gate\nmodel=m1\n");
  ASSERT_TRUE(WaitBothStarted(8000)) << Out();
  const std::string out = Out();
  EXPECT_NE(out.find("-----Gatewarden server begin-----\n"), std::string::npos) << out;
  EXPECT_NE(access("/tmp/oem/app/libdevsdk.so", F_OK), 0) << "libdevsdk.so removed";

  // The SDK session at start, in order: the three sections, the volume,
  // the prompt played once, the aux link closed.
  std::vector<long long> gets;
  for (const std::string& l : Lines(fwsim::Service::kMain, {"\"event\":\"req\"", "\"kind\":\"get\""}))
    gets.push_back(fwtest::JsonInt(l, "cmd"));
  ASSERT_GE(gets.size(), 3u);
  EXPECT_EQ(std::vector<long long>(gets.begin(), gets.begin() + 3), (std::vector<long long>{500, 203, 600}));
  const auto capture = Lines(fwsim::Service::kMain, {"\"kind\":\"set\"", "Capture"});
  ASSERT_EQ(capture.size(), 1u);
  EXPECT_TRUE(fwtest::Has(capture[0], {"Volume=\\\"10\\\"", "VolumePlay=\\\"10\\\""})) << capture[0];
  std::vector<long long> media;
  for (const std::string& l : Lines(fwsim::Service::kMedia, {"\"event\":\"req\""}))
    media.push_back(fwtest::JsonInt(l, "cmd"));
  EXPECT_EQ(media, (std::vector<long long>{306, 305, 306}));
  const auto plays = Lines(fwsim::Service::kMedia, {"\"cmd\":305"});
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_NE(Lower(plays[0]).find(HexOf("/tmp/oem/mp3/tcalling.mp3")), std::string::npos) << plays[0];
  EXPECT_EQ(Lines(fwsim::Service::kAux, {"\"event\":\"closed\""}).size(), 1u);

  // The settings: enaReboot=1 first, the default time, this build's stamp.
  const std::string conf = vctest::ReadFile(PLATFORM_CONF_PATH);
  EXPECT_EQ(conf.rfind("enaReboot=1\n", 0), 0u) << conf;
  EXPECT_NE(conf.find("\nreboottime=03:00:01\n"), std::string::npos) << conf;
  const size_t at = conf.find("\ndeamontime=");
  ASSERT_NE(at, std::string::npos) << conf;
  const size_t from = at + 12, end = conf.find('\n', from);
  EXPECT_NE(end, std::string::npos) << conf;
  EXPECT_TRUE(IsProgramStamp(conf.substr(from, end - from))) << conf;

  // Vigilcore first, VigilcoreGB half a second later.
  const StubEvent core = Starts("Vigilcore")[0], gb = Starts("VigilcoreGB")[0];
  const long long gap = gwtest::StartedMs(gb.pid) - gwtest::StartedMs(core.pid);
  EXPECT_GE(gap, 300);
  // Under qemu-arm the second fork and its first run take longer.
  EXPECT_LE(gap, e2e::product::Qemu() ? 1500 : 700);
  EXPECT_NE(out.find("/tmp/oem/app/Vigilcore & (pid " + std::to_string(core.pid) + ")"), std::string::npos) << out;
}

// Item: a Vigilcore already running keeps the SDK to itself.
TEST_F(GatewardenScenario, NoPromptWhileVigilcoreRuns) {
  Start("enaReboot=0 reboottime=03:00:01\n", {}, false);
  // A Vigilcore that was there before the supervisor.
  const std::string path = "/tmp/oem/app/Vigilcore";
  pid_t pre = fwtest::Spawn({path});
  ASSERT_GT(pre, 0);
  extra_.push_back(pre);
  ASSERT_TRUE(WaitFor([&] { return !Starts("Vigilcore").empty(); }, 3000));
  Run();
  ASSERT_TRUE(WaitFor([&] { return !Starts("VigilcoreGB").empty(); }, 6000)) << Out();
  // Flushed with the next start's line, which may come after the stub's own.
  const std::string running = "Vigilcore is running (pid " + std::to_string(pre) + "): no start prompt";
  EXPECT_TRUE(WaitFor([&] { return Out().find(running) != std::string::npos; }, 2000)) << Out();
  EXPECT_TRUE(Lines(fwsim::Service::kMain, {"\"event\":\"req\""}).empty()) << "no request under prockey 11";
  EXPECT_TRUE(Lines(fwsim::Service::kMedia, {"\"event\":\"req\""}).empty());
  EXPECT_EQ(Starts("Vigilcore").size(), 1u);
}

// 2. The watch.
TEST_F(GatewardenScenario, AServiceKilledByPidIsBackWithinThreeSeconds) {
  Start("enaReboot=0 reboottime=03:00:01\n");
  ASSERT_TRUE(WaitBothStarted(8000)) << Out();
  // Both run: two checks later nothing more has started.
  std::this_thread::sleep_for(std::chrono::milliseconds(6500));
  EXPECT_EQ(Starts("Vigilcore").size(), 1u);
  EXPECT_EQ(Starts("VigilcoreGB").size(), 1u);
  EXPECT_NE(Out().find("-----Vigilcore & VigilcoreGB are running-----"), std::string::npos);

  for (const char* name : {"Vigilcore", "VigilcoreGB"}) {
    SCOPED_TRACE(name);
    const size_t from = StubEvents().size();
    const StubEvent victim = Starts(name).back();
    const long long killedAt = WallMs();
    ASSERT_EQ(kill(victim.pid, SIGKILL), 0);
    ASSERT_TRUE(WaitFor([&] { return !Starts(name, from).empty(); }, 4000)) << Out();
    EXPECT_LE(Starts(name, from)[0].time - killedAt, 4000);
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_EQ(Starts(name, from).size(), 1u) << "started once";
  }
  EXPECT_NE(Out().find("ended by signal 9"), std::string::npos) << "the killed child was reaped";
}

// 3. The daily restart.
TEST_F(GatewardenScenario, DailyRestartSendsOneTermAtTheScheduledSecond) {
  for (int ena : {1, 0}) {
    SCOPED_TRACE(ena);
    // A restart time about 7 s ahead whose second lies in 2..57. Under
    // qemu-arm the supervisor's start takes longer: the time it must see
    // lies further ahead.
    // A start that a loaded machine makes slower than the lead is tried
    // again with a longer one: the services must be up before the second.
    int ahead = e2e::product::Qemu() && ena == 1 ? 20 : 7;
    time_t at;
    for (int attempt = 0;; ++attempt) {
      struct tm local;
      for (;;) {
        at = time(nullptr) + ahead;
        localtime_r(&at, &local);
        if (local.tm_sec >= 2 && local.tm_sec <= 57) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
      char conf[96];
      snprintf(conf, sizeof conf, "enaReboot=%d\nreboottime=%02d:%02d:%02d\n", ena, local.tm_hour, local.tm_min,
               local.tm_sec);
      Start(conf);
      ASSERT_TRUE(WaitBothStarted(6000)) << Out();
      if (time(nullptr) + 1 < at || attempt == 2) break;
      TearDown();
      ahead += 8;
    }
    // Until 4 s past the time.
    while (time(nullptr) < at + 4) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<StubEvent> sigs = Signals();
    if (ena == 0) {
      EXPECT_TRUE(sigs.empty());
    } else {
      ASSERT_EQ(sigs.size(), 1u) << Out();
      EXPECT_EQ(sigs[0].name, "Vigilcore");
      EXPECT_EQ(sigs[0].signal, "TERM");
      // Sent at second S or S+1; journalled a moment later.
      EXPECT_GE(sigs[0].time, static_cast<long long>(at) * 1000);
      EXPECT_LT(sigs[0].time, static_cast<long long>(at + 2) * 1000 + 300);
      ASSERT_TRUE(WaitFor([&] { return Starts("Vigilcore").size() == 2; }, 4000)) << Out();
      EXPECT_LE(Starts("Vigilcore")[1].time - sigs[0].time, 4000);
      EXPECT_NE(Out().find("end Vigilcore (daily restart): SIGTERM to pid " + std::to_string(sigs[0].pid)),
                std::string::npos)
          << Out();
    }
    EXPECT_EQ(Starts("VigilcoreGB").size(), 1u);
    TearDown();
  }
}

// 4. The port's restart command and AddExecApp.
TEST_F(GatewardenScenario, RebootAlarmAppEndsVigilcoreBeforeTheReply) {
  Start("enaReboot=0 reboottime=03:00:01\n");
  ASSERT_TRUE(WaitBothStarted(8000)) << Out();
  std::string reply;
  ASSERT_TRUE(PortRequest("<root ord=\"rebootAlarmApp\" ip=\"1\" sn=\"1\"/>", &reply));
  const long long repliedAt = WallMs();
  EXPECT_NE(reply.find("rebootAlarmApp_ret"), std::string::npos) << reply;
  EXPECT_NE(reply.find("ret=\"ok\""), std::string::npos) << reply;
  ASSERT_TRUE(WaitFor([&] { return Signals().size() == 1; }, 2000));
  EXPECT_EQ(Signals()[0].signal, "TERM");
  // The stub stamps the signal when its trap has run and `date` answered, a
  // few milliseconds after the supervisor sent it: the order itself (stop,
  // then reply) is checked by the port's own test, here only that the
  // command's SIGTERM came with it.
  EXPECT_LE(Signals()[0].time, repliedAt + 500);
  ASSERT_TRUE(WaitFor([&] { return Starts("Vigilcore").size() == 2; }, 4000)) << Out();

  chmod("/tmp/oem/app/Vigilcore", 0600);
  ASSERT_TRUE(PortRequest("<root ord=\"AddExecApp\" ip=\"1\" sn=\"1\"/>", &reply));
  EXPECT_NE(reply.find("AddExecApp_ret"), std::string::npos) << reply;
  struct stat st;
  ASSERT_EQ(stat("/tmp/oem/app/Vigilcore", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// 5. A main-control service that answers the first section with an error.
TEST_F(GatewardenScenario, FailedSdkStartSkipsThePromptAndGoesOn) {
  Start("enaReboot=0 reboottime=03:00:01\n", {"result=-1 cmd=500"});
  ASSERT_TRUE(WaitBothStarted(8000)) << Out();
  const std::string out = Out();
  EXPECT_NE(out.find("start failed: dev_sdk_get_MediaConfig failed!"), std::string::npos) << out;
  EXPECT_NE(out.find("dev_sdk_init failed: no start prompt"), std::string::npos) << out;
  EXPECT_NE(out.find("-----Gatewarden server begin-----"), std::string::npos) << out;
  EXPECT_TRUE(Lines(fwsim::Service::kMedia, {"\"event\":\"req\""}).empty()) << "nothing played";
  std::this_thread::sleep_for(std::chrono::milliseconds(10000));
  EXPECT_TRUE(Alive()) << Out();
  std::string reply;
  EXPECT_TRUE(PortRequest("<root ord=\"requestKeyParam\" ip=\"1\" sn=\"1\"/>", &reply));
  EXPECT_NE(reply.find("requestKeyParam_ret"), std::string::npos) << reply;
}

// 6. The real alarm service under the supervisor: it registers, is ended
// without its SIGINT clean-up, and registers again.
TEST_F(GatewardenScenario, RealVigilcoreIsEndedWithoutItsCleanUpAndComesBack) {
  constexpr int kPort = 1215;
  const char kDevid[] = "{6A7E0000-0000-0000-0000-000000000006}";
  vigilcoreBinary_ = true;
  for (const char* d : {"/tmp/oem", "/tmp/oem/app"}) mkdir(d, 0755);
  {
    // The program itself, or under qemu-arm a script that starts the armhf
    // one (the supervisor starts it by its path).
    std::string why;
    const std::string launcher = e2e::product::LauncherScript(VIGILCORE_PATH, &why);
    ASSERT_TRUE(!e2e::product::Qemu() || !launcher.empty()) << why;
    std::ofstream out("/tmp/oem/app/Vigilcore", std::ios::binary | std::ios::trunc);
    out << (e2e::product::Qemu() ? launcher : vctest::ReadFile(VIGILCORE_PATH));
  }
  chmod("/tmp/oem/app/Vigilcore", 0755);
  accsim::ServerOptions so;
  so.addr = "192.168.1.100";
  so.port = kPort + 5;
  so.sess = 9;
  so.devid = kDevid;
  accsim::AccServer srv(so);
  int rc = -1;
  ASSERT_TRUE(vctest::OnPeerSide([&] { rc = srv.Start(); }));
  ASSERT_EQ(rc, 0);
  auto isLogin = [](const accsim::Frame& f) {
    std::string v;
    return f.kind == "xm" && accsim::XmlAttr(f.Text(), "ord", &v) && v == "dev_login";
  };

  // The port's rebootAlarmApp ends it; the daily restart stays off.
  const std::string conf = std::string("devid=") + kDevid + "\naccessip=192.168.1.100\naccessauxip=192.168.1.101\n" +
                           "accessport=" + std::to_string(kPort) + "\nmodel=qf_dev\nneedLog=0\n" +
                           "enaReboot=0\nreboottime=03:00:01\n";
  Start(conf);
  ASSERT_TRUE(srv.WaitFrame(isLogin, e2e::product::StartupMs(12000))) << Out();
  ASSERT_TRUE(WaitFor([&] { return !Starts("VigilcoreGB").empty(); }, 3000));
  const size_t firstLogin = srv.FrameCount();
  std::string reply;
  ASSERT_TRUE(PortRequest("<root ord=\"rebootAlarmApp\" ip=\"1\" sn=\"1\"/>", &reply)) << Out();
  EXPECT_NE(reply.find("ret=\"ok\""), std::string::npos) << reply;
  ASSERT_TRUE(WaitFor([&] { return Out().find("end Vigilcore (") != std::string::npos; }, 30000)) << Out();
  ASSERT_TRUE(srv.WaitFrame(isLogin, e2e::product::StartupMs(15000), nullptr, firstLogin)) << "registers again\n" << Out();
  const std::string out = Out();
  EXPECT_EQ(out.find("user exit"), std::string::npos) << "the SIGINT clean-up did not run\n" << out;
  EXPECT_NE(out.find("Vigilcore (pid "), std::string::npos) << out;
  EXPECT_NE(out.find("ended by signal 15"), std::string::npos) << "reaped after the TERM\n" << out;
  srv.Stop();
}

}  // namespace
