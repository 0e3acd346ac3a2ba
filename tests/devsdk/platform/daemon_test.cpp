// SwitchToRoot and Daemonize, each run only in a forked child that has its
// own mount namespace with plain files bound over /dev/console and /dev/tty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/sys_util.h"
#include "sandbox_guard.h"

namespace {

// In the child: a private mount namespace where /dev/console and /dev/tty
// are plain files, so ownership changes never reach a real node.
bool IsolateTtys() {
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  for (const char* node : {"/dev/console", "/dev/tty"}) {
    std::string plain = std::string("/tmp/plain_") + (node + 5);
    close(open(plain.c_str(), O_CREAT | O_WRONLY, 0600));
    struct stat st;
    if (stat(node, &st) != 0) close(open(node, O_CREAT | O_WRONLY, 0600));
    if (mount(plain.c_str(), node, nullptr, MS_BIND, nullptr) != 0) return false;
  }
  return true;
}

std::string WaitForFile(const char* path) {
  for (int i = 0; i < 300; ++i) {
    std::string s = vctest::ReadFile(path);
    if (!s.empty() && s.back() == '\n') return s;
    usleep(10000);
  }
  return vctest::ReadFile(path);
}

TEST(Daemon, SwitchToRootSetsIdsAndEnvironment) {
  std::string why;
  ASSERT_TRUE(vctest::InsideSandbox(&why)) << why;
  unlink("/tmp/switch.out");
  pid_t pid = fork();
  if (pid == 0) {
    if (!IsolateTtys()) _exit(2);
    int rc = SwitchToRoot();
    char cwd[256] = "";
    if (!getcwd(cwd, sizeof(cwd))) cwd[0] = '\0';
    FILE* f = fopen("/tmp/switch.out", "w");
    fprintf(f, "%d %d %d %s %s %s\n", rc, static_cast<int>(getuid()), static_cast<int>(getgid()), getenv("USER"),
            getenv("LOGNAME"), cwd);
    fclose(f);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(0, WEXITSTATUS(status)) << "the child could not isolate the terminals";
  EXPECT_EQ("0 0 0 root root /root\n", vctest::ReadFile("/tmp/switch.out"));
}

TEST(Daemon, DaemonizeLeavesNullDescriptorsAndASafeUmask) {
  unlink("/tmp/daemon.out");
  pid_t pid = fork();
  if (pid == 0) {
    if (!IsolateTtys()) _exit(2);
    umask(0);
    Daemonize();  // only the grandchild comes back
    char fd0[64] = "", fd1[64] = "", fd2[64] = "", cwd[64] = "";
    ssize_t n0 = readlink("/proc/self/fd/0", fd0, sizeof(fd0) - 1);
    ssize_t n1 = readlink("/proc/self/fd/1", fd1, sizeof(fd1) - 1);
    ssize_t n2 = readlink("/proc/self/fd/2", fd2, sizeof(fd2) - 1);
    if (n0 < 0 || n1 < 0 || n2 < 0 || !getcwd(cwd, sizeof(cwd))) _exit(3);
    mode_t mask = umask(0);
    int fd = open("/tmp/daemon.out", O_CREAT | O_WRONLY | O_TRUNC, 0666);
    dprintf(fd, "%s %s %s %s %03o %d\n", fd0, fd1, fd2, cwd, static_cast<unsigned>(mask),
            getsid(0) == getpid() ? 1 : 0);
    close(fd);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "the first parent exits with 0";
  EXPECT_EQ("/dev/null /dev/null /dev/null /tmp 022 0\n", WaitForFile("/tmp/daemon.out"));
}

}  // namespace
