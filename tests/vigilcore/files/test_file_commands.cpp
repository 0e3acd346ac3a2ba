// The file commands through the real dispatcher: writes onto the unit with
// their temporaries, the path checks, fetch replies, listings and removal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "acc_codec.h"
#include "access_session.h"
#include "access_util.h"
#include "base/xml_escape.h"
#include "command_dispatch.h"
#include "dispatch_fixture.h"
#include "file_paths.h"
#include "file_receive.h"
#include "file_test_util.h"
#include "sandbox_guard.h"
#include "schedules.h"

namespace {

using filetest::Bytes;
using filetest::Put;

bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

int Mode(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// Names of temporaries left in a folder.
int Temps(const std::string& dir) {
  std::string ls;
  FILE* p = popen(("ls -a '" + dir + "'").c_str(), "r");
  char b[512];
  int n = 0;
  while (p && fgets(b, sizeof b, p)) n += strncmp(b, kReceiveTempPrefix, strlen(kReceiveTempPrefix)) == 0;
  if (p) pclose(p);
  return n;
}

std::string Q(const std::string& s) { return XmlAttrEscape(s.c_str(), XmlApos::kKept); }

// Mini-XML wraps long lines and ends with a line break: compare with blank
// runs as one blank.
std::string N(const std::string& s) {
  std::string out;
  for (char c : s) {
    const bool blank = c == ' ' || c == '\n';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out.push_back(blank ? ' ' : c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}
std::string R(const std::string& rootAttrs) { return N(Reply(rootAttrs)); }

class FileCommands : public DispatchTest {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(vctest::InsideSandbox(&why)) << why;
    DispatchTest::SetUp();
    mkdir("/tmp/oem/mp3", 0755);
  }
  DispatchResult Run(const std::string& text) {
    DispatchResult r = DispatchTest::Run(text);
    r.reply1 = N(r.reply1);
    r.reply2 = N(r.reply2);
    return r;
  }
  std::string WriteReq(int id, const std::string& name, long long size, int over, const std::string& path) {
    return Run("<root ord=\"req_write_file\" send_id=\"" + std::to_string(id) + "\" name=\"" + Q(name) +
               "\" size=\"" + std::to_string(size) + "\" over_write=\"" + std::to_string(over) + "\" path=\"" +
               Q(path) + "\"/>")
        .reply1;
  }
  static std::string WriteRet(int id, const std::string& name, const char* ret) {
    return R("<root ord=\"req_write_file_ret\" send_id=\"" + std::to_string(id) + "\" name=\"" + Q(name) +
                 "\" ret=\"" + ret + "\" />");
  }
  // "fl" frames of `chunk` bytes through the receive side.
  void SendFl(int id, const std::string& data, size_t chunk) {
    for (size_t at = 0; at < data.size(); at += chunk) {
      const std::string piece = data.substr(at, chunk);
      accsim::Bytes frame = accsim::EncodeData("fl", "dev", "<root tp=\"0\" id=\"" + std::to_string(id) + "\"/>",
                                               accsim::Bytes(piece.begin(), piece.end()));
      RecvFrameInfo info{};
      ASSERT_EQ(ParseFrameForTest(frame, &info), 0);
      parse_message_kvfile(lib.get(), &info);
    }
  }
  static int ParseFrameForTest(const accsim::Bytes& frame, RecvFrameInfo* info) {
    // Header at 4, body after the 72 header bytes, as the frame reader leaves it.
    static std::vector<uint8_t> keep;
    keep = frame;
    info->length = static_cast<uint32_t>(frame.size() - 4);
    info->header = keep.data() + 4;
    info->kind = kFrameFile;
    info->body = keep.data() + 4 + kFrameHeaderSize;
    info->bodyLen = static_cast<uint32_t>(frame.size() - 4 - kFrameHeaderSize);
    return 0;
  }
  struct Removal {
    const char* val;
    const char* gone;
  };
  // Each deletion of `refused` is answered "failed" and leaves every file of
  // `kept` (all holding "keep"); each of `removed` is answered "ok" and its
  // `gone` exists no more.
  void ExpectDeletions(const std::vector<const char*>& refused, const std::vector<Removal>& removed,
                       const std::vector<const char*>& kept) {
    for (const char* val : refused) {
      SCOPED_TRACE(val);
      EXPECT_EQ(Run(std::string("<root ord=\"del_file_info\" val=\"") + val + "\"/>").reply1,
                R("<root ord=\"del_file_info_ret\" ret=\"failed\" />"));
      for (const char* k : kept) ASSERT_EQ(vctest::ReadFile(k), "keep") << k;
    }
    for (const Removal& r : removed) {
      SCOPED_TRACE(r.val);
      EXPECT_EQ(Run(std::string("<root ord=\"del_file_info\" val=\"") + r.val + "\"/>").reply1,
                R("<root ord=\"del_file_info_ret\" ret=\"ok\" />"));
      EXPECT_FALSE(Exists(r.gone));
    }
    for (const char* k : kept) EXPECT_EQ(vctest::ReadFile(k), "keep") << k;
  }
  void Transfer(int id, const std::string& name, const std::string& data, const std::string& dir, bool end = true,
                size_t chunk = 20480) {
    Run("<root ord=\"send_start\" send_id=\"" + std::to_string(id) + "\" size=\"" + std::to_string(data.size()) +
        "\"/>");
    SendFl(id, data, chunk);
    if (end)
      Run("<root ord=\"send_end\" send_id=\"" + std::to_string(id) + "\" size=\"" + std::to_string(data.size()) +
          "\"/>");
    (void)name;
    (void)dir;
  }
};

TEST_F(FileCommands, WritesOfEverySizeArriveWhole) {
  const struct {
    size_t size;
    const char* name;
    int mode;
  } cases[] = {
      {0, "empty.dat", 0755},   {1, "one.sh", 0755},       {10239, "a.xml", 0644},
      {10240, "b.xml", 0644},   {20480, "c.dat", 0755},    {(1u << 20) + 7, "fw.bin", 0644},
  };
  int id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = Bytes(c.size, static_cast<unsigned>(c.size));
    EXPECT_EQ(WriteReq(id, c.name, static_cast<long long>(c.size), 0, "/tmp/oem/app"), WriteRet(id, c.name, "ok"));
    Transfer(id, c.name, data, "/tmp/oem/app");
    const std::string target = std::string("/tmp/oem/app/") + c.name;
    EXPECT_EQ(vctest::ReadFile(target), data);
    EXPECT_EQ(Mode(target), c.mode);
    ++id;
  }
  EXPECT_EQ(g_journal.Count("dev_sdk_app_local_update(/tmp/oem/app/fw.bin)"), 1);
  EXPECT_EQ(Temps("/tmp/oem/app"), 0);
  EXPECT_TRUE(lib->fileTransList.empty());
}

TEST_F(FileCommands, RefusedAndUnfinishedWritesLeaveTheOldFile) {
  Put("/tmp/oem/app/keep.dat", "old");
  EXPECT_EQ(WriteReq(1, "keep.dat", 5, 0, "/tmp/oem/app"), WriteRet(1, "keep.dat", "already_exist"));
  EXPECT_TRUE(lib->fileTransList.empty());
  // Read-only folder: root ignores mode bits, a read-only mount does not.
  mkdir("/tmp/ro", 0755);
  ASSERT_EQ(mount("tmpfs", "/tmp/ro", "tmpfs", MS_RDONLY, "size=64k"), 0);
  EXPECT_EQ(WriteReq(2, "x.dat", 5, 0, "/tmp/ro"), WriteRet(2, "x.dat", "no_space"));
  umount("/tmp/ro");

  // No send_end, then a short transfer, then one that meets ENOSPC.
  EXPECT_EQ(WriteReq(3, "keep.dat", 6, 1, "/tmp/oem/app"), WriteRet(3, "keep.dat", "ok"));
  Transfer(3, "keep.dat", "newnew", "/tmp/oem/app", false);
  EXPECT_EQ(Temps("/tmp/oem/app"), 1);
  EXPECT_EQ(WriteReq(4, "keep.dat", 100, 1, "/tmp/oem/app"), WriteRet(4, "keep.dat", "ok"));
  Transfer(4, "keep.dat", "short", "/tmp/oem/app");
  EXPECT_EQ(vctest::ReadFile("/tmp/oem/app/keep.dat"), "old");
  mkdir("/tmp/small", 0755);
  ASSERT_EQ(mount("tmpfs", "/tmp/small", "tmpfs", 0, "size=64k"), 0);
  Put("/tmp/small/k.dat", "old");
  const std::string big = Bytes(200000, 9);
  EXPECT_EQ(WriteReq(5, "k.dat", 1000, 1, "/tmp/small"), WriteRet(5, "k.dat", "ok"));
  Run("<root ord=\"file_transfer_ret\" path=\"/tmp/small\" size=\"1000\" id=\"5\" ret=\"send_start\"/>");
  SendFl(5, big, 20480);
  Run("<root ord=\"file_transfer_ret\" path=\"/tmp/small\" size=\"1000\" id=\"5\" ret=\"send_end\"/>");
  EXPECT_EQ(vctest::ReadFile("/tmp/small/k.dat"), "old");
  EXPECT_EQ(Temps("/tmp/small"), 0);
  umount("/tmp/small");
  // Unload removes the unfinished temporary of id 3.
  lib.reset();
  EXPECT_EQ(Temps("/tmp/oem/app"), 0);
  EXPECT_EQ(vctest::ReadFile("/tmp/oem/app/keep.dat"), "old");
  // At start, temporaries of an earlier run go too.
  Put(std::string("/tmp/oem/app/") + kReceiveTempPrefix + "9.1.0", "x");
  file_receive_remove_stale("/tmp/oem/app");
  EXPECT_EQ(Temps("/tmp/oem/app"), 0);
}

// Where a new transfer goes: a free place below 64, else the one gone
// longest without anything once that is more than 32 s, else none.
TEST(ReceivePlaceRule, IdlestGivesWayPastTheLimit) {
  const int now = 1000;
  auto kept = [&](size_t n, int idle) { return std::vector<int>(n, now - idle); };
  auto with = [](std::vector<int> v, size_t at, int last) {
    v[at] = last;
    return v;
  };
  const struct {
    const char* what;
    std::vector<int> lastActive;
    ReceivePlace::Kind kind;
    size_t index;
  } cases[] = {
      {"none kept", {}, ReceivePlace::kFree, 0},
      {"one place left, all idle long", kept(kReceiveTransferLimit - 1, 500), ReceivePlace::kFree, 0},
      {"full, all live", kept(kReceiveTransferLimit, 0), ReceivePlace::kRefused, 0},
      {"full, the idlest at the limit", with(kept(kReceiveTransferLimit, 5), 40, now - 32), ReceivePlace::kRefused, 40},
      {"full, the idlest one past it", with(kept(kReceiveTransferLimit, 5), 40, now - 33), ReceivePlace::kGivesWay, 40},
      {"full, the longest idle of two past it", with(with(kept(kReceiveTransferLimit, 5), 10, now - 40), 50, now - 90),
       ReceivePlace::kGivesWay, 50},
      {"full, all past it alike: the first kept", kept(kReceiveTransferLimit, 60), ReceivePlace::kGivesWay, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ReceivePlace p = receive_place(c.lastActive, now);
    EXPECT_EQ(p.kind, c.kind);
    if (p.kind != ReceivePlace::kFree) {
      EXPECT_EQ(p.index, c.index);
    }
  }
}

// The places through the real commands, on a session clock of 100-ms
// seconds: data keeps a transfer live, the ones left give way, the idlest
// first; an id announced again, even when refused, takes the earlier
// transfer's frames away from its target; a transfer whose start failed
// ends at its send_end.
TEST_F(FileCommands, TransferPlacesGoToLiveTransfers) {
  constexpr int kUnitMs = 100;
  lib->timing.secondMs = kUnitMs;
  const std::string dir = "/tmp/oem/app/places";
  ASSERT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
  const int limit = static_cast<int>(kReceiveTransferLimit);
  auto announceIn = [&](int id, const std::string& path) {
    const std::string name = "p" + std::to_string(id) + ".dat";
    return WriteReq(id, name, 20, 0, path) == WriteRet(id, name, "ok");
  };
  auto announce = [&](int id) { return announceIn(id, dir); };
  auto start = [&](int id) { Run("<root ord=\"send_start\" send_id=\"" + std::to_string(id) + "\" size=\"20\"/>"); };
  auto end = [&](int id) { Run("<root ord=\"send_end\" send_id=\"" + std::to_string(id) + "\" size=\"20\"/>"); };
  auto target = [&](int id) { return dir + "/p" + std::to_string(id) + ".dat"; };
  using Clock = std::chrono::steady_clock;
  // Live: well inside 32 session seconds.
  auto inside = [](Clock::time_point since) { return Clock::now() - since < std::chrono::milliseconds(28 * kUnitMs); };

  testing::internal::CaptureStdout();
  const Clock::time_point leftAt = Clock::now();
  for (int id = 1; id <= limit; ++id) {
    ASSERT_TRUE(announce(id)) << id;
    start(id);
    SendFl(id, "0123456789", 10);
  }
  const bool refusedInside = !announce(limit + 1);
  const bool keptPace = inside(leftAt);
  // Past the limit for all but id 2, which gets data.
  std::this_thread::sleep_for(std::chrono::milliseconds(36 * kUnitMs));
  SendFl(2, "abcdefghij", 10);
  const Clock::time_point refreshedAt = Clock::now();
  int taken = 0;
  for (int id = 101; id < 100 + limit; ++id) taken += announce(id) ? 1 : 0;
  const bool lastRefused = !announce(100 + limit);
  const bool keptPace2 = inside(refreshedAt);
  end(2);
  const std::string out = testing::internal::GetCapturedStdout();
  if (keptPace) {
    EXPECT_TRUE(refusedInside) << "a place taken from a live transfer";
  }
  EXPECT_EQ(taken, limit - 1);
  if (keptPace2) {
    EXPECT_TRUE(lastRefused) << "a transfer with data gave way";
    EXPECT_EQ(vctest::ReadFile(target(2)), "0123456789abcdefghij");
  }
  for (int id = 1; id <= limit; ++id) {
    if (id == 2) continue;
    EXPECT_NE(out.find("transfer " + std::to_string(id) + " of " + target(id) + " dropped: nothing for "),
              std::string::npos)
        << id;
  }
  EXPECT_EQ(Temps(dir), 0);

  // Announced again and refused (the folder is gone): the earlier
  // transfer's frames no longer reach its target.
  file_receive_discard_all(lib.get());
  ASSERT_TRUE(announce(300));
  start(300);
  SendFl(300, "0123456789", 10);
  EXPECT_FALSE(announceIn(300, "/tmp/oem/app/missing"));
  SendFl(300, "abcdefghij", 10);
  end(300);
  EXPECT_FALSE(Exists(target(300)));
  EXPECT_EQ(Temps(dir), 0);

  // A start that fails (no such folder any more) leaves a record without a
  // file; its send_end ends it, and its place is free again.
  ASSERT_TRUE(announce(400));
  ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
  start(400);
  EXPECT_EQ(lib->fileTransList.size(), 1u);
  end(400);
  EXPECT_TRUE(lib->fileTransList.empty());
}

// Temporaries are noted in a list under /tmp while they exist; at start the
// ones an earlier run left are removed wherever they were written, and
// nothing else the list might name.
TEST_F(FileCommands, ListedTemporariesOfAnEarlierRunAreRemoved) {
  const char kList[] = "/tmp/vcrecv.list";
  ASSERT_EQ(system("mkdir -p /mnt/nand /mnt/mmc0 && rm -f /tmp/vcrecv.list /mnt/nand/.vcrecv-*"), 0);
  // A transfer in progress is listed; a finished one no longer.
  EXPECT_EQ(WriteReq(50, "n.dat", 3, 0, "/mnt/nand"), WriteRet(50, "n.dat", "ok"));
  Run("<root ord=\"send_start\" send_id=\"50\" size=\"3\"/>");
  EXPECT_EQ(Temps("/mnt/nand"), 1);
  EXPECT_NE(vctest::ReadFile(kList).find("/mnt/nand/.vcrecv-50."), std::string::npos) << vctest::ReadFile(kList);
  SendFl(50, "abc", 10);
  Run("<root ord=\"send_end\" send_id=\"50\" size=\"3\"/>");
  EXPECT_EQ(vctest::ReadFile("/mnt/nand/n.dat"), "abc");
  EXPECT_EQ(vctest::ReadFile(kList).find(".vcrecv-"), std::string::npos) << vctest::ReadFile(kList);

  enum Kind { kFile, kDir, kLink, kNone };
  const struct {
    const char* path;
    Kind kind;
    bool removed;
  } cases[] = {
      {"/mnt/nand/.vcrecv-5.123.0000abcd", kFile, true},
      {"/mnt/mmc0/.vcrecv--3.9.deadbeef", kFile, true},
      {"/.vcrecv-1.2.00000000", kNone, false},  // gone already: no error
      {"/mnt/nand/config.xml", kFile, false},
      {"/mnt/nand/.vcrecv-notes", kFile, false},
      {"/mnt/nand/.vcrecv-6.1.0000000g", kFile, false},
      {"/mnt/nand/.vcrecv-6.2.000x000a", kFile, false},
      {"/mnt/nand/.vcrecv-7.1.000000001", kFile, false},
      {"/mnt/nand/.vcrecv-7.2.0000abc", kFile, false},
      // Something after the eight hex digits: another file's name.
      {"/mnt/nand/.vcrecv-1.2.0000000a.bak", kFile, false},
      {"/mnt/nand/.vcrecv-1.3.0000000a~", kFile, false},
      {"/mnt/nand/.vcrecv-1.4.0000000a ", kFile, false},
      // Id or pid missing, or not a number.
      {"/mnt/nand/.vcrecv-.2.0000000a", kFile, false},
      {"/mnt/nand/.vcrecv-1..0000000a", kFile, false},
      {"/mnt/nand/.vcrecv---3.9.0000000a", kFile, false},
      {"/mnt/nand/.vcrecv-1.-2.0000000a", kFile, false},
      {"/mnt/nand/.vcrecv-x.2.0000000a", kFile, false},
      {"/mnt/nand/.vcrecv-8.1.0000dir0", kDir, false},
      {"/mnt/nand/.vcrecv-9.1.00000111", kLink, false},
  };
  std::string list;
  for (const auto& c : cases) {
    if (c.kind == kFile) Put(c.path, "part");
    if (c.kind == kDir) {
      ASSERT_EQ(mkdir(c.path, 0755), 0);
    }
    if (c.kind == kLink) {
      ASSERT_EQ(symlink("/mnt/nand/config.xml", c.path), 0);
    }
    list += std::string(c.path) + "\n";
  }
  Put(kList, list);
  file_receive_remove_listed();
  for (const auto& c : cases) {
    if (c.kind == kNone) continue;
    EXPECT_EQ(Exists(c.path), !c.removed) << c.path;
  }
  EXPECT_EQ(vctest::ReadFile("/mnt/nand/config.xml"), "part");
  EXPECT_FALSE(Exists(kList));
  file_receive_remove_listed();  // no list: nothing happens
  system("rm -rf /mnt/nand/.vcrecv-*");
}

TEST_F(FileCommands, OverWriteZeroKeepsAFileThatAppearedMeanwhile) {
  EXPECT_EQ(WriteReq(6, "late.dat", 3, 0, "/tmp/oem/app"), WriteRet(6, "late.dat", "ok"));
  Run("<root ord=\"send_start\" send_id=\"6\" size=\"3\"/>");
  SendFl(6, "new", 10);
  Put("/tmp/oem/app/late.dat", "other");
  Run("<root ord=\"send_end\" send_id=\"6\" size=\"3\"/>");
  EXPECT_EQ(vctest::ReadFile("/tmp/oem/app/late.dat"), "other");
  EXPECT_EQ(Temps("/tmp/oem/app"), 0);
}

// A whole file that cannot be put in place says why, not that it came short.
TEST_F(FileCommands, FailedInstallLogsTheReason) {
  const struct {
    const char* name;
    int overWrite;
    const char* reason;
  } cases[] = {
      {"late2.dat", 0, "File exists"},     // appeared meanwhile, not to be replaced
      {"full.dir", 1, "Is a directory"},  // a folder that holds files is kept
  };
  int id = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = std::string("/tmp/oem/app/") + c.name;
    EXPECT_EQ(WriteReq(id, c.name, 6, c.overWrite, "/tmp/oem/app"), WriteRet(id, c.name, "ok"));
    Run("<root ord=\"send_start\" send_id=\"" + std::to_string(id) + "\" size=\"6\"/>");
    SendFl(id, "sixsix", 10);
    if (c.overWrite == 0) {
      Put(target, "other");
    } else {
      ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
      Put(target + "/inside", "in");
    }
    testing::internal::CaptureStdout();
    Run("<root ord=\"send_end\" send_id=\"" + std::to_string(id) + "\" size=\"6\"/>");
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.reason), std::string::npos) << out;
    EXPECT_EQ(out.find("not received whole"), std::string::npos) << out;
    EXPECT_EQ(Temps("/tmp/oem/app"), 0);
    ++id;
  }
  EXPECT_EQ(vctest::ReadFile("/tmp/oem/app/late2.dat"), "other");
  EXPECT_EQ(vctest::ReadFile("/tmp/oem/app/full.dir/inside"), "in");
}

