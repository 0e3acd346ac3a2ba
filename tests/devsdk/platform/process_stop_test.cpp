// Stopping services by name: which dummies under the firmware's names end.
#include "platform/process_stop.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "platform/shell_cmd.h"
#include "service_dummies.h"

namespace {

using Clock = std::chrono::steady_clock;
using vctest::Dummies;
using vctest::JournalSince;

TEST(KillProcessForFirmware, WhichServicesEnd) {
  std::string why;
  ASSERT_TRUE(vctest::InsideSandbox(&why)) << why;
  mkdir("/opt/ch", 0755);
  struct Case {
    int kind;
    bool marker_files;  // /opt/ch/trudik_server, pelk_adaptor, nx_server
    std::set<std::string> survivors;
  } cases[] = {
      {3, false, {"almeth_server", "trudik_server", "pelk_adaptor", "nx_server"}},
      {6, false, {"zembo_server", "trudik_server", "pelk_adaptor", "nx_server"}},
      {10, false, {"zarn_adaptor", "sonvik_server", "trudik_server", "pelk_adaptor", "nx_server"}},
      {7, false, {"tarnel_server", "trudik_server", "pelk_adaptor", "nx_server"}},
      {8, true, {"velmor"}},
      {9, false, {"wennox_server", "corlip_server", "mavrin_server", "trudik_server", "pelk_adaptor", "nx_server"}},
      {12, true, {"pelk_adaptor", "nx_server"}},
      {42, false, {"trudik_server", "pelk_adaptor", "nx_server"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    for (const char* f : {"/opt/ch/trudik_server", "/opt/ch/pelk_adaptor", "/opt/ch/nx_server"}) {
      unlink(f);
      if (c.marker_files) fclose(fopen(f, "w"));
    }
    Dummies d;
    EXPECT_EQ(0, KillProcessForFirmware(0, c.kind));
    EXPECT_EQ(c.survivors, d.Survivors());
  }
}

std::atomic<int> g_plain_kills{0};

// The dummy ignores SIGTERM, so a plain killall of it changes nothing: those
// lines are only counted (a shell each would cost the test seconds); the
// forced one runs.
int CountPlainKills(const char*, const char* line, int, int* result) {
  if (strcmp(line, "killall velmor") != 0) return 0;
  ++g_plain_kills;
  *result = 0;
  return 1;
}

TEST(Killprocess, ADummyIgnoringTermIsForced) {
  Dummies d({"velmor"});
  EXPECT_EQ(1, killprocess("halvix"));
  EXPECT_EQ(1, killprocess("not_running_at_all"));
  g_plain_kills = 0;
  SetShellRecorder(CountPlainKills);
  Clock::time_point start = Clock::now();
  EXPECT_EQ(-1, killprocess("velmor"));
  double took = std::chrono::duration<double>(Clock::now() - start).count();
  SetShellRecorder(nullptr);
  EXPECT_GT(took, 1.0) << "100 tries of 10 ms and more";
  EXPECT_EQ(101, g_plain_kills.load());
  // The runner's history: 101 plain killalls, then the forced one.
  char line[128];
  ASSERT_GE(SystemCmdRecent(0, line, sizeof(line)), 0);
  EXPECT_STREQ("killall -9 velmor", line);
  ASSERT_GE(SystemCmdRecent(1, line, sizeof(line)), 0);
  EXPECT_STREQ("killall velmor", line);
  usleep(100000);
  EXPECT_EQ(1, check_process_finish("velmor"));
}

}  // namespace
