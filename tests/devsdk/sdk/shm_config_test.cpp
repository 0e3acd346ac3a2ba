// Local answers from the shared configuration copy: raw parts at the image's
// documented offsets, the filled-mark wait, ids passed on, live addresses,
// the default LAN settings and a segment too small to be used.
#include "config/shm_config.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/global_config.h"
#include "base/shm_segment.h"
#include "config/config_platform.h"
#include "config/config_xml.h"
#include "config/module_ids.h"
#include "ipc/config_requests.h"
#include "ipc/sys_msg.h"
#include "main_control_peer.h"

namespace {

constexpr int kSlot = 294912;  // process index 11

// In the supervisor's build every part after MediaStreamConfig (its record
// 4 bytes longer) lies 4 bytes further.
constexpr int kTst = static_cast<int>(kMediaStreamConfigSize) - 468;
constexpr int After(int off) { return off + kTst; }

// The image's parts as the firmware lays them out (absolute offsets).
struct Part {
  int id;
  int offset;
  int size;
} const kParts[] = {
    {200, 50288, 6216}, {201, 50288, 4484}, {202, 54772, 120}, {203, 54892, 1204}, {204, 56096, 304},
    {205, 56400, 32}, {206, 56432, 20}, {207, 56452, 24}, {208, 56476, 28}, {300, After(70364), 5064},
    {305, After(70364), 342}, {306, After(70708), 1068}, {310, After(71776), 68}, {311, After(71844), 1032},
    {312, After(72876), 4}, {313, After(72880), 876}, {314, After(73756), 776}, {315, After(74532), 8},
    {316, After(74540), 888}, {400, 58780, 5252}, {401, 58780, 2352}, {402, 61132, 2900}, {500, 56504, 2276},
    {501, 56504, 2208}, {502, 58712, 68}, {503, 56680, 380}, {504, 56504, 176}, {505, 57076, 280},
    {507, 58712, 24}, {508, 58736, 44}, {509, 57356, 128}, {510, 57484, 68}, {511, 57552, 1160},
    {600, 64032, 468 + kTst}, {650, After(64500), 156}, {680, After(75428), 372}, {700, After(64656), 5708},
    {801, 0, 20212}, {802, 20212, 5432}, {803, 30360, 4716}, {804, 25644, 4716}, {805, 35076, 44},
    {806, 35120, 16}, {807, 35136, 4892}, {808, 40028, 4972}, {809, 49888, 324}, {810, 45000, 4888},
    {811, 50212, 76},
};

constexpr int kLanDhcp = After(70364) + 18;
constexpr int kLanIp = After(70364) + 22;
constexpr int kWifiDhcp = After(70708) + 16;

void RemoveSegment(int id) {
  int s = shmget(ftok("/opt/ch", id), 0, 0);
  if (s >= 0) shmctl(s, IPC_RMID, nullptr);
}

int64_t g_now = 0;
unsigned char* g_mark_at_500ms = nullptr;
int64_t Now() { return g_now; }
void Sleep(uint32_t us) {
  g_now += us;
  if (g_mark_at_500ms != nullptr && g_now >= 500000) {
    const uint32_t mark = SHM_CONFIG_MARK;
    memcpy(g_mark_at_500ms, &mark, 4);
  }
}
const devsdk::MonoClock kClock = {Now, Sleep};

int FakeInfo(const char*, NetIfInfo* info) {
  memset(info, 0, sizeof *info);
  info->ip = inet_addr("10.1.2.3");
  info->netmask = inet_addr("255.255.0.0");
  info->gateway = inet_addr("10.1.0.1");
  return 0;
}
int FakeDns(char* a, size_t an, char* b, size_t bn) {
  snprintf(a, an, "%s", "9.9.9.9");
  snprintf(b, bn, "%s", "8.8.4.4");
  return 0;
}

class ShmConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    RemoveSegment(22);
    RemoveSegment(1);
    devsdk::ForgetShmConfig();
    int id = shmget(ftok("/opt/ch", 22), kShmConfigSize, IPC_CREAT | 0660);
    ASSERT_GE(id, 0);
    seg_ = static_cast<unsigned char*>(shmat(id, nullptr, 0));
    image_ = seg_ + 1024;
    // Every byte of the image names its own offset; DHCP off.
    for (size_t i = 0; i < sizeof(GlobalConfig); ++i) image_[i] = static_cast<unsigned char>(i * 7 + i / 251);
    memset(image_ + kLanDhcp, 0, 2);
    memset(image_ + kWifiDhcp, 0, 4);
    ASSERT_GE(ShmInit(1), 0);
    int sys = shmget(ftok("/opt/ch", 1), 0, 0);
    slot_ = static_cast<unsigned char*>(shmat(sys, nullptr, 0)) + kSlot;
    ASSERT_NE(nullptr, MarkShmConfigReady());
  }
  void TearDown() override {
    devsdk::SetShmConfigClock(nullptr);
    SdkPlatform() = SdkPlatformDefaults();
    g_mark_at_500ms = nullptr;
    shmdt(seg_);
    shmdt(slot_ - kSlot);
    RemoveSegment(22);
    RemoveSegment(1);
    devsdk::ForgetShmConfig();
  }
  static SysMsgRecord Get(int id, int flag) {
    SysMsgRecord r{};
    r.mtype = 1;
    r.src = 11;
    r.cmd = id;
    r.flag = flag;
    r.offset = kSlot;
    return r;
  }
  unsigned char* seg_ = nullptr;
  unsigned char* image_ = nullptr;
  unsigned char* slot_ = nullptr;
};