// Every top folder of the unit, in the forms a path can take, is refused
// and keeps what it holds; a file inside each is still removed.
TEST_F(FileCommands, DeleteRefusesEveryTopFolder) {
  const char* const top[] = {
      "/",         "/bin",        "/boot",       "/dev",         "/etc",          "/home",        "/lib",
      "/mnt",      "/mnt/mmc0",   "/mnt/mmc1",   "/mnt/nand",    "/mnt/usb",      "/mnt/userdata", "/opt",
      "/opt/ch",   "/opt/ch/mp3", "/proc",       "/root",        "/run",          "/sbin",        "/sys",
      "/tmp",      "/tmp/network", "/tmp/oem",   "/tmp/oem/app", "/tmp/oem/mp3",  "/usr",         "/var",
  };
  ASSERT_EQ(sizeof top / sizeof top[0], 28u);
  const std::string failed = R("<root ord=\"del_file_info_ret\" ret=\"failed\" />");
  // A probe in each folder the sandbox lets the test write.
  std::vector<std::string> probes;
  for (const char* f : top) {
    const std::string dir = strcmp(f, "/") == 0 ? "" : f;
    if (system(("mkdir -p '" + dir + "/' 2>/dev/null").c_str()) != 0) continue;
    const std::string probe = dir + "/vc-del-probe";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) continue;
    close(fd);
    probes.push_back(probe);
  }
  ASSERT_GE(probes.size(), 10u);
  for (const char* f : top) {
    for (const char* form : {"", "/", "/.", "//"}) {
      const std::string val = std::string(f) + form;
      SCOPED_TRACE(val);
      EXPECT_EQ(Run("<root ord=\"del_file_info\" val=\"" + val + "\"/>").reply1, failed);
    }
  }
  for (const std::string& p : probes) EXPECT_TRUE(Exists(p)) << p;
  // Names that only begin like a top folder are not one.
  for (const char* other : {"/mnt/nand2", "/tmp/oemx", "/opt/ch/mp3x", "/mnt/mmc"}) {
    SCOPED_TRACE(other);
    Put(other, "x");
    EXPECT_EQ(Run(std::string("<root ord=\"del_file_info\" val=\"") + other + "\"/>").reply1,
              R("<root ord=\"del_file_info_ret\" ret=\"ok\" />"));
    EXPECT_FALSE(Exists(other));
  }
  for (const std::string& p : probes) {
    SCOPED_TRACE(p);
    EXPECT_EQ(Run("<root ord=\"del_file_info\" val=\"" + p + "\"/>").reply1,
              R("<root ord=\"del_file_info_ret\" ret=\"ok\" />"));
    EXPECT_FALSE(Exists(p));
  }
}

