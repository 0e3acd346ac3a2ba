// The SDK's start with no main-control service at all: the system client
// waits for queue 1 (10 s on the unit, 1 s here), the media section cannot be fetched and the
// process ends with status 0; nothing reboots the unit.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "base/msg_queue.h"
#include "dev_sdk.h"
#include "fw_test_util.h"
#include "sandbox_guard.h"

namespace {

TEST(SdkStartNoMain, EndsWithStatusZeroAfterTheQueueWait) {
  fwtest::ClearBus();
  devsdk::SetMsgInitWaitLimitUs(1000 * 1000);
  size_t journalBefore = fwtest::JournalLines(vctest::SandboxJournal()).size();
  auto t0 = std::chrono::steady_clock::now();
  fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    dev_sdk_init(2);
    _exit(99);
  }
  ASSERT_GT(child, 0);
  int status = fwtest::WaitChild(child, 60000);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // At least the main-control queue's wait; the waits of the stream and aux
  // clients for their own missing queues come on top.
  EXPECT_GE(ms, 950);
  EXPECT_LT(ms, 15000) << ms;
  EXPECT_EQ(fwtest::JournalLines(vctest::SandboxJournal()).size(), journalBefore);
}

}  // namespace
