// The demo as CI runs it: vc_demo with fwsim's services, an access server,
// Gatewarden and the Vigilcore it starts, judged by its summary and its
// status. The cases judge outcomes (registrations, exits, starts), never
// the pace of a loaded machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "fw_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
  int status = -1;  // raw wait status; -1: killed at the time limit
  std::string out;  // standard output and error
  double seconds = 0;
  time_t from = 0, to = 0;  // wall clock at the start and the end
};

// Runs `argv` with ASAN_OPTIONS as ./run demo gives the demo (its own
// process's leaks are not the unit's), up to `limitMs`. `watch` sees the
// output so far after each read and may signal the program.
Outcome RunTool(const std::vector<std::string>& argv, int limitMs,
                const std::function<void(const std::string&, pid_t)>& watch = nullptr) {
  Outcome o;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return o;
  const auto t0 = Clock::now();
  o.from = time(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          t0 + std::chrono::milliseconds(limitMs) - Clock::now())
                          .count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    struct pollfd p = {fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left < 200 ? left : 200)) <= 0) continue;
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    o.out.append(buf, static_cast<size_t>(n));
    if (watch) watch(o.out, pid);
  }
  close(fds[0]);
  int status = fwtest::WaitChild(pid, 20000);
  if (status == -1) fwtest::StopChild(pid);
  o.status = Clock::now() - t0 > std::chrono::milliseconds(limitMs) ? -1 : status;
  o.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  o.to = time(nullptr);
  return o;
}

// Whether the supervisor's daily restart (03:00:01 local, the default it
// writes) fell inside the run: it ends Vigilcore once more.
bool CrossedDailyRestart(const Outcome& o) {
  for (time_t t = o.from; t <= o.to; ++t) {
    struct tm local;
    localtime_r(&t, &local);
    if (local.tm_hour == 3 && local.tm_min == 0 && local.tm_sec <= 3) return true;
  }
  return false;
}

int ExitCode(const Outcome& o) { return o.status != -1 && WIFEXITED(o.status) ? WEXITSTATUS(o.status) : -1; }

