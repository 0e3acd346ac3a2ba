// The file manager of the access server against the whole program: files
// written to the unit as "fl" frames land whole (or not at all), files
// fetched from it arrive whole at accsim with one send_end; unusable paths
// and the unit's top folders are refused; a folder listing fits its reply.
#include <dirent.h>
#include <errno.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e_io_unit.h"

namespace {

using namespace e2e;

// The receiver's temporaries beside their targets.
const char kTempPrefix[] = ".vcrecv-";

class E2eFiles : public E2eUnit {
 protected:
  void SetUp() override {
    if (!StartsItsOwnUnit()) StartUnit("");
  }
  // A wait on the program's work: longer where it runs under qemu-arm.
  static int Ms(int hostMs) { return product::StartupMs(hostMs); }
  static bool StartsItsOwnUnit() {
    const std::string n = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return n.rfind("Ftp", 0) == 0 || n.rfind("Schedule", 0) == 0;
  }

  // req_write_file and its answer's ret word.
  static std::string AskWrite(int id, const std::string& name, size_t size, int overWrite,
                              const std::string& dir = "/tmp/oem/app") {
    const size_t from = srv_->FrameCount();
    EXPECT_EQ(srv_->SendXml("<root ord=\"req_write_file\" send_id=\"" + std::to_string(id) + "\" name=\"" + name +
                            "\" size=\"" + std::to_string(size) + "\" over_write=\"" + std::to_string(overWrite) +
                            "\" path=\"" + dir + "\"/>"),
              0);
    accsim::Frame r;
    if (!srv_->WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "req_write_file_ret"); }, Ms(3000), &r, from))
      return "(no answer)";
    return Attr(r, "ret");
  }
  // Waits until the file holds `n` bytes (a finished write renames the whole file in).
  static bool WaitSize(const std::string& path, size_t n, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
      struct stat st;
      if (stat(path.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) == n) return true;
      Sleep(20);
    }
    return false;
  }
  // Sends a command and returns its answer's ret word ("(no answer)" when none).
  static std::string Ask(const std::string& xml, const std::string& retOrd, accsim::Frame* out = nullptr) {
    const size_t from = srv_->FrameCount();
    EXPECT_EQ(srv_->SendXml(xml), 0);
    accsim::Frame r;
    if (!srv_->WaitFrame([&](const accsim::Frame& f) { return IsOrd(f, retOrd); }, Ms(3000), &r, from))
      return "(no answer)";
    if (out != nullptr) *out = r;
    return Attr(r, "ret");
  }
  // A write of `data` as `name` in `dir`: the answer, then the frames.
  static std::string Write(int id, const std::string& name, const std::string& data, int overWrite,
                           const std::string& dir = "/tmp/oem/app") {
    const std::string ret = AskWrite(id, name, data.size(), overWrite, dir);
    if (ret != "ok") return ret;
    accsim::FileSendSpec spec;
    spec.id = id;
    spec.sess = 9;
    EXPECT_EQ(srv_->SendFile(accsim::Bytes(data.begin(), data.end()), spec), 0);
    return ret;
  }
  // The frames of a write answered "ok", cut after `stopAfter` bytes (-1:
  // all of them), with or without send_end.
  static int SendPart(int id, const std::string& data, long stopAfter, bool sendEnd) {
    accsim::FileSendSpec spec;
    spec.id = id;
    spec.sess = 9;
    spec.stopAfter = stopAfter;
    spec.sendEnd = sendEnd;
    return srv_->SendFile(accsim::Bytes(data.begin(), data.end()), spec);
  }
  // A fetch of `path`: its ret word; with "ok" the reassembled bytes in `got`.
  static std::string Fetch(int id, const std::string& path, std::string* got = nullptr, int ms = 5000) {
    const std::string ret =
        Ask("<root ord=\"req_fetch_file\" name=\"" + path + "\" fetch_id=\"" + std::to_string(id) + "\"/>",
            "req_send_write_file_ret");
    if (ret != "ok" || got == nullptr) return ret;
    accsim::Reassembly r;
    if (!srv_->WaitFileEnd(id, Ms(ms), &r)) return "(no send_end)";
    *got = r.bytes;
    return ret;
  }
  static std::string Del(const std::string& path) {
    return Ask("<root ord=\"del_file_info\" val=\"" + path + "\"/>", "del_file_info_ret");
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }
  // Descriptors the program holds.
  int Fds() const {
    int n = 0;
    if (DIR* d = opendir(("/proc/" + std::to_string(pid_) + "/fd").c_str())) {
      while (struct dirent* e = readdir(d)) n += e->d_name[0] != '.';
      closedir(d);
    }
    return n;
  }
  // The program still runs.
  bool Alive() {
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
  }
  // Gives the program the unit's own descriptors, 1,024.
  void UnitFds() {
    const rlimit unit{kUnitFds, kUnitFds};
    ASSERT_EQ(prlimit(pid_, RLIMIT_NOFILE, &unit, nullptr), 0) << strerror(errno);
  }
  static constexpr int kUnitFds = 1024;
  static int Temps(const std::string& dir) {
    int n = 0;
    for (const std::string& name : Names(dir)) n += name.rfind(kTempPrefix, 0) == 0;
    return n;
  }
  // The ret words of the req_write_file answers from frame `from` on, by send_id
  // (several answers to one id run together).
  static std::map<int, std::string> WriteRets(size_t from) {
    std::map<int, std::string> rets;
    const std::vector<accsim::Frame> all = srv_->Frames();
    for (size_t i = from; i < all.size(); ++i)
      if (IsOrd(all[i], "req_write_file_ret")) rets[std::stoi(Attr(all[i], "send_id"))] += Attr(all[i], "ret");
    return rets;
  }
  // Waits for the answer to a command sent after everything before it: the
  // unit has taken every frame sent so far.
  static bool Synced(size_t from) {
    return srv_->SendXml("<root ord=\"chk_file_info\" val=\"sync\"/>") == 0 &&
           srv_->WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "chk_file_info_ret"); }, Ms(60000), nullptr,
                           from);
  }
  static std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
      while (struct dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
      closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    s[i] = static_cast<char>(x);
  }
  return s;
}

accsim::Bytes AsBytes(const std::string& s) { return accsim::Bytes(s.begin(), s.end()); }

// Every size lands byte for byte with its mode; a .bin reaches the
// firmware's local update once it is complete.
TEST_F(E2eFiles, WritesLandWholeWithTheirModes) {
  struct Case {
    const char* name;
    size_t size;
    mode_t mode;
  } cases[] = {{"w0.dat", 0, 0755},          {"w1.dat", 1, 0755},         {"w10239.dat", 10239, 0755},
               {"w10240.dat", 10240, 0755},  {"w20480.dat", 20480, 0755}, {"big.dat", (1u << 20) + 7, 0755},
               {"conf.xml", 3000, 0644},     {"fw.bin", 25000, 0644}};  // a .bin goes to the update as it is
  int id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = Pattern(c.size, id);
    const size_t main = Main().journal().Lines().size();
    ASSERT_EQ(AskWrite(id, c.name, c.size, 0), "ok") << OutTail();
    accsim::FileSendSpec spec;
    spec.id = id++;
    spec.sess = 9;
    spec.chunk = 20000;  // "20 KB" frames: the most the unit's frame area takes
    ASSERT_EQ(srv_->SendFile(AsBytes(data), spec), 0);
    const std::string path = std::string("/tmp/oem/app/") + c.name;
    ASSERT_TRUE(WaitSize(path, c.size, Ms(5000))) << OutTail();
    Sleep(50);
    EXPECT_EQ(accsim::Md5Hex(vctest::ReadFile(path)), accsim::Md5Hex(data));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (std::string(c.name).size() > 4 && std::string(c.name).substr(std::string(c.name).size() - 4) == ".bin") {
      std::string line;
      ASSERT_TRUE(WaitLine(Main(), main, {"\"event\":\"req\"", "\"cmd\":1009"}, Ms(3000), &line)) << OutTail();
      EXPECT_NE(line.find(path), std::string::npos) << line;
      Sleep(Ms(300));
      EXPECT_EQ(Count(Main(), main, {"\"event\":\"req\"", "\"cmd\":1009"}), 1u);
    }
  }
}