// A top folder reached through a link is as protected as its own name:
// through /proc/self/root, a link to "/", a link to a folder on the way,
// with or without a trailing slash. A link named last is removed itself.
TEST_F(FileCommands, DeleteThroughLinksKeepsTopFolders) {
  ASSERT_EQ(system("mkdir -p /mnt/nand/sub /mnt/nand/sub2 /mnt/mmc0 /opt/ch/mp3 /tmp/oem/app /tmp/oem/mp3 "
                   "/tmp/links && rm -f /tmp/links/*"),
            0);
  const std::vector<const char*> kept = {"/mnt/nand/config.xml",       "/mnt/mmc0/rec.dat",  "/opt/ch/ch.flag",
                                         "/opt/ch/mp3/a.mp3",          "/tmp/oem/mp3/b.mp3", "/mnt/top.dat",
                                         "/tmp/oem/app/platform.conf", "/opt/o.dat"};
  for (const char* k : kept) Put(k, "keep");
  const struct {
    const char* link;
    const char* to;
  } links[] = {
      {"/tmp/links/root", "/"},         {"/tmp/links/mnt", "/mnt"},       {"/tmp/links/opt", "/opt"},
      {"/tmp/links/nand", "/mnt/nand"}, {"/tmp/links/oem", "/tmp/oem"},   {"/tmp/links/rel", "../../mnt"},
      {"/tmp/links/chain", "/tmp/links/root"}, {"/tmp/links/loop", "/tmp/links/loop"},
      {"/tmp/links/sub", "/mnt/nand/sub"},
  };
  for (const auto& l : links) ASSERT_EQ(symlink(l.to, l.link), 0) << l.link;
  Put("/mnt/nand/sub/a.dat", "a");
  Put("/mnt/nand/sub2/b.dat", "b");
  ExpectDeletions(
      {
          "/proc/self/root/mnt/nand",
          "/proc/self/root/mnt/nand/",
          "/proc/self/root/opt/ch",
          "/proc/self/root/tmp/oem/app",
          "/proc/self/root/mnt",
          "/tmp/links/root/opt/ch",
          "/tmp/links/root/mnt/nand/",
          "/tmp/links/root/mnt",
          "/tmp/links/root/./tmp//oem/mp3",
          "/tmp/links/mnt/nand",
          "/tmp/links/mnt/mmc0/",
          "/tmp/links/opt/ch/mp3",
          "/tmp/links/oem/app",
          "/tmp/links/rel/nand",
          "/tmp/links/chain/mnt/nand",
          "/tmp/links/loop/x",
      },
      // Ordinary removals through links still happen.
      {
          {"/tmp/links/sub/a.dat", "/mnt/nand/sub/a.dat"},
          {"/proc/self/root/mnt/nand/sub2", "/mnt/nand/sub2"},
          {"/tmp/links/nand", "/tmp/links/nand"},  // the link, not the folder
          {"/tmp/links/root/", "/tmp/links/root"},
          {"/tmp/links/none/x", "/tmp/links/none/x"},  // nothing there: no error
      },
      kept);
  EXPECT_TRUE(Exists("/mnt/nand/sub"));
}

