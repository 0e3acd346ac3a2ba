// Resolution list selection and edits by product, marker files and edition
// tags; the capability texts through an outside checker; audio and 3G tables.
#include "platform/res_tables.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/product_table.h"

extern char** environ;

namespace {

struct NamedList {
  const char* name;
  VideoResEntry* rows;
};

#define L(x) {#x, x}
const NamedList kLists[] = {
    L(no_video_res_list), L(ov2710_res_list), L(ov2710_res_list_vt310z), L(ov2710_res_list_180),
    L(ov2710_res_list_360), L(mstar_1080p_res_list_cust), L(mstar_1080p_res_list_only264),
    L(cust_1080p_res_list), L(ze1080p_res_list_313e), L(sc2232_res_list_vn310s3), L(sc2135_res_list),
    L(sc2135_res_list_3mp), L(sc2135_res_list_960p), L(imx323_res_list), L(sc2235_res_list_313e),
    L(sc2235_res_list_313e_3mp), L(sc2235_res_list_316dm), L(sc2235_res_list_316dm_vn310s),
    L(sc4236_res_list), L(sc4236_res_list_3MP), L(ov4689_res_list), L(imx335_res_list), L(test_res_list),
};
#undef L

std::string NameOf(const VideoResEntry* p) {
  if (p == nullptr) return "null";
  for (const NamedList& l : kLists)
    if (l.rows == p) return l.name;
  return "?";
}

int Rows(const VideoResEntry* p) {
  int n = 0;
  while (p[n].codec != nullptr) ++n;
  return n;
}

void Spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// "res/codec" of the default rows of one stream.
std::string Defaults(const VideoResEntry* p, int stream) {
  std::string s;
  for (; p != nullptr && p->codec != nullptr; ++p)
    if (p->stream == stream && p->is_default > 0) s += std::string(s.empty() ? "" : " ") + p->codec + "/" + p->resolution;
  return s;
}

std::string VideoCaps(int size) {
  std::vector<char> buf(static_cast<size_t>(size));
  GetVideoResList(buf.data(), size);
  return std::string(buf.data());
}

// Every case starts from the shipped tables and no marker files: the edits
// change the lists for the life of the process.
class ResTables : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const NamedList& l : kLists) saved_.emplace_back(l.rows, l.rows + Rows(l.rows) + 1);
    Clean();
  }
  void TearDown() override {
    for (size_t i = 0; i < saved_.size(); ++i) std::copy(saved_[i].begin(), saved_[i].end(), kLists[i].rows);
  }
  static void Clean() {
    if (system("rm -rf /opt/ch/* /etc/filesys.ver /tmp/product_type.txt") != 0) ADD_FAILURE();
    mkdir("/opt/ch", 0755);
  }
  static void Product(const char* model) { Spit(PRODUCT_TYPE_FILE, model); }
  std::vector<std::vector<VideoResEntry>> saved_;
};

TEST_F(ResTables, ShippedRowCounts) {
  const int counts[] = {0, 12, 12, 4, 5, 14, 6, 5, 2, 2, 14, 16, 12, 16, 23, 26, 24, 18, 33, 24, 36, 33, 13};
  for (size_t i = 0; i < sizeof(counts) / sizeof(counts[0]); ++i) {
    EXPECT_EQ(counts[i], Rows(kLists[i].rows)) << kLists[i].name;
    const VideoResEntry& end = kLists[i].rows[counts[i]];
    EXPECT_EQ(nullptr, end.resolution);
    const bool short_limit = strstr(kLists[i].name, "313e") != nullptr || counts[i] == 2;
    EXPECT_EQ(short_limit ? 25 : 30, end.fps_limit) << kLists[i].name;
    for (const VideoResEntry* e = kLists[i].rows; e->codec != nullptr; ++e)
      EXPECT_EQ(e->fps_max, e->fps_limit) << kLists[i].name << " " << e->resolution;
  }
}

