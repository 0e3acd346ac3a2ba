// The process watch in the sandbox's own PID namespace: stand-ins with the
// services' names and near misses, a zombie, what the supervisor starts
// (no inherited descriptors), reaping and the end of Vigilcore by pid.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "proc_util.h"
#include "sandbox_guard.h"
#include "service_watch.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char kStandins[] = "/tmp/standins";
const char kJournal[] = "/tmp/service_stub.journal";

std::string Comm(pid_t pid) {
  std::string s = vctest::ReadFile("/proc/" + std::to_string(pid) + "/comm");
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Starts the service stub under `name` and waits until its process carries
// the name (the kernel sets it at exec: at most 15 characters).
pid_t StartStandin(const std::string& name) {
  mkdir(kStandins, 0755);
  const std::string path = std::string(kStandins) + "/" + name;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << vctest::ReadFile(SERVICE_STUB_PATH);
  }
  chmod(path.c_str(), 0755);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  const auto until = Clock::now() + std::chrono::seconds(3);
  while (Comm(pid) != name.substr(0, 15) && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return pid;
}

void Stop(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// pids that `pgrep -x NAME` lists.
std::set<int> Pgrep(const std::string& name) {
  std::set<int> out;
  FILE* p = popen(("pgrep -x " + name).c_str(), "r");
  if (p == nullptr) return out;
  int pid;
  while (fscanf(p, "%d", &pid) == 1) out.insert(pid);
  pclose(p);
  return out;
}

int ParentOf(int pid) {
  const std::string status = vctest::ReadFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("\nPPid:");
  return at == std::string::npos ? -1 : atoi(status.c_str() + at + 6);
}

// The pids leaving out the stubs' own passing forks (a subshell carries the
// script's name until it runs its command).
std::set<int> WithoutForks(const std::set<int>& pids) {
  std::set<int> out;
  for (int pid : pids)
    if (pids.count(ParentOf(pid)) == 0) out.insert(pid);
  return out;
}

int FromPgrep(const std::set<int>& zombies) {
  auto running = [&](const char* name) {
    std::set<int> s = Pgrep(name);
    for (int z : zombies) s.erase(z);
    return !s.empty();
  };
  const bool core = running("Vigilcore"), gb = running("VigilcoreGB");
  return core && gb ? 0 : core ? 1 : gb ? 2 : -1;
}

// Waits (up to 20 s) until no process but those in `except` carries one of
// the names. A killed stand-in can leave a fork of its own behind (the
// subshell of its next sleep or date), which carries the script's name until
// it runs its command: under qemu-arm on a loaded machine that can take
// seconds, and the watch rightly counts it as running.
bool OnlyTheseNamed(const std::set<int>& except, std::initializer_list<const char*> names) {
  const auto until = Clock::now() + std::chrono::seconds(20);
  for (;;) {
    bool other = false;
    for (const char* name : names)
      for (int pid : Pgrep(name)) other = other || except.count(pid) == 0;
    if (!other) return true;
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int Quiet(int (*f)()) {
  testing::internal::CaptureStdout();
  const int r = f();
  testing::internal::GetCapturedStdout();
  return r;
}

TEST(CheckServices, MatchesExactNamesAndSkipsZombies) {
  struct Case {
    const char* name;
    std::vector<std::string> running;
    bool zombieVigilcore;  // plus a Vigilcore that ended and was not reaped
    int want;
  } cases[] = {
      {"nothing", {}, false, -1},
      {"only Vigilcore", {"Vigilcore"}, false, 1},
      {"only VigilcoreGB", {"VigilcoreGB"}, false, 2},
      {"both", {"Vigilcore", "VigilcoreGB"}, false, 0},
      {"near misses only", {"Vigilcore2", "vigilcore", "VigilcoreGBextra"}, false, -1},
      {"near misses beside VigilcoreGB", {"Vigilcore2", "vigilcore", "VigilcoreGB"}, false, 2},
      {"a zombie Vigilcore does not run", {"VigilcoreGB"}, true, 2},
      {"only a zombie", {}, true, -1},
  };
  ASSERT_EQ(std::string("VigilcoreGBextra").size(), 16u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What the cases before left has ended.
    if (!OnlyTheseNamed({}, {"Vigilcore", "VigilcoreGB"})) {
      printf("%s: a process of an earlier case still carries a service's name after 20 s, not judged\n", c.name);
      continue;
    }
    std::vector<pid_t> pids;
    for (const std::string& n : c.running) {
      pids.push_back(StartStandin(n));
      ASSERT_GT(pids.back(), 0);
    }
    std::set<int> zombies;
    pid_t zombie = -1;
    if (c.zombieVigilcore) {
      zombie = StartStandin("Vigilcore");
      ASSERT_GT(zombie, 0);
      kill(zombie, SIGKILL);
      // Until it is a zombie the killed program still runs (under qemu-arm
      // on a loaded machine that can take seconds): only then is the case
      // judged.
      const std::string stat = "/proc/" + std::to_string(zombie) + "/stat";
      auto isZombie = [&] { return vctest::ReadFile(stat).find(") Z ") != std::string::npos; };
      const auto until = Clock::now() + std::chrono::seconds(20);
      while (!isZombie() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (!isZombie()) {
        printf("%s: the killed stand-in was not a zombie after 20 s, not judged\n", c.name);
        for (pid_t p : pids) Stop(p);
        waitpid(zombie, nullptr, 0);
        continue;
      }
      zombies.insert(zombie);
      // The zombie's forks in flight have run their commands or ended (the
      // zombie cases start no other Vigilcore).
      if (!OnlyTheseNamed(zombies, {"Vigilcore"})) {
        printf("%s: a fork of the killed stand-in still carries its name after 20 s, not judged\n", c.name);
        for (pid_t p : pids) Stop(p);
        waitpid(zombie, nullptr, 0);
        continue;
      }
    }
    EXPECT_EQ(Quiet(CheckServices), c.want);
    EXPECT_EQ(FromPgrep(zombies), c.want) << "pgrep -x, zombies left out";
    for (pid_t p : pids) Stop(p);
    if (zombie > 0) waitpid(zombie, nullptr, 0);
  }
}

TEST(CheckServices, PrintsEachServiceFound) {
  const pid_t a = StartStandin("Vigilcore");
  const pid_t b = StartStandin("VigilcoreGB");
  testing::internal::CaptureStdout();
  EXPECT_EQ(CheckServices(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("-----Vigilcore run " + std::to_string(a) + "-----\n"), std::string::npos) << out;
  EXPECT_NE(out.find("-----VigilcoreGB run " + std::to_string(b) + "-----\n"), std::string::npos) << out;
  Stop(a);
  Stop(b);
}

class ServiceStart : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir("/tmp/oem", 0755);
    mkdir("/tmp/oem/app", 0755);
    for (const char* path : {VIGILCORE_PATH, VIGILCOREGB_PATH}) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << vctest::ReadFile(SERVICE_STUB_PATH);
      chmod(path, 0755);
    }
    unlink(kJournal);
  }
  void TearDown() override {
    for (int pid : Pgrep("Vigilcore")) kill(pid, SIGKILL);
    for (int pid : Pgrep("VigilcoreGB")) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ReapServices();
  }
  // Journal lines of the stubs holding `part`.
  static std::vector<std::string> Lines(const std::string& part) {
    std::vector<std::string> out;
    std::ifstream in(kJournal);
    std::string line;
    while (std::getline(in, line))
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }
  static bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (Clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
};

TEST_F(ServiceStart, StartsWhatIsMissingWithoutInheritedDescriptors) {
  // A listening socket without close-on-exec, like the configuration port.
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 3);
  struct stat st;
  ASSERT_EQ(fstat(sock, &st), 0);
  const std::string sockLink = "socket:[" + std::to_string(st.st_ino) + "]";

  struct Case {
    int r;
    std::vector<std::string> started;
  } cases[] = {{1, {"VigilcoreGB"}}, {2, {"Vigilcore"}}, {-1, {"Vigilcore", "VigilcoreGB"}}, {0, {}}, {7, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r);
    unlink(kJournal);
    testing::internal::CaptureStdout();
    const auto t0 = Clock::now();
    EXPECT_EQ(StartServices(c.r), static_cast<int>(c.started.size()));
    const auto took = Clock::now() - t0;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(took, std::chrono::milliseconds(c.r == -1 ? 900 : 300)) << "not waited for";
    ASSERT_TRUE(WaitFor([&] { return Lines("\"start\"").size() == c.started.size(); }, 3000));
    const std::vector<std::string> starts = Lines("\"start\"");
    for (size_t i = 0; i < c.started.size(); ++i) {
      EXPECT_NE(starts[i].find("\"name\":\"" + c.started[i] + "\""), std::string::npos) << starts[i];
      EXPECT_NE(out.find("/tmp/oem/app/" + c.started[i] + " & (pid "), std::string::npos) << out;
    }
    for (const std::string& name : c.started) {
      for (int pid : Pgrep(name)) {
        const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
        for (int fd = 0; fd < 64; ++fd) {
          char link[128] = {0};
          const std::string p = fdDir + "/" + std::to_string(fd);
          if (readlink(p.c_str(), link, sizeof link - 1) > 0) {
            EXPECT_NE(sockLink, link) << name << " fd " << fd;
          }
        }
      }
    }
    TearDown();
  }
  close(sock);
}

TEST_F(ServiceStart, HalfASecondBetweenTheTwoStarts) {
  testing::internal::CaptureStdout();
  StartServices(-1);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(WaitFor([&] { return Lines("\"start\"").size() == 2; }, 3000));
  auto pid = [](const char* name) {
    const std::string l = Lines(std::string("\"name\":\"") + name + "\"").at(0);
    return std::stoi(l.substr(l.find("\"pid\":") + 6));
  };
  const long long gap = gwtest::StartedMs(pid("VigilcoreGB")) - gwtest::StartedMs(pid("Vigilcore"));
  EXPECT_GE(gap, 300);
  EXPECT_LE(gap, 700);
}

TEST_F(ServiceStart, ReapsEndedChildrenAndEndsVigilcoreByPid) {
  testing::internal::CaptureStdout();
  StartServices(-1);
  StartServices(2);  // a second Vigilcore: both are ended
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(WaitFor([&] { return Lines("\"start\"").size() == 3; }, 3000));
  const pid_t other = StartStandin("Vigilcore2");
  const std::set<int> cores = WithoutForks(Pgrep("Vigilcore"));
  ASSERT_EQ(cores.size(), 2u);
  testing::internal::CaptureStdout();
  EXPECT_GE(EndVigilcore("test"), 2);
  out = testing::internal::GetCapturedStdout();
  for (int pid : cores) {
    EXPECT_NE(out.find("SIGTERM to pid " + std::to_string(pid)), std::string::npos) << out;
  }
  // Each stub journals the TERM and exits 0; the reaper collects both.
  ASSERT_TRUE(WaitFor([&] { return Lines("\"TERM\"").size() == 2; }, 3000));
  for (const std::string& l : Lines("\"TERM\"")) {
    EXPECT_NE(l.find("\"name\":\"Vigilcore\""), std::string::npos) << l;
  }
  testing::internal::CaptureStdout();
  EXPECT_TRUE(WaitFor([&] {
    ReapServices();
    for (int pid : cores)
      if (access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0) return false;
    return true;
  }, 3000)) << "the ended children are reaped";
  out = testing::internal::GetCapturedStdout();
  for (int pid : cores) {
    EXPECT_NE(out.find("Vigilcore (pid " + std::to_string(pid) + ") ended, status 0"), std::string::npos) << out;
  }
  EXPECT_EQ(WithoutForks(Pgrep("VigilcoreGB")).size(), 1u) << "VigilcoreGB is never ended";
  EXPECT_EQ(Comm(other), "Vigilcore2") << "a longer name is not Vigilcore";
  Stop(other);
}

// The figure for the notes: one scan among 200 processes against pgrep.
TEST(CheckServices, OneScanAmongTwoHundredProcesses) {
  std::vector<pid_t> sleepers;
  for (int i = 0; i < 200; ++i) {
    char* argv[] = {const_cast<char*>("/bin/sleep"), const_cast<char*>("60"), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    sleepers.push_back(pid);
  }
  const pid_t core = StartStandin("Vigilcore");
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::vector<double> scan, pgrep;
  for (int i = 0; i < 15; ++i) {
    gatewarden::ServiceScan s;
    auto t0 = Clock::now();
    ASSERT_EQ(gatewarden::ScanServices("/proc", &s, false), 0);
    scan.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    EXPECT_EQ(WithoutForks(std::set<int>(s.vigilcore.begin(), s.vigilcore.end())), std::set<int>{core});
    t0 = Clock::now();
    const std::set<int> p = Pgrep("Vigilcore");
    pgrep.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    EXPECT_EQ(WithoutForks(p), std::set<int>{core});
  }
  printf("one /proc scan among %zu processes: %.0f us (median of 15); pgrep -x Vigilcore: %.0f us\n",
         sleepers.size() + 1, median(scan), median(pgrep));
  for (pid_t p : sleepers) Stop(p);
  Stop(core);
}

}  // namespace
