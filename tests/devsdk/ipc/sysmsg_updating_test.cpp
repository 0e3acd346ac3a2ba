// A silent main-control service while the firmware is being updated: the
// timed exchange gives up after 10 s, logs why and does not reboot.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "base/slog.h"
#include "fw_test_util.h"
#include "ipc/sys_msg.h"
#include "sandbox_guard.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(SysMsgUpdating, TimeOutLogsAndLeavesTheUnitRunning) {
  fwtest::ClearBus();
  const std::string fw = "/tmp/fw.journal", log = "/tmp/log.journal";
  pid_t mainSvc = fwtest::StartFwsim({"--service", "main", "--fixtures", fwtest::FixturesDir(), "--fault", "silent cmd=203"}, fw, "idle");
  pid_t sink = fwtest::StartFwsim({"--service", "log"}, log, "start");
  ASSERT_GT(mainSvc, 0);
  ASSERT_GT(sink, 0);
  std::ofstream("/tmp/updating_firmware") << "1";
  std::ofstream("/tmp/slog11") << "";
  slog_init(11);
  slog_set_level(0xFF);
  slog_set_module(7);
  ASSERT_EQ(SystemMsgDrvInit(11), 0);

  size_t journalBefore = fwtest::JournalLines(vctest::SandboxJournal()).size();
  char* text = nullptr;
  int len = 0;
  auto t0 = Clock::now();
  EXPECT_EQ(MsgGetModuleConfig(203, &text, &len, 1), -1);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_GE(ms, 10000);
  EXPECT_LT(ms, 10500);
  EXPECT_EQ(text, nullptr);

  EXPECT_FALSE(fwtest::WaitLine(log, {"updating firmware, don't reboot!!!"}, 2000).empty());
  EXPECT_FALSE(fwtest::WaitLine(log, {"wait reponse of cmd: 203 time out."}, 100).empty());
  EXPECT_TRUE(fwtest::WaitLine(log, {"yarvel should  be restarted!!!"}, 100).empty());
  EXPECT_EQ(fwtest::JournalLines(vctest::SandboxJournal()).size(), journalBefore);

  SystemMsgDrvExit();
  fwtest::StopChild(mainSvc);
  fwtest::StopChild(sink);
  fwtest::ClearBus();
}

}  // namespace