// An existing file is not replaced without over_write; a transfer without
// send_end or shorter than announced leaves the old file as it was and no
// temporary behind once the program ended.
TEST_F(E2eFiles, UnfinishedWritesChangeNothing) {
  const std::string path = "/tmp/oem/app/keep.dat", old = "the old contents\n";
  std::ofstream(path) << old;
  EXPECT_EQ(AskWrite(300, "keep.dat", 10, 0), "already_exist");
  struct Case {
    const char* what;
    long stop;
    bool sendEnd;
  } cases[] = {{"no send_end", -1, false}, {"short", 5000, true}};
  int id = 301;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = Pattern(12000, id);
    ASSERT_EQ(AskWrite(id, "keep.dat", data.size(), 1), "ok") << OutTail();
    ASSERT_EQ(SendPart(id++, data, c.stop, c.sendEnd), 0);
    Sleep(Ms(500));
    EXPECT_EQ(vctest::ReadFile(path), old);
  }
  StopUnit();
  for (const std::string& n : Names("/tmp/oem/app"))
    EXPECT_NE(n.rfind(kTempPrefix, 0), 0u) << "a temporary left: " << n;
}

// The program killed while it writes into the unit's flash and onto a
// mounted card, at several moments of the transfers: once it has started
// again no temporary is left in either folder, each target is absent or
// whole, and what the folders held before is as it was.
TEST_F(E2eFiles, KilledWritesLeaveNoTemporaryAfterTheRestart) {
  const std::string nand = "/mnt/nand", card = "/mnt/mmc0";
  ASSERT_EQ(system(("mkdir -p " + nand + " " + card).c_str()), 0);
  umount(card.c_str());
  ASSERT_EQ(mount("tmpfs", card.c_str(), "tmpfs", 0, "size=4m"), 0) << strerror(errno);
  std::ofstream(nand + "/config.xml") << "cfg";
  std::ofstream(card + "/old.dat") << "old";
  auto temps = [](const std::string& dir) {
    std::vector<std::string> out;
    for (const std::string& n : Names(dir))
      if (n.rfind(kTempPrefix, 0) == 0) out.push_back(n);
    return out;
  };
  struct Round {
    const char* moment;
    long stopAfter;
    bool sendEnd;
    bool waitTemps;  // killed only once both temporaries hold data
  } rounds[] = {
      {"part of the data written", 30000, false, true},
      {"right after send_start", 0, false, false},
      {"in the middle of the frames", 100000, false, false},
      {"right after send_end", -1, true, false},
  };
  int id = 800;
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.moment);
    const std::string data = Pattern(200000, id);
    std::vector<std::string> targets;
    for (const std::string& dir : {nand, card}) {
      const std::string name = "k" + std::to_string(id) + ".dat";
      ASSERT_EQ(AskWrite(id, name, data.size(), 0, dir), "ok") << OutTail();
      ASSERT_EQ(SendPart(id++, data, r.stopAfter, r.sendEnd), 0);
      targets.push_back(dir + "/" + name);
    }
    if (r.waitTemps) {
      for (int waited = 0; waited < Ms(10000) && (temps(nand).empty() || temps(card).empty()); waited += 20) Sleep(20);
      ASSERT_EQ(temps(nand).size(), 1u) << OutTail();
      ASSERT_EQ(temps(card).size(), 1u) << OutTail();
    }
    ASSERT_EQ(kill(pid_, SIGKILL), 0);
    const int status = fwtest::WaitChild(pid_, 10000);
    EXPECT_TRUE(status != -1 && WIFSIGNALED(status)) << status;
    pid_ = -1;
    srv_->WaitDisconnected(3000);
    if (r.waitTemps) {
      EXPECT_EQ(temps(nand).size() + temps(card).size(), 2u) << "the kill left its temporaries";
    }
    StartUnit("");
    for (const std::string& dir : {nand, card}) {
      for (const std::string& t : temps(dir)) ADD_FAILURE() << "left after the restart: " << dir << "/" << t;
    }
    for (const std::string& t : targets) {
      if (Exists(t)) {
        EXPECT_EQ(accsim::Md5Hex(vctest::ReadFile(t)), accsim::Md5Hex(data)) << t;
      }
    }
    EXPECT_EQ(vctest::ReadFile(nand + "/config.xml"), "cfg");
    EXPECT_EQ(vctest::ReadFile(card + "/old.dat"), "old");
  }
  StopUnit();
  EXPECT_EQ(umount(card.c_str()), 0);
}