// A top folder that is itself a link (on a unit /mnt/nand or /mnt/userdata
// may be one) is protected by its own name and by its target's: here
// /mnt/nand leads to /mnt/store/nand and /mnt/userdata to
// /mnt/nand/userdata, so through two links.
class LinkedTopFolders {
 public:
  LinkedTopFolders() {
    for (const char* f : kLinked) rename(f, (std::string(f) + ".saved").c_str());
    ok_ = system("rm -rf /mnt/store && mkdir -p /mnt/store/nand/userdata") == 0 &&
          symlink("/mnt/store/nand", "/mnt/nand") == 0 && symlink("nand/userdata", "/mnt/userdata") == 0;
  }
  ~LinkedTopFolders() {
    for (const char* f : kLinked) {
      unlink(f);
      rename((std::string(f) + ".saved").c_str(), f);
    }
    system("rm -rf /mnt/store");
  }
  bool ok() const { return ok_; }

 private:
  static constexpr const char* kLinked[] = {"/mnt/nand", "/mnt/userdata"};
  bool ok_ = false;
};
constexpr const char* LinkedTopFolders::kLinked[];

TEST_F(FileCommands, DeleteKeepsATopFolderThatIsALink) {
  LinkedTopFolders linked;
  ASSERT_TRUE(linked.ok());
  const std::vector<const char*> kept = {"/mnt/store/nand/config.xml", "/mnt/store/nand/userdata/user.dat"};
  for (const char* k : kept) Put(k, "keep");
  ASSERT_EQ(system("mkdir -p /mnt/store/nand/sub /mnt/store/other"), 0);
  Put("/mnt/store/nand/a.dat", "a");
  Put("/mnt/store/nand/userdata/b.dat", "b");
  ExpectDeletions(
      {
          // By their own names.
          "/mnt/nand",
          "/mnt/nand/",
          "/mnt/userdata",
          "/mnt/userdata/.",
          // By their targets' names.
          "/mnt/store/nand",
          "/mnt/store/nand/",
          "/mnt/store//nand/.",
          "/mnt/store/x/../nand",
          "/mnt/nand/userdata",
          "/mnt/nand/userdata/",
          "/mnt/store/nand/userdata",
          "/proc/self/root/mnt/store/nand",
      },
      // What they hold, and what lies beside the targets, is still removed.
      {
          {"/mnt/store/nand/a.dat", "/mnt/store/nand/a.dat"},
          {"/mnt/userdata/b.dat", "/mnt/store/nand/userdata/b.dat"},
          {"/mnt/nand/sub/", "/mnt/store/nand/sub"},
          {"/mnt/store/other", "/mnt/store/other"},
      },
      kept);
}

