// The file manager of the access server against the whole program: files
// written to the unit as "fl" frames land whole (or not at all), files
// fetched from it arrive whole at accsim with one send_end.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_io_unit.h"

namespace {

using namespace e2e;

// The receiver's temporaries beside their targets.
const char kTempPrefix[] = ".vcrecv-";

class E2eFiles : public E2eUnit {
 protected:
  void SetUp() override { StartUnit(""); }

  // req_write_file and its answer's ret word.
  static std::string AskWrite(int id, const std::string& name, size_t size, int overWrite,
                              const std::string& dir = "/tmp/oem/app") {
    const size_t from = srv_->FrameCount();
    EXPECT_EQ(srv_->SendXml("<root ord=\"req_write_file\" send_id=\"" + std::to_string(id) + "\" name=\"" + name +
                            "\" size=\"" + std::to_string(size) + "\" over_write=\"" + std::to_string(overWrite) +
                            "\" path=\"" + dir + "\"/>"),
              0);
    accsim::Frame r;
    if (!srv_->WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "req_write_file_ret"); }, 3000, &r, from))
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
    ASSERT_TRUE(WaitSize(path, c.size, 5000)) << OutTail();
    Sleep(50);
    EXPECT_EQ(accsim::Md5Hex(vctest::ReadFile(path)), accsim::Md5Hex(data));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (std::string(c.name).size() > 4 && std::string(c.name).substr(std::string(c.name).size() - 4) == ".bin") {
      std::string line;
      ASSERT_TRUE(WaitLine(Main(), main, {"\"event\":\"req\"", "\"cmd\":1009"}, 3000, &line)) << OutTail();
      EXPECT_NE(line.find(path), std::string::npos) << line;
      Sleep(300);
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
    accsim::FileSendSpec spec;
    spec.id = id++;
    spec.sess = 9;
    spec.stopAfter = c.stop;
    spec.sendEnd = c.sendEnd;
    ASSERT_EQ(srv_->SendFile(AsBytes(data), spec), 0);
    Sleep(500);
    EXPECT_EQ(vctest::ReadFile(path), old);
  }
  StopUnit();
  for (const std::string& n : Names("/tmp/oem/app"))
    EXPECT_NE(n.rfind(kTempPrefix, 0), 0u) << "a temporary left: " << n;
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
    ASSERT_TRUE(srv_->WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "req_send_write_file_ret"); }, 3000, &r,
                                from))
        << OutTail();
    EXPECT_EQ(Attr(r, "ret"), "ok");
    EXPECT_EQ(Attr(r, "fetch_id"), std::to_string(c.id));
    EXPECT_EQ(Attr(r, "size"), std::to_string(c.size));
    accsim::Reassembly got;
    ASSERT_TRUE(srv_->WaitFileEnd(c.id, 5000, &got)) << OutTail();
    EXPECT_EQ(got.chunks, c.chunks);
    EXPECT_EQ(got.Md5(), accsim::Md5Hex(data));
    Sleep(200);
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
      srv_->WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "req_send_write_file_ret"); }, 3000, &r, from));
  EXPECT_EQ(Attr(r, "ret"), "empty_file");
  Sleep(300);
  accsim::Reassembly none;
  EXPECT_FALSE(srv_->Received(70009, &none));
  const std::vector<accsim::Frame> all = srv_->Frames();
  for (size_t i = from; i < all.size(); ++i) EXPECT_FALSE(IsOrd(all[i], "send_start"));
}

}  // namespace