// A server that announces and starts transfers it never ends: the unit
// keeps 64 at most (with its own 1,024 descriptors), each with its file
// open, and answers "no_space" to an announcement while all 64 are live; a
// finished transfer frees its place, also for one announced and not yet
// started; the session, and the link check with the descriptors it needs,
// go on as before, through a flood like a faulty server's.
TEST_F(E2eFiles, UnfinishedTransfersAreBounded) {
  constexpr int kPlaces = 64, kIdleLimitMs = 32000;
  const std::string dir = "/tmp/oem/app/lim";
  ASSERT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
  UnitFds();
  auto target = [&](int id) { return dir + "/t" + std::to_string(id) + ".dat"; };
  const std::string data = Pattern(3000, 1);
  const int baseFds = Fds();
  const size_t sessionFrom = srv_->FrameCount();

  struct Row {
    const char* what;
    int writes;         // new transfers announced, ids following on
    const char* start;  // how each is started ("": not started)
    bool finishOldest;  // first the oldest open transfer is sent again whole and ended
    const char* ret;    // the answer to each announcement
    int temps;          // temporaries afterwards
    const char* line;   // printed for the row's last id, "%s" its target
  } rows[] = {
      {"the bound reached", kPlaces, "send_start", false, "ok", kPlaces, "open file %s ok\n"},
      {"one more refused at its announcement", 1, "send_start", false, "no_space", kPlaces, "file name=%s, 2\n"},
      {"a finished transfer frees its place", 1, "file_transfer_ret", true, "ok", kPlaces, "open file %s ok\n"},
      {"full again", 1, "", false, "no_space", kPlaces, "file name=%s, 2\n"},
      {"a place held by one not started yet", 1, "", true, "ok", kPlaces - 1, "file name=%s, 1\n"},
      {"full again, by the one not started", 1, "send_start", false, "no_space", kPlaces - 1, "file name=%s, 2\n"},
      {"a server repeating without end", 1100, "send_start", false, "no_space", kPlaces - 1, "file name=%s, 2\n"},
  };
  int id = 1, oldest = 1;
  std::vector<std::string> lines;
  std::chrono::steady_clock::time_point heldAt;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.finishOldest) {
      // Begun anew after a part went: a start of a transfer that has its
      // file is no new one.
      ASSERT_EQ(SendPart(oldest, Pattern(3000, 2), 1000, false), 0);
      accsim::FileSendSpec spec;
      spec.id = oldest;
      spec.sess = 9;
      ASSERT_EQ(srv_->SendFile(AsBytes(data), spec), 0);
      ASSERT_TRUE(WaitSize(target(oldest), data.size(), Ms(5000))) << OutTail();
      EXPECT_EQ(vctest::ReadFile(target(oldest)), data);
      ++oldest;
    }
    // Sent without waiting, as a server does; the answer to a last command
    // shows that every frame before it was taken.
    const size_t from = srv_->FrameCount();
    const int first = id;
    for (; id < first + r.writes; ++id) {
      const std::string n = std::to_string(id);
      ASSERT_EQ(srv_->SendXml("<root ord=\"req_write_file\" send_id=\"" + n + "\" name=\"t" + n +
                              ".dat\" size=\"3000\" over_write=\"0\" path=\"" + dir + "\"/>"),
                0);
      if (strcmp(r.start, "send_start") == 0) {
        ASSERT_EQ(srv_->SendXml("<root ord=\"send_start\" send_id=\"" + n + "\" size=\"3000\"/>"), 0);
      } else if (*r.start != '\0') {
        ASSERT_EQ(srv_->SendXml("<root ord=\"file_transfer_ret\" path=\"" + dir + "\" size=\"3000\" id=\"" + n +
                                "\" ret=\"send_start\"/>"),
                  0);
      }
    }
    ASSERT_TRUE(Synced(from)) << OutTail();
    if (first == 1) heldAt = std::chrono::steady_clock::now();
    // The held transfers had their start within the last 32 s: judged only
    // while the machine kept that pace (past it they give way, by design).
    const bool live = std::chrono::steady_clock::now() - heldAt < std::chrono::milliseconds(kIdleLimitMs - 2000);
    const std::map<int, std::string> rets = WriteRets(from);
    int wrong = 0;
    std::string firstWrong;
    for (int i = first; i < id; ++i) {
      const std::string ret = rets.count(i) ? rets.at(i) : "(no answer)";
      if (ret == r.ret || (!live && ret == "ok")) continue;
      if (wrong++ == 0) firstWrong = std::to_string(i) + ": \"" + ret + "\"";
    }
    EXPECT_EQ(wrong, 0) << "answers other than " << r.ret << ", the first " << firstWrong;
    if (live) {
      EXPECT_EQ(Temps(dir), r.temps);
      char line[512];
      snprintf(line, sizeof line, r.line, target(id - 1).c_str());
      lines.push_back(line);
    }
    EXPECT_LE(Temps(dir), kPlaces);
    ASSERT_TRUE(Alive()) << OutTail();
    // Room for the link check's socket and every other descriptor: the
    // started transfers hold their own at most.
    EXPECT_LE(Fds(), baseFds + kPlaces + 32) << "of " << kUnitFds;
  }
  // Link checks after the flood (one a second) find their socket.
  Sleep(Ms(2500));
  ASSERT_TRUE(Alive()) << OutTail();
  EXPECT_EQ(Ask("<root ord=\"chk_file_info\" val=\"after\"/>", "chk_file_info_ret"), "no_file");
  EXPECT_TRUE(Exists(target(1)));
  EXPECT_FALSE(Exists(target(kPlaces + 1))) << "a refused transfer wrote its file";
  const std::vector<accsim::Frame> all = srv_->Frames();
  for (size_t i = sessionFrom; i < all.size(); ++i) EXPECT_FALSE(IsOrd(all[i], "dev_login")) << "a new session";
  StopUnit();
  const std::string out = vctest::ReadFile(kOut);
  for (const std::string& l : lines) EXPECT_NE(out.find(l), std::string::npos) << l;
  EXPECT_EQ(out.find("open file " + target(kPlaces + 1) + " "), std::string::npos);
  EXPECT_NE(out.find("req_write_file refused: too many unfinished transfers: " + dir + "\n"), std::string::npos);
  EXPECT_EQ(out.find("Cannot get control socket"), std::string::npos);
  EXPECT_EQ(out.find("eth0 out!"), std::string::npos);
  ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

