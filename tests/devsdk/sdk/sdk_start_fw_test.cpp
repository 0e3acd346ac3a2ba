// The SDK's start against the simulated firmware, as the alarm service meets
// it: the three sections it asks for and in which order, the private-data
// switch, a second start and the release; and, in child processes, every
// way the start ends the process (answered -1, malformed, answered 1).
// Built also on the supervisor's library, whose start fails instead.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/msg_queue.h"
#include "dev_sdk.h"
#include "dev_sdk_config.h"
#include "fw_test_util.h"
#include "sandbox_guard.h"

namespace {

const char kFw[] = "/tmp/fw.journal";
const char kLog[] = "/tmp/log.journal";
const char kControl[] = "/tmp/start.control";

void WriteFile(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  std::ofstream(tmp, std::ios::binary | std::ios::trunc) << text;
  rename(tmp.c_str(), path.c_str());
}

// The main-control requests fwsim saw from line `from` on.
std::vector<std::string> Requests(size_t from) {
  std::vector<std::string> out;
  auto lines = fwtest::JournalLines(kFw);
  for (size_t i = from; i < lines.size(); ++i)
    if (fwtest::Has(lines[i], {"\"service\":\"main\"", "\"event\":\"req\""})) out.push_back(lines[i]);
  return out;
}

class SdkStartFw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No media service runs here: the stream client's start gives up on its
    // queue at once instead of after the unit's 10 s.
    devsdk::SetMsgInitWaitLimitUs(100 * 1000);
    fwtest::ClearBus();
    WriteFile(kControl, "");
    std::ofstream("/tmp/slog11") << "";
    main_ = fwtest::StartFwsim({"--service", "main", "--fixtures", fwtest::FixturesDir(), "--control", kControl}, kFw, "idle");
    log_ = fwtest::StartFwsim({"--service", "log"}, kLog, "start");
    ASSERT_GT(main_, 0);
    ASSERT_GT(log_, 0);
  }
  static void TearDownTestSuite() {
    dev_sdk_release();
    fwtest::StopChild(main_);
    fwtest::StopChild(log_);
    fwtest::ClearBus();
    devsdk::SetMsgInitWaitLimitUs(0);
  }
  static pid_t main_, log_;
};
pid_t SdkStartFw::main_ = -1;
pid_t SdkStartFw::log_ = -1;

TEST_F(SdkStartFw, AsksForMediaUserAndStreamSectionsInOrder) {
  size_t from = fwtest::JournalLines(kFw).size();
  ASSERT_EQ(dev_sdk_init(2), 0);
  std::vector<std::string> reqs = Requests(from);
  ASSERT_EQ(reqs.size(), 3u);
  const int order[] = {500, 203, 600};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(fwtest::JsonInt(reqs[i], "cmd"), order[i]);
    EXPECT_EQ(fwtest::JsonInt(reqs[i], "src"), 11);
    EXPECT_EQ(fwtest::JsonInt(reqs[i], "flag"), 1);
    EXPECT_EQ(fwtest::JsonInt(reqs[i], "offset"), 294912);
    EXPECT_EQ(fwtest::JsonInt(reqs[i], "length"), 0);
  }
  EXPECT_EQ(g_enable_private_data, 1);  // DisablePrivateData="0" in the fixture

  // A second start is refused and asks for nothing.
  size_t again = fwtest::JournalLines(kFw).size();
  EXPECT_EQ(dev_sdk_init(2), -1);
  EXPECT_TRUE(Requests(again).empty());
  EXPECT_EQ(dev_sdk_release(), 0);
  EXPECT_EQ(dev_sdk_release(), 0);

  // After the release nothing reaches the service.
  size_t released = fwtest::JournalLines(kFw).size();
  MediaConfig media;
  EXPECT_EQ(dev_sdk_get_MediaConfig(&media), -1);
  EXPECT_TRUE(Requests(released).empty());
}

