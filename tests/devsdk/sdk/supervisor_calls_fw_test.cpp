// The supervisor build's own main-control calls (indexed alarm notices, the
// serial number as text) and its call-event code on the aux link, against
// fwsim's main-control and aux services in-process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "aux_service.h"
#include "dev_sdk_aux.h"
#include "dev_sdk_control.h"
#include "fw_test_util.h"
#include "fwsim.h"
#include "ipc/aux_link.h"
#include "ipc/aux_message.h"
#include "ipc/aux_queue.h"
#include "ipc/sys_commands.h"
#include "sdk/sdk_supervisor_calls.h"

namespace {

const char kMainControl[] = "/tmp/svmain.control";
const char kAuxControl[] = "/tmp/svaux.control";

void WriteControl(const char* path, const std::string& text) {
  std::string tmp = std::string(path) + ".tmp";
  std::ofstream(tmp) << text;
  rename(tmp.c_str(), path);
}

size_t Count(const fwsim::Sim& sim, const std::string& part, size_t from = 0) {
  auto lines = sim.journal().Lines();
  size_t n = 0;
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i].find(part) != std::string::npos) ++n;
  return n;
}

// The first line holding `part` journalled at or after `from`, "" on time-out.
std::string WaitNew(const fwsim::Sim& sim, const std::string& part, size_t from, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    auto lines = sim.journal().Lines();
    for (size_t i = from; i < lines.size(); ++i)
      if (lines[i].find(part) != std::string::npos) return lines[i];
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < until);
  return "";
}

class SupervisorMainCalls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fwtest::ClearBus();
    std::remove(kMainControl);
    fwsim::Options o;
    o.service = fwsim::Service::kMain;
    o.fixtures = fwtest::FixturesDir();
    o.keepLines = true;
    o.control = kMainControl;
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
  static fwsim::Sim* sim_;
};
fwsim::Sim* SupervisorMainCalls::sim_ = nullptr;

TEST_F(SupervisorMainCalls, IndexedAlarmNotices) {
  const std::string zeros(440, '0');  // the 220-byte block in hexadecimal
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    const size_t from = sim_->journal().Lines().size();
    EXPECT_EQ(0, NotifyIndexedAlarm(index));
    const std::string line = WaitNew(*sim_, "\"cmd\":130,", from, 1000);
    ASSERT_FALSE(line.empty());
    EXPECT_TRUE(fwtest::Has(line, {"\"src\":0", "\"length\":256", "\"a\":" + std::to_string(151 + index), "\"b\":0",
                                   "\"c\":1", "\"data\":\"" + zeros + "\""}))
        << line;
  }
  for (int index : {4, -1, 100}) {
    const size_t from = sim_->journal().Lines().size();
    EXPECT_EQ(-1, NotifyIndexedAlarm(index)) << index;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(0u, Count(*sim_, "\"cmd\":130,", from)) << "nothing sent for " << index;
  }
}

TEST_F(SupervisorMainCalls, SerialNumberAsText) {
  char text[32];
  memset(text, 'x', sizeof text);
  ASSERT_EQ(0, dev_sdk_get_serial_hex(text));
  EXPECT_STREQ("465753494D303031", text);  // "FWSIM001"
  EXPECT_EQ('x', text[17]);

  // A failing request gives its code and leaves the text alone.
  WriteControl(kMainControl, "result=-7 cmd=1019\n");
  memset(text, 'x', sizeof text);
  EXPECT_EQ(-7, dev_sdk_get_serial_hex(text));
  EXPECT_EQ('x', text[0]);
  std::remove(kMainControl);
  EXPECT_EQ(-1, dev_sdk_get_serial_hex(nullptr));
}

std::mutex g_mu;
std::vector<int> g_calls;
std::vector<int> g_codes;

void OnCall(int n) {
  std::lock_guard<std::mutex> l(g_mu);
  g_calls.push_back(n);
}
int OnAlarm(AlarmReportItem it, void*) {
  std::lock_guard<std::mutex> l(g_mu);
  g_codes.push_back(it.Alarm_code);
  return 0;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

TEST(SupervisorCallEvents, Code150BothWays) {
  fwtest::ClearBus();
  std::remove(kAuxControl);
  const std::string dir = "/tmp/svauxfix";
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/main").c_str(), 0755);
  std::ofstream(dir + "/main/203.xml")
      << "<UserConfig>\n<Account Username=\"admin\" Password=\"pw\" Group=\"Administrators\" Status=\"1\" />\n"
         "</UserConfig>\n";
  fwsim::Options o;
  o.service = fwsim::Service::kAux;
  o.keepLines = true;
  o.control = kAuxControl;
  o.port = 18650;
  o.fixtures = dir;
  fwsim::Sim sim(o);
  ASSERT_EQ(0, sim.Start());

  // Sent: a call event and a hang-up with code 150 on queue 6.
  ASSERT_EQ(0, AuxMsgDrvInit(11));
  ASSERT_EQ(0, dev_sdk_report_call_event("17"));
  ASSERT_EQ(0, dev_sdk_report_hangup());
  ASSERT_TRUE(WaitFor([&] { return Count(sim, "\"event\":\"queue\"") >= 2; }, 3000));
  std::vector<std::string> queued;
  for (const std::string& l : sim.journal().Lines())
    if (l.find("\"event\":\"queue\"") != std::string::npos) queued.push_back(l);
  ASSERT_EQ(2u, queued.size());
  EXPECT_TRUE(fwtest::Has(queued[0], {"\"code\":150", "\"flag\":0", "\"level\":1", "\"text\":\"17\""})) << queued[0];
  EXPECT_TRUE(fwtest::Has(queued[1], {"\"code\":150", "\"flag\":1", "\"text\":\"hangup call\""})) << queued[1];
  AuxMsgDrvExit();

  // Received: an item of code 150 with flag 2 is the call-number notice; one
  // of the alarm service's code 44 is an ordinary alarm here.
  std::unique_ptr<DevSdkData> sdk(new DevSdkData());
  sdk->media_stream.PTZPort = o.port;
  strcpy(sdk->user_config.Accounts[0].Username, "admin");
  strcpy(sdk->user_config.Accounts[0].Password, "pw");
  sdk->alarm_callback = OnAlarm;
  sdk->call_event_callback = OnCall;
  frame_mgr_init(&sdk->aux_queue, 50);
  sdk->aux_running = 1;
  std::thread link([&] { aux_thread(sdk.get()); });
  ASSERT_TRUE(sim.journal().WaitFor(
      [](const std::string& l) { return l.find("\"event\":\"login\"") != std::string::npos; }, 3000));
  WriteControl(kAuxControl, "alarm 44:2:18 150:2:17 150:0:19\n");
  ASSERT_TRUE(WaitFor(
      [] {
        std::lock_guard<std::mutex> l(g_mu);
        return g_codes.size() >= 3;
      },
      5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  sdk->aux_running = 0;
  frame_mgr_wake(&sdk->aux_queue);
  link.join();
  frame_mgr_destroy(&sdk->aux_queue);
  sim.Stop();
  std::lock_guard<std::mutex> l(g_mu);
  EXPECT_EQ((std::vector<int>{44, 150, 150}), g_codes);
  EXPECT_EQ(std::vector<int>{17}, g_calls);
}

}  // namespace