// Transfers a server leaves unfinished never cost it the next files: the
// ones left give way once they had nothing for more than 32 s (until then a
// new one is refused with "no_space", never answered "ok" and lost), a new
// login drops those of the connection before, and a send_id announced again
// replaces its earlier transfer. Each file answered "ok" lands byte for byte
// at its target; nothing is written for one refused or left.
TEST_F(E2eFiles, TransfersLeftBehindMakeRoomForTheNextFiles) {
  constexpr int kPlaces = 64, kIdleLimitMs = 32000;
  const std::string dir = "/tmp/oem/app/left";
  ASSERT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
  UnitFds();
  const int baseFds = Fds();
  enum Then { kNothing, kIdle, kNewLogin };
  struct Row {
    const char* what;
    int left;           // transfers announced and started, 1,000 of their 3,000 bytes sent
    bool oneId;         // all of them under one send_id (a server retrying one file)
    int refusedAtOnce;  // then transfers answered "no_space" while the left ones are live
    Then then;          // what comes before the whole transfers
    int whole;          // ordinary transfers after that (the first under the retried id)
    int kept;           // left ones still kept then: they give way only as places are needed
    const char* why;    // the line of each left transfer dropped (by the end)
  } rows[] = {
      {"retries of one id", 300, true, 0, kNothing, 2, 0, "announced again"},
      // The next row's left ones take the places of the 63 still kept.
      {"abandoned starts, then ordinary files", kPlaces, false, 1, kIdle, 200, kPlaces - 1, "nothing for "},
      {"across a regained registration", kPlaces, false, 0, kNewLogin, 200, 0, "unfinished when its session ended"},
  };
  int id = 1000;
  struct Expect {
    std::string target, data;
  };
  std::vector<Expect> written;
  std::vector<std::string> absent, lines;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const size_t from = srv_->FrameCount();
    const int retried = id;
    std::vector<int> leftIds;
    for (int i = 0; i < r.left; ++i) {
      const int lid = r.oneId ? retried : id++;
      const std::string name = "l" + std::to_string(lid) + ".dat";
      ASSERT_EQ(srv_->SendXml("<root ord=\"req_write_file\" send_id=\"" + std::to_string(lid) + "\" name=\"" + name +
                              "\" size=\"3000\" over_write=\"0\" path=\"" + dir + "\"/>"),
                0);
      ASSERT_EQ(SendPart(lid, Pattern(3000, lid + i), 1000, false), 0);
      if (!r.oneId || i == 0) leftIds.push_back(lid);
    }
    if (r.oneId) ++id;
    ASSERT_TRUE(Synced(from)) << OutTail();
    const auto leftAt = std::chrono::steady_clock::now();
    const std::map<int, std::string> rets = WriteRets(from);
    std::string oks;
    for (int i = 0; i < (r.oneId ? r.left : 1); ++i) oks += "ok";
    for (int lid : leftIds) {
      EXPECT_EQ(rets.count(lid) ? rets.at(lid) : "(no answer)", oks) << lid;
      absent.push_back(dir + "/l" + std::to_string(lid) + ".dat");
      const std::string line =
          "transfer " + std::to_string(lid) + " of " + dir + "/l" + std::to_string(lid) + ".dat dropped: " + r.why;
      lines.push_back(line);
    }
    EXPECT_EQ(Temps(dir), static_cast<int>(leftIds.size()));
    EXPECT_LE(Fds(), baseFds + kPlaces + 32);

    for (int i = 0; i < r.refusedAtOnce; ++i) {
      const int rid = id++;
      const std::string ret = Write(rid, "n" + std::to_string(rid) + ".dat", Pattern(3000, rid), 0, dir);
      // Judged only while the left ones are surely live.
      if (std::chrono::steady_clock::now() - leftAt < std::chrono::milliseconds(kIdleLimitMs - 2000)) {
        EXPECT_EQ(ret, "no_space") << "a place taken from a live transfer";
      }
      if (ret == "no_space") absent.push_back(dir + "/n" + std::to_string(rid) + ".dat");
    }
    if (r.then == kIdle) {
      // More than 32 session seconds since the left ones' last data.
      Sleep(static_cast<int>(
          kIdleLimitMs + 2500 -
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - leftAt).count()));
    } else if (r.then == kNewLogin) {
      // A command first (the silence rule counts from it), then a length
      // word no frame has: the unit gives the connection up at once and
      // registers again a round period later.
      const size_t before = srv_->FrameCount();
      const int accepted = srv_->Accepted();
      ASSERT_EQ(Ask("<root ord=\"chk_file_info\" val=\"x\"/>", "chk_file_info_ret"), "no_file");
      ASSERT_EQ(srv_->Send({0x10, 0x10, 0x10, 0x10}), 0);
      srv_->Disconnect();
      ASSERT_TRUE(srv_->WaitAccepted(accepted + 1, Ms(30000))) << OutTail();
      std::string why;
      ASSERT_TRUE(product::WaitRegistered(*srv_, before, 10000, &why)) << why;
      EXPECT_EQ(Temps(dir), 0) << "the last connection's transfers kept their files";
    }
    const size_t wholeFrom = srv_->FrameCount();
    for (int i = 0; i < r.whole; ++i) {
      const int wid = r.oneId && i == 0 ? retried : id++;
      const std::string name = (r.oneId && i == 0 ? "l" : "w") + std::to_string(wid) + ".dat";
      const std::string data = Pattern(3000, wid * 7 + i);
      ASSERT_EQ(Write(wid, name, data, 0, dir), "ok") << wid << "\n" << OutTail();
      written.push_back({dir + "/" + name, data});
      if (r.oneId && i == 0) absent.erase(std::find(absent.begin(), absent.end(), dir + "/" + name));
    }
    ASSERT_TRUE(Synced(wholeFrom)) << OutTail();
    ASSERT_TRUE(WaitSize(written.back().target, 3000, Ms(5000))) << OutTail();
    EXPECT_EQ(Temps(dir), r.kept);
    EXPECT_LE(Fds(), baseFds + r.kept + 8);
    ASSERT_TRUE(Alive()) << OutTail();
  }
  for (const Expect& e : written) EXPECT_EQ(vctest::ReadFile(e.target), e.data) << e.target;
  for (const std::string& a : absent) EXPECT_FALSE(Exists(a)) << a;
  StopUnit();
  const std::string out = vctest::ReadFile(kOut);
  for (const std::string& l : lines) EXPECT_NE(out.find(l), std::string::npos) << l;
  ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

// Fetches: a file crosses in 10240-byte chunks with one send_end, the fetch
// id as given; an empty file is "empty_file" and nothing is sent.
TEST_F(E2eFiles, FetchesArriveWhole) {
  struct Case {
    size_t size;
    int id;
    std::vector<size_t> chunks;
  } cases[] = {{10239, 70000, {10239}}, {20480, 70001, {10240, 10240}}, {25000, 70002, {10240, 10240, 4520}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string path = "/tmp/oem/app/f" + std::to_string(c.size);
    const std::string data = Pattern(c.size, c.id);
    std::ofstream(path, std::ios::binary) << data;
    const size_t from = srv_->FrameCount();
    ASSERT_EQ(srv_->SendXml("<root ord=\"req_fetch_file\" name=\"" + path + "\" fetch_id=\"" + std::to_string(c.id) +
                            "\"/>"),
              0);
    accsim::Frame r;
    ASSERT_TRUE(srv_->WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "req_send_write_file_ret"); }, Ms(3000), &r,
                                from))
        << OutTail();
    EXPECT_EQ(Attr(r, "ret"), "ok");
    EXPECT_EQ(Attr(r, "fetch_id"), std::to_string(c.id));
    EXPECT_EQ(Attr(r, "size"), std::to_string(c.size));
    accsim::Reassembly got;
    ASSERT_TRUE(srv_->WaitFileEnd(c.id, Ms(5000), &got)) << OutTail();
    EXPECT_EQ(got.chunks, c.chunks);
    EXPECT_EQ(got.Md5(), accsim::Md5Hex(data));
    Sleep(Ms(200));
    size_t ends = 0;
    const std::vector<accsim::Frame> all = srv_->Frames();
    for (size_t i = from; i < all.size(); ++i) ends += IsOrd(all[i], "send_end");
    EXPECT_EQ(ends, 1u);
  }
  const std::string empty = "/tmp/oem/app/empty";
  std::ofstream(empty) << "";
  const size_t from = srv_->FrameCount();
  ASSERT_EQ(srv_->SendXml("<root ord=\"req_fetch_file\" name=\"" + empty + "\" fetch_id=\"70009\"/>"), 0);
  accsim::Frame r;
  ASSERT_TRUE(
      srv_->WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "req_send_write_file_ret"); }, Ms(3000), &r, from));
  EXPECT_EQ(Attr(r, "ret"), "empty_file");
  Sleep(Ms(300));
  accsim::Reassembly none;
  EXPECT_FALSE(srv_->Received(70009, &none));
  const std::vector<accsim::Frame> all = srv_->Frames();
  for (size_t i = from; i < all.size(); ++i) EXPECT_FALSE(IsOrd(all[i], "send_start"));
}

