// aux_thread against fwsim's aux service in-process: login first, alarm
// items to the callbacks through every fault of the service's frames, an
// idle link that does not spin, and no log line with the password.
#include "ipc/aux_link.h"

#include <gtest/gtest.h>
#include <stdarg.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "aux_service.h"
#include "fwsim.h"
#include "ipc/aux_message.h"

namespace {

const char kUser[] = "door-unit-operator-account-with-39-char";
const char kPassword[] = "p\"w&x<y";
const char kControl[] = "/tmp/aux.control";

std::mutex g_mu;
std::vector<AlarmReportItem> g_alarms;
std::vector<int> g_calls;
std::vector<std::string> g_messages;
std::vector<std::string> g_log;

int OnAlarm(AlarmReportItem it, void*) {
  std::lock_guard<std::mutex> l(g_mu);
  g_alarms.push_back(it);
  return 0;
}
void OnCall(int n) {
  std::lock_guard<std::mutex> l(g_mu);
  g_calls.push_back(n);
}
void OnMessage(int, const char* body, void*) {
  std::lock_guard<std::mutex> l(g_mu);
  g_messages.push_back(body ? body : "");
}
// The format leads with "[%s] %d " for the function and line given apart.
void OnLog(int, const char* fmt, const char* function, int at, ...) {
  va_list ap;
  va_start(ap, at);
  const char* rest = strstr(fmt, "%d ");
  rest = rest ? rest + 3 : fmt;
  char text[4096];
  vsnprintf(text, sizeof text, rest, ap);
  std::string line = std::string(function) + ":" + std::to_string(at) + " " + text;
  va_end(ap);
  std::lock_guard<std::mutex> l(g_mu);
  g_log.push_back(line);
}

size_t Alarms() {
  std::lock_guard<std::mutex> l(g_mu);
  return g_alarms.size();
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

void WriteControl(const std::string& text) {
  std::string tmp = std::string(kControl) + ".tmp";
  std::ofstream(tmp) << text;
  rename(tmp.c_str(), kControl);
}

// The library side: its state block with the account and port, its thread.
class Link {
 public:
  explicit Link(int port) {
    sdk_.reset(new DevSdkData());
    sdk_->media_stream.PTZPort = port;
    strcpy(sdk_->user_config.Accounts[0].Username, kUser);
    strcpy(sdk_->user_config.Accounts[0].Password, kPassword);
    sdk_->alarm_callback = OnAlarm;
    sdk_->message_callback = OnMessage;
    sdk_->call_event_callback = OnCall;
    frame_mgr_init(&sdk_->aux_queue, 50);
  }
  void Start() {
    sdk_->aux_running = 1;
    thread_ = std::thread([this] { aux_thread(sdk_.get()); });
  }
  ~Link() {
    sdk_->aux_running = 0;
    frame_mgr_wake(&sdk_->aux_queue);
    if (thread_.joinable()) thread_.join();
    frame_mgr_destroy(&sdk_->aux_queue);
  }
  DevSdkData* sdk() { return sdk_.get(); }

 private:
  std::unique_ptr<DevSdkData> sdk_;
  std::thread thread_;
};

class AuxLink : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> l(g_mu);
    g_alarms.clear();
    g_calls.clear();
    g_messages.clear();
    g_log.clear();
    __atomic_store_n(&g_log_func, static_cast<DevSdkLogFunc>(&OnLog), __ATOMIC_RELEASE);
    std::remove(kControl);
  }
  void TearDown() override { __atomic_store_n(&g_log_func, static_cast<DevSdkLogFunc>(nullptr), __ATOMIC_RELEASE); }
  std::unique_ptr<fwsim::Sim> StartSim(int port, std::vector<std::string> faults) {
    fwsim::Options o;
    o.service = fwsim::Service::kAux;
    o.keepLines = true;
    o.control = kControl;
    o.port = port;
    o.faults = faults;
    // The service checks the login against its fixture account.
    std::string dir = "/tmp/auxfix";
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/main").c_str(), 0755);
    std::ofstream(dir + "/main/203.xml")
        << "<UserConfig>\n<Account Username=\"" << kUser
        << "\" Password=\"p&quot;w&amp;x&lt;y\" Group=\"Administrators\" Status=\"1\" />\n</UserConfig>\n";
    o.fixtures = dir;
    std::unique_ptr<fwsim::Sim> sim(new fwsim::Sim(o));
    EXPECT_EQ(sim->Start(), 0);
    return sim;
  }
  static size_t Count(const fwsim::Sim& sim, const std::string& part) {
    size_t n = 0;
    for (const std::string& l : sim.journal().Lines())
      if (l.find(part) != std::string::npos) ++n;
    return n;
  }
};