TEST_F(FileCommands, PathTable) {
  const std::string longPath = "/tmp/" + std::string(300, 'a');
  const struct {
    std::string cmd;
    std::string reply;
  } cases[] = {
      {"<root ord=\"req_write_file\" send_id=\"1\" name=\"a\" size=\"1\" over_write=\"0\" path=\"\"/>",
       WriteRet(1, "a", "no_space")},
      {"<root ord=\"req_write_file\" send_id=\"1\" name=\"a\" size=\"1\" over_write=\"0\" path=\"tmp/oem\"/>",
       WriteRet(1, "a", "no_space")},
      {"<root ord=\"req_write_file\" send_id=\"1\" name=\"a&#10;b\" size=\"1\" over_write=\"0\" path=\"/tmp\"/>",
       WriteRet(1, "a\nb", "no_space")},
      {"<root ord=\"req_write_file\" send_id=\"1\" name=\"a\" size=\"1\" over_write=\"0\" path=\"" + longPath + "\"/>",
       WriteRet(1, "a", "no_space")},
      {"<root ord=\"req_fetch_file\" name=\"\" fetch_id=\"3\"/>",
       R("<root ord=\"req_send_write_file_ret\" val=\"\" size=\"0\" fetch_id=\"3\" ret=\"no_file\" />")},
      {"<root ord=\"req_fetch_file\" name=\"etc/passwd\" fetch_id=\"3\"/>",
       R("<root ord=\"req_send_write_file_ret\" val=\"passwd\" size=\"0\" fetch_id=\"3\" ret=\"no_file\" />")},
      {"<root ord=\"chk_dir_info\" val=\"/tmp&#10;\"/>",
       ""},
      {"<root ord=\"chk_file_info\" val=\"\"/>",
       R("<root ord=\"chk_file_info_ret\" val=\"\" size=\"0\" ret=\"no_file\" />")},
      {"<root ord=\"del_file_info\" val=\"/\"/>", R("<root ord=\"del_file_info_ret\" ret=\"failed\" />")},
      {"<root ord=\"del_file_info\" val=\"/mnt/nand/\"/>", R("<root ord=\"del_file_info_ret\" ret=\"failed\" />")},
      {"<root ord=\"del_file_info\" val=\"/tmp/oem/app/..\"/>",
       R("<root ord=\"del_file_info_ret\" ret=\"failed\" />")},
      {"<root ord=\"del_file_info\" val=\"tmp/x\"/>", R("<root ord=\"del_file_info_ret\" ret=\"failed\" />")},
  };
  mkdir("/mnt/nand", 0755);
  Put("/mnt/nand/config.xml", "cfg");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    const DispatchResult r = Run(c.cmd);
    if (c.cmd.find("chk_dir_info") != std::string::npos) {
      EXPECT_NE(r.reply1.find("ret=\"no_dir\""), std::string::npos) << r.reply1;
    } else {
      EXPECT_EQ(r.reply1, c.reply);
    }
    EXPECT_EQ(r.reply2, "");
  }
  EXPECT_TRUE(lib->fileTransList.empty());
  EXPECT_EQ(vctest::ReadFile("/mnt/nand/config.xml"), "cfg");
  EXPECT_TRUE(Exists("/tmp/oem/app"));

  // A link to /etc: no write through it; removing it removes the link only.
  ASSERT_EQ(symlink("/etc", "/tmp/oem/app/l"), 0);
  EXPECT_EQ(WriteReq(8, "l", 1, 1, "/tmp/oem/app"), WriteRet(8, "l", "no_space"));
  EXPECT_EQ(Run("<root ord=\"del_file_info\" val=\"/tmp/oem/app/l/\"/>").reply1,
            R("<root ord=\"del_file_info_ret\" ret=\"ok\" />"));
  EXPECT_FALSE(Exists("/tmp/oem/app/l"));
  EXPECT_TRUE(Exists("/etc/passwd"));

  // A blank and ";" are part of the name, nothing more.
  const std::string odd = "a b;touch x.dat";
  EXPECT_EQ(WriteReq(9, odd, 4, 0, "/tmp/oem/app"), WriteRet(9, odd, "ok"));
  Transfer(9, odd, "data", "/tmp/oem/app");
  EXPECT_EQ(vctest::ReadFile("/tmp/oem/app/" + odd), "data");
  const DispatchResult f = Run("<root ord=\"req_fetch_file\" name=\"/tmp/oem/app/" + odd + "\" fetch_id=\"4\"/>");
  EXPECT_EQ(f.reply1, R("<root ord=\"req_send_write_file_ret\" val=\"" + odd +
                            "\" size=\"4\" fetch_id=\"4\" ret=\"ok\" />"));
  Put("/tmp/oem/app/a b", "keep");
  EXPECT_EQ(Run("<root ord=\"del_file_info\" val=\"/tmp/oem/app/" + odd + "\"/>").reply1,
            R("<root ord=\"del_file_info_ret\" ret=\"ok\" />"));
  EXPECT_FALSE(Exists("/tmp/oem/app/" + odd));
  EXPECT_TRUE(Exists("/tmp/oem/app/a b"));
  EXPECT_FALSE(Exists("x.dat"));
  EXPECT_FALSE(Exists("/tmp/oem/app/x.dat"));
}

