// The timed main-control exchange against the simulated firmware, in real
// time: a late answer, silence and the reboot, a stuck queue and the kill
// of yarvel with its keeper's restart, a removed queue. The sandbox's
// recording reboot writes the journal read here.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "fw_test_util.h"
#include "ipc/sys_msg.h"
#include "platform/shell_cmd.h"
#include "sandbox_guard.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kFwJournal[] = "/tmp/fw.journal";
const char kControl[] = "/tmp/fw.control";

void WriteFile(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  std::ofstream(tmp, std::ios::binary | std::ios::trunc) << text;
  rename(tmp.c_str(), path.c_str());
}

int RebootLines() {
  int n = 0;
  for (const std::string& l : fwtest::JournalLines(vctest::SandboxJournal()))
    if (l == "[\"reboot\",\"-f\"]") ++n;
  return n;
}

bool RanRecently(const char* line) {
  char buf[256];
  for (int back = 0; SystemCmdRecent(back, buf, sizeof(buf)) >= 0; ++back)
    if (strcmp(buf, line) == 0) return true;
  return false;
}

class SysMsgTiming : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fwtest::ClearBus();
    WriteFile(kControl, "");
    keeper_ = fwtest::StartFwsim({"--keeper", "--service", "main", "--fixtures", fwtest::FixturesDir(), "--control", kControl},
                                 kFwJournal, "idle");
    ASSERT_GT(keeper_, 0);
    ASSERT_EQ(SystemMsgDrvInit(11), 0);
  }
  static void TearDownTestSuite() {
    SystemMsgDrvExit();
    fwtest::StopChild(keeper_);
    fwtest::ClearBus();
  }
  static pid_t keeper_;
};
pid_t SysMsgTiming::keeper_ = -1;

const char kLateStart[] = "/tmp/late.start";

