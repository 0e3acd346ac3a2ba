// The SDK's start and release against a small main-control peer: the
// sections fetched at start, starts that must be refused, a start failing
// part-way, and queries before and after.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <string>

#include "base/msg_queue.h"
#include "config/config_platform.h"
#include "dev_sdk.h"
#include "dev_sdk_config.h"
#include "ipc/sdk_state.h"
#include "main_control_peer.h"
#include "platform/process_exit.h"

using vctest::MainControlPeer;
using vctest::PeerAnswer;
using vctest::PeerRequest;

namespace {

std::atomic<int> g_exits{0};
std::atomic<int> g_exit_status{-1};
void RecordExit(int status) {
  g_exit_status = status;
  ++g_exits;
}

uint32_t Gateway() { return inet_addr("192.168.7.1"); }
uint32_t Addr(const char*) { return inet_addr("192.168.7.20"); }
uint32_t Mask(const char*) { return inet_addr("255.255.255.0"); }
int Up(const char*) { return 0; }
int Mac(const char*, uint8_t mac[6]) {
  const uint8_t m[6] = {0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  memcpy(mac, m, 6);
  return 0;
}

void RemoveChannel() {
  int q = msgget(ftok("/opt/ch", 1), 0);
  if (q >= 0) msgctl(q, IPC_RMID, nullptr);
  int s = shmget(ftok("/opt/ch", 1), 0, 0);
  if (s >= 0) shmctl(s, IPC_RMID, nullptr);
}

PeerAnswer Section(const PeerRequest& r, int fail_id, int fail_result) {
  std::string text;
  switch (r.cmd) {
    case 500: text = "<MediaConfig><Video><Encode><EncodeConfig Stream=\"0\"/></Encode></Video></MediaConfig>"; break;
    case 203: text = "<UserConfig/>"; break;
    case 600: text = "<MediaStreamConfig/>"; break;
    case 1012: text = "V1.2.3 build 2024-05-06 10:11:12"; break;
    default: text = "<Other/>"; break;
  }
  PeerAnswer a = MainControlPeer::Echo(r);
  a.flag = r.flag;
  a.offset = 131072;
  a.length = static_cast<int32_t>(text.size());
  a.payload.assign(text.begin(), text.end());
  if (r.cmd == fail_id) a.result = fail_result;
  return a;
}

class SdkLifeTest : public testing::Test {
 protected:
  void SetUp() override {
    RemoveChannel();
    // The peer serves main control only: the stream client's start gives up
    // on its queues at once instead of after the unit's 10 s.
    devsdk::SetMsgInitWaitLimitUs(100 * 1000);
    devsdk::SetExitProcessHook(RecordExit);
    g_exits = 0;
    SdkPlatformOps& p = SdkPlatform();
    p.net_get_gateway = Gateway;
    p.net_get_ifaddr = Addr;
    p.net_get_netmask = Mask;
    p.net_is_up = Up;
    p.net_get_hwaddr = Mac;
    peer_.reset(new MainControlPeer());
  }
  void TearDown() override {
    dev_sdk_release();
    peer_.reset();
    SdkPlatform() = SdkPlatformDefaults();
    devsdk::SetExitProcessHook(nullptr);
    devsdk::SetMsgInitWaitLimitUs(0);
    RemoveChannel();
  }
  std::unique_ptr<MainControlPeer> peer_;
};

TEST_F(SdkLifeTest, StartFetchesTheThreeSectionsAndRefusesASecondStart) {
  peer_->Start([](const PeerRequest& r) { return Section(r, 0, 0); });
  DevSdkCapability cap;
  memset(&cap, 0x55, sizeof cap);
  EXPECT_EQ(-1, dev_sdk_get_capability(&cap));
  EXPECT_EQ(0x55555555, cap.words[0]) << "untouched before the start";

  ASSERT_EQ(0, dev_sdk_init(2));
  std::vector<PeerRequest> reqs = peer_->Requests();
  ASSERT_EQ(3u, reqs.size());
  const int order[] = {500, 203, 600};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(order[i], reqs[i].cmd);
    EXPECT_EQ(11, reqs[i].src);
    EXPECT_EQ(1, reqs[i].flag);
    EXPECT_EQ(294912, reqs[i].offset);
  }
  EXPECT_EQ(11u, gSdkData.prockey);
  EXPECT_EQ(1606, gSdkData.reader_base);
  EXPECT_EQ(-12, gSdkData.priority);
  EXPECT_EQ(1, g_enable_private_data);

  EXPECT_EQ(-1, dev_sdk_init(2)) << "a second start keeps the live state";
  EXPECT_EQ(1u, gSdkData.initialised.load());
  ASSERT_EQ(0, dev_sdk_get_capability(&cap));
  for (int w : cap.words) EXPECT_EQ(1, w);

  char version[512];
  ASSERT_EQ(0, dev_sdk_get_version_info(version));
  EXPECT_STREQ("V1.2.3 build 2024-05-06 10:11:12", version);

  DevSdkDevInfo info;
  ASSERT_EQ(0, dev_sdk_get_dev_info(&info));
  EXPECT_STREQ("192.168.7.20", info.ip);
  EXPECT_STREQ("192.168.7.1", info.gateway);
  EXPECT_STREQ("255.255.255.0", info.netmask);
  EXPECT_EQ(0x5E, info.mac[5]);
  EXPECT_STREQ("", info.serial) << "no identity store yet";

  char buf[64];
  int size = 8;  // "<Other/>" is 8 characters: no room for the NUL
  EXPECT_EQ(-2, dev_sdk_get_module_config(999, buf, &size));
  size = 9;
  ASSERT_EQ(0, dev_sdk_get_module_config(999, buf, &size));
  EXPECT_STREQ("<Other/>", buf);
  EXPECT_EQ(8, size);

  EXPECT_EQ(0, dev_sdk_release());
  EXPECT_EQ(0, dev_sdk_release());
  size_t before = peer_->Requests().size();
  EXPECT_EQ(-1, dev_sdk_get_version_info(version));
  EXPECT_EQ(-1, dev_sdk_get_capability(&cap));
  usleep(20000);
  EXPECT_EQ(before, peer_->Requests().size()) << "nothing sent after release";

  ASSERT_EQ(0, dev_sdk_init(7)) << "init, release, init";
  EXPECT_EQ(11u, gSdkData.prockey);
  EXPECT_EQ(0, g_exits.load());
}

TEST_F(SdkLifeTest, SectionThatCannotBeFetchedEndsTheProcess) {
  struct Case {
    int id;
    int result;
  } cases[] = {{500, -1}, {203, 1}, {600, 1}};
  for (const Case& c : cases) {
    peer_->Stop();
    peer_->Start([c](const PeerRequest& r) { return Section(r, c.id, c.result); });
    g_exits = 0;
    EXPECT_EQ(-1, dev_sdk_init(2)) << c.id;
    EXPECT_EQ(1, g_exits.load()) << c.id;
    EXPECT_EQ(0, g_exit_status.load());
    EXPECT_EQ(0u, gSdkData.running.load()) << "a failed start is undone";
    EXPECT_EQ(0u, gSdkData.initialised.load());
  }
  peer_->Stop();
  peer_->Start([](const PeerRequest& r) { return Section(r, 0, 0); });
  EXPECT_EQ(0, dev_sdk_init(2)) << "and a later start works";
}

TEST_F(SdkLifeTest, ReleaseWithoutStartAndBadProcessIndex) {
  EXPECT_EQ(0, dev_sdk_release());
  peer_->Start([](const PeerRequest& r) { return Section(r, 0, 0); });
  ASSERT_EQ(0, dev_sdk_init_common(22, -12, 1606));
  EXPECT_EQ(11u, gSdkData.prockey);
}

}  // namespace