// The summary: the text after "== demo summary".
std::string Summary(const Outcome& o) {
  const size_t at = o.out.find("== demo summary");
  return at == std::string::npos ? "" : o.out.substr(at);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A case's own folder for the logs.
std::string OutDir(const char* name) {
  const std::string dir = std::string("/tmp/") + name;
  mkdir(dir.c_str(), 0755);
  return dir;
}

// The options, checked before anything starts: ./run demo's and vc_demo's.
TEST(DemoOptions, BadOptionsAreNamedAndHelpExitsZero) {
  struct Case {
    std::vector<std::string> argv;
    int code;
    const char* says;
  };
  const std::string run = RUN_SCRIPT;
  const Case cases[] = {
      {{VC_DEMO_PATH, "--help"}, 0, "usage: vc_demo"},
      {{VC_DEMO_PATH, "--bogus"}, 2, "unknown option '--bogus'"},
      {{VC_DEMO_PATH, "--duration", "x"}, 2, "not 'x'"},
      {{VC_DEMO_PATH, "--duration=0"}, 2, "not '0'"},
      {{VC_DEMO_PATH, "--plain", "extra"}, 2, "unexpected argument 'extra'"},
      {{VC_DEMO_PATH, "--server-cmd"}, 2, "--server-cmd needs a value"},
      {{VC_DEMO_PATH, "--seed", "x"}, 2, "--seed takes a number, not 'x'"},
      {{VC_DEMO_PATH, "--server-away", "--server-cmd", "true"}, 2, "--server-away plays accsim: not with --server-cmd"},
      {{"/bin/bash", run, "demo", "--help"}, 0, "usage: ./run demo"},
      {{"/bin/bash", run, "demo", "--help"}, 0, "--server-cmd C  run C (sh -c) on the network side"},
      {{"/bin/bash", run, "help", "demo"}, 0, "--duration S    stop after S seconds"},
      {{"/bin/bash", run, "demo", "--plain", "--bogus"}, 2, "unknown option '--bogus'"},
      {{"/bin/bash", run, "demo", "--duration", "x"}, 2, "not 'x'"},
      {{"/bin/bash", run, "demo", "--duration=86401"}, 2, "not '86401'"},
      {{"/bin/bash", run, "demo", "--server-cmd"}, 2, "--server-cmd needs a value"},
      {{"/bin/bash", run, "demo", "--seed", "-1"}, 2, "--seed takes a number, not '-1'"},
      {{"/bin/bash", run, "demo", "--server-away=yes"}, 2, "--server-away takes no value"},
      {{ACCSIM_PATH, "--help"}, 0, "usage:"},
      {{ACCSIM_PATH, "--bogus"}, 2, "unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.argv) line += a + " ";
    SCOPED_TRACE(line);
    const Outcome o = RunTool(c.argv, 20000);
    EXPECT_EQ(ExitCode(o), c.code) << o.out;
    EXPECT_TRUE(Has(o.out, c.says)) << o.out;
    // Nothing was set up or built: ./run names each step it takes (the
    // package check, a configure), the build tool its own, vc_demo its
    // media sources; and the answer comes sooner than any of them would.
    for (const char* step : {"run: checking", "run: configuring", "ninja", "demo: making the media sources"})
      EXPECT_FALSE(Has(o.out, step)) << o.out;
    if (c.argv[0] == "/bin/bash") {
      EXPECT_LT(o.seconds, 10) << o.out;
    }
  }
}

// The plain run as CI does it, for 40 s: beside the other tests on a loaded
// 2-core machine the sanitized supervisor took more than 20 s to get through
// its start prompt to Vigilcore's start.
TEST(DemoScenario, PlainRunRegistersStreamsAndStopsCleanly) {
  const Outcome o = RunTool({VC_DEMO_PATH, "--duration", "40", "--plain", "--out", OutDir("demo-plain")}, 240000);
  const std::string s = Summary(o);
  printf("the plain run took %.1f s\n", o.seconds);
  if (CrossedDailyRestart(o)) GTEST_SKIP() << "the supervisor's daily restart fell inside the run";
  ASSERT_EQ(ExitCode(o), 0) << o.out;
  EXPECT_TRUE(Has(s, "demo: ok\n")) << s;
  EXPECT_TRUE(Has(s, "Gatewarden ended on SIGTERM: signal 15")) << s;
  EXPECT_TRUE(Has(s, "Vigilcore exited on SIGINT: status 0,")) << s;
  EXPECT_TRUE(Has(s, "Vigilcore starts 1, ended on its own 0, last: none")) << s;
  EXPECT_TRUE(Has(s, "registrations 1,")) << s;
  EXPECT_TRUE(Has(s, "settings port requests ")) << s;
  EXPECT_TRUE(Has(s, ", answered 1\n")) << s;
  EXPECT_TRUE(Has(o.out, "settings port answered: ") && Has(o.out, "ord=\"requestKeyParam_ret\"")) << o.out;

  // Every stream part had frames; frames/s counts from the first frame on,
  // which came after the start prompt and the registration: more than the
  // frames spread over the whole 40 s.
  const std::regex part(R"((main video|main audio|sub video|sub audio) +(\d+) frames .* ([0-9.]+) frames/s)");
  int parts = 0;
  for (std::sregex_iterator it(s.begin(), s.end(), part), end; it != end; ++it) {
    ++parts;
    SCOPED_TRACE((*it)[1].str());
    const double frames = std::stod((*it)[2].str()), fps = std::stod((*it)[3].str());
    EXPECT_GT(frames, 0);
    EXPECT_GT(fps * 40, frames * 1.05) << s;
  }
  EXPECT_EQ(parts, 4) << s;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(s, m, std::regex(R"(alarms pushed (\d+), delivered to OnAlarmCallback (\d+))"))) << s;
  // One every 10 s from fwsim's start, which comes a little before the
  // demo's clock.
  EXPECT_GE(std::stoi(m[1].str()), 3);
  EXPECT_LE(std::stoi(m[1].str()), 4);
  EXPECT_GE(std::stoi(m[2].str()), 1);
}

// The full view, stopped with Ctrl-C once it shows the unit's replies to the
// streams' start_av: the replies it lists are the unit's answers to the
// server's commands, never the unit's own login.
TEST(DemoScenario, FullViewListsOnlyRepliesAsReplies) {
  bool interrupted = false;
  // No --duration: that run wants a frame on every stream, which a loaded
  // machine may not have delivered yet when the reply shows; Ctrl-C ends it.
  const Outcome o = RunTool({VC_DEMO_PATH, "--out", OutDir("demo-view")}, 240000,
                            [&](const std::string& out, pid_t pid) {
                              if (!interrupted && Has(out, "  < start_av_ret")) {
                                interrupted = true;
                                kill(pid, SIGINT);
                              }
                            });
  printf("the full view's run took %.1f s\n", o.seconds);
  if (CrossedDailyRestart(o)) GTEST_SKIP() << "the supervisor's daily restart fell inside the run";
  ASSERT_TRUE(interrupted) << o.out.substr(o.out.size() > 4000 ? o.out.size() - 4000 : 0);
  EXPECT_EQ(ExitCode(o), 0) << Summary(o);
  int views = 0;
  for (size_t at = o.out.find("last replies:\n"); at != std::string::npos; at = o.out.find("last replies:\n", at)) {
    at += strlen("last replies:\n");
    std::string replies;
    for (size_t end; o.out.compare(at, 4, "  < ") == 0; at = end + 1) {
      end = o.out.find('\n', at);
      if (end == std::string::npos) break;
      replies += o.out.substr(at, end + 1 - at);
    }
    ++views;
    EXPECT_FALSE(Has(replies, "dev_login")) << replies;
  }
  EXPECT_GT(views, 0);
}

// The access server goes away 25 s into the run, once the unit has
// registered, and comes back only once Vigilcore has ended on the silence
// rule: the supervisor starts it again and it registers a second time; then
// Ctrl-C. The test says when (files the server command waits for), so a
// slow start on a loaded machine moves the steps, not the outcome.
TEST(DemoScenario, ServerThatGoesAwayAndComesBack) {
  const std::string away = "/tmp/demo-server-away", back = "/tmp/demo-server-back";
  unlink(away.c_str());
  unlink(back.c_str());
  const std::string accsim = ACCSIM_PATH;
  const std::string listen = " --listen $DEMO_ACCESS_ADDR:$DEMO_ACCESS_PORT";
  const std::string cmd = accsim + listen + " & a=$!; while [ ! -e " + away + " ]; do sleep 0.2; done; kill $a; " +
                          "wait $a; while [ ! -e " + back + " ]; do sleep 0.2; done; exec " + accsim + listen;
  auto touch = [](const std::string& path) { close(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)); };
  const auto t0 = Clock::now();
  bool interrupted = false;
  const Outcome o = RunTool({VC_DEMO_PATH, "--plain", "--duration", "400", "--server-cmd", cmd, "--out",
                             OutDir("demo-back")},
                            480000, [&](const std::string& out, pid_t pid) {
                              // The plain view's line each second brings this here.
                              if (Has(out, "demo: the unit registered (registration 1)") &&
                                  Clock::now() - t0 >= std::chrono::seconds(25))
                                touch(away);
                              if (Has(out, "demo: Vigilcore ended on its own: ")) touch(back);
                              if (!interrupted && Has(out, "demo: the unit registered (registration 2)")) {
                                interrupted = true;
                                kill(pid, SIGINT);
                              }
                            });
  const std::string s = Summary(o);
  printf("the run with the server away took %.1f s\n", o.seconds);
  if (CrossedDailyRestart(o)) GTEST_SKIP() << "the supervisor's daily restart fell inside the run";
  ASSERT_TRUE(interrupted) << o.out;
  EXPECT_EQ(ExitCode(o), 0) << o.out;
  EXPECT_TRUE(Has(s, "demo: ok\n")) << s;
  EXPECT_TRUE(Has(s, "Vigilcore starts 2, ended on its own 1, last: pid ")) << s;
  EXPECT_TRUE(Has(s, ": status 0 (access server silent, ")) << s;
  EXPECT_TRUE(Has(s, "timeBetween[")) << s;
  EXPECT_TRUE(Has(s, "registrations 2,")) << s;
  EXPECT_TRUE(Has(s, "Vigilcore exited on SIGINT: status 0,")) << s;
  EXPECT_TRUE(Has(s, "server command: running at the stop")) << s;
  EXPECT_TRUE(Has(s, "registrations 2, keepalives: the server's own to show\n")) << s;
}

