// The library's aux link against fwsim's aux service as the process
// zembo_server under its keeper: the login of the configured account, alarm
// items to the registered callbacks, queue-6 reports, reconnection after the
// service is killed, and the kill-to-restart of a failed queue-6 send.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/msg_queue.h"
#include "dev_sdk.h"
#include "dev_sdk_alarm.h"
#include "dev_sdk_aux.h"
#include "fw_test_util.h"

namespace {

const char kFixtures[] = "/tmp/auxfw";
const char kMainJournal[] = "/tmp/main.journal";
const char kAuxJournal[] = "/tmp/aux.journal";
const char kLogJournal[] = "/tmp/log.journal";
const char kControl[] = "/tmp/aux.control";
const char kUser[] = "door-unit-operator-account-with-39-char";

std::mutex g_mu;
std::vector<AlarmReportItem> g_alarms;
std::vector<void*> g_users;
std::vector<int> g_calls;
std::vector<std::string> g_log;

int OnAlarm(AlarmReportItem it, void* user) {
  std::lock_guard<std::mutex> l(g_mu);
  g_alarms.push_back(it);
  g_users.push_back(user);
  return 0;
}
void OnMessage(int, const char*, void*) {}
void OnCall(int n) {
  std::lock_guard<std::mutex> l(g_mu);
  g_calls.push_back(n);
}
void OnLog(int, const char* fmt, const char* function, int at, ...) {
  va_list ap;
  va_start(ap, at);
  const char* rest = strstr(fmt, "%d ");
  char text[4096];
  vsnprintf(text, sizeof text, rest ? rest + 3 : fmt, ap);
  va_end(ap);
  std::lock_guard<std::mutex> l(g_mu);
  g_log.push_back(std::string(function) + " " + text);
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

size_t LogCount(const std::string& part) {
  std::lock_guard<std::mutex> l(g_mu);
  size_t n = 0;
  for (const std::string& s : g_log)
    if (s.find(part) != std::string::npos) ++n;
  return n;
}

std::vector<std::string> AuxLines(const std::string& event, size_t from = 0) {
  std::vector<std::string> out;
  auto lines = fwtest::JournalLines(kAuxJournal);
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i].find("\"event\":\"" + event + "\"") != std::string::npos) out.push_back(lines[i]);
  return out;
}

void WriteControl(const std::string& text) {
  std::string tmp = std::string(kControl) + ".tmp";
  std::ofstream(tmp) << text;
  rename(tmp.c_str(), kControl);
}

long long KeeperChild(size_t nth) {
  std::vector<std::string> starts;
  for (const std::string& l : fwtest::JournalLines(kAuxJournal))
    if (fwtest::Has(l, {"\"service\":\"keeper\"", "\"event\":\"start\""})) starts.push_back(l);
  return starts.size() > nth ? fwtest::JsonInt(starts[nth], "child") : -1;
}

// What the service journalled from line `from` on and the library's last
// log lines, for a failed wait.
std::string Trace(size_t from) {
  std::string out = "journal:\n";
  auto lines = fwtest::JournalLines(kAuxJournal);
  for (size_t i = from; i < lines.size(); ++i) out += lines[i] + "\n";
  out += "library log:\n";
  std::lock_guard<std::mutex> l(g_mu);
  for (size_t i = g_log.size() > 40 ? g_log.size() - 40 : 0; i < g_log.size(); ++i) out += g_log[i] + "\n";
  return out;
}

