// The alarm service's aux link as a whole: the Vigilcore program against
// fwsim's zembo_server. Pushed alarm items reach OnAlarmCallback (its
// printed lines), and after zembo_server is killed the program logs in to
// the one its keeper starts before anything else, then sends what it
// queued while the link was down.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "accsim.h"
#include "e2e_unit.h"
#include "fw_test_util.h"
#include "fwsim.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kControl[] = "/tmp/e2e-aux.control";
const char kKeeperJournal[] = "/tmp/e2e-aux-keeper.journal";

// Control lines reach the service whole.
void WriteControl(const std::string& line) {
  const std::string tmp = std::string(kControl) + ".tmp";
  std::ofstream(tmp) << line;
  rename(tmp.c_str(), kControl);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

template <typename F>
bool WaitFor(F done, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The child pid of the keeper's nth start (-1: none yet).
long long KeeperChild(size_t nth) {
  size_t seen = 0;
  for (const std::string& l : fwtest::JournalLines(kKeeperJournal)) {
    if (!fwtest::Has(l, {"\"service\":\"keeper\"", "\"event\":\"start\""})) continue;
    if (seen++ == nth) return fwtest::JsonInt(l, "child");
  }
  return -1;
}

// One unit for the group: its start is the costly part.
class E2eAux : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    remove(kControl);
    remove(kKeeperJournal);
    e2e::UnitOptions o;
    o.auxControl = kControl;
    unit_ = new e2e::Unit();
    std::string why;
    if (unit_->Start(o, &why) != 0) startError_ = why;
  }
  static void TearDownTestSuite() {
    delete unit_;
    unit_ = nullptr;
    if (keeper_ > 0) fwtest::StopChild(keeper_);
    keeper_ = -1;
  }
  void SetUp() override { ASSERT_TRUE(startError_.empty()) << startError_; }

  static e2e::Unit* unit_;
  static std::string startError_;
  static pid_t keeper_;
};
e2e::Unit* E2eAux::unit_ = nullptr;
std::string E2eAux::startError_;
pid_t E2eAux::keeper_ = -1;

// zembo_server killed: the keeper starts it again, and the program logs in
// to the new one before anything else on the link; the display text sent
// while the service was down (a queue record) reaches the new service.
TEST_F(E2eAux, KilledZemboServerLoginFirstThenQueuedFrames) {
  // The keeper-run service takes the in-process one's place on its port.
  unit_->sim(fwsim::Service::kAux).Stop();
  keeper_ = fwtest::StartFwsim(
      {"--service", "aux", "--keeper", "--fixtures", fwtest::FixturesDir(), "--control", kControl}, kKeeperJournal,
      "start");
  ASSERT_GT(keeper_, 0);
  ASSERT_FALSE(fwtest::WaitLine(kKeeperJournal, {"\"event\":\"login\"", "\"match\":true"}, 8000).empty())
      << unit_->OutTail();
  const long long child = KeeperChild(0);
  ASSERT_GT(child, 0);
  const size_t from = fwtest::JournalLines(kKeeperJournal).size();
  ASSERT_EQ(kill(static_cast<pid_t>(child), SIGKILL), 0);
  // While the service is down the display's name is queued for it.
  const accsim::Frame r = unit_->Command("<root ord=\"set_name\" sess=\"9\" val=\"AuxQueued\" />", "set_name_ret");
  EXPECT_EQ(e2e::Ret(r), "ok") << unit_->OutTail();
  // "AuxQueued": 9 bytes.
  const std::string queued =
      fwtest::WaitLine(kKeeperJournal, {"\"event\":\"queue\"", "\"length\":9", "417578517565756564"}, 8000, from);
  EXPECT_FALSE(queued.empty());
  EXPECT_GT(KeeperChild(1), 0);
  EXPECT_FALSE(fwtest::WaitLine(kKeeperJournal, {"\"event\":\"login\"", "\"match\":true"}, 8000, from).empty())
      << unit_->OutTail();
  // Every connection began with the login.
  for (const std::string& l : fwtest::JournalLines(kKeeperJournal)) {
    if (fwtest::Has(l, {"\"event\":\"login\""})) {
      EXPECT_TRUE(fwtest::Has(l, {"\"first\":true"})) << l;
    }
  }
  EXPECT_TRUE(unit_->Alive());
}

// Two items in one report: each is printed by OnAlarmCallback once, in the
// order pushed, with its code, text, flag and level. The program's output
// is a file it flushes at its end: the lines are read after SIGINT.
TEST_F(E2eAux, PushedItemsReachOnAlarmCallback) {
  const bool keeper = keeper_ > 0;
  const size_t from = keeper ? fwtest::JournalLines(kKeeperJournal).size()
                             : unit_->sim(fwsim::Service::kAux).journal().Lines().size();
  WriteControl("alarm 44:2:17 14:0:\n");
  ASSERT_TRUE(WaitFor(
      [&] {
        return keeper ? !fwtest::WaitLine(kKeeperJournal, {"\"event\":\"pushed\""}, 0, from).empty()
                      : !e2e::JournalHas(unit_->sim(fwsim::Service::kAux), {"\"event\":\"pushed\""}, from).empty();
      },
      5000));
  // The callback runs on the link's own thread a moment after the push.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  long long took = 0;
  const int status = unit_->Interrupt(3000, &took);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string out = unit_->OutTail();
  const std::string first = "OnAlarmCallback other code=44 17, 2, 1\n";
  const std::string second = "OnAlarmCallback code=14, , 0, 1\n";
  EXPECT_EQ(Count(out, first), 1u) << out;
  EXPECT_EQ(Count(out, second), 1u) << out;
  EXPECT_LT(out.find(first), out.find(second));
}

}  // namespace