// Paths the server gets wrong are refused with the commands' own words and
// change nothing: empty, relative, holding a newline, longer than their
// field; removing "/" or a top folder of the unit is never done.
TEST_F(E2eFiles, UnusablePathsAndTopFoldersAreRefused) {
  mkdir("/mnt/nand", 0755);
  std::ofstream("/mnt/nand/canary") << "nand";
  std::ofstream("/tmp/oem/app/canary") << "app";
  const std::string longDir = "/tmp/oem/app/" + std::string(250, 'd');  // over the 255 of the field
  const std::string longFetch = "/tmp/oem/app/" + std::string(120, 'f');  // over what the send block holds
  std::ofstream(longFetch) << "long";
  struct Case {
    std::string xml;
    const char* retOrd;
    const char* ret;
  } cases[] = {
      {"<root ord=\"req_write_file\" send_id=\"1\" name=\"x.dat\" size=\"3\" over_write=\"1\" path=\"\"/>",
       "req_write_file_ret", "no_space"},
      {"<root ord=\"req_write_file\" send_id=\"2\" name=\"x.dat\" size=\"3\" over_write=\"1\" path=\"tmp/oem/app\"/>",
       "req_write_file_ret", "no_space"},
      {"<root ord=\"req_write_file\" send_id=\"3\" name=\"x&#10;y.dat\" size=\"3\" over_write=\"1\" "
       "path=\"/tmp/oem/app\"/>",
       "req_write_file_ret", "no_space"},
      {"<root ord=\"req_write_file\" send_id=\"4\" name=\"x.dat\" size=\"3\" over_write=\"1\" path=\"" + longDir +
           "\"/>",
       "req_write_file_ret", "no_space"},
      {"<root ord=\"req_fetch_file\" name=\"\" fetch_id=\"5\"/>", "req_send_write_file_ret", "no_file"},
      {"<root ord=\"req_fetch_file\" name=\"tmp/oem/app/canary\" fetch_id=\"6\"/>", "req_send_write_file_ret",
       "no_file"},
      {"<root ord=\"req_fetch_file\" name=\"/tmp/oem/app/canary&#10;\" fetch_id=\"7\"/>", "req_send_write_file_ret",
       "no_file"},
      {"<root ord=\"req_fetch_file\" name=\"" + longFetch + "\" fetch_id=\"8\"/>", "req_send_write_file_ret",
       "no_file"},
      {"<root ord=\"chk_dir_info\" val=\"\"/>", "chk_dir_info_ret", "no_dir"},
      {"<root ord=\"chk_dir_info\" val=\"tmp/oem/app\"/>", "chk_dir_info_ret", "no_dir"},
      {"<root ord=\"chk_file_info\" val=\"\"/>", "chk_file_info_ret", "no_file"},
      {"<root ord=\"chk_file_info\" val=\"canary&#10;\"/>", "chk_file_info_ret", "no_file"},
      {"<root ord=\"del_file_info\" val=\"\"/>", "del_file_info_ret", "failed"},
      {"<root ord=\"del_file_info\" val=\"tmp/oem/app/canary\"/>", "del_file_info_ret", "failed"},
      {"<root ord=\"del_file_info\" val=\"/tmp/oem/app/canary&#10;\"/>", "del_file_info_ret", "failed"},
      {"<root ord=\"del_file_info\" val=\"/\"/>", "del_file_info_ret", "failed"},
      {"<root ord=\"del_file_info\" val=\"/mnt/nand\"/>", "del_file_info_ret", "failed"},
      {"<root ord=\"del_file_info\" val=\"/tmp/oem/app/../../../mnt/nand/\"/>", "del_file_info_ret", "failed"},
      {"<root ord=\"del_file_info\" val=\"/tmp/oem/app\"/>", "del_file_info_ret", "failed"},
      {"<root ord=\"del_file_info\" val=\"/proc/self/root/mnt/nand\"/>", "del_file_info_ret", "failed"},
  };
  const size_t fetchFrom = srv_->FrameCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(Ask(c.xml, c.retOrd), c.ret) << OutTail();
  }
  Sleep(Ms(300));
  for (size_t i = fetchFrom; i < srv_->Frames().size(); ++i) EXPECT_FALSE(IsOrd(srv_->Frames()[i], "send_start"));
  EXPECT_EQ(vctest::ReadFile("/mnt/nand/canary"), "nand");
  EXPECT_EQ(vctest::ReadFile("/tmp/oem/app/canary"), "app");
  EXPECT_EQ(vctest::ReadFile(longFetch), "long");
  EXPECT_FALSE(Exists("/tmp/oem/app/x.dat"));
  EXPECT_FALSE(Exists("/tmp/oem/app/x\ny.dat"));
}

// A link in the unit's folder: nothing is written through it, removing it
// removes the link alone; a name with a blank and ";" is exactly that file
// for writing, fetching and removing.
TEST_F(E2eFiles, LinksAndShellCharactersStayPlainNames) {
  std::ofstream("/etc/e2e-canary") << "etc";
  unlink("/tmp/oem/app/l");
  ASSERT_EQ(symlink("/etc", "/tmp/oem/app/l"), 0);
  ASSERT_EQ(symlink("/etc/e2e-canary", "/tmp/oem/app/lf"), 0);
  EXPECT_EQ(AskWrite(400, "l", 3, 1), "no_space");
  EXPECT_EQ(AskWrite(401, "lf", 3, 1), "no_space");
  EXPECT_EQ(vctest::ReadFile("/etc/e2e-canary"), "etc");

  EXPECT_EQ(Del("/tmp/oem/app/l/"), "ok");
  EXPECT_EQ(Del("/tmp/oem/app/lf"), "ok");
  EXPECT_FALSE(Exists("/tmp/oem/app/l"));
  EXPECT_FALSE(Exists("/tmp/oem/app/lf"));
  EXPECT_EQ(vctest::ReadFile("/etc/e2e-canary"), "etc");
  EXPECT_TRUE(Exists("/etc/hostname") || Exists("/etc/passwd"));

  // Neighbours a shell would reach: "a", "b;c.dat" split at the blank or the ";".
  for (const char* n : {"a", "b", "c.dat"}) std::ofstream(std::string("/tmp/oem/app/") + n) << n;
  const std::string name = "a b;c.dat", path = "/tmp/oem/app/" + name;
  const std::string data = Pattern(15000, 402);
  ASSERT_EQ(Write(402, name, data, 1), "ok") << OutTail();
  ASSERT_TRUE(WaitSize(path, data.size(), Ms(5000))) << OutTail();
  EXPECT_EQ(vctest::ReadFile(path), data);
  std::string got;
  EXPECT_EQ(Fetch(70402, path, &got), "ok");
  EXPECT_EQ(accsim::Md5Hex(got), accsim::Md5Hex(data));
  EXPECT_EQ(Del(path), "ok");
  EXPECT_FALSE(Exists(path));
  for (const char* n : {"a", "b", "c.dat"}) EXPECT_EQ(vctest::ReadFile(std::string("/tmp/oem/app/") + n), n) << n;
}