// The server's names at their limits: a write's name and path take 255
// characters, a fetched path 127 (what the send block holds); one more is
// refused.
TEST_F(FileCommands, NamesAtTheirLengthLimits) {
  const std::string path255 = "/tmp/" + std::string(250, 'p');
  const std::string path256 = "/tmp/" + std::string(251, 'q');
  const std::string name255 = std::string(253, 'n') + "/a";
  const std::string name256 = std::string(254, 'n') + "/b";
  ASSERT_EQ(mkdir(path255.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(path256.c_str(), 0755), 0);
  const struct {
    int id;
    std::string name, path;
    const char* ret;
  } writes[] = {
      {1, "w255.dat", path255, "ok"},
      {2, "w256.dat", path256, "no_space"},
      {3, name255, "/tmp/oem/app", "ok"},
      {4, name256, "/tmp/oem/app", "no_space"},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(std::to_string(w.name.size()) + " " + std::to_string(w.path.size()));
    EXPECT_EQ(WriteReq(w.id, w.name, 1, 0, w.path), WriteRet(w.id, w.name, w.ret));
  }

  const std::string fetch127 = "/tmp/oem/app/" + std::string(114, 'f');
  const std::string fetch128 = "/tmp/oem/app/" + std::string(115, 'g');
  const struct {
    std::string name;
    bool sent;
  } fetches[] = {{fetch127, true}, {fetch128, false}};
  int fetchId = 10;
  for (const auto& f : fetches) {
    SCOPED_TRACE(f.name.size());
    Put(f.name, "abc");
    const std::string base = f.name.substr(13);
    const DispatchResult r =
        Run("<root ord=\"req_fetch_file\" name=\"" + f.name + "\" fetch_id=\"" + std::to_string(++fetchId) + "\"/>");
    EXPECT_EQ(r.reply1, R("<root ord=\"req_send_write_file_ret\" val=\"" + base + "\" size=\"" +
                          (f.sent ? "3" : "0") + "\" fetch_id=\"" + std::to_string(fetchId) + "\" ret=\"" +
                          (f.sent ? "ok" : "no_file") + "\" />"));
    EXPECT_EQ(r.reply2.empty(), !f.sent) << r.reply2;
  }
}

TEST_F(FileCommands, FetchReplies) {
  Put("/tmp/oem/app/zero", "");
  Put("/tmp/oem/app/f10239", Bytes(10239, 1));
  EXPECT_EQ(Run("<root ord=\"req_fetch_file\" name=\"/tmp/oem/app/zero\" fetch_id=\"1\"/>").reply1,
            R("<root ord=\"req_send_write_file_ret\" val=\"zero\" size=\"0\" fetch_id=\"1\" ret=\"empty_file\" />"));
  const DispatchResult r = Run("<root ord=\"req_fetch_file\" name=\"/tmp/oem/app/f10239\" fetch_id=\"70000\"/>");
  EXPECT_EQ(r.reply1, R("<root ord=\"req_send_write_file_ret\" val=\"f10239\" size=\"10239\" fetch_id=\"70000\" "
                            "ret=\"ok\" />"));
  EXPECT_EQ(r.reply2, R("<root ord=\"send_start\" sess=\"7\" ret=\"ok\" send_id=\"70000\" "
                            "name=\"/tmp/oem/app/f10239\" />"));
  EXPECT_EQ(Run("<root ord=\"req_fetch_file\" name=\"/tmp/oem/app/none\" fetch_id=\"2\"/>").reply1,
            R("<root ord=\"req_send_write_file_ret\" val=\"none\" size=\"0\" fetch_id=\"2\" ret=\"no_file\" />"));
  // Longer than the send block's path: refused before any send_start.
  const std::string deep = "/tmp/oem/app/" + std::string(120, 'd');
  Put(deep, "x");
  const DispatchResult d = Run("<root ord=\"req_fetch_file\" name=\"" + deep + "\" fetch_id=\"5\"/>");
  EXPECT_NE(d.reply1.find("ret=\"no_file\""), std::string::npos);
  EXPECT_EQ(d.reply2, "");
  // The send block's path field is 128 bytes: 127 characters and its end
  // fit, one more would be cut.
  const struct {
    size_t len;
    const char* ret;
  } bounds[] = {{127, "ok"}, {128, "no_file"}, {129, "no_file"}};
  for (const auto& b : bounds) {
    const std::string path = "/tmp/oem/app/" + std::string(b.len - 13, 'b');
    ASSERT_EQ(path.size(), b.len);
    Put(path, "xy");
    const DispatchResult r = Run("<root ord=\"req_fetch_file\" name=\"" + path + "\" fetch_id=\"6\"/>");
    SCOPED_TRACE(b.len);
    EXPECT_EQ(r.reply1, R("<root ord=\"req_send_write_file_ret\" val=\"" + path.substr(13) + "\" size=\"" +
                              (strcmp(b.ret, "ok") == 0 ? "2" : "0") + "\" fetch_id=\"6\" ret=\"" + b.ret + "\" />"));
    EXPECT_EQ(r.reply2, strcmp(b.ret, "ok") == 0 ? R("<root ord=\"send_start\" sess=\"7\" ret=\"ok\" send_id=\"6\" "
                                                      "name=\"" + path + "\" />")
                                                : "");
    unlink(path.c_str());
  }
  EXPECT_EQ(Run("<root ord=\"req_fetch_file\" name=\"/tmp/oem/app/zero\"/>").rc, -1);
}

TEST_F(FileCommands, Listings) {
  system("rm -rf /tmp/l && mkdir -p /tmp/l/d1 /tmp/l/d2 /tmp/only/sub");
  EXPECT_NE(Run("<root ord=\"chk_dir_info\" val=\"/tmp/only\"/>").reply1.find("ret=\"no_dir\""), std::string::npos);
  EXPECT_NE(Run("<root ord=\"chk_dir_info\" val=\"/tmp/none\"/>").reply1.find("ret=\"no_dir\""), std::string::npos);
  for (const char* n : {"b", "B", "a b", "_z", "10", "9", "a&b"}) Put(std::string("/tmp/l/") + n, "x");
  symlink("/etc", "/tmp/l/link");
  const DispatchResult r = Run("<root ord=\"chk_dir_info\" val=\"/tmp/l\"/>");
  std::string want = "<root ord=\"chk_dir_info_ret\" ret=\"ok\"><files>";
  FILE* p = popen("cd /tmp/l && LC_ALL=C ls -1", "r");
  char b[256];
  while (p && fgets(b, sizeof b, p)) {
    std::string n(b);
    n.pop_back();
    if (n == "d1" || n == "d2") continue;
    want += "<file val=\"" + Q("/tmp/l/" + n) + "\" />";
  }
  if (p) pclose(p);
  want += "</files></root>";
  // The root's ret comes after its children (set last).
  EXPECT_EQ(r.reply1, R(want));

  // 2000 entries: whole entries only, well-formed.
  system("mkdir -p /tmp/many && cd /tmp/many && for i in $(seq 1 2000); do : > entry_$i; done");
  const DispatchResult m = Run("<root ord=\"chk_dir_info\" val=\"/tmp/many\"/>");
  ASSERT_FALSE(m.reply1.empty());
  EXPECT_LT(m.reply1.size(), kReplyBufSize);
  Put("/tmp/many.xml", m.reply1);  // blanks folded: still the same XML
  EXPECT_EQ(system("xmllint --noout /tmp/many.xml"), 0);
  EXPECT_NE(m.reply1.find("ret=\"ok\""), std::string::npos);

  // chk_file_info: .mp3 in any case looks in the mp3 folder.
  Put("/tmp/oem/mp3/Ring.MP3", "12345");
  Put("/tmp/oem/app/conf.txt", "");
  EXPECT_EQ(Run("<root ord=\"chk_file_info\" val=\"Ring.MP3\"/>").reply1,
            R("<root ord=\"chk_file_info_ret\" val=\"Ring.MP3\" size=\"5\" ret=\"ok\" />"));
  EXPECT_EQ(Run("<root ord=\"chk_file_info\" val=\"conf.txt\"/>").reply1,
            R("<root ord=\"chk_file_info_ret\" val=\"conf.txt\" size=\"0\" ret=\"empty_file\" />"));
  EXPECT_EQ(Run("<root ord=\"chk_file_info\" val=\"Ring.mp4\"/>").reply1,
            R("<root ord=\"chk_file_info_ret\" val=\"Ring.mp4\" size=\"0\" ret=\"no_file\" />"));
}

TEST_F(FileCommands, OfflineTasksReload) {
  CAccessUtil util;
  util.m_pContext = &ctx;
  ctx.accessUtil = &util;
  const std::string cmd = "<root ord=\"req_start_offline_tasks_deamom\"/>";
  const std::string failed = R("<root ord=\"req_start_offline_tasks_deamom_ret\" ret=\"failed\" />");
  system("rm -f /tmp/oem/app/*.xml");
  EXPECT_EQ(Run(cmd).reply1, failed);
  // A task without sources is listed but does not count.
  Put("/tmp/oem/app/nosrc.xml", "<task><row><tsk_name val=\"a\"/></row></task>");
  EXPECT_EQ(Run(cmd).reply1, failed);
  Put("/tmp/oem/app/t1.xml",
      "<task><row><tsk_start_time val=\"2000-01-01 00:00:00\"/></row><srcs><src><src_info val=\"/x.mp3\"/>"
      "<tm_long val=\"2\"/></src></srcs></task>");
  EXPECT_EQ(Run(cmd).reply1, R("<root ord=\"req_start_offline_tasks_deamom_ret\" ret=\"ok\" />"));
  EXPECT_EQ(Run(cmd).reply1, R("<root ord=\"req_start_offline_tasks_deamom_ret\" ret=\"already\" />"));
  {
    std::lock_guard<std::mutex> lock(g_schedlTaskMutex);
    EXPECT_EQ(g_schedlTaskList.size(), 2u);
  }
  StopSchedulePlayer();
  ctx.accessUtil = nullptr;
}

TEST(FilePaths, Fold) {
  const struct {
    const char* in;
    const char* folded;
    bool protectedFolder;
  } cases[] = {
      {"/", "/", true},          {"//", "/", true},           {"/mnt/nand/", "/mnt/nand", true},
      {"/tmp/./oem", "/tmp/oem", true}, {"/tmp/oem/app/x/..", "/tmp/oem/app", true},
      {"/tmp/oem/app/x", "/tmp/oem/app/x", false}, {"/../..", "/", true}, {"/opt/ch/mp3", "/opt/ch/mp3", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FoldPath(c.in), c.folded) << c.in;
    EXPECT_EQ(IsProtectedFolder(c.in), c.protectedFolder) << c.in;
  }
  EXPECT_TRUE(EndsWithMp3("a.Mp3"));
  EXPECT_FALSE(EndsWithMp3(".mp"));
  EXPECT_EQ(BaseNameWithSlash("x.xml"), "/x.xml");
  EXPECT_EQ(BaseName("/a/b/c.xml"), "c.xml");
}

}  // namespace
