// Kill-to-restart, observed through the shell runner: the processes killed
// are stand-ins started in the sandbox under the firmware's process names.
#include "ipc/restart_policy.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/shell_cmd.h"
#include "sandbox_guard.h"

namespace {

std::string LastCommand() {
  char line[256];
  return SystemCmdRecent(0, line, sizeof(line)) < 0 ? "" : line;
}

// A process named `name` (a copy of sleep) running for a minute.
pid_t StartNamed(const std::string& name) {
  std::string path = "/tmp/" + name;
  std::string copy = "cp /bin/sleep " + path;
  if (system(copy.c_str()) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    execl(path.c_str(), name.c_str(), "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until the exec shows under the new name.
  std::string comm = "/proc/" + std::to_string(pid) + "/comm";
  for (int i = 0; i < 500; ++i) {
    if (vctest::ReadFile(comm) == name + "\n") return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pid;
}

TEST(RestartPolicy, MainControlSendFailureKillsYarvel) {
  pid_t yarvel = StartNamed("yarvel");
  ASSERT_GT(yarvel, 0);
  int qid = msgget(ftok("/opt/ch", 1), IPC_CREAT | 0666);
  ASSERT_GE(qid, 0);

  EXPECT_EQ(IPC_ACTION_KILL, IpcRestartOnFailure(1, IPC_FAIL_SEND_NOWAIT, qid, EAGAIN));
  EXPECT_EQ("killall yarvel", LastCommand());
  int status = 0;
  ASSERT_EQ(yarvel, waitpid(yarvel, &status, 0));
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SIGTERM, WTERMSIG(status));
  msgctl(qid, IPC_RMID, nullptr);
}

TEST(RestartPolicy, NoKillWhenTheMainControlQueueIsGone) {
  pid_t yarvel = StartNamed("yarvel");
  ASSERT_GT(yarvel, 0);
  int qid = msgget(ftok("/opt/ch", 1), IPC_CREAT | 0666);
  ASSERT_GE(qid, 0);
  msgctl(qid, IPC_RMID, nullptr);
  SystemCmd("true");

  EXPECT_EQ(IPC_ACTION_NONE, IpcRestartOnFailure(1, IPC_FAIL_SEND_NOWAIT, qid, EIDRM));
  EXPECT_EQ("true", LastCommand());
  int status = 0;
  EXPECT_EQ(0, waitpid(yarvel, &status, WNOHANG)) << "yarvel must still run";
  kill(yarvel, SIGKILL);
  waitpid(yarvel, &status, 0);
}

TEST(RestartPolicy, RulesOfTheOtherChannels) {
  struct Case {
    int channel;
    IpcFailure failure;
    int err;
    IpcRestartAction action;
    const char* command;  // nullptr: nothing run
  } cases[] = {
      {5, IPC_FAIL_SEND, EIDRM, IPC_ACTION_KILL, "killall quorl_server"},
      {5, IPC_FAIL_RECV, EIDRM, IPC_ACTION_KILL, "killall quorl_server"},
      {6, IPC_FAIL_SEND, EAGAIN, IPC_ACTION_KILL, "killall zembo_server"},
      {7, IPC_FAIL_ALARM_SEND, EIDRM, IPC_ACTION_KILL, "killall brevon_caster"},
      {9, IPC_FAIL_ALARM_SEND, EINVAL, IPC_ACTION_KILL, "killall brevon_caster"},
      {8, IPC_FAIL_ALARM_SEND, EAGAIN, IPC_ACTION_NONE, nullptr},  // a full queue is no dead server
      {12, IPC_FAIL_VIDEO_FORMAT_SEND, EINVAL, IPC_ACTION_KILL, "killall brevon_caster"},
      {16, IPC_FAIL_VIDEO_FORMAT_SEND, EAGAIN, IPC_ACTION_NONE, nullptr},
      {8, IPC_FAIL_VIDEO_FORMAT_SEND, EINVAL, IPC_ACTION_NONE, nullptr},
      {12, IPC_FAIL_ALARM_SEND, EIDRM, IPC_ACTION_LOG, nullptr},  // the platform adapters only log
      {15, IPC_FAIL_ALARM_SEND, EIDRM, IPC_ACTION_LOG, nullptr},
      {21, IPC_FAIL_SEND, EIDRM, IPC_ACTION_NONE, nullptr},  // the stream client only logs, itself
  };
  // The rule is what is checked here, not the kill (the tests above): the
  // runner only records the lines.
  SetShellRecorder([](const char*, const char*, int, int* result) {
    *result = 0;
    return 1;
  });
  for (const Case& c : cases) {
    SystemCmd("true");
    EXPECT_EQ(c.action, IpcRestartOnFailure(c.channel, c.failure, -1, c.err))
        << "channel " << c.channel << " failure " << c.failure;
    EXPECT_EQ(c.command ? c.command : "true", LastCommand())
        << "channel " << c.channel << " failure " << c.failure;
  }
  SetShellRecorder(nullptr);
}

TEST(RestartPolicy, MainControlSilenceRebootsUnlessUpdating) {
  std::string journal = vctest::SandboxJournal();
  size_t before = vctest::ReadFile(journal).size();
  EXPECT_EQ(IPC_ACTION_REBOOT, IpcRestartOnFailure(1, IPC_FAIL_NO_ANSWER, -1, 0));
  std::string added = vctest::ReadFile(journal).substr(before);
  EXPECT_EQ("[\"reboot\",\"-f\"]\n", added);

  FILE* flag = fopen("/tmp/updating_firmware", "w");
  ASSERT_TRUE(flag);
  fclose(flag);
  before = vctest::ReadFile(journal).size();
  EXPECT_EQ(IPC_ACTION_NONE, IpcRestartOnFailure(1, IPC_FAIL_NO_ANSWER, -1, 0));
  EXPECT_EQ(before, vctest::ReadFile(journal).size()) << "no reboot while the firmware is updated";
  unlink("/tmp/updating_firmware");
}

}  // namespace
