// The supervisor's build of the library: its product table, the frame-pool
// layouts that size the media memory, its resolution-list rules and the
// helpers only it has.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../base/slog_listener.h"
#include "base/slog.h"
#include "config/hline_rect.h"
#include "ipc/cmem.h"
#include "platform/file_data.h"
#include "platform/mem_layout.h"
#include "platform/product_table.h"
#include "platform/res_list_fps.h"
#include "platform/res_tables.h"

namespace {

void Spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Each case starts without marker files, model file or cached product.
void Fresh(const std::vector<const char*>& flags = {}) {
  if (system("rm -rf /opt/ch/* /etc/filesys.ver /tmp/product_type.txt") != 0) ADD_FAILURE();
  mkdir("/opt/ch", 0755);
  ProductTableResetForTest();
  for (const char* f : flags) Spit(std::string("/opt/ch/") + f, "");
}

TEST(SupervisorProducts, TableHasTheTenInchRowAfterVt310s6) {
  ASSERT_EQ(47u, sizeof(g_productarray) / sizeof(g_productarray[0]));
  EXPECT_STREQ("VT310S6", g_productarray[18].model);
  const ProductEntry& e = g_productarray[19];
  EXPECT_EQ(0xB024u, e.type);
  EXPECT_STREQ("VT310S10", e.model);
  EXPECT_EQ(206u, e.board_class);
  EXPECT_EQ(3002u, e.chip_family);
  EXPECT_STREQ("MSTAR_I3_LINUX", e.platform);
  EXPECT_STREQ("VG310S", g_productarray[20].model);
  std::set<uint32_t> codes;
  std::set<std::string> models;
  for (const ProductEntry& p : g_productarray) {
    codes.insert(p.type);
    models.insert(p.model);
  }
  EXPECT_EQ(47u, codes.size());
  EXPECT_EQ(47u, models.size());
}

TEST(SupervisorProducts, Detection) {
  struct {
    std::vector<const char*> flags;
    int type;
  } cases[] = {
      {{"vt310s10.flag"}, 0xB024},
      {{"vt310s10.flag", "vt310s6.flag"}, 0xB023},  // table order
      {{"vt310s10.flag", "vg310s.flag"}, 0xB024},
      {{"gpr57x2.flag"}, 0xB20B},  // the last row is still reached
  };
  for (const auto& c : cases) {
    Fresh(c.flags);
    EXPECT_EQ(c.type, GetDeviceTypeByFlag()) << c.flags[0];
  }
  Fresh({"vt310s10.flag"});
  EXPECT_EQ(0xB024, product_type_detect());
  EXPECT_EQ("VT310S10", Slurp(PRODUCT_TYPE_FILE));
  EXPECT_EQ(0xB024, GetProductType());
  EXPECT_EQ(0xB024, GetDeviceTypeFromStr("VT310S10"));
  EXPECT_EQ(3002, GetDeviceChipFamily());
  EXPECT_EQ(206u, GetDeviceClass().board_class);
  EXPECT_STREQ("MSTAR_I3_LINUX", GetDevicePlatformName());
}

// The pool table as the product documentation gives it, with its totals.
struct DocLayout {
  const MemLayoutList* list;
  const char* name;
  const char* pools;  // "size x count" of the ten pools in order
  int total;
};
const DocLayout kDocLayouts[] = {
    {&mem_layout_list_1080P, "1080P", "153600x20 805888x4 30720x18 256000x3 1024x25 0x0 4096x25 0x0 0x0 0x0", 7744512},
    {&mem_layout_list_1080P_313e, "313e", "102400x10 532480x3 51200x10 156672x3 1024x25 0x0 4096x25 0x0 0x0 0x0",
     3731456},
    {&mem_layout_list_1080P_313e_pd, "313e_pd",
     "102400x10 532480x3 61440x10 122880x3 1024x25 0x0 4096x25 0x0 0x0 337920x3", 4746240},
    {&mem_layout_list_1080P_313e_cus, "313e_cus", "40960x12 235520x3 40960x12 81920x3 1024x25 0x0 4096x25 0x0 0x0 0x0",
     2063360},
    {&mem_layout_list_1080P_313e_vn310s3, "vn310s3",
     "35840x4 307200x2 25600x4 81920x2 1024x25 0x0 4096x25 0x0 0x0 0x0", 1152000},
    {&mem_layout_list_1080P_313e_vn310s3_pd, "vn310s3_pd",
     "35840x4 307200x2 25600x4 81920x2 1024x25 0x0 4096x25 0x0 0x0 348160x3", 2196480},
    {&mem_layout_list_5MP, "5MP", "256000x12 1024000x3 46080x12 307200x3 1024x25 0x0 4096x100 0x0 0x0 0x0", 8053760},
    {&mem_layout_list_5MP_IVE, "5MP_IVE",
     "256000x12 1024000x3 46080x12 307200x3 1024x25 0x0 4096x100 0x0 0x0 337920x3", 9067520},
    {&mem_layout_list_onlyaudio, "onlyaudio", "0x0 0x0 0x0 0x0 1024x25 0x0 4096x25 0x0 0x0 0x0", 128000},
};

const DocLayout* DocOf(const MemLayoutList* l) {
  for (const DocLayout& d : kDocLayouts)
    if (d.list == l) return &d;
  return nullptr;
}

TEST(SupervisorMemLayout, TablesMatchTheDocumentedPoolsAndTotals) {
  for (const DocLayout& d : kDocLayouts) {
    SCOPED_TRACE(d.name);
    std::istringstream in(d.pools);
    std::string pool;
    long long sum = 0;
    for (int i = 0; i < MEM_POOL_COUNT; ++i) {
      ASSERT_TRUE(in >> pool);
      unsigned size = 0, count = 0;
      ASSERT_EQ(2, sscanf(pool.c_str(), "%ux%u", &size, &count));
      EXPECT_EQ(size, d.list->pool[i].size) << i;
      EXPECT_EQ(count, d.list->pool[i].count) << i;
      sum += static_cast<long long>(size) * count;
    }
    EXPECT_FALSE(in >> pool);
    EXPECT_EQ(d.total, sum) << "the documented total re-added";
  }
}

// Product code x marker files -> layout, its total and the media memory the
// supervisor creates for it (the real segment, in the sandbox's own IPC).
TEST(SupervisorMemLayout, ProductAndFlagsChooseTheLayoutAndTheMediaMemory) {
  struct {
    int type;  // 0: no product known
    std::vector<const char*> flags;
    const MemLayoutList* list;
    unsigned cmem;
  } cases[] = {
      {0xB021, {}, &mem_layout_list_1080P_313e_vn310s3, 1155072},
      {0xB021, {"flag.pd"}, &mem_layout_list_1080P_313e_vn310s3_pd, 2199552},
      {0xB021, {"flag.vg"}, &mem_layout_list_1080P_313e_vn310s3, 1155072},
      {0xB013, {"flag.pd"}, &mem_layout_list_1080P_313e_cus, 2064384},
      {0xB017, {}, &mem_layout_list_onlyaudio, 131072},
      {0xB105, {}, &mem_layout_list_5MP_IVE, 9068544},
      {0xB107, {"flag.pd.madp"}, &mem_layout_list_5MP_IVE, 9068544},
      {0xB001, {"flag.pd"}, &mem_layout_list_1080P, 7745536},  // family 3001
      {0xB011, {}, &mem_layout_list_1080P_313e, 3735552},      // family 3002
      {0xB011, {"flag.pd"}, &mem_layout_list_1080P_313e_pd, 4747264},
      {0xB011, {"flag.vg"}, &mem_layout_list_1080P_313e_pd, 4747264},
      {0xB011, {"flag.vg", "flag.pd.madp"}, &mem_layout_list_1080P_313e, 3735552},
      {0xB024, {"flag.pd"}, &mem_layout_list_1080P_313e_pd, 4747264},
      {0xB101, {}, &mem_layout_list_5MP, 8056832},  // family 3003
      {0xB101, {"flag.pd"}, &mem_layout_list_5MP_IVE, 9068544},
      {0xB101, {"flag.vg"}, &mem_layout_list_5MP_IVE, 9068544},
      {0xB109, {"flag.vg", "flag.pd.madp"}, &mem_layout_list_5MP_IVE, 9068544},
      {0, {"flag.pd"}, &mem_layout_list_1080P, 7745536},
  };
  for (const auto& c : cases) {
    Fresh(c.flags);
    if (c.type != 0) SetDeviceType(c.type);
    char what[64];
    snprintf(what, sizeof what, "%#x with %zu flags", c.type, c.flags.size());
    SCOPED_TRACE(what);
    const int type = c.type != 0 ? c.type : -1;
    const MemLayoutList* got = get_mem_layout_list(type);
    ASSERT_NE(DocOf(got), nullptr);
    EXPECT_STREQ(DocOf(c.list)->name, DocOf(got)->name);
    EXPECT_EQ(DocOf(c.list)->total, init_mem_layout_size(type, "1080P", 0));
    EXPECT_EQ(DocOf(c.list)->total, init_mem_layout_size(type, "5MP", 0)) << "the resolution is not used";

    ASSERT_EQ(0, CMEM_init());
    EXPECT_EQ(c.cmem, devsdk::CmemSegmentSize());
    EXPECT_EQ(0u, c.cmem % 4096);
    EXPECT_GE(c.cmem, static_cast<unsigned>(DocOf(c.list)->total) + CMEM_HEADER_SIZE);
    EXPECT_LT(c.cmem, static_cast<unsigned>(DocOf(c.list)->total) + CMEM_HEADER_SIZE + 4096);
    // The set-up detected the product and wrote the model file for the others.
    if (c.type != 0) {
      char model[32];
      ASSERT_EQ(0, GetDeviceTypeStr(model));
      EXPECT_EQ(model, Slurp(PRODUCT_TYPE_FILE));
    } else {
      EXPECT_NE(0, access(PRODUCT_TYPE_FILE, F_OK));
    }
    CMEM_delete_shm();
  }
}

TEST(SupervisorMemLayout, VerboseSizeLogsEveryPoolGroup) {
  vctest::SlogListener listener;
  ASSERT_TRUE(listener.bound());
  ASSERT_EQ(0, slog_init(11));
  slog_set_level(-1);
  slog_set_module(-1);
  Fresh();
  init_mem_layout_size(0xB021, "1080P", 1);
  std::vector<std::string> lines;
  vctest::SlogDatagram d;
  while (listener.Next(&d, 1000)) {
    lines.push_back(d.text);
    if (d.text.find("TOTAL_MEM_SIZE") != std::string::npos) break;
  }
  const char* want[] = {
      "] video1 buffer size= 757760 [35x4 + 300x2]\n", "] video2 buffer size= 266240 [25x4 + 80x2]\n",
      "] video3 buffer size= 0 [0x0 + 0x0]\n",         "] audio buffer size= 25600 [1x25]\n\n",
      "] PCM buffer size= 102400 [4x25]\n\n",          "] MJPEG buffer size= 0 [0x0]\n\n",
      "] YUV buffer size= 0 [0x0]\n\n",                "] TOTAL_MEM_SIZE=1152000\n\n",
  };
  ASSERT_EQ(sizeof want / sizeof want[0], lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(0u, lines[i].find("[init_mem_layout_size:")) << lines[i];
    EXPECT_NE(std::string::npos, lines[i].find(want[i])) << lines[i];
  }
  // Quiet without the flag.
  init_mem_layout_size(0xB021, "1080P", 0);
  slog_print(1, 7, "mark\n");
  ASSERT_TRUE(listener.Next(&d, 1000));
  EXPECT_EQ("mark\n", d.text);
  slog_exit();
}

// The lists that the selections below edit are restored after each case.
class SupervisorResLists : public ::testing::Test {
 protected:
  void SetUp() override {
    for (VideoResEntry* l : kLists) {
      size_t n = 0;
      while (l[n].codec != nullptr) ++n;
      saved_.emplace_back(l, l + n + 1);
    }
    Fresh();
  }
  void TearDown() override {
    for (size_t i = 0; i < saved_.size(); ++i) std::copy(saved_[i].begin(), saved_[i].end(), kLists[i]);
  }
  static std::string Defaults(const VideoResEntry* p, int stream) {
    std::string s;
    for (; p != nullptr && p->codec != nullptr; ++p)
      if (p->stream == stream && p->is_default > 0)
        s += std::string(s.empty() ? "" : " ") + p->codec + "/" + p->resolution;
    return s;
  }
  VideoResEntry* const kLists[6] = {sc2235_res_list_313e, sc2235_res_list_313e_3mp, ov4689_res_list,
                                    imx335_res_list,      sc2232_res_list_vn310s3,  sc2135_res_list};
  std::vector<std::vector<VideoResEntry>> saved_;
};

TEST_F(SupervisorResLists, Selection) {
  struct {
    const char* model;
    std::vector<const char*> flags;
    const char* version;
    const VideoResEntry* list;
    const char* main_defaults;
    const char* sub_defaults;
    int sub_max;  // frame rate max of every sub row, 0: not checked
  } cases[] = {
      {"VT310H", {}, nullptr, sc2235_res_list_313e_3mp, "H265/1080P", "H265/640X360", 0},
      {"VT310H", {"flag.dzoom"}, nullptr, sc2235_res_list_313e_3mp, "H265+/3MP", "H265+/640X360", 0},
      {"VT310H2", {}, nullptr, sc2235_res_list_313e_3mp, "H265/1080P", "H265/640X360", 0},
      {"VT310H2", {"flag.dzoom"}, nullptr, sc2235_res_list_313e_3mp, "H265+/3MP", "H265+/640X360", 0},
      {"VT310S10", {}, nullptr, sc2235_res_list_313e_3mp, "H265/1080P", "H265/640X360", 0},
      {"VT310S10", {"flag.dzoom"}, nullptr, sc2235_res_list_313e_3mp, "H265+/3MP", "H265+/640X360", 0},
      {"VT310H", {}, "x_Y_EN", sc2235_res_list_313e_3mp, "H265/1080P", "H265/640X360", 30},
      {"VT310S10", {"flag.dzoom"}, "_Y_EN", sc2235_res_list_313e_3mp, "H265+/3MP", "H265+/640X360", 30},
      // The others of the old group keep their flag.dzoom choice.
      {"VT310W", {}, nullptr, sc2235_res_list_313e, "H265+/1080P H265/1080P", "H265+/640X360 H265/640X360", 0},
      {"VT310W", {"flag.dzoom"}, nullptr, sc2235_res_list_313e_3mp, "H265+/3MP", "H265+/640X360", 0},
      {"VT310S3", {}, nullptr, sc2235_res_list_313e_3mp, "H265/1080P", "H265/640X360", 0},
      {"GPR58R4", {}, nullptr, ov4689_res_list, "H265/2560X1440", "H265/640X360 H265+/640X360", 0},
      {"VT850M", {}, nullptr, imx335_res_list, "H265/2592X1944", "H265/D1 H265/640X360", 0},
      {"VN310S3", {}, nullptr, sc2232_res_list_vn310s3, "H265+/1080P", "H265+/720X480", 0},
      {"VT310S", {"fenlo_connect"}, nullptr, sc2135_res_list, "H264/1080P", "H264/640X360", 0},
      {"VT310H", {"fenlo_connect"}, nullptr, sc2235_res_list_313e_3mp, "H264/1080P", "H264/640X360", 0},
      {"VT310S3", {"fenlo_connect"}, nullptr, sc2235_res_list_313e_3mp, "H264/1080P", "H264/640X360", 0},
  };
  for (const auto& c : cases) {
    TearDown();
    Fresh(c.flags);
    Spit(PRODUCT_TYPE_FILE, c.model);
    if (c.version != nullptr) Spit("/etc/filesys.ver", c.version);
    SCOPED_TRACE(std::string(c.model) + (c.flags.empty() ? "" : " +flag") + (c.version ? " _Y_EN" : ""));
    const VideoResEntry* list = GetVideoResEntry();
    ASSERT_EQ(c.list, list);
    EXPECT_EQ(c.main_defaults, Defaults(list, 0));
    EXPECT_EQ(c.sub_defaults, Defaults(list, 1));
    for (const VideoResEntry* e = list; e->codec != nullptr; ++e) {
      EXPECT_EQ(5, e->fps_min) << e->codec << " " << e->resolution << " " << e->stream;
      if (c.sub_max != 0 && e->stream == 1) {
        EXPECT_EQ(c.sub_max, e->fps_max) << e->resolution;
        EXPECT_EQ(c.sub_max, e->fps_limit) << e->resolution;
      }
    }
    // A later call keeps the first call's defaults.
    ASSERT_EQ(c.list, GetVideoResEntry());
    EXPECT_EQ(c.main_defaults, Defaults(list, 0)) << "second call";
    EXPECT_EQ(c.sub_defaults, Defaults(list, 1)) << "second call";
  }
  TearDown();
  Fresh();
  Spit(PRODUCT_TYPE_FILE, "NOSUCH");
  EXPECT_EQ(nullptr, GetVideoResEntry());
}

TEST(SupervisorResListMinFps, SetsOneStreamUntilTheEndRow) {
  VideoResEntry list[] = {
      {"1080P", "H265", 0, 1, 1, 1, 20, 1, 25, 0, 1, 25}, {"D1", "H265", 1, 1, 1, 1, 20, 12, 25, 0, 1, 25},
      {"CIF", "H264", 1, 1, 1, 1, 20, 3, 25, 0, 0, 25},   {nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 25},
      {"VGA", "H264", 1, 1, 1, 1, 20, 9, 25, 0, 0, 25},  // past the end row
  };
  SetResListMinFps(list, 1, 7);
  EXPECT_EQ(1, list[0].fps_min);
  EXPECT_EQ(7, list[1].fps_min) << "a higher minimum is lowered too";
  EXPECT_EQ(7, list[2].fps_min);
  EXPECT_EQ(9, list[4].fps_min);
  SetResListMinFps(list, 0, 5);
  EXPECT_EQ(5, list[0].fps_min);
  EXPECT_EQ(7, list[1].fps_min);
  SetResListMinFps(nullptr, 0, 5);
}

TEST(SupervisorHLine, SegmentAgainstRectangle) {
  struct {
    int x1, y1, x2, y2, sx1, sx2, y;
    int hit;
  } cases[] = {
      {0, 0, 10, 10, 2, 5, 5, 1},     {10, 10, 0, 0, 2, 5, 5, 1},   {0, 0, 10, 10, 5, 2, 5, 1},
      {0, 0, 10, 10, 2, 5, 0, 1},     {0, 0, 10, 10, 2, 5, 10, 1},  {0, 0, 10, 10, 2, 5, 11, 0},
      {0, 0, 10, 10, 2, 5, -1, 0},    {0, 0, 10, 10, 10, 20, 5, 1}, {0, 0, 10, 10, 11, 20, 5, 0},
      {0, 0, 10, 10, -5, 0, 5, 1},    {0, 0, 10, 10, -5, -1, 5, 0}, {0, 0, 10, 10, -5, 20, 5, 1},
      {10, 0, 0, 10, 20, -5, 10, 1},  {3, 3, 3, 3, 3, 3, 3, 1},     {3, 3, 3, 3, 4, 9, 3, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.hit, HLineHitsRect(c.x1, c.y1, c.x2, c.y2, c.sx1, c.sx2, c.y))
        << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " seg " << c.sx1 << ".." << c.sx2 << " @" << c.y;
}

TEST(SupervisorFileData, WriteKeepsALongerFilesTailAndCreatesMode0700) {
  const char* path = "/tmp/file_data.bin";
  unlink(path);
  const mode_t old = umask(0);
  EXPECT_EQ(10, WriteFileData(path, "abcdefghij", 10));
  umask(old);
  struct stat st;
  ASSERT_EQ(0, stat(path, &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  // Not truncated: a shorter write replaces only its own bytes.
  EXPECT_EQ(3, WriteFileData(path, "XYZ", 3));
  EXPECT_EQ("XYZdefghij", Slurp(path));
  EXPECT_EQ(0, WriteFileData(path, "", 0));
  EXPECT_EQ("XYZdefghij", Slurp(path));
  EXPECT_EQ(-1, WriteFileData("/tmp/no-such-dir/x", "a", 1));

  char buf[32] = {};
  EXPECT_EQ(4, ReadFileData(path, buf, 4));
  EXPECT_EQ("XYZd", std::string(buf));
  EXPECT_EQ(10, ReadFileData(path, buf, sizeof buf));
  EXPECT_EQ(0, ReadFileData("/tmp/no-such-file", buf, sizeof buf));
  Spit("/tmp/empty.bin", "");
  EXPECT_EQ(0, ReadFileData("/tmp/empty.bin", buf, sizeof buf));
}

TEST(SupervisorParentPid, FromTheStatusFile) {
  int hold[2];
  ASSERT_EQ(0, pipe(hold));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(hold[1]);
    char c;
    while (read(hold[0], &c, 1) < 0) {
    }
    _exit(0);
  }
  close(hold[0]);
  EXPECT_EQ(getpid(), GetParentPid(child));
  EXPECT_EQ(getppid(), GetParentPid(getpid()));
  close(hold[1]);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_EQ(0, GetParentPid(child)) << "a reaped child has no status file";
  EXPECT_EQ(0, GetParentPid(-1));
}

// The operations only the supervisor's build has stay out of the alarm
// service's archive, and are in the supervisor's.
#if defined(VC_DEVSDK_ARCHIVE) && defined(VC_DEVSDK_SUPERVISOR_ARCHIVE)
std::set<std::string> DefinedSymbols(const char* archive) {
  std::set<std::string> out;
  const std::string cmd = std::string("nm -g --defined-only ") + archive + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char line[512];
  while (fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    const size_t sp = s.rfind(' ');
    if (sp != std::string::npos) out.insert(s.substr(sp + 1));
  }
  pclose(p);
  return out;
}
#endif

TEST(SupervisorSymbols, OnlyTheSupervisorArchiveHoldsItsOperations) {
#if defined(VC_DEVSDK_ARCHIVE) && defined(VC_DEVSDK_SUPERVISOR_ARCHIVE)
  const char* const only[] = {
      "get_mem_layout_list", "init_mem_layout_size", "SetResListMinFps", "ReadFileData", "WriteFileData",
      "GetParentPid", "HLineHitsRect", "dev_sdk_get_serial_hex", "NotifyIndexedAlarm",
      "mem_layout_list_1080P", "mem_layout_list_1080P_313e", "mem_layout_list_1080P_313e_pd",
      "mem_layout_list_1080P_313e_cus", "mem_layout_list_1080P_313e_vn310s3",
      "mem_layout_list_1080P_313e_vn310s3_pd", "mem_layout_list_5MP", "mem_layout_list_5MP_IVE",
      "mem_layout_list_onlyaudio",
  };
  const std::set<std::string> alarm = DefinedSymbols(VC_DEVSDK_ARCHIVE);
  const std::set<std::string> supervisor = DefinedSymbols(VC_DEVSDK_SUPERVISOR_ARCHIVE);
  ASSERT_GT(alarm.size(), 100u);
  ASSERT_GT(supervisor.size(), 100u);
  for (const char* name : only) {
    EXPECT_EQ(0u, alarm.count(name)) << name << " in the alarm service's library";
    EXPECT_EQ(1u, supervisor.count(name)) << name << " missing from the supervisor's library";
  }
  // The alarm service's media-memory size from the product row is not in the
  // supervisor's build.
  EXPECT_EQ(1u, alarm.count("GetDeviceMemSize"));
  EXPECT_EQ(0u, supervisor.count("GetDeviceMemSize"));
#else
  GTEST_SKIP() << "no archive paths (cross build)";
#endif
}

}  // namespace