TEST_F(ResTables, Selection) {
  struct {
    const char* model;
    std::vector<const char*> flags;
    const char* version;  // /etc/filesys.ver, null: none
    const char* list;
    const char* main_defaults;
    const char* sub_defaults;
  } cases[] = {
      {"KSU09", {}, nullptr, "no_video_res_list", "", ""},
      {"VT310K", {}, nullptr, "ov2710_res_list", "H265/1080P", "H265/VGA"},
      {"VT310K", {}, "v1_GQ_x", "mstar_1080p_res_list_only264", "H264/1080P", "H264/VGA"},
      {"VT310K", {"fisheye.180.flag"}, "_GQ", "ov2710_res_list_180", "H265/1080P", "H265/VGA"},
      {"VT310K", {"fisheye.360.flag", "fisheye.180.flag"}, nullptr, "ov2710_res_list_360", "H265/1056X1056",
       "H265/480X480"},
      {"VT310U", {}, "_GQ", "mstar_1080p_res_list_only264", "H264/1080P", "H264/VGA"},
      {"VT310R", {}, "_GQ", "mstar_1080p_res_list_only264", "H264/1080P", "H264/VGA"},
      // The tag replaces only the three ov2710 products' choice.
      {"VT310Z", {}, "_GQ", "ov2710_res_list_vt310z", "H265/1080P", "H265/640X360"},
      {"VR310W", {}, "_GQ", "mstar_1080p_res_list_cust", "H265/1080P", "H265/WSVGA"},
      {"VR310K", {}, nullptr, "mstar_1080p_res_list_cust", "H265/1080P", "H265/WSVGA"},
      {"VT310S", {}, nullptr, "sc2135_res_list", "H265/1080P", "H265/640X360"},
      {"KV310B", {"flag.dzoom"}, nullptr, "sc2135_res_list_3mp", "H265/1080P", "H265/640X360"},
      {"VT310R2", {}, nullptr, "imx323_res_list", "H265/1080P", "H265/640X360"},
      {"VT310R2", {"flag.dzoom"}, nullptr, "sc2135_res_list_3mp", "H265/1080P", "H265/640X360"},
      {"VN310S3", {}, nullptr, "sc2232_res_list_vn310s3", "H265+/1080P", "H265+/720X480"},
      {"VT310S3", {}, nullptr, "sc2235_res_list_313e_3mp", "H265/1080P", "H265/640X360"},
      {"VT310S3", {"flag.dzoom"}, nullptr, "sc2235_res_list_313e_3mp", "H265+/3MP", "H265+/640X360"},
      {"VT310S6", {}, nullptr, "sc2235_res_list_313e_3mp", "H265/1080P", "H265/640X360"},
      {"VT310W", {}, nullptr, "sc2235_res_list_313e", "H265+/1080P H265/1080P", "H265+/640X360 H265/640X360"},
      {"GPR57X2", {"flag.dzoom"}, nullptr, "sc2235_res_list_313e_3mp", "H265+/3MP", "H265+/640X360"},
      {"VR310S", {}, nullptr, "cust_1080p_res_list", "H265/1080P", "H265/VGA"},
      {"VD260S", {}, nullptr, "sc2135_res_list_960p", "H265/960P", "H265/VGA"},
      {"ZE310S", {}, nullptr, "ze1080p_res_list_313e", "H265/1080P", "H265/D1"},
      {"VN310S", {}, nullptr, "sc2235_res_list_316dm_vn310s", "H265+/1080P H265/1080P", "H265+/WSVGA H265/640X360"},
      {"NX-IPC617-35U", {}, nullptr, "sc2235_res_list_316dm", "H265/1080P", "H265/640X360"},
      {"GPR58H4", {}, nullptr, "sc4236_res_list", "H265/2560X1440", "H265/D1"},
      {"VT470M", {}, nullptr, "sc4236_res_list_3MP", "H265/2304X1296", "H265/D1"},
      {"GPR58R4", {}, nullptr, "ov4689_res_list", "H265/2560X1440", "H265/640X360 H265+/640X360"},
      {"VT850M", {}, nullptr, "imx335_res_list", "H265/2592X1944", "H265/D1 H265/640X360"},
      {"VT850M", {}, "_QP", "test_res_list", "H265/2592X1944", "H265/1024X768 H265/800X480 H265/D1 H265/640X360"},
      {"NOSUCH", {}, nullptr, "null", "", ""},
      {nullptr, {}, nullptr, "null", "", ""},
  };
  for (const auto& c : cases) {
    TearDown();
    Clean();
    if (c.model != nullptr) Product(c.model);
    for (const char* f : c.flags) Spit(std::string("/opt/ch/") + f, "");
    if (c.version != nullptr) Spit("/etc/filesys.ver", c.version);
    const std::string what = std::string(c.model ? c.model : "no product") + (c.flags.empty() ? "" : " +flags") +
                             (c.version ? std::string(" ") + c.version : "");
    VideoResEntry* list = GetVideoResEntry();
    EXPECT_EQ(c.list, NameOf(list)) << what;
    EXPECT_EQ(c.main_defaults, Defaults(list, 0)) << what;
    EXPECT_EQ(c.sub_defaults, Defaults(list, 1)) << what;
    VideoResEntry* out = nullptr;
    EXPECT_EQ(list ? Rows(list) : 0, GetVideoResEntryCount(&out)) << what;
    EXPECT_EQ(list && Rows(list) >= 0 ? list : nullptr, out) << what;
  }
}