// A full card and a read-only folder: the old file stays, no temporary is
// left, the unwritable folder answers "no_space".
TEST_F(E2eFiles, FullAndReadOnlyFoldersKeepTheOldFile) {
  const std::string small = "/tmp/oem/app/small", ro = "/tmp/oem/app/ro";
  for (const std::string& d : {small, ro}) {
    umount(d.c_str());
    mkdir(d.c_str(), 0755);
  }
  ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k"), 0) << strerror(errno);
  ASSERT_EQ(mount("tmpfs", ro.c_str(), "tmpfs", 0, "size=64k"), 0) << strerror(errno);
  const std::string old = "the old contents\n";
  std::ofstream(small + "/keep.dat") << old;
  std::ofstream(ro + "/keep.dat") << old;
  ASSERT_EQ(mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << strerror(errno);

  // Room when asked, full by the time the frames come.
  const std::string data = Pattern(40000, 500);
  ASSERT_EQ(AskWrite(500, "keep.dat", data.size(), 1, small), "ok") << OutTail();
  ASSERT_EQ(system(("dd if=/dev/zero of=" + small + "/ballast bs=4k 2>/dev/null").c_str()) != -1, true);
  accsim::FileSendSpec spec;
  spec.id = 500;
  spec.sess = 9;
  ASSERT_EQ(srv_->SendFile(AsBytes(data), spec), 0);
  Sleep(Ms(800));
  EXPECT_EQ(vctest::ReadFile(small + "/keep.dat"), old);
  for (const std::string& n : Names(small)) EXPECT_NE(n.rfind(kTempPrefix, 0), 0u) << "a temporary left: " << n;

  // A new file and an existing one in the read-only folder.
  EXPECT_EQ(AskWrite(501, "new.dat", 10, 1, ro), "no_space");
  EXPECT_EQ(AskWrite(502, "keep.dat", 10, 1, ro), "no_space");
  EXPECT_EQ(vctest::ReadFile(ro + "/keep.dat"), old);
  StopUnit();
  for (const std::string& d : {small, ro}) EXPECT_EQ(umount(d.c_str()), 0) << d;
}

// A listing: files only, in byte order as `LC_ALL=C ls -1` gives them,
// subfolders alone are "no_dir", and a folder too big for the reply gives
// well-formed XML of whole entries.
TEST_F(E2eFiles, FolderListingsFitTheirReply) {
  const std::string d = "/tmp/oem/app/list", sub = "/tmp/oem/app/subs", big = "/tmp/oem/app/big";
  ASSERT_EQ(system(("rm -rf " + d + " " + sub + " " + big + " && mkdir -p " + d + "/inner " + sub + "/x " + sub +
                    "/y " + big)
                       .c_str()),
            0);
  for (const char* n : {"b.txt", "B.txt", "a b", "_x", "10", "9", "z;1"}) std::ofstream(d + "/" + n) << n;
  for (int i = 0; i < 2000; ++i) {
    char n[64];
    snprintf(n, sizeof n, "/entry-%04d-of-a-long-listing.dat", i);
    std::ofstream(big + n) << "";
  }
  auto files = [](const accsim::Frame& f) {
    std::vector<std::string> out;
    const std::string x = f.kind == "xm" ? f.Text() : f.xml;
    // The writer wraps long lines: a blank or a newline before the attribute.
    static const std::regex entry("<file\\s+val=\"([^\"]*)\"");
    for (std::sregex_iterator m(x.begin(), x.end(), entry), end; m != end; ++m) out.push_back((*m)[1]);
    return out;
  };
  auto lsC = [](const std::string& dir) {
    std::vector<std::string> out;
    FILE* p = popen(("cd '" + dir + "' && LC_ALL=C ls -1p | grep -v /$").c_str(), "r");
    char line[512];
    while (p != nullptr && fgets(line, sizeof line, p) != nullptr) {
      std::string l(line);
      l.pop_back();
      out.push_back(dir + "/" + l);
    }
    if (p != nullptr) pclose(p);
    return out;
  };
  accsim::Frame r;
  ASSERT_EQ(Ask("<root ord=\"chk_dir_info\" val=\"" + d + "\"/>", "chk_dir_info_ret", &r), "ok") << OutTail();
  EXPECT_EQ(files(r), lsC(d)) << (r.kind == "xm" ? r.Text() : r.xml);
  EXPECT_EQ(Ask("<root ord=\"chk_dir_info\" val=\"" + sub + "\"/>", "chk_dir_info_ret"), "no_dir");
  EXPECT_EQ(Ask("<root ord=\"chk_dir_info\" val=\"/tmp/oem/app/none\"/>", "chk_dir_info_ret"), "no_dir");

  ASSERT_EQ(Ask("<root ord=\"chk_dir_info\" val=\"" + big + "\"/>", "chk_dir_info_ret", &r), "ok") << OutTail();
  const std::string xml = r.kind == "xm" ? r.Text() : r.xml;
  std::ofstream("/tmp/e2e-listing.xml") << xml;
  EXPECT_EQ(system("xmllint --noout /tmp/e2e-listing.xml"), 0) << xml.substr(xml.size() > 300 ? xml.size() - 300 : 0);
  const std::vector<std::string> got = files(r), all = lsC(big);
  ASSERT_GT(got.size(), 10u);
  ASSERT_LT(got.size(), all.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin())) << "whole entries, from the first, in order";
}

// The server stops reading in the middle of a fetch: the sending thread
// gives up within about 3 s without a send_end, and the next fetch works.
TEST_F(E2eFiles, StalledFetchEndsAndTheNextOneWorks) {
  const std::string path = "/tmp/oem/app/stall.dat";
  ASSERT_EQ(system(("head -c 48M /dev/zero > " + path).c_str()), 0);
  // The answer and send_start are read, then nothing for 5 s: the file's
  // frames fill the socket buffers and the sender waits. Had it not given
  // up by the end of the pause, the whole file and send_end would follow.
  const size_t from = srv_->FrameCount();
  ASSERT_EQ(srv_->SendXml("<root ord=\"req_fetch_file\" name=\"" + path + "\" fetch_id=\"71000\"/>"), 0);
  accsim::Frame r;
  ASSERT_TRUE(srv_->WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "send_start"); }, Ms(3000), &r, from))
      << OutTail();
  srv_->PauseReading(5000);
  Sleep(5500);
  const std::string small = "/tmp/oem/app/after.dat", data = Pattern(12000, 71001);
  std::ofstream(small, std::ios::binary) << data;
  std::string got;
  const size_t again = srv_->FrameCount();
  std::string ret = Fetch(71001, small, &got, 5000);
  if (ret != "ok" || got != data) {
    // A frame cut by the stall ends the session: the unit logs in again.
    ASSERT_TRUE(srv_->WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "dev_login"); }, Ms(20000), nullptr, again))
        << OutTail();
    Sleep(500);
    ret = Fetch(71002, small, &got, 5000);
  }
  EXPECT_EQ(ret, "ok") << OutTail();
  EXPECT_EQ(accsim::Md5Hex(got), accsim::Md5Hex(data));
  accsim::Reassembly stalled;
  srv_->Received(71000, &stalled);
  EXPECT_FALSE(stalled.ended) << "a send_end after a stalled transfer";
  EXPECT_LT(stalled.bytes.size(), size_t(48) << 20);
  unlink(path.c_str());
}

