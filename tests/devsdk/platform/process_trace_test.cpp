// The traced order of the kill lists (killall and sync journalled).
#include "platform/process_stop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(KillProcessForFirmware, TracedOrderOfKind3) {
  for (const char* f : {"/opt/ch/trudik_server", "/opt/ch/pelk_adaptor", "/opt/ch/nx_server"}) unlink(f);
  Dummies d;
  size_t from = vctest::ReadFile(vctest::SandboxJournal()).size();
  KillProcessForFirmware(0, 3);
  std::vector<std::string> order;
  for (const std::string& line : JournalSince(from)) {
    if (!order.empty() && order.back() == line) continue;  // repeated tries
    order.push_back(line);
  }
  std::vector<std::string> want;
  for (const char* n : {"halvix", "quorl_server"}) want.push_back(std::string("[\"killall\",\"") + n + "\"]");
  want.push_back("[\"sync\"]");
  for (const char* n : {"wennox_server", "corlip_server", "mavrin_server", "jasmel_server", "sulvet_publish",
                        "pluvet_server", "vusk_server"}) {
    want.push_back(std::string("[\"killall\",\"") + n + "\"]");
  }
  for (const char* n : {"Gatewarden", "Vigilcore", "trel_main", "nimbot_reader"}) {
    want.push_back(std::string("[\"killall\",\"-9\",\"") + n + "\"]");
  }
  for (const char* n : {"grisel_server", "zembo_server", "zarn_adaptor", "sonvik_server", "tarnel_server", "velmor"}) {
    want.push_back(std::string("[\"killall\",\"") + n + "\"]");
  }
  EXPECT_EQ(want, order);
}

TEST(ServiceGroups, LinesInOrder) {
  struct Case {
    bool publish;
    bool keep_link;
    std::vector<std::string> tail;
  } cases[] = {
      {false, false, {"[\"killall\",\"mavrin_server\"]", "[\"killall\",\"tarnel_server\"]"}},
      {false, true, {"[\"killall\",\"corlip_server\"]", "[\"killall\",\"mavrin_server\"]"}},
      {true, false, {"[\"killall\",\"mavrin_server\"]", "[\"killall\",\"sulvet_publish\"]"}},
  };
  for (const Case& c : cases) {
    unlink("/opt/ch/flag.rtsp.keep.link");
    if (c.keep_link) fclose(fopen("/opt/ch/flag.rtsp.keep.link", "w"));
    size_t from = vctest::ReadFile(vctest::SandboxJournal()).size();
    EXPECT_EQ(0, c.publish ? KillServiceGroupPublish() : KillServiceGroup());
    std::vector<std::string> lines = JournalSince(from);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(c.tail, std::vector<std::string>(lines.end() - 2, lines.end()));
    EXPECT_EQ(c.publish ? 14u : (c.keep_link ? 14u : 15u), lines.size());
    EXPECT_EQ("[\"killall\",\"-9\",\"vusk_server\"]", lines[4]);
    bool nx = false;
    for (const std::string& l : lines) nx = nx || l == "[\"killall\",\"nx_server\"]";
    EXPECT_EQ(!c.publish, nx);
  }
  unlink("/opt/ch/flag.rtsp.keep.link");
}

}  // namespace