// Later calls give the first call's table and capability text, also where
// fenlo_connect renames the codecs after the defaults were moved.
TEST_F(ResTables, EditsAreIdempotentAndWriteOnlyChanges) {
  struct {
    const char* model;
    std::vector<const char*> flags;
    VideoResEntry* list;
    const char* main_defaults;
    const char* sub_defaults;
  } cases[] = {
      {"VT310S3", {}, sc2235_res_list_313e_3mp, "H265/1080P", "H265/640X360"},
      {"VT310S2", {"fenlo_connect"}, sc2235_res_list_313e_3mp, "H264/1080P", "H264/640X360"},
      {"VT310S3", {"fenlo_connect"}, sc2235_res_list_313e_3mp, "H264/1080P", "H264/640X360"},
      {"VT310S6", {"fenlo_connect"}, sc2235_res_list_313e_3mp, "H264/1080P", "H264/640X360"},
      {"VT310S3", {"fenlo_connect", "flag.dzoom"}, sc2235_res_list_313e_3mp, "H264/3MP", "H264/640X360"},
      {"VT310W", {"fenlo_connect"}, sc2235_res_list_313e, "H264/1080P H264/1080P", "H264/640X360 H264/640X360"},
  };
  for (const auto& c : cases) {
    TearDown();
    Clean();
    Product(c.model);
    for (const char* f : c.flags) Spit(std::string("/opt/ch/") + f, "");
    const std::string what = std::string(c.model) + (c.flags.empty() ? "" : std::string(" +") + c.flags[0]);
    // The capability text makes the first selection.
    const std::string caps = VideoCaps(8192);
    EXPECT_EQ(c.main_defaults, Defaults(c.list, 0)) << what;
    EXPECT_EQ(c.sub_defaults, Defaults(c.list, 1)) << what;
    std::vector<VideoResEntry> once(c.list, c.list + Rows(c.list) + 1);
    for (int round = 1; round <= 2; ++round) {
      ASSERT_EQ(c.list, GetVideoResEntry()) << what;
      for (size_t i = 0; i < once.size(); ++i)
        EXPECT_EQ(0, memcmp(&once[i], &c.list[i], sizeof(VideoResEntry))) << what << " round " << round << " row " << i;
      EXPECT_EQ(caps, VideoCaps(8192)) << what << " round " << round;
    }
  }
}

TEST_F(ResTables, SubStreamFrameRateRaised) {
  Product("VT310W");  // sc2235_res_list_313e: sub rows at 25
  Spit("/etc/filesys.ver", "x_Y_EN");
  const VideoResEntry* list = GetVideoResEntry();
  for (const VideoResEntry* e = list; e->codec != nullptr; ++e) {
    EXPECT_EQ(e->stream == 1 ? 30 : 25, e->fps_max) << e->resolution;
    EXPECT_EQ(e->fps_max, e->fps_limit);
  }
  TearDown();
  Product("VT310K");  // ov2710: every row already at 30
  const VideoResEntry* ov = GetVideoResEntry();
  for (const VideoResEntry* e = ov; e->codec != nullptr; ++e) EXPECT_EQ(30, e->fps_max);
  EXPECT_EQ(25, ov2710_res_list[0].fps_default);
}