TEST_F(SdkStartFw, PrivateDataFollowsTheMediaSection) {
  // The service stores a media section that disables private data.
  std::string xml = vctest::ReadFile(fwtest::FixturesDir() + "/main/500.xml");
  size_t at = xml.find("DisablePrivateData=\"0\"");
  ASSERT_NE(at, std::string::npos);
  xml.replace(at, 22, "DisablePrivateData=\"1\"");
  {
    fwtest::SysClient c(12);
    ASSERT_TRUE(c.Open());
    ASSERT_EQ(c.Call(520, 1, fwtest::Text(xml)).result, 0);
  }
  ASSERT_EQ(dev_sdk_init(2), 0);
  EXPECT_EQ(g_enable_private_data, 0);
  EXPECT_EQ(dev_sdk_release(), 0);
  // And back.
  xml.replace(at, 22, "DisablePrivateData=\"0\"");
  {
    fwtest::SysClient c(12);
    ASSERT_TRUE(c.Open());
    ASSERT_EQ(c.Call(520, 1, fwtest::Text(xml)).result, 0);
  }
  ASSERT_EQ(dev_sdk_init(2), 0);
  EXPECT_EQ(g_enable_private_data, 1);
  EXPECT_EQ(dev_sdk_release(), 0);
}

struct FetchCase {
  const char* fault;
  int lastCmd;
  const char* why;
};
const FetchCase kFetchCases[] = {
    {"result=-1 cmd=500", 500, "dev_sdk_get_MediaConfig failed!"},
    {"bad-xml cmd=203", 203, "dev_sdk_get_UserConfig failed!"},
    {"result=1 cmd=600", 600, "dev_sdk_get_MediaStreamConfig failed!"},
};

#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
// The supervisor's build fails the start instead (nothing would restart the
// supervisor), with the clients started so far released.
TEST_F(SdkStartFw, SectionThatCannotBeFetchedFailsTheStartAndTheProcessGoesOn) {
  for (const FetchCase& c : kFetchCases) {
    SCOPED_TRACE(c.fault);
    WriteFile(kControl, std::string(c.fault) + "\n");
    const size_t from = fwtest::JournalLines(kFw).size();
    testing::internal::CaptureStdout();
    const int rc = dev_sdk_init(2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, -1);
    EXPECT_NE(out.find(std::string("start failed: ") + c.why), std::string::npos) << out;
    EXPECT_EQ(out.find("end process"), std::string::npos) << out;
    std::vector<std::string> reqs = Requests(from);
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(fwtest::JsonInt(reqs.back(), "cmd"), c.lastCmd) << "a request after the failed one";
    // What the supervisor does next: release, and the process goes on.
    EXPECT_EQ(dev_sdk_release(), 0);
  }
  // Everything was released: a start on a healthy firmware succeeds.
  WriteFile(kControl, "");
  EXPECT_EQ(dev_sdk_init(2), 0);
  EXPECT_EQ(dev_sdk_release(), 0);
}
#else
TEST_F(SdkStartFw, SectionThatCannotBeFetchedEndsTheProcessWithStatusZero) {
  for (const FetchCase& c : kFetchCases) {
    SCOPED_TRACE(c.fault);
    WriteFile(kControl, std::string(c.fault) + "\n");
    size_t from = fwtest::JournalLines(kFw).size();
    size_t logFrom = fwtest::JournalLines(kLog).size();
    const std::string out = "/tmp/child.out";
    unlink(out.c_str());
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dev_sdk_init(2);
      _exit(99);  // the start did not end the process
    }
    ASSERT_GT(child, 0);
    int status = fwtest::WaitChild(child, 15000);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string line = std::string("end process, status 0: ") + c.why;
    EXPECT_NE(vctest::ReadFile(out).find(line), std::string::npos) << vctest::ReadFile(out);
    EXPECT_FALSE(fwtest::WaitLine(kLog, {line}, 2000, logFrom).empty());
    std::vector<std::string> reqs = Requests(from);
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(fwtest::JsonInt(reqs.back(), "cmd"), c.lastCmd) << "a request after the failed one";
  }
  WriteFile(kControl, "");
}

#endif

}  // namespace