// A picture left for upload crosses to a real FTP server through the
// testbed's script: the bytes equal, in the ftpPath folder, the script's
// eight arguments in order, the picture and its mark removed only after the
// script ended, the success prompt played. The password shows in no output.
TEST_F(E2eFiles, FtpUploadReachesTheServer) {
  const char* pwd = "Qv4-e2e-ftp-Secret";
  ASSERT_EQ(system("rm -rf /tmp/ftproot /tmp/ftp_journal /tmp/e2e-ftp-args /tmp/oem/app/*.jpeg "
                   "/tmp/oem/app/*.jpeg.ok /tmp/oem/app/bug.log"),
            0);
  const std::string cmd = std::string("/usr/bin/python3 ") + VC_FIRMWARE_DIR +
                          "/ftp_server.py 192.168.1.100 2121 /tmp/ftproot cam " + pwd +
                          " /tmp/ftp_journal >/tmp/ftpd.log 2>&1 & echo $! > /tmp/ftpd.pid";
  ASSERT_EQ(vctest::PeerSystem(cmd.c_str()), 0);
  // The journal appears once the server listens.
  for (int i = 0; i < 500 && access("/tmp/ftp_journal", F_OK) != 0; ++i) Sleep(10);
  ASSERT_EQ(access("/tmp/ftp_journal", F_OK), 0) << vctest::ReadFile("/tmp/ftpd.log");
  // The testbed's script, its arguments noted (by the test, not the unit)
  // and the moment it ended.
  std::ofstream("/tmp/oem/app/ftp_up.sh") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > /tmp/e2e-ftp-args\n/bin/sh "
                                          << VC_FIRMWARE_DIR << "/ftp_up.sh \"$@\"\nrc=$?\n"
                                          << "ls /tmp/oem/app > /tmp/e2e-ftp-seen\nexit $rc\n";
  chmod("/tmp/oem/app/ftp_up.sh", 0755);
  ASSERT_EQ(system("cp /tmp/e2e-snap.jpeg /tmp/oem/app/door.jpeg && : > /tmp/oem/app/door.jpeg.ok"), 0);
  const size_t media = Media().journal().Lines().size(), logs = sims_[0]->journal().Lines().size();
  StartUnit(std::string("ftpIp=192.168.1.100\nftpPort=2121\nftpUser=cam\nftpPwd=") + pwd +
            "\nftpPath=/door/one\nneedLog=1\n");
  ASSERT_TRUE(WaitLine(Media(), media, {"\"cmd\":305", "suc.mp3"}, Ms(20000))) << OutTail();
  EXPECT_EQ(system("cmp /tmp/e2e-snap.jpeg /tmp/ftproot/door/one/ARCdoor.jpeg"), 0)
      << vctest::ReadFile("/tmp/ftp_journal");
  EXPECT_NE(vctest::ReadFile("/tmp/ftp_journal").find("/tmp/ftproot/door/one/ARCdoor.jpeg"), std::string::npos);
  EXPECT_EQ(vctest::ReadFile("/tmp/e2e-ftp-args"), std::string("192.168.1.100\ncam\n") + pwd +
                                                       "\n/door/one\n/tmp/oem/app\ndoor.jpeg\n2121\nARCdoor.jpeg\n");
  // While the script ran the picture was still there; after it, both are gone.
  EXPECT_NE(vctest::ReadFile("/tmp/e2e-ftp-seen").find("door.jpeg\n"), std::string::npos);
  Sleep(200);
  EXPECT_FALSE(Exists("/tmp/oem/app/door.jpeg"));
  EXPECT_FALSE(Exists("/tmp/oem/app/door.jpeg.ok"));
  StopUnit();
  vctest::PeerSystem("kill $(cat /tmp/ftpd.pid)");
  EXPECT_EQ(vctest::ReadFile(kOut).find(pwd), std::string::npos) << "stdout/stderr";
  EXPECT_EQ(vctest::ReadFile("/tmp/oem/app/bug.log").find(pwd), std::string::npos) << "bug.log";
  const std::vector<std::string> lines = sims_[0]->journal().Lines();
  for (size_t i = logs; i < lines.size(); ++i) EXPECT_EQ(lines[i].find(pwd), std::string::npos) << lines[i];
}

// No server address: the failure prompt, the block free for a fetch.
TEST_F(E2eFiles, FtpWithoutAddressFailsAndFreesTheBlock) {
  ASSERT_EQ(system("rm -f /tmp/oem/app/*.jpeg /tmp/oem/app/*.jpeg.ok"), 0);
  ASSERT_EQ(system("cp /tmp/e2e-snap.jpeg /tmp/oem/app/lone.jpeg"), 0);
  const size_t media = Media().journal().Lines().size();
  StartUnit("ftpIp=\nftpPort=2121\nftpUser=cam\nftpPwd=x\nftpPath=/p\n");
  ASSERT_TRUE(WaitLine(Media(), media, {"\"cmd\":305", "fail.mp3"}, Ms(10000))) << OutTail();
  const std::string data = Pattern(5000, 72000);
  std::ofstream("/tmp/oem/app/after-ftp.dat", std::ios::binary) << data;
  std::string got;
  EXPECT_EQ(Fetch(72000, "/tmp/oem/app/after-ftp.dat", &got), "ok");
  EXPECT_EQ(got, data);
}

// ---------------------------------------------------------------- schedules

// A schedule file as the server writes it; a duration of 0 is none.
std::string ScheduleXml(const std::string& name, int type, const std::string& week, time_t start, int freeze,
                        const std::vector<std::pair<std::string, int>>& sources, int random = 1, int duration = 0) {
  char when[32];
  struct tm lt;
  localtime_r(&start, &lt);
  strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &lt);
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><task><row><tsk_guid val=\"" + name +
                  "\"/><tsk_name val=\"" + name + "\"/><tsk_src_type val=\"0\"/><tsk_job_type val=\"" +
                  std::to_string(type) + "\"/><tsk_week_data val=\"" + week + "\"/><tsk_start_time val=\"" + when +
                  "\"/><tsk_has_dura val=\"" + std::to_string(duration > 0 ? 1 : 0) + "\"/><tsk_duration val=\"" +
                  std::to_string(duration) + "\"/><tsk_has_stop_time val=\"0\"/><tsk_flag_random val=\"" +
                  std::to_string(random) + "\"/><tsk_play_volumn val=\"7\"/><tsk_freeze val=\"" +
                  std::to_string(freeze) + "\"/></row><srcs>";
  for (const auto& src : sources)
    x += "<src><src_info val=\"" + src.first + "\"><tm_long val=\"" + std::to_string(src.second) +
         "\"/></src_info></src>";
  return x + "</srcs></task></root>";
}

// Seconds from now to the tasks' start: the program is up and its player
// runs by then (qemu-arm starts it slower).
int ScheduleLeadSec() { return product::StartupMs(3000) / 1000; }

// Three tasks due in ScheduleLeadSec() local time: one daily with two 2-s
// sources, one frozen, one weekly for another weekday. Returns the due time.
time_t WriteSchedules() {
  EXPECT_EQ(system("rm -f /tmp/oem/app/*.xml"), 0);
  for (const char* n : {"s1", "s2", "frozen", "week"}) std::ofstream(std::string("/tmp/oem/mp3/") + n + ".mp3") << n;
  const time_t due = time(nullptr) + ScheduleLeadSec();
  struct tm lt;
  localtime_r(&due, &lt);
  std::string week = "0000000";
  week[static_cast<size_t>((lt.tm_wday + 3) % 7)] = '1';
  std::ofstream("/tmp/oem/app/a-daily.xml")
      << ScheduleXml("daily", 0, "1111111", due, 0, {{"/tmp/oem/mp3/s1.mp3", 2}, {"/tmp/oem/mp3/s2.mp3", 2}});
  std::ofstream("/tmp/oem/app/b-frozen.xml")
      << ScheduleXml("frozen", 0, "1111111", due, 1, {{"/tmp/oem/mp3/frozen.mp3", 2}});
  std::ofstream("/tmp/oem/app/c-week.xml")
      << ScheduleXml("week", 7, week, due, 0, {{"/tmp/oem/mp3/week.mp3", 2}});
  return due;
}

// The media journal's plays (305 path) and stops (306) from line `from`,
// with the time each came.
std::vector<std::pair<std::string, long long>> Plays(const fwsim::Sim& media, size_t from) {
  std::vector<std::pair<std::string, long long>> out;
  const std::vector<std::string> lines = media.journal().Lines();
  static const std::regex path("\"path\":\"([^\"]*)\"");
  for (size_t i = from; i < lines.size(); ++i) {
    std::smatch m;
    const long long ms = fwtest::JsonInt(lines[i], "t_ms");
    if (lines[i].find("\"cmd\":306") != std::string::npos) out.push_back({"stop", ms});
    else if (lines[i].find("\"cmd\":305") != std::string::npos && std::regex_search(lines[i], m, path))
      out.push_back({m[1], ms});
  }
  return out;
}