TEST_F(ResTables, FenloForcesH264) {
  Product("VN310S3");
  Spit("/opt/ch/fenlo_connect", "");
  const VideoResEntry* list = GetVideoResEntry();
  for (const VideoResEntry* e = list; e->codec != nullptr; ++e) EXPECT_STREQ("H264", e->codec);
  EXPECT_EQ(0, VideoResListHasH265());
}

TEST_F(ResTables, HasH265) {
  struct {
    const char* model;
    int has;
  } cases[] = {{"VN310S3", 1}, {"VT310K", 1}, {"KSU09", 0}, {"NOSUCH", 0}};
  for (const auto& c : cases) {
    Product(c.model);
    EXPECT_EQ(c.has, VideoResListHasH265()) << c.model;
  }
  Product("VT310K");
  Spit("/etc/filesys.ver", "_GQ");
  EXPECT_EQ(0, VideoResListHasH265());
}

TEST_F(ResTables, SetDefaultRules) {
  SetResListDefault(sc2135_res_list, 1, "H264", "CIF");
  EXPECT_EQ("H264/CIF", Defaults(sc2135_res_list, 1));
  EXPECT_EQ("H265/1080P", Defaults(sc2135_res_list, 0)) << "the other stream is left";
  SetResListDefault(sc2135_res_list, 0, "H264", "5MP");
  EXPECT_EQ("H265/1080P", Defaults(sc2135_res_list, 0)) << "no match: the stream's first row";
  SetResListDefault(sc2135_res_list, 0, nullptr, "CIF");
  EXPECT_EQ("H265/1080P", Defaults(sc2135_res_list, 0));
}

TEST_F(ResTables, CapabilityTextRows) {
  Product("VN310S3");
  EXPECT_EQ("1080P,H265+,0,800,500,800,12,12,15,1,1;720X480,H265+,1,300,100,300,12,12,15,0,1;", VideoCaps(4096));
  Product("VT310K");
  Spit("/etc/filesys.ver", "_GQ");
  const std::string plain = VideoCaps(4096);
  Spit("/opt/ch/h264-h265.flag", "");
  const std::string doubled = VideoCaps(4096);
  EXPECT_EQ(2 * plain.size(), doubled.size());
  EXPECT_EQ(0u, doubled.find("1080P,H264,0,4000,500,6000,25,5,30,1,1;1080P,H265,0,4000,500,6000,25,5,30,1,1;"));
  Product("VN310S3");
  EXPECT_EQ("1080P,H265+,0,800,500,800,12,12,15,1,1;720X480,H265+,1,300,100,300,12,12,15,0,1;", VideoCaps(4096))
      << "a list with H.265 rows is not doubled";
  Spit("/opt/ch/flag.no_need_h265", "");
  EXPECT_EQ("", VideoCaps(4096));
  Product("NOSUCH");
  EXPECT_EQ("", VideoCaps(4096));
}

// Every buffer size: the text stays inside it and holds whole rows only.
TEST_F(ResTables, CapabilityTextAtEveryBufferSize) {
  Product("GPR58R4");
  const std::string full = VideoCaps(8192);
  ASSERT_GT(full.size(), 1000u);
  for (int size = 1; size <= static_cast<int>(full.size()) + 1; ++size) {
    const std::string t = VideoCaps(size);
    ASSERT_LT(t.size(), static_cast<size_t>(size));
    ASSERT_EQ(0u, full.find(t));
    ASSERT_TRUE(t.empty() || t.back() == ';') << size;
    if (t.size() < full.size()) {
      const size_t next = full.find(';', t.size()) + 1 - t.size();
      ASSERT_GE(t.size() + next, static_cast<size_t>(size)) << "stopped before a row that fits: " << size;
    }
  }
  EXPECT_EQ(full, VideoCaps(static_cast<int>(full.size()) + 1));
  char one = 'x';
  GetVideoResList(&one, 1);
  EXPECT_EQ('\0', one);
  GetVideoResList(nullptr, 100);
}