// A server command that fails at once: FAILED with the reason, status 1,
// without waiting out the duration.
TEST(DemoScenario, ServerCommandThatFailsAtOnce) {
  const Outcome o = RunTool({VC_DEMO_PATH, "--plain", "--duration", "300", "--server-cmd",
                             "/nonexistent/accsim --listen $DEMO_ACCESS_ADDR:$DEMO_ACCESS_PORT", "--out",
                             OutDir("demo-fails")},
                            240000);
  const std::string s = Summary(o);
  printf("the run with the failing server took %.1f s\n", o.seconds);
  EXPECT_EQ(ExitCode(o), 1) << o.out;
  EXPECT_TRUE(Has(o.out, "demo: server command ended: status 127\n")) << o.out;
  EXPECT_TRUE(Has(s, "server command: ended: status 127\n")) << s;
  EXPECT_TRUE(Has(s, "registrations 0,")) << s;
  // The keepalives went to the server command, which counts them if anyone.
  EXPECT_TRUE(Has(s, "registrations 0, keepalives: the server's own to show\n")) << s;
  EXPECT_TRUE(Has(s, "demo: FAILED: the server command ended (status 127) before the unit registered\n")) << s;
  EXPECT_TRUE(Has(s, "Gatewarden ended on SIGTERM")) << s;
}

}  // namespace
