// The server's process commands end to end: req_exe_sh runs its line
// through the unit's runner (logged, killed with its process group after
// 10 s), req_reboot ends the service or restarts the unit. Vigilcore runs
// per case as this test's child, against fwsim and accsim.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "e2e_io_unit.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Outputs 1-3 and their rest values from the settings the unit starts with.
constexpr int kOutPads[3] = {63, 18, 19};
constexpr int kRest[3] = {1, 0, 1};
const char kOutSettings[] = "io_out1=1\nio_out2=0\nio_out3=1\n";

bool Exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// Processes whose command line is exactly `cmd` (the runner's children).
int Running(const std::string& cmd) {
  const std::string ps = [&] {
    FILE* p = popen("ps -eo args=", "r");
    std::string s;
    if (p == nullptr) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
    pclose(p);
    return s;
  }();
  int count = 0;
  size_t b = 0;
  while (b < ps.size()) {
    size_t e = ps.find('\n', b);
    if (e == std::string::npos) e = ps.size();
    count += ps.compare(b, e - b, cmd) == 0 ? 1 : 0;
    b = e + 1;
  }
  return count;
}

size_t RebootLines() {
  const std::string j = vctest::ReadFile(vctest::SandboxJournal());
  size_t n = 0;
  for (size_t at = j.find("[\"reboot\"]"); at != std::string::npos; at = j.find("[\"reboot\"]", at + 1)) ++n;
  return n;
}

class ProcessCommands : public E2eUnit {
 protected:
  bool Alive() {
    int status = 0;
    return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
  }
  // Puts outputs 1-3 away from rest.
  void DisturbOutputs() {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(vctest::SetGpio(kOutPads[i], 1 - kRest[i]));
  }
  bool AtRest() {
    for (int i = 0; i < 3; ++i)
      if (vctest::GetGpio(kOutPads[i]) != kRest[i]) return false;
    return true;
  }
  bool WaitRest(int ms) {
    for (int waited = 0; waited < ms && !AtRest(); waited += 20) Sleep(20);
    return AtRest();
  }
  std::string Idr() {
    const size_t from = srv_->FrameCount();
    accsim::Frame f;
    if (srv_->SendXml("<root ord=\"req_idr\" ch=\"0\" strm=\"0\"/>") != 0) return "";
    if (!srv_->WaitFrame([](const accsim::Frame& x) { return IsOrd(x, "req_idr_ret"); }, 15000, &f, from)) return "";
    return Attr(f, "ret");
  }
};

TEST_F(ProcessCommands, ShellLines) {
  StartUnit("");
  remove("/tmp/x");
  remove("/tmp/e2e-sleep-done");

  // A line that outlives 10 s: the shell and its pipeline's processes are
  // killed; the receive thread waits for it, then goes on.
  const std::string slow = "sleep 30 | cat";
  const auto t0 = Clock::now();
  ASSERT_EQ(srv_->SendXml("<root ord=\"req_exe_sh\" val=\"" + slow + "\"/>"), 0);
  // Queued behind it: a line of 64 characters (refused, not cut) and the
  // ordinary one.
  const std::string longLine = "touch /tmp/" + std::string(53, 'y');
  ASSERT_EQ(longLine.size(), 64u);
  ASSERT_EQ(srv_->SendXml("<root ord=\"req_exe_sh\" val=\"" + longLine + "\"/>"), 0);
  const std::string line = "touch /tmp/x";
  ASSERT_EQ(srv_->SendXml("<root ord=\"req_exe_sh\" val=\"" + line + "\"/>"), 0);
  for (int i = 0; i < 100 && Running("sleep 30") == 0; ++i) Sleep(50);
  EXPECT_EQ(Running("sleep 30"), 1);
  EXPECT_EQ(Running("cat"), 1);

  // The next command is answered after the kill.
  EXPECT_EQ(Idr(), "ok") << OutTail();
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_GE(took, 9.5);
  EXPECT_LE(took, 13.0);
  EXPECT_EQ(Running("sleep 30"), 0);
  EXPECT_EQ(Running("cat"), 0);

  for (int i = 0; i < 100 && !Exists("/tmp/x"); ++i) Sleep(20);
  EXPECT_TRUE(Exists("/tmp/x"));
  // Nothing of the long line ran, nor a cut copy of it.
  EXPECT_FALSE(Exists(("/tmp/" + std::string(53, 'y')).c_str()));
  EXPECT_FALSE(Exists(("/tmp/" + std::string(52, 'y')).c_str()));
  // No reply to any of them.
  for (const accsim::Frame& f : srv_->Frames()) EXPECT_FALSE(IsOrd(f, "req_exe_sh_ret"));
  EXPECT_TRUE(Alive());
}

TEST_F(ProcessCommands, RebootService) {
  StartUnit(kOutSettings);
  const size_t reboots = RebootLines();
  DisturbOutputs();
  ASSERT_EQ(srv_->SendXml("<root ord=\"req_reboot\" tp=\"svc\"/>"), 0);
  const int status = fwtest::WaitChild(pid_, 10000);
  ASSERT_NE(status, -1) << "the service did not end\n" << OutTail();
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(AtRest());
  EXPECT_EQ(RebootLines(), reboots);
  srv_->WaitDisconnected(3000);
}

TEST_F(ProcessCommands, RebootDevice) {
  StartUnit(kOutSettings);
  const size_t reboots = RebootLines();
  const size_t main = Main().journal().Lines().size();
  DisturbOutputs();
  ASSERT_EQ(srv_->SendXml("<root ord=\"req_reboot\" tp=\"dev\"/>"), 0);
  EXPECT_TRUE(WaitRest(3000));
  EXPECT_TRUE(WaitLine(Main(), main, {"\"event\":\"req\"", "\"cmd\":1007"}, 5000)) << OutTail();
  for (int i = 0; i < 150 && RebootLines() == reboots; ++i) Sleep(20);
  EXPECT_EQ(RebootLines(), reboots + 1);
  // The process goes on: still there and answering.
  EXPECT_EQ(Idr(), "ok");
  EXPECT_TRUE(Alive());
  EXPECT_EQ(RebootLines(), reboots + 1);
}

TEST_F(ProcessCommands, RebootOtherKind) {
  StartUnit(kOutSettings);
  const size_t reboots = RebootLines();
  const size_t main = Main().journal().Lines().size();
  DisturbOutputs();
  ASSERT_EQ(srv_->SendXml("<root ord=\"req_reboot\" tp=\"all\"/>"), 0);
  EXPECT_EQ(Idr(), "ok");
  EXPECT_TRUE(Alive());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(vctest::GetGpio(kOutPads[i]), 1 - kRest[i]);
  EXPECT_EQ(Count(Main(), main, {"\"cmd\":1007"}), 0u);
  EXPECT_EQ(RebootLines(), reboots);
}

}  // namespace
}  // namespace e2e
