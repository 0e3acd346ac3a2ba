// The shell runner and the argument-vector runner.
#include "platform/shell_cmd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "../base/slog_listener.h"
#include "base/slog.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Recent(int back = 0) {
  char line[512];
  return SystemCmdRecent(back, line, sizeof(line)) < 0 ? "<none>" : line;
}

bool Exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

TEST(SystemCmd, ReturnsTheRawWaitStatus) {
  struct Case {
    const char* cmd;
    int status;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 3 << 8},
      {"kill -9 $$", SIGKILL},  // the shell itself killed: the signal in the low bits
      {nullptr, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, SystemCmd(c.cmd)) << (c.cmd ? c.cmd : "NULL");
}

TEST(SystemCmd, ChildKeepsOnlyTheStandardDescriptors) {
  int fd = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(fd, 3);
  EXPECT_EQ(1 << 8, SystemCmdFmt("[ -e /proc/$$/fd/%d ]", fd));
  EXPECT_EQ(0, SystemCmd("[ -e /proc/$$/fd/1 ]"));
  close(fd);
}

TEST(SystemCmd, EveryLineRunIsRemembered) {
  SystemCmd("true");
  SystemCmdFmt("echo %d >/dev/null", 42);
  EXPECT_EQ("echo 42 >/dev/null", Recent(0));
  EXPECT_EQ("true", Recent(1));

  std::string long_arg(300, 'x');
  SystemCmdFmt(": %s", long_arg.c_str());
  EXPECT_EQ(255u, Recent().size()) << "formatted lines are cut at 255 characters";
}

TEST(ShWithTimeout, KillsACommandThatOutlivesItsTimeOut) {
  vctest::SlogListener listener;
  ASSERT_TRUE(listener.bound());
  slog_init(11);
  slog_set_level(8);
  FILE* gate = fopen("/tmp/slog11", "w");
  ASSERT_TRUE(gate);
  fclose(gate);

  Clock::time_point start = Clock::now();
  EXPECT_EQ(-2, sh_with_timeout("sleep 5", 1000)) << "a time-out is no success";
  double took = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(took, 1.0);
  EXPECT_LT(took, 2.5);

  bool begin = false, killed = false;
  vctest::SlogDatagram d;
  while (listener.Next(&d, 500)) {
    begin = begin || d.text.find(" begin: sleep 5\n") != std::string::npos;
    killed = killed || (d.text.find(": kill ") != std::string::npos &&
                        d.text.find(": sleep 5\n") != std::string::npos);
  }
  EXPECT_TRUE(begin);
  EXPECT_TRUE(killed);
  unlink("/tmp/slog11");
  slog_set_level(1);
}

TEST(ShWithTimeout, ReturnsTheStatusOfACommandThatEnds) {
  EXPECT_EQ(3 << 8, sh_with_timeout("exit 3", 0));
  EXPECT_EQ(0, sh_with_timeout("true", 1000));
  EXPECT_EQ(1, sh_with_timeout(nullptr, 1000));
}

TEST(SystemRunArgv, ArgumentsReachTheProgramUnchanged) {
  const char* argv[] = {"touch", "/tmp/a b;$(echo c)", nullptr};
  EXPECT_EQ(0, SystemRunArgv(argv, 5000, 0));
  EXPECT_TRUE(Exists("/tmp/a b;$(echo c)"));
  EXPECT_FALSE(Exists("/tmp/a")) << "an argument went through a shell";
}

TEST(SystemRunArgv, SecretArgumentsAreMaskedInTheLog) {
  const char* argv[] = {"true", "server", "user", "pass word", "21", nullptr};
  EXPECT_EQ(0, SystemRunArgv(argv, 0, 1u << 3));
  EXPECT_EQ("true server user *** 21", Recent());
}

TEST(SystemRunArgv, MissingProgramEndsLikeAFailedExec) {
  const char* argv[] = {"/nonexistent/program", nullptr};
  EXPECT_EQ(127 << 8, SystemRunArgv(argv, 0, 0));
  EXPECT_EQ(1, SystemRunArgv(nullptr, 0, 0));
}

}  // namespace

namespace {

bool AnyProcessNamed(const char* comm) {
  char cmd[128];
  snprintf(cmd, sizeof(cmd), "pgrep -x %s >/dev/null", comm);
  return system(cmd) == 0;
}

// True once no process of that name is left, within `ms` (a killed process
// under qemu-arm on a loaded host takes a while to exit and be reaped; one
// the kill missed lives on for seconds).
bool NoneLeftWithin(const char* comm, int ms) {
  for (int waited = 0; AnyProcessNamed(comm); waited += 50) {
    if (waited >= ms) return false;
    usleep(50000);
  }
  return true;
}

TEST(ShWithTimeout, TheKillReachesEveryProcessOfTheCommand) {
  EXPECT_EQ(-2, sh_with_timeout("sleep 5 & sleep 5", 300));
  EXPECT_TRUE(NoneLeftWithin("sleep", 2000)) << "the background sleep outlived the time-out";
  const char* argv[] = {"sh", "-c", "sleep 7 & exec sleep 7", nullptr};
  EXPECT_EQ(-2, SystemRunArgv(argv, 300, 0));
  EXPECT_TRUE(NoneLeftWithin("sleep", 2000));
}

TEST(Capture, OutputIsBoundedAndTheStatusKept) {
  char out[8];
  EXPECT_EQ(0, SystemCmdCapture("echo hello world", out, sizeof(out), 5000));
  EXPECT_STREQ("hello w", out);
  // Far more than a pipe holds: the rest is drained, the child never blocks.
  EXPECT_EQ(0, SystemCmdCapture("head -c 1000000 /dev/zero | tr '\\0' x", out, sizeof(out), 5000));
  EXPECT_STREQ("xxxxxxx", out);
  EXPECT_EQ(3 << 8, SystemCmdCapture("printf ab; exit 3", out, sizeof(out), 0));
  EXPECT_STREQ("ab", out);
  // What came out before the time-out is kept (2 s: a loaded machine under
  // qemu-arm has taken more than 300 ms to start the shell and echo).
  EXPECT_EQ(-2, SystemCmdCapture("echo early; sleep 30", out, sizeof(out), 2000));
  EXPECT_STREQ("early\n", out);

  const char* argv[] = {"printf", "%s|", "a b", "$(x)", nullptr};
  char big[64];
  EXPECT_EQ(0, SystemRunArgvCapture(argv, big, sizeof(big), 5000, 0));
  EXPECT_STREQ("a b|$(x)|", big);
  EXPECT_EQ(1, SystemCmdCapture(nullptr, big, sizeof(big), 0));
  EXPECT_EQ(0, SystemCmdCapture("echo x", nullptr, 0, 1000)) << "output may be dropped";
}

}  // namespace
