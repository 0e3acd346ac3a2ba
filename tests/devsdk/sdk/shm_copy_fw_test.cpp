// The shared configuration copy as fwsim fills it: a local get waits for the
// mark that comes 500 ms late, then answers without asking the service; with
// DHCP on, the live eth0 addresses are written into the copy for everyone.
#include <gtest/gtest.h>

#include <sys/shm.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "fw_test_util.h"
#include "fwsim.h"
#include "ipc/sys_msg.h"
#include "sandbox_guard.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(ShmCopyFw, LateMarkThenLiveLanAddresses) {
  fwtest::ClearBus();
  // The fixture with DHCP on in the stored LAN part.
  std::string fields = vctest::ReadFile(fwtest::FixturesDir() + "/image.fields");
  fields += "70382 2 1\n";
  std::ofstream("/tmp/dhcp.fields") << fields;
  fwsim::Options o;
  o.service = fwsim::Service::kMain;
  o.fixtures = fwtest::FixturesDir();
  o.fields = "/tmp/dhcp.fields";
  o.mark = fwsim::MarkMode::kLater;
  o.markDelayMs = 500;
  o.keepLines = true;
  fwsim::Sim sim(o);
  auto t0 = Clock::now();
  ASSERT_EQ(sim.Start(), 0);
  ASSERT_EQ(SystemMsgDrvInit(11), 0);

  char* data = nullptr;
  int len = 0;
  ASSERT_EQ(MsgGetModuleConfig(650, &data, &len, 0), 0);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_GE(ms, 500);
  EXPECT_LT(ms, 1500);
  ASSERT_EQ(len, 156);
  int32_t w;
  memcpy(&w, data, 4);
  EXPECT_EQ(w, 0x650);
  free(data);

  ASSERT_EQ(MsgGetModuleConfig(305, &data, &len, 0), 0);
  ASSERT_EQ(len, 342);
  EXPECT_STREQ(data + 22, "192.168.1.10");   // eth0, not the stored 192.168.1.77
  EXPECT_STREQ(data + 150, "192.168.1.1");
  free(data);
  for (const std::string& l : sim.journal().Lines()) EXPECT_EQ(l.find("\"event\":\"req\""), std::string::npos) << l;
  // The copy itself now holds eth0's address.
  const uint8_t* copy = fwtest::AttachConfigCopy();
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(copy + 1024 + 70364 + 22), "192.168.1.10");
  shmdt(copy);

  SystemMsgDrvExit();
  sim.Stop();
  fwtest::ClearBus();
}

}  // namespace
