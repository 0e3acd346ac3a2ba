// The orderly reboot: reboot is the sandbox's recording stand-in; killall,
// umount, ifconfig and sync are traced.
#include "platform/reboot.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/mount_check.h"
#include "proc_children.h"
#include "sandbox_guard.h"

namespace {

std::vector<std::string> Journal() {
  std::string j = vctest::ReadFile(vctest::SandboxJournal());
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < j.size()) {
    size_t eol = j.find('\n', pos);
    if (eol == std::string::npos) eol = j.size();
    lines.push_back(j.substr(pos, eol - pos));
    pos = eol + 1;
  }
  return lines;
}

int Count(const std::vector<std::string>& lines, const std::string& what) {
  int n = 0;
  for (const std::string& l : lines) n += l == what;
  return n;
}

const std::string kReboot = "[\"reboot\",\"-f\"]";

// Each recording stand-in costs a shell start (about 0.2 s here): wait for
// the six reboots up to a deadline rather than for a fixed time.
std::vector<std::string> WaitForReboots(size_t from, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  std::vector<std::string> j;
  do {
    std::vector<std::string> all = Journal();
    j.assign(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
    if (Count(j, kReboot) >= 6) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return j;
}

// Runs first: no other reboot thread is pending yet. The unit's seconds are
// tenths here: the 10 s come as 1 s.
TEST(Reboot, DelayedRebootWaitsTenSecondsAtMost) {
  std::string why;
  ASSERT_TRUE(vctest::InsideSandbox(&why)) << why;
  EXPECT_EQ(1000, RebootSecondMs()) << "the unit's second";
  RebootSetSecondMs(100);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, delay_reboot(45));
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  EXPECT_EQ(0, Count(Journal(), kReboot));
  while (Count(Journal(), kReboot) == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(6)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(first, 1.0);
  EXPECT_LT(first, 5.0) << "the first reboot comes 10 s after the call (and a stand-in start)";
  std::vector<std::string> j = WaitForReboots(0, 30.0);
  RebootSetSecondMs(0);
  EXPECT_EQ(1000, RebootSecondMs()) << "0 restores the unit's second";
  EXPECT_EQ(6, Count(j, kReboot));
  EXPECT_EQ("[\"killall\",\"halvix\"]", j.at(0));
  EXPECT_EQ("[\"killall\",\"quorl_server\"]", j.at(1));
}

TEST(Reboot, StepsInOrderThenSixReboots) {
  size_t before = Journal().size();
  for (const char* m : {"/mnt/mmc0", "/mnt/usb"}) {
    mkdir(m, 0755);
    ASSERT_EQ(0, mount("tmpfs", m, "tmpfs", 0, nullptr)) << m;
  }
  std::string q = vctest::NamedSleep("quorl_server");
  pid_t quorl = vctest::StartChild({q, "60"});
  usleep(100000);
  ASSERT_EQ(0, SystemReboot());
  std::vector<std::string> j = WaitForReboots(before, 30.0);

  std::vector<std::string> steps = {"[\"killall\",\"halvix\"]", "[\"killall\",\"quorl_server\"]", "[\"sync\"]"};
  for (const char* n : {"tarnel_server", "vusk_server", "nx_server", "velmor", "pelk_adaptor", "zarn_adaptor",
                        "sonvik_server", "pluvet_server", "grisel_server", "zembo_server", "furlin_server",
                        "kestro_server", "almeth_server"}) {
    steps.push_back(std::string("[\"killall\",\"") + n + "\"]");
  }
  steps.push_back("[\"ifconfig\",\"eth1\",\"down\"]");
  for (const char* m : {"/mnt/mmc0", "/mnt/mmc1", "/mnt/usb"}) steps.push_back(std::string("[\"umount\",\"") + m + "\"]");
  steps.push_back("[\"umount\",\"/mnt/nand\"]");
  // The main steps come in order; the safety thread's two killalls may sit between them.
  size_t at = 0;
  for (const std::string& s : steps) {
    while (at < j.size() && j[at] != s) ++at;
    ASSERT_LT(at, j.size()) << "missing or out of order: " << s;
    ++at;
  }
  EXPECT_EQ(3, Count(j, "[\"killall\",\"halvix\"]")) << "main steps and the two reboot threads";
  EXPECT_EQ(6, Count(j, kReboot));
  ASSERT_GE(j.size(), 6u);
  for (size_t i = j.size() - 6; i < j.size(); ++i) EXPECT_EQ(kReboot, j[i]);
  EXPECT_EQ(0, DRIVER_isDeviceMounted("/mnt/mmc0"));
  EXPECT_EQ(0, DRIVER_isDeviceMounted("/mnt/usb"));
  vctest::EndChild(quorl);
}

}  // namespace