TEST_F(ShmConfigTest, RawGetsCopyThePartAtItsDocumentedOffset) {
  for (const Part& p : kParts) {
    memset(slot_, 0, 32768);
    SysMsgRecord r = Get(p.id, 0);
    ASSERT_EQ(0, ConfigRequestDispatch(&r)) << p.id;
    EXPECT_EQ(0, r.result) << p.id;
    EXPECT_EQ(p.size, r.length) << p.id;
    EXPECT_EQ(0, memcmp(slot_, image_ + p.offset, p.size)) << p.id;
  }
}

TEST_F(ShmConfigTest, PartsOverOneSlotAndUnknownIdsArePassedOn) {
  for (int id : {800, 506, 812, 209, 349, 682, 900}) {
    SysMsgRecord r = Get(id, 0);
    r.result = 55;
    EXPECT_EQ(-1, ConfigRequestDispatch(&r)) << id;
  }
  SysMsgRecord r = Get(506, 0);
  r.result = 55;
  EXPECT_EQ(-1, ProcGetMediaConfig(&r));
  EXPECT_EQ(55, r.result) << "an undefined id leaves the record alone";
  r.cmd = 812;
  EXPECT_EQ(-1, ProcGetAlarmConfig(&r));
  EXPECT_EQ(55, r.result);
}

TEST_F(ShmConfigTest, XmlAnswerIsTheWritersText) {
  PlatformConfig p;
  memcpy(&p, image_ + After(64500), sizeof p);
  p.Server[sizeof p.Server - 1] = p.Username[sizeof p.Username - 1] = p.Password[sizeof p.Password - 1] = '\0';
  memcpy(image_ + After(64500), &p, sizeof p);
  char* want = PlatformCfgToXml(&p);
  ASSERT_NE(nullptr, want);
  SysMsgRecord r = Get(650, 1);
  ASSERT_EQ(0, ConfigRequestDispatch(&r));
  EXPECT_EQ(static_cast<int>(strlen(want)), r.length);
  EXPECT_EQ(0, memcmp(slot_, want, strlen(want)));
  free(want);
}

// A SystemConfig whose XML text has exactly `len` bytes: every text byte '&'
// (written as five bytes), then as many bytes of the PTZ function names as
// the text must lose turned into '<' (written as four).
SystemConfig SystemOfTextLength(size_t len) {
  SystemConfig c;
  memset(&c, '&', sizeof c);
  c.Ptz.FunctionCount = kPtzMaxFunctions;
  char* full = SystemConfigToXml(&c);
  size_t cut = strlen(full);
  free(full);
  cut = cut > len ? cut - len : 0;
  for (FunctionConfig& f : c.Ptz.Functions) {
    for (char* field : {f.FunctionName, f.Function}) {
      for (size_t i = 0; i < 24 && cut > 0; ++i, --cut) field[i] = '<';
    }
  }
  return c;
}

// How many of the n bytes at p are no longer `fill`.
size_t Changed(const unsigned char* p, size_t n, unsigned char fill) {
  size_t changed = 0;
  for (size_t i = 0; i < n; ++i) changed += p[i] != fill;
  return changed;
}