class AuxLinkFw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No media service runs here: the stream client's start gives up on its
    // queues at once instead of after the unit's 10 s.
    devsdk::SetMsgInitWaitLimitUs(100 * 1000);
    fwtest::ClearBus();
    // The standard fixtures, with a first account of a 39-character user name
    // and a password that needs escaping.
    std::string cmd = "rm -rf " + std::string(kFixtures) + " && cp -r " + fwtest::FixturesDir() + " " + kFixtures;
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::ofstream(std::string(kFixtures) + "/main/203.xml")
        << "<UserConfig>\n<Account Username=\"" << kUser
        << "\" Password=\"Aux&quot;Pw&amp;9&lt;z\" Group=\"Administrators\" Status=\"1\" />\n"
           "<Account Username=\"guest\" Password=\"Guest-Pw\" Group=\"Users\" Status=\"1\" />\n</UserConfig>\n";
    std::ofstream("/tmp/slog11") << "";
    main_ = fwtest::StartFwsim({"--service", "main", "--fixtures", kFixtures}, kMainJournal, "idle");
    log_ = fwtest::StartFwsim({"--service", "log"}, kLogJournal, "start");
    aux_ = fwtest::StartFwsim({"--service", "aux", "--keeper", "--fixtures", kFixtures, "--control", kControl},
                              kAuxJournal, "start");
    ASSERT_GT(main_, 0);
    ASSERT_GT(log_, 0);
    ASSERT_GT(aux_, 0);
  }
  static void TearDownTestSuite() {
    dev_sdk_release();
    fwtest::StopChild(aux_);
    fwtest::StopChild(log_);
    fwtest::StopChild(main_);
    int q = msgget(ftok("/opt/ch", 6), 0);
    if (q >= 0) msgctl(q, IPC_RMID, nullptr);
    fwtest::ClearBus();
    devsdk::SetMsgInitWaitLimitUs(0);
  }
  static pid_t main_, log_, aux_;
};
pid_t AuxLinkFw::main_ = -1;
pid_t AuxLinkFw::log_ = -1;
pid_t AuxLinkFw::aux_ = -1;