TEST_F(ResTables, AudioLists) {
  struct {
    const char* model;
    const char* version;
    bool aac;
  } cases[] = {
      {"VT310K", nullptr, true},  {"VT620M", nullptr, true},  {"VN310S", nullptr, true},
      {"VT850M", nullptr, true},  {"NX-IPC617-35U", nullptr, true}, {"GPR58H4", nullptr, true},
      {"VT310S2", nullptr, false}, {"VT310S2", "_UH", true}, {"VL620M", nullptr, false},
      {"VN310S3", "_UH", false},  {"NOSUCH", nullptr, false},
  };
  for (const auto& c : cases) {
    Clean();
    Product(c.model);
    if (c.version) Spit("/etc/filesys.ver", c.version);
    AudioCodecEntry* out = nullptr;
    EXPECT_EQ(c.aac ? 5 : 4, GetAudioEntryCount(&out)) << c.model;
    EXPECT_EQ(c.aac ? g_audio_codec_list : g_audio_codec_list_noaac, out) << c.model;
  }
  Product("VT310K");
  char text[256];
  GetAudioCodecList(text, sizeof(text));
  EXPECT_STREQ("G.711,1,16,8,64,1;G.711,1,16,16,64,0;G.711A,1,16,8,64,1;G.711A,1,16,16,64,0;AAC,2,16,16,16,0;", text);
  GetAudioCodecList(text, 40);
  EXPECT_STREQ("G.711,1,16,8,64,1;G.711,1,16,16,64,0;", text);
}

TEST_F(ResTables, NoProductHasA3gModem) {
  for (const ProductEntry& p : g_productarray) {
    Product(p.model);
    char vendor[32] = "", product[32] = "";
    EXPECT_EQ(-1, g3_get_module_type(vendor, product)) << p.model;
  }
  struct {
    const char* in;
    const char* out;
  } trims[] = {{"1c9e  ", "1c9e"}, {"  ", " "}, {"", ""}, {"a b \t\n", "a b"}};
  for (const auto& t : trims) {
    char s[16];
    strcpy(s, t.in);
    TrimTrailingBlanks(s);
    EXPECT_STREQ(t.out, s) << "[" << t.in << "]";
  }
}

int RunChecker(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  static std::string py = "/usr/bin/python3", script = VC_RES_CHECKER;
  argv.push_back(&py[0]);
  argv.push_back(&script[0]);
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each product's capability text (and the flag variants) through the checker.
TEST_F(ResTables, CapabilityTextsPassTheChecker) {
  struct Variant {
    const char* flag;
    const char* version;
  } variants[] = {{nullptr, nullptr}, {"flag.dzoom", nullptr}, {"fisheye.180.flag", nullptr},
                  {"fisheye.360.flag", nullptr}, {nullptr, "_GQ_QP"}};
  std::vector<std::string> args;
  int n = 0;
  for (const Variant& v : variants) {
    for (const ProductEntry& p : g_productarray) {
      TearDown();
      Clean();
      Product(p.model);
      if (v.flag) Spit(std::string("/opt/ch/") + v.flag, "");
      if (v.version) Spit("/etc/filesys.ver", v.version);
      const std::string name = NameOf(GetVideoResEntry());
      if (name == "null") continue;
      const std::string path = "/tmp/caps" + std::to_string(n++) + ".txt";
      Spit(path, VideoCaps(8192));
      args.push_back(name);
      args.push_back(path);
    }
  }
  ASSERT_GT(n, 200);
  EXPECT_EQ(0, RunChecker(args));
}

// Concurrent first selections edit the shared list under one lock.
TEST_F(ResTables, ConcurrentFirstSelections) {
  Product("VT310S3");
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([] {
      VideoResEntry* l = GetVideoResEntry();
      EXPECT_EQ(sc2235_res_list_313e_3mp, l);
      char text[4096];
      GetVideoResList(text, sizeof(text));
      EXPECT_EQ(1, VideoResListHasH265());
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ("H265/1080P", Defaults(sc2235_res_list_313e_3mp, 0));
}

}  // namespace