// The text answer goes into the requester's slot and nowhere else: a text
// longer than what is left of the slot is not served here (the request goes
// on to the service), and the neighbouring slots keep every byte.
TEST_F(ShmConfigTest, TextAnswerStaysInsideTheRequestersSlot) {
  const ModuleConfigEntry* e = FindModuleConfig(200);
  ASSERT_NE(nullptr, e);
  const int kSlotSize = 32768;
  unsigned char* before = slot_ - kSlotSize;
  unsigned char* after = slot_ + kSlotSize;
  struct Case {
    int into;  // where the record's offset lies in the slot
    size_t len;
    bool served;
  } const cases[] = {
      {0, 32767, true}, {0, 32768, true}, {0, 32769, false}, {16, 32752, true}, {16, 32753, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset +" << c.into << ", " << c.len << " bytes");
    SystemConfig sys = SystemOfTextLength(c.len);
    char* want = SystemConfigToXml(&sys);
    ASSERT_EQ(c.len, strlen(want)) << "the fixture's text";
    memcpy(image_ + e->offset, &sys, sizeof sys);
    memset(before, 0x5A, kSlotSize);
    memset(slot_, 0xA5, kSlotSize);
    memset(after, 0x5A, kSlotSize);
    SysMsgRecord r = Get(200, 1);
    r.offset += c.into;
    r.result = 55;
    if (c.served) {
      EXPECT_EQ(0, ConfigRequestDispatch(&r));
      EXPECT_EQ(0, r.result);
      EXPECT_EQ(static_cast<int>(c.len), r.length);
      EXPECT_EQ(0, memcmp(slot_ + c.into, want, c.len));
    } else {
      EXPECT_EQ(-1, ConfigRequestDispatch(&r));
      EXPECT_EQ(-1, r.result);
      EXPECT_EQ(0, r.length);
      EXPECT_EQ(0u, Changed(slot_, kSlotSize, 0xA5)) << "nothing of a refused text is written";
    }
    free(want);
    EXPECT_EQ(0u, Changed(before, kSlotSize, 0x5A)) << "the slot before";
    EXPECT_EQ(0u, Changed(after, kSlotSize, 0x5A)) << "the next process's slot";
  }
}

// The same for a raw part: its 156 bytes at the slot's last 156 are served,
// one byte further on they are not.
TEST_F(ShmConfigTest, RawAnswerStaysInsideTheRequestersSlot) {
  const int kSlotSize = 32768;
  unsigned char* after = slot_ + kSlotSize;
  for (int into : {kSlotSize - 156, kSlotSize - 155}) {
    SCOPED_TRACE(into);
    memset(slot_, 0xA5, kSlotSize);
    memset(after, 0x5A, kSlotSize);
    SysMsgRecord r = Get(650, 0);
    r.offset += into;
    bool fits = into + 156 <= kSlotSize;
    EXPECT_EQ(fits ? 0 : -1, ConfigRequestDispatch(&r));
    EXPECT_EQ(fits ? 156 : 0, r.length);
    if (fits) {
      EXPECT_EQ(0, memcmp(slot_ + into, image_ + After(64500), 156));
    }
    EXPECT_EQ(0u, Changed(after, kSlotSize, 0x5A)) << "the next process's slot";
  }
}

TEST_F(ShmConfigTest, UnmarkedCopyAnswersOnceMarkedAndGivesUpAfterTheBound) {
  memset(seg_, 0, 4);
  g_now = 0;
  g_mark_at_500ms = seg_;
  devsdk::SetShmConfigClock(&kClock);
  SysMsgRecord r = Get(650, 0);
  EXPECT_EQ(0, ConfigRequestDispatch(&r));
  EXPECT_GE(g_now, 500000);
  EXPECT_LT(g_now, 520000);

  memset(seg_, 0, 4);
  g_mark_at_500ms = nullptr;
  g_now = 0;
  r = Get(650, 0);
  EXPECT_EQ(-1, ConfigRequestDispatch(&r));
  EXPECT_EQ(-1, r.result);
  EXPECT_EQ(0, r.length);
  EXPECT_EQ(10000000, g_now);
}

// Every raw get passes the wait: a filled copy must cost it no clock read
// (a system call where the clock has no fast path).
TEST_F(ShmConfigTest, FilledCopyIsAnsweredWithoutReadingTheClock) {
  static int reads;
  reads = 0;
  static const devsdk::MonoClock counting = {[] { return int64_t{++reads}; }, [](uint32_t) {}};
  devsdk::SetShmConfigClock(&counting);
  SysMsgRecord r = Get(300, 0);
  ASSERT_EQ(0, ConfigRequestDispatch(&r));
  EXPECT_EQ(0, reads);
}

TEST_F(ShmConfigTest, DhcpWritesTheLiveAddressesIntoTheCopy) {
  SdkPlatform().net_get_info = FakeInfo;
  SdkPlatform().net_get_two_dns = FakeDns;
  const int16_t on = 1;
  memcpy(image_ + kLanDhcp, &on, 2);
  SysMsgRecord r = Get(305, 0);
  ASSERT_EQ(0, ConfigRequestDispatch(&r));
  const LANConfig* lan = reinterpret_cast<const LANConfig*>(slot_);
  EXPECT_STREQ("10.1.2.3", lan->IPAddress);
  EXPECT_STREQ("255.255.0.0", lan->Netmask);
  EXPECT_STREQ("10.1.0.1", lan->Gateway);
  EXPECT_STREQ("9.9.9.9", lan->DNS1);
  EXPECT_STREQ("8.8.4.4", lan->DNS2);
  EXPECT_STREQ("10.1.2.3", reinterpret_cast<const char*>(image_ + kLanIp)) << "kept in the copy";

  // 300 leaves the DNS fields as they are.
  memset(image_ + After(70364) + 214, 'q', 63);
  image_[After(70364) + 214 + 63] = '\0';
  r = Get(300, 0);
  ASSERT_EQ(0, ConfigRequestDispatch(&r));
  EXPECT_EQ('q', reinterpret_cast<const LANConfig*>(slot_)->DNS1[0]);
}

TEST_F(ShmConfigTest, DefaultLanWithoutFilesIsTheLiveOneWithTheFixedAddress) {
  SysMsgRecord r = Get(337, 0);
  ASSERT_EQ(0, ConfigRequestDispatch(&r));
  EXPECT_EQ(342, r.length);
  const LANConfig* lan = reinterpret_cast<const LANConfig*>(slot_);
  EXPECT_STREQ("192.168.0.123", lan->IPAddress);
  EXPECT_EQ(0, memcmp(lan->Netmask, image_ + After(70364) + 86, 64 * 4)) << "the other fields as stored";
}

TEST_F(ShmConfigTest, BinaryGetIsServedWithoutAskingTheService) {
  vctest::MainControlPeer peer;
  peer.Start(vctest::MainControlPeer::Echo);
  ASSERT_EQ(0, SystemMsgDrvInit(11));
  char* data = nullptr;
  int len = 0;
  ASSERT_EQ(0, MsgGetModuleConfig(650, &data, &len, 0));
  EXPECT_EQ(156, len);
  EXPECT_EQ(0, memcmp(data, image_ + After(64500), 156));
  free(data);
  // 800 is larger than a slot: the service is asked.
  MsgGetModuleConfig(800, &data, &len, 0);
  free(data);
  SystemMsgDrvExit();
  peer.Stop();
  std::vector<vctest::PeerRequest> reqs = peer.Requests();
  ASSERT_EQ(1u, reqs.size());
  EXPECT_EQ(800, reqs[0].cmd);
}

TEST(ShmConfigSegment, SmallerSegmentIsRefused) {
  RemoveSegment(22);
  devsdk::ForgetShmConfig();
  int id = shmget(ftok("/opt/ch", 22), 4096, IPC_CREAT | 0660);
  ASSERT_GE(id, 0);
  EXPECT_EQ(nullptr, GetShmConfigPtr());
  EXPECT_EQ(nullptr, WaitShmConfig());
  SysMsgRecord r{};
  r.cmd = 650;
  r.offset = kSlot;
  EXPECT_EQ(-1, ProcGetPlatformConfig(&r));
  RemoveSegment(22);
  // With no segment at all one is created, empty and unmarked.
  ASSERT_NE(nullptr, GetShmConfigPtr());
  struct shmid_ds ds;
  ASSERT_EQ(0, shmctl(shmget(ftok("/opt/ch", 22), 0, 0), IPC_STAT, &ds));
  EXPECT_EQ(77824u, ds.shm_segsz);
  EXPECT_EQ(0660u, ds.shm_perm.mode & 0777u);
  RemoveSegment(22);
  devsdk::ForgetShmConfig();
}

}  // namespace