TEST_F(AuxLinkFw, AlarmsReconnectAndRestart) {
  int marker = 0;
  ASSERT_EQ(dev_sdk_init(2), 0);
  ASSERT_EQ(dev_sdk_register_callback(OnAlarm, OnMessage, OnLog, &marker), 0);
  ASSERT_EQ(dev_sdk_set_call_event_callback(OnCall), 0);

  // The login of the first account, checked by the service.
  ASSERT_FALSE(fwtest::WaitLine(kAuxJournal, {"\"event\":\"login\""}, 5000).empty());
  std::string login = AuxLines("login").at(0);
  EXPECT_TRUE(fwtest::Has(login, {"\"first\":true", "\"match\":true", "\"escaped\":true",
                                  std::string("\"user\":\"") + kUser + "\""}))
      << login;

  // Two pushed items: the call event once with 17, the alarm callback twice.
  WriteControl("alarm 44:2:17 14:0:\n");
  ASSERT_TRUE(WaitFor(
      [] {
        std::lock_guard<std::mutex> l(g_mu);
        return g_alarms.size() >= 2;
      },
      5000));
  {
    std::lock_guard<std::mutex> l(g_mu);
    ASSERT_EQ(g_alarms.size(), 2u);
    EXPECT_EQ(g_calls, std::vector<int>{17});
    const int first[10] = {2026, 12, 15, 2, 10, 20, 30, 44, 2, 1};
    const int second[10] = {2026, 12, 15, 2, 10, 20, 30, 14, 0, 1};
    EXPECT_EQ(memcmp(&g_alarms[0], first, sizeof first), 0);
    EXPECT_EQ(memcmp(&g_alarms[1], second, sizeof second), 0);
    EXPECT_STREQ(g_alarms[0].Alarm_data, "17");
    EXPECT_STREQ(g_alarms[1].Alarm_data, "");
    EXPECT_EQ(g_users, (std::vector<void*>{&marker, &marker}));
  }

  // A call event goes out on queue 6 with the local time.
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  ASSERT_EQ(dev_sdk_report_call_event("17"), 0);
  std::string q = fwtest::WaitLine(kAuxJournal, {"\"event\":\"queue\"", "\"cmd\":131"}, 3000);
  ASSERT_FALSE(q.empty());
  EXPECT_TRUE(fwtest::Has(q, {"\"reply\":0", "\"code\":44", "\"flag\":0", "\"level\":1", "\"text\":\"17\""})) << q;
  EXPECT_EQ(fwtest::JsonInt(q, "year"), tm.tm_year + 1900);
  EXPECT_EQ(fwtest::JsonInt(q, "month"), tm.tm_mon + 1);

  // zembo_server killed: the keeper starts it again, the library logs in
  // first, then sends what was queued meanwhile.
  const long long first_child = KeeperChild(0);
  ASSERT_GT(first_child, 0);
  const size_t from = fwtest::JournalLines(kAuxJournal).size();
  ASSERT_EQ(kill(static_cast<pid_t>(first_child), SIGKILL), 0);
  // The frame is queued once the link is down: the killed process is gone
  // (its keeper saw it exit) and the link has had a connection refused since
  // or is on the new service already. Until the process is gone its listening
  // socket still takes connections (a sanitizer build's exit takes a while),
  // and a frame sent on one is lost with it.
  ASSERT_FALSE(fwtest::WaitLine(kAuxJournal,
                                {"\"service\":\"keeper\"", "\"event\":\"exit\"",
                                 "\"child\":" + std::to_string(first_child)},
                                5000, from)
                   .empty());
  const size_t refused = LogCount("connect aux_server failed");
  ASSERT_TRUE(WaitFor(
      [&] {
        return LogCount("connect aux_server failed") > refused ||
               !AuxLines("login", from).empty();
      },
      10000))
      << Trace(from);
  ASSERT_EQ(dev_sdk_aux_system_control(0, 9, "<QUEUED_WHILE_DOWN/>"), 0);
  // The keeper waits 300 ms, then a new service starts and the link,
  // retrying every 100 ms, logs in.
  ASSERT_FALSE(fwtest::WaitLine(kAuxJournal, {"\"event\":\"frame\"", "QUEUED_WHILE_DOWN"}, 15000, from).empty())
      << Trace(from);
  std::vector<std::string> order;
  auto lines = fwtest::JournalLines(kAuxJournal);
  for (size_t i = from; i < lines.size(); ++i) {
    if (lines[i].find("\"event\":\"login\"") != std::string::npos) order.push_back("login");
    if (lines[i].find("\"event\":\"frame\"") != std::string::npos) order.push_back("frame");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"login", "frame"}));
  EXPECT_TRUE(fwtest::Has(AuxLines("frame", from).at(0), {"\"code\":\"9\"", "SYSTEM_CONTROL_MESSAGE"}));
  EXPECT_GT(KeeperChild(1), 0);

  // A queue-6 send that fails has zembo_server killed through the runner;
  // the keeper brings it back.
  int qid = msgget(ftok("/opt/ch", 6), 0);
  ASSERT_GE(qid, 0);
  ASSERT_EQ(msgctl(qid, IPC_RMID, nullptr), 0);
  const size_t before = fwtest::JournalLines(kAuxJournal).size();
  EXPECT_EQ(dev_sdk_report_hangup(), -1);
  std::string died = fwtest::WaitLine(kAuxJournal, {"\"service\":\"keeper\"", "\"event\":\"exit\""}, 3000, before);
  ASSERT_FALSE(died.empty());
  EXPECT_TRUE(fwtest::Has(died, {"\"signal\":\"SIGTERM\""})) << died;
  EXPECT_FALSE(fwtest::WaitLine(kAuxJournal, {"\"service\":\"keeper\"", "\"event\":\"start\""}, 3000, before).empty());
  EXPECT_FALSE(fwtest::WaitLine(kLogJournal, {"killall zembo_server"}, 3000).empty());
  // The fwsim programs other than the aux service live on.
  EXPECT_EQ(kill(main_, 0), 0);
  EXPECT_EQ(kill(log_, 0), 0);

  EXPECT_EQ(dev_sdk_release(), 0);
  // No log line and no journal line holds the password.
  std::lock_guard<std::mutex> l(g_mu);
  for (const std::string& s : g_log) EXPECT_EQ(s.find("Pw&amp;9"), std::string::npos) << s;
  for (const std::string& s : g_log) EXPECT_EQ(s.find("Pw&9"), std::string::npos) << s;
  for (const std::string& s : fwtest::JournalLines(kAuxJournal)) EXPECT_EQ(s.find("Pw"), std::string::npos) << s;
  for (const std::string& s : fwtest::JournalLines(kLogJournal)) EXPECT_EQ(s.find("Pw&"), std::string::npos) << s;
}

}  // namespace