// One process answers late, another meets silence: both in the same 10 s.
// The late answer is judged only when the service sent it inside the
// requester's 10 s (its journal's answer line against the requester's start,
// both on the monotonic clock): a loaded host can make the service itself
// later than the 100 ms of margin. Such a round is run again.
TEST_F(SysMsgTiming, AnswerAt9900MsIsTakenSilenceRebootsAfter10s) {
  WriteFile(kControl, "slow=9900 cmd=500\nsilent cmd=203\n");
  const std::string fixture = vctest::ReadFile(fwtest::FixturesDir() + "/main/500.xml");
  for (int round = 0; round < 3; ++round) {
    const int rebootsBefore = RebootLines();
    const size_t journalFrom = fwtest::JournalLines(kFwJournal).size();
    unlink(kLateStart);

    fflush(stdout);  // a child that flushes must not print the parent's lines again
    pid_t late = fork();
    if (late == 0) {
      // Process index 12: its own slot and answers.
      if (SystemMsgDrvInit(12) != 0) _exit(10);
      std::ofstream(kLateStart) << devsdk::RealMonoClock().now_us() / 1000;  // the journal's clock
      auto t0 = Clock::now();
      char* text = nullptr;
      int len = 0;
      int rc = MsgGetModuleConfig(500, &text, &len, 1);
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
      if (rc != 0) _exit(11);
      // Taken once it arrives (the wait ends at 10 s; parsing and a loaded
      // machine add a little after that).
      if (ms < 9900 || ms > 10400) _exit(12);
      if (std::string(text, static_cast<size_t>(len)) != fixture || text[len] != '\0') _exit(13);
      free(text);
      _exit(0);
    }
    ASSERT_GT(late, 0);

    // Watch, while the request waits, for the library's reboot line on
    // standard output (its decision) and for the stand-in's journal line.
    std::atomic<long long> decidedAtMs{-1}, rebootAtMs{-1};
    std::atomic<bool> done{false};
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    fflush(stdout);
    int saved = dup(1);
    dup2(pipefd[1], 1);
    close(pipefd[1]);
    auto t0 = Clock::now();
    auto since = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(); };
    std::thread out([&] {
      std::string seen;
      char buf[512];
      ssize_t n;
      while ((n = read(pipefd[0], buf, sizeof buf)) > 0) {
        (void)!write(saved, buf, static_cast<size_t>(n));
        seen.append(buf, static_cast<size_t>(n));
        if (decidedAtMs.load() < 0 && seen.find("SysMsg_SendRecv: reboot. cmd 203") != std::string::npos) decidedAtMs = since();
      }
    });
    std::thread watch([&] {
      while (!done.load()) {
        if (rebootAtMs.load() < 0 && RebootLines() > rebootsBefore) rebootAtMs = since();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    SysMsgRecord rec = {1, 11, 203, 1, 0, 0, 294912, 0};
    int rc = SysMsg_SendRecv(&rec, 0);
    fflush(stdout);
    dup2(saved, 1);  // the pipe's last write end goes: the reader ends
    out.join();
    close(saved);
    close(pipefd[0]);
    for (int i = 0; i < 1000 && rebootAtMs.load() < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    done = true;
    watch.join();
    int status = fwtest::WaitChild(late, 5000);
    ASSERT_NE(status, -1);

    // When the service sent the late answer, against the requester's start
    // (waited for: a round's late answer must not fall into the next).
    const std::string answer = fwtest::WaitLine(kFwJournal, {"\"event\":\"answer\"", "\"cmd\":500,"}, 5000, journalFrom);
    long long startMs = -1;
    const long long answerMs = answer.empty() ? -1 : fwtest::JsonInt(answer, "t_ms");
    std::ifstream(kLateStart) >> startMs;
    int reqs500 = 0, reqs203 = 0;
    const auto lines = fwtest::JournalLines(kFwJournal);
    for (size_t i = journalFrom; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      if (fwtest::Has(l, {"\"event\":\"req\"", "\"cmd\":500,"})) ++reqs500;
      if (fwtest::Has(l, {"\"event\":\"req\"", "\"cmd\":203,"})) ++reqs203;
    }
    // The journal's time is taken once the answer is queued, in whole ms.
    const bool serviceInTime = startMs > 0 && answerMs > 0 && answerMs + 1 <= startMs + 10000;
    printf("round %d: reboot decided after %lld ms, journalled after %lld ms; late answer sent %lld ms after the "
           "request's start\n",
           round, decidedAtMs.load(), rebootAtMs.load(), answerMs > 0 && startMs > 0 ? answerMs - startMs : -1);
    ASSERT_GE(startMs, 0) << "the late requester did not start";
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(rec.result, -1);
    EXPECT_EQ(rec.length, 0);
    EXPECT_EQ(rec.flag, 0);
    // The library gives up between 10.0 and 10.5 s; the recorded reboot
    // follows once the shell has run the stand-in (slower on a loaded machine).
    EXPECT_GE(decidedAtMs.load(), 10000);
    EXPECT_LE(decidedAtMs.load(), 10600);
    // fwsim saw both requests once each.
    EXPECT_EQ(reqs500, 1);
    EXPECT_EQ(reqs203, 1);
    if (!serviceInTime) {
      // The late requester gave up too, and its reboot is recorded as well.
      printf("round %d: the service answered after the requester's 10 s: not a verdict on the library\n", round);
      continue;
    }
    EXPECT_GE(rebootAtMs.load(), decidedAtMs.load());
    EXPECT_LE(rebootAtMs.load(), 12500);
    EXPECT_EQ(RebootLines(), rebootsBefore + 1);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no start, 11: failed, 12: not taken at 9.9 s, 13: wrong text";
    WriteFile(kControl, "");
    return;
  }
  WriteFile(kControl, "");
  GTEST_SKIP() << "the service answered late in every round";
}

TEST_F(SysMsgTiming, StuckQueueKillsYarvelAndTheKeeperBringsItBack) {
  int rebootsBefore = RebootLines();
  size_t from = fwtest::JournalLines(kFwJournal).size();
  WriteFile(kControl, "jam\n");
  ASSERT_FALSE(fwtest::WaitLine(kFwJournal, {"\"what\":\"jam\""}, 3000, from).empty());
  std::string oldStart;
  for (const std::string& l : fwtest::JournalLines(kFwJournal))
    if (fwtest::Has(l, {"\"service\":\"keeper\"", "\"event\":\"start\""})) oldStart = l;
  long long oldPid = fwtest::JsonInt(oldStart, "child");

  char* text = nullptr;
  int len = 0;
  auto t0 = Clock::now();
  EXPECT_EQ(MsgGetModuleConfig(600, &text, &len, 1), -1);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 2000);
  EXPECT_TRUE(RanRecently("killall yarvel"));

  std::string exit = fwtest::WaitLine(kFwJournal, {"\"service\":\"keeper\"", "\"event\":\"exit\""}, 3000, from);
  EXPECT_TRUE(fwtest::Has(exit, {"\"signal\":\"SIGTERM\"", "\"child\":" + std::to_string(oldPid)})) << exit;
  std::string start = fwtest::WaitLine(kFwJournal, {"\"service\":\"keeper\"", "\"event\":\"start\""}, 3000, from);
  long long newPid = fwtest::JsonInt(start, "child");
  EXPECT_NE(newPid, oldPid);
  std::string idle = fwtest::WaitLine(kFwJournal, {"\"event\":\"idle\"", "\"pid\":" + std::to_string(newPid)}, 3000, from);
  ASSERT_FALSE(idle.empty());
  EXPECT_GT(fwtest::JsonInt(idle, "drained"), 100);

  // The new yarvel works off the stuck requests and answers the next one.
  ASSERT_EQ(MsgGetModuleConfig(600, &text, &len, 1), 0);
  EXPECT_EQ(std::string(text, static_cast<size_t>(len)), vctest::ReadFile(fwtest::FixturesDir() + "/main/600.xml"));
  free(text);
  EXPECT_EQ(RebootLines(), rebootsBefore);
}

// Last: the queue stays removed.
TEST_F(SysMsgTiming, RemovedQueueFailsWithoutKillOrReboot) {
  int rebootsBefore = RebootLines();
  size_t from = fwtest::JournalLines(kFwJournal).size();
  WriteFile(kControl, "remove-queue\n");
  ASSERT_FALSE(fwtest::WaitLine(kFwJournal, {"\"what\":\"remove-queue\"", "\"rc\":0"}, 3000, from).empty());
  char before[256] = "";
  SystemCmdRecent(0, before, sizeof(before));

  char* text = nullptr;
  int len = 0;
  auto t0 = Clock::now();
  EXPECT_EQ(MsgGetModuleConfig(203, &text, &len, 1), -1);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 1000);
  EXPECT_EQ(text, nullptr);

  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  char after[256] = "";
  SystemCmdRecent(0, after, sizeof(after));
  EXPECT_STREQ(after, before);  // nothing was run: no kill
  EXPECT_EQ(RebootLines(), rebootsBefore);
  size_t exitsAfter = 0;
  auto lines = fwtest::JournalLines(kFwJournal);
  for (size_t i = from; i < lines.size(); ++i)
    if (fwtest::Has(lines[i], {"\"service\":\"keeper\"", "\"event\":\"exit\""})) ++exitsAfter;
  EXPECT_EQ(exitsAfter, 0u);
}

}  // namespace