// Offline (the server refuses): the daily task's sources play at their
// local second, one after the other, with the task's volume; the frozen
// and the other weekday's tasks never play.
TEST_F(E2eFiles, SchedulesPlayOfflineAtTheirLocalTime) {
  srv_->Stop();
  const size_t media = Media().journal().Lines().size(), main = Main().journal().Lines().size();
  const time_t due = WriteSchedules();
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The due second on the journal's clock (within the second it began).
  const long long dueMs = ts.tv_sec * 1000LL + ts.tv_nsec / 1000000 + (due - time(nullptr)) * 1000LL;
  SpawnUnit("");
  ASSERT_GT(pid_, 0);
  std::vector<std::pair<std::string, long long>> plays;
  for (int waited = 0; waited < ScheduleLeadSec() * 1000 + 9000; waited += 100) {
    plays = Plays(Media(), media);
    bool second = false;
    for (const auto& p : plays) second = second || p.first == "/tmp/oem/mp3/s2.mp3";
    if (second) break;
    Sleep(100);
  }
  // The second source's two seconds, then the stop: waited for rather than
  // slept, a loaded machine may take longer.
  auto stopAfterTheSecond = [&] {
    bool second = false;
    for (const auto& p : Plays(Media(), media)) {
      second = second || p.first == "/tmp/oem/mp3/s2.mp3";
      if (second && p.first == "stop") return true;
    }
    return false;
  };
  for (int waited = 0; waited < 8000 && !stopAfterTheSecond(); waited += 100) Sleep(100);
  plays = Plays(Media(), media);
  std::string seen;
  for (const auto& p : plays) seen += p.first + "@" + std::to_string(p.second) + " ";
  long long s1 = -1, s2 = -1, stopAfter = -1;
  for (const auto& p : plays) {
    EXPECT_NE(p.first, "/tmp/oem/mp3/frozen.mp3") << seen;
    EXPECT_NE(p.first, "/tmp/oem/mp3/week.mp3") << seen;
    if (p.first == "/tmp/oem/mp3/s1.mp3" && s1 < 0) s1 = p.second;
    if (p.first == "/tmp/oem/mp3/s2.mp3" && s2 < 0) s2 = p.second;
    if (p.first == "stop" && s2 >= 0 && p.second > s2) stopAfter = p.second;
  }
  ASSERT_GE(s1, 0) << seen << OutTail();
  ASSERT_GE(s2, 0) << seen;
  EXPECT_NEAR(static_cast<double>(s1 - dueMs), 0.0, 1100.0) << seen;
  EXPECT_NEAR(static_cast<double>(s2 - s1), 2000.0, 1100.0) << seen;
  EXPECT_GE(stopAfter, 0) << "a stop after the last source: " << seen;
  // The task's volume went to the audio settings before the first play.
  EXPECT_TRUE(WaitLine(Main(), main, {"\"cmd\":527"}, 100) || WaitLine(Media(), media, {"\"cmd\":527"}, 100))
      << "no volume request";
  StopUnit();
  EXPECT_EQ(system("rm -f /tmp/oem/app/*.xml"), 0);
  RestartServer();
}

// Offline, a looping task (random 3) with a 5-s duration and two 2-s
// sources: s1, s2, then s1 again, and the stop once the duration is over.
// The player counts its passes, so the order holds at any pace.
TEST_F(E2eFiles, ScheduleLoopStartsOverUntilItsDurationEnds) {
  srv_->Stop();
  const size_t media = Media().journal().Lines().size();
  EXPECT_EQ(system("rm -f /tmp/oem/app/*.xml"), 0);
  for (const char* n : {"s1", "s2"}) std::ofstream(std::string("/tmp/oem/mp3/") + n + ".mp3") << n;
  const time_t due = time(nullptr) + ScheduleLeadSec();
  std::ofstream("/tmp/oem/app/a-loop.xml")
      << ScheduleXml("loop", 0, "1111111", due, 0, {{"/tmp/oem/mp3/s1.mp3", 2}, {"/tmp/oem/mp3/s2.mp3", 2}}, 3, 5);
  SpawnUnit("");
  ASSERT_GT(pid_, 0);
  // The plays in order, and whether a stop came after the third.
  auto seen = [&](bool* stopAfterThird) {
    std::vector<std::string> order;
    *stopAfterThird = false;
    for (const auto& p : Plays(Media(), media)) {
      if (p.first != "stop")
        order.push_back(p.first);
      else if (order.size() >= 3)
        *stopAfterThird = true;
    }
    return order;
  };
  bool stopped = false;
  for (int waited = 0; waited < ScheduleLeadSec() * 1000 + 15000; waited += 100) {
    seen(&stopped);
    if (stopped) break;
    Sleep(100);
  }
  // Past the end a few more passes: the loop plays nothing more.
  Sleep(3000);
  const std::vector<std::string> order = seen(&stopped);
  std::string text;
  for (const std::string& o : order) text += o + " ";
  EXPECT_EQ(order, (std::vector<std::string>{"/tmp/oem/mp3/s1.mp3", "/tmp/oem/mp3/s2.mp3", "/tmp/oem/mp3/s1.mp3"}))
      << text << OutTail();
  EXPECT_TRUE(stopped) << text;
  StopUnit();
  EXPECT_EQ(system("rm -f /tmp/oem/app/*.xml"), 0);
  RestartServer();
}

// Online: nothing of the schedule plays while registered, a prompt the
// server plays is not stopped, and a reload while the player runs answers
// "already". The tasks are written again once the unit is registered (its
// start-up may take longer than their lead) and reloaded, so their second
// comes while it is online.
TEST_F(E2eFiles, SchedulesKeepQuietWhileOnline) {
  WriteSchedules();
  StartUnit("");
  const size_t media = Media().journal().Lines().size();
  EXPECT_EQ(Ask("<root ord=\"play_mp3_file\" val=\"/tmp/oem/mp3/s1.mp3\" io_idx=\"1\"/>", "play_mp3_file_ret"), "ok");
  const time_t due = WriteSchedules();
  EXPECT_EQ(Ask("<root ord=\"req_start_offline_tasks_deamom\"/>", "req_start_offline_tasks_deamom_ret"), "already");
  ASSERT_LT(time(nullptr), due) << "the reload came after the tasks' second";
  // Past the tasks' due second and the first source's two seconds.
  while (time(nullptr) < due + 3) Sleep(100);
  const std::vector<std::pair<std::string, long long>> plays = Plays(Media(), media);
  std::string seen;
  for (const auto& p : plays) seen += p.first + " ";
  size_t played = 0, stopsAfterPlay = 0;
  for (const auto& p : plays) {
    if (p.first == "stop") stopsAfterPlay += played > 0 ? 1 : 0;
    else ++played;
  }
  EXPECT_EQ(played, 1u) << seen;
  EXPECT_EQ(stopsAfterPlay, 0u) << "the server's prompt was stopped: " << seen;
  StopUnit();
  EXPECT_EQ(system("rm -f /tmp/oem/app/*.xml"), 0);
}

}  // namespace