TEST_F(AuxLink, AlarmItemsReachTheCallbacksThroughEveryFault) {
  struct Row {
    const char* fault;
  } rows[] = {{""}, {"bad-flag"}, {"bad-length=0"}, {"bad-length=102401"}, {"byte-at-a-time"}, {"bad-header"}};
  int port = 18600;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.fault);
    {
      std::lock_guard<std::mutex> l(g_mu);
      g_alarms.clear();
      g_calls.clear();
    }
    std::vector<std::string> faults;
    if (*r.fault) faults.push_back(r.fault);
    auto sim = StartSim(++port, faults);
    Link link(port);
    link.Start();
    ASSERT_TRUE(sim->journal().WaitFor(
        [](const std::string& l) { return l.find("\"event\":\"login\"") != std::string::npos; }, 3000));
    WriteControl("alarm 44:2:17 14:0:\n");
    ASSERT_TRUE(WaitFor([] { return Alarms() >= 2; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> l(g_mu);
    ASSERT_EQ(g_alarms.size(), 2u);
    EXPECT_EQ(g_calls, std::vector<int>{17});
    const int first[10] = {2026, 12, 15, 2, 10, 20, 30, 44, 2, 1};
    EXPECT_EQ(memcmp(&g_alarms[0], first, sizeof first), 0);
    EXPECT_STREQ(g_alarms[0].Alarm_data, "17");
    EXPECT_EQ(g_alarms[1].Alarm_code, 14);
    EXPECT_EQ(g_alarms[1].Alarm_flag, 0);
    EXPECT_STREQ(g_alarms[1].Alarm_data, "");
    // The connection stayed up through the fault.
    EXPECT_EQ(Count(*sim, "\"event\":\"connect\""), 1u);
  }
}

TEST_F(AuxLink, LoginFirstOnEveryConnection) {
  auto sim = StartSim(18700, {});
  Link link(18700);
  // Frames queued before the link is up go after the login.
  std::string early = AuxEnvelope("SYSTEM_CONTROL_MESSAGE", "5", "0", "<early/>");
  ASSERT_EQ(AuxSendFrame(link.sdk(), early.c_str(), static_cast<int>(early.size())), 0);
  link.Start();
  ASSERT_TRUE(sim->journal().WaitFor(
      [](const std::string& l) { return l.find("<early/>") != std::string::npos; }, 3000));
  // The service drops the connection; the next one starts with the login too.
  WriteControl("close\n");
  ASSERT_TRUE(WaitFor([&] { return Count(*sim, "\"event\":\"login\"") >= 2; }, 3000));
  std::string late = AuxEnvelope("SYSTEM_CONTROL_MESSAGE", "6", "0", "<late/>");
  ASSERT_EQ(AuxSendFrame(link.sdk(), late.c_str(), static_cast<int>(late.size())), 0);
  ASSERT_TRUE(sim->journal().WaitFor(
      [](const std::string& l) { return l.find("<late/>") != std::string::npos; }, 3000));
  std::vector<std::string> seq;
  for (const std::string& l : sim->journal().Lines()) {
    if (l.find("\"event\":\"login\"") != std::string::npos) {
      EXPECT_NE(l.find("\"first\":true"), std::string::npos) << l;
      EXPECT_NE(l.find("\"match\":true"), std::string::npos) << l;
      EXPECT_NE(l.find(kUser), std::string::npos) << l;
      seq.push_back("login");
    } else if (l.find("\"event\":\"frame\"") != std::string::npos) {
      seq.push_back(l.find("<early/>") != std::string::npos ? "early" : "late");
    }
  }
  EXPECT_EQ(seq, (std::vector<std::string>{"login", "early", "login", "late"}));
  // Neither the service's journal nor the library's log holds the password.
  for (const std::string& l : sim->journal().Lines()) EXPECT_EQ(l.find("x<y"), std::string::npos) << l;
  std::lock_guard<std::mutex> l(g_mu);
  for (const std::string& line : g_log) {
    EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    EXPECT_EQ(line.find("p&quot;w"), std::string::npos) << line;
  }
}

TEST_F(AuxLink, AnswersAndCloseAfterLogin) {
  {
    // A refused login goes to the message callback; the link stays.
    auto sim = StartSim(18710, {"auth=1"});
    Link link(18710);
    link.Start();
    ASSERT_TRUE(WaitFor(
        [] {
          std::lock_guard<std::mutex> l(g_mu);
          return !g_messages.empty();
        },
        3000));
    std::lock_guard<std::mutex> l(g_mu);
    EXPECT_EQ(g_messages, std::vector<std::string>{"<USER_AUTH_RESULT Result=\"1\"/>"});
  }
  {
    // A service that closes after each login is connected to again and again.
    auto sim = StartSim(18711, {"close-after-login"});
    Link link(18711);
    link.Start();
    EXPECT_TRUE(WaitFor([&] { return Count(*sim, "\"event\":\"login\"") >= 3; }, 3000));
  }
}

// The service writes an empty body as <MESSAGE_BODY/>: such answers are
// messages like any other, an accepted login is logged, a refused one and a
// message of another code reach the message callback with an empty body.
TEST_F(AuxLink, SelfClosingEmptyBody) {
  const struct {
    const char* auth;
    bool accepted;
  } rows[] = {{"auth=0", true}, {"auth=1", false}};
  int port = 18730;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.auth);
    {
      std::lock_guard<std::mutex> l(g_mu);
      g_messages.clear();
      g_log.clear();
    }
    auto sim = StartSim(++port, {r.auth, "auth-empty-body"});
    Link link(port);
    link.Start();
    ASSERT_TRUE(sim->journal().WaitFor(
        [](const std::string& l) { return l.find("\"event\":\"login\"") != std::string::npos; }, 3000));
    WriteControl("message CMD_NOTICE 1\n");
    ASSERT_TRUE(WaitFor(
        [&] {
          std::lock_guard<std::mutex> l(g_mu);
          return g_messages.size() >= (r.accepted ? 1u : 2u);
        },
        3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> l(g_mu);
    EXPECT_EQ(g_messages, std::vector<std::string>(r.accepted ? 1 : 2, ""));
    size_t ok = 0;
    for (const std::string& line : g_log) {
      EXPECT_EQ(line.find("Got bad message!!!"), std::string::npos) << line;
      if (line.find("CAuxClient::MainThread(): login ok!") != std::string::npos) ++ok;
    }
    EXPECT_EQ(ok, r.accepted ? 1u : 0u);
  }
}

TEST_F(AuxLink, IdleLinkDoesNotSpin) {
  auto sim = StartSim(18720, {"auth-silent"});
  Link link(18720);
  link.Start();
  ASSERT_TRUE(sim->journal().WaitFor(
      [](const std::string& l) { return l.find("\"event\":\"login\"") != std::string::npos; }, 3000));
  struct timespec a, b;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  const double cpu = (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
  RecordProperty("idle_cpu_ms", static_cast<int>(cpu * 1000));
  // The library's thread and the service's threads together, in one second.
  EXPECT_LT(cpu, 0.15);
  // The idle link still sends a queued frame at once: the queue wakes it.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string tag = "<idle" + std::to_string(i) + "/>";
    std::string msg = AuxEnvelope("SYSTEM_CONTROL_MESSAGE", "5", "0", tag.c_str());
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(AuxSendFrame(link.sdk(), msg.c_str(), static_cast<int>(msg.size())), 0);
    ASSERT_TRUE(sim->journal().WaitFor([&](const std::string& l) { return l.find(tag) != std::string::npos; }, 3000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
  }
}

}  // namespace
