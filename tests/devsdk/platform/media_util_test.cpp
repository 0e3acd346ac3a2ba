// Media helpers: the resolution table, the statistics line, picture copies
// and cut-outs, prompt files and the key allow-list file.
#include "platform/media_util.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/product_table.h"

namespace {

TEST(ResGetDmt, NamesByNorm) {
  struct {
    const char* name;
    const char* norm;
    int w, h;
  } rows[] = {
      {"D1", "HPAL", 1280, 768},   {"D1", "SECAM", 704, 576},  {"D1", "NTSC", 704, 480},  {"2560X1440", "PAL", 2560, 1440},
      {"640x480", "x", 640, 480},  {"nope", "PAL", 1280, 720}, {"12X", "PAL", 1280, 720}, {"X12", "PAL", 1280, 720},
      {"1080P", "EPAL", 1920, 1080}, {"QCIF", "PAL", 192, 160}, {"QCIF", "EPAL", 240, 144}, {"960H", "ENTSC", 960, 480},
      {"960H", "NTSC", 960, 576},  {"HD1", "HNTSC", 704, 288}, {"CIF", "ENTSC", 480, 240}, {"Disable", "PAL", 640, 360},
      {"3MP(4X3)", "PAL", 2048, 1536}, {"QQ960H", "ENTSC", 240, 120}, {"", "PAL", 1280, 720},
  };
  for (const auto& r : rows) {
    int w = 0, h = 0;
    ResGetDmt(r.name, r.norm, &w, &h);
    EXPECT_EQ(w, r.w) << r.name << " " << r.norm;
    EXPECT_EQ(h, r.h) << r.name << " " << r.norm;
  }
  int w = 0, h = 0;
  ResGetDmtByNorm("D1", 1, &w, &h);
  EXPECT_EQ(h, 576);
  ResGetDmtByNorm("D1", 2, &w, &h);
  EXPECT_EQ(h, 480);
}

// Products with the other 5MP sensor.
TEST(ResGetDmt, FiveMegapixelsByProduct) {
  unlink(PRODUCT_TYPE_FILE);
  ProductTableResetForTest();
  int w = 0, h = 0;
  ResGetDmt("5MP", "PAL", &w, &h);
  EXPECT_EQ(w, 2592);
  EXPECT_EQ(h, 1920);
  std::ofstream(PRODUCT_TYPE_FILE) << "VT620M2";
  ResGetDmt("5MP", "PAL", &w, &h);
  EXPECT_EQ(w, 2688);
  EXPECT_EQ(h, 1512);
  unlink(PRODUCT_TYPE_FILE);
}

TEST(ResNameFromSize, MapsTwoAndCutsToTheBuffer) {
  char b[8];
  EXPECT_STREQ(ResNameFromSize("2592X1944", b, sizeof b), "5MP");
  EXPECT_STREQ(ResNameFromSize("1920X1536", b, sizeof b), "3MP");
  EXPECT_STREQ(ResNameFromSize("1920X1080", b, sizeof b), "1920X10");
}

// Figures past 32 bits (512 MB, 4.3 M frames) come out right; lines are
// captured from standard output (mode 0).
TEST(MediaStatic, RatesIn64BitsAndTheRowText) {
  MediaStatistics st;
  MediaStatic_init(&st);
  st.start_ms = 1000;
  st.last_print_ms = 1000;
  MediaStatic_add(&st, 0, 1);
  MediaStatic_add(&st, 300, 1);
  MediaStatic_add(&st, 100, 1);
  MediaStatic_add(&st, 50, 0);
  EXPECT_EQ(st.i_min, 100u);
  EXPECT_EQ(st.i_max, 300u);
  EXPECT_EQ(st.p_min, 50u);
  st.frames = 4300000;
  st.frames_since = 4300000;
  st.bytes = 600u * 1024 * 1024;
  st.bytes_since = 600u * 1024 * 1024;
  fflush(stdout);
  char path[] = "/tmp/mstatXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const int saved = dup(1);
  dup2(fd, 1);
  MediaStatic_cal_at(0, &st, 1, 0, 1000 + 172000);  // 172 s
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  // 4300000 * 1000 / 172000 = 25000; 629145600 * 8 / 172000 = 29262.6 -> 29263
  EXPECT_EQ(st.fps_total, 25000u);
  EXPECT_EQ(st.kbps_total, 29263u);
  EXPECT_EQ(st.fps_interval, 25000u);
  EXPECT_EQ(st.frames_since, 0u);
  EXPECT_EQ(st.last_print_ms, 173000u);
  std::string text(4096, '\0');
  const ssize_t n = pread(fd, &text[0], text.size(), 0);
  close(fd);
  unlink(path);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  char row[512];
  snprintf(row, sizeof row, "|%5d|%10d|%5d|%10d|%10d|%10d|%5d|%10d|%10d|%10d|%10d|%10d|%10d|%10d|%10d|%10d|%10d|", 0,
           172, 4300000, 25000, 29263, 172, 4300000, 25000, 29263, 3, 300, 100, 133, 1, 50, 50, 50);
  EXPECT_NE(text.find(row), std::string::npos) << text;
  EXPECT_NE(text.find("|index| TotalTime|Frame|  FpsTotal|BitrtTotal|  Intervel|Frame|       Fps|   BitRate|   I Count|"),
            std::string::npos)
      << text;
}

class FrameBufferTest : public ::testing::Test {
 protected:
  void TearDown() override { FrameDataBufferFree(&buf); }
  FrameDataBuffer buf{};
  // A picture whose bytes encode their own line and column.
  static std::vector<unsigned char> Picture(int w, int h) {
    std::vector<unsigned char> p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p[static_cast<size_t>(y) * w + x] = static_cast<unsigned char>(y * 7 + x * 3);
    return p;
  }
  void ExpectCut(const std::vector<unsigned char>& pic, int width, int left, int top, int cw, int ch) {
    ASSERT_EQ(buf.width, cw);
    ASSERT_EQ(buf.height, ch);
    ASSERT_EQ(buf.length, cw * ch);
    for (int y = 0; y < ch; ++y)
      ASSERT_EQ(0, memcmp(buf.data + static_cast<size_t>(y) * cw, &pic[static_cast<size_t>(top + y) * width + left],
                          static_cast<size_t>(cw)))
          << "row " << y;
  }
};

TEST_F(FrameBufferTest, CopyGrowsByKilobytesAndRefusesWhileHeld) {
  const auto pic = Picture(100, 30);
  ASSERT_EQ(CopyFrameData(pic.data(), 3000, &buf, 100, 30), 0);
  EXPECT_EQ(buf.capacity, 3072);
  EXPECT_EQ(buf.length, 3000);
  EXPECT_EQ(buf.data_valid.load(), 1);
  EXPECT_EQ(CopyFrameData(pic.data(), 10, &buf, 10, 1), -1);  // still valid
  buf.data_valid = 0;
  buf.handling = 1;
  EXPECT_EQ(CopyFrameData(pic.data(), 10, &buf, 10, 1), -1);
  buf.handling = 0;
  ASSERT_EQ(CopyFrameData(pic.data(), 2048, &buf, 64, 32), 0);
  EXPECT_EQ(buf.capacity, 3072);  // reused, never shrinks
}

TEST_F(FrameBufferTest, RegionRules) {
  struct {
    RegionPercent pct;
    int left, top, cw, ch;  // cw 0: the whole picture
  } rows[] = {
      {{10, 10, 50, 50}, 100, 50, 500, 250},
      {{60, 0, 60, 30}, 0, 0, 1000, 150},   // past the right edge: the full width, top 30 %
      {{-20, 0, 50, 50}, 0, 0, 500, 250},   // negative x counts as 0
      {{0, 0, 100, 100}, 0, 0, 0, 0},
      {{10, 10, 0, 50}, 0, 0, 0, 0},
      {{10, 60, 50, 50}, 100, 0, 500, 500},  // past the bottom: full height
      {{10, 60, 100, 50}, 0, 0, 0, 0},
      {{60, 60, 60, 60}, 0, 0, 0, 0},
      {{60, 10, 60, 100}, 0, 0, 0, 0},
      {{33, 33, 67, 67}, 330, 165, 670, 335},
  };
  const auto pic = Picture(1000, 500);
  for (const auto& r : rows) {
    buf.data_valid = 0;
    RegionPixels out{9, 9, 9, 9};
    ASSERT_EQ(CopyFrameRegion(pic.data(), static_cast<int>(pic.size()), &buf, 1000, 500, &r.pct, &out), 0);
    if (r.cw == 0) {
      EXPECT_EQ(buf.length, 500000) << r.pct.x << "," << r.pct.y;
      EXPECT_EQ(buf.width, 1000);
      EXPECT_EQ(out.w, 1000);
      EXPECT_EQ(out.x, 0);
      EXPECT_EQ(0, memcmp(buf.data, pic.data(), pic.size()));
    } else {
      ExpectCut(pic, 1000, r.left, r.top, r.cw, r.ch);
      EXPECT_EQ(out.x, r.left);
      EXPECT_EQ(out.y, r.top);
      EXPECT_EQ(out.w, r.cw);
      EXPECT_EQ(out.h, r.ch);
    }
    EXPECT_LE(out.x + out.w, 1000);
    EXPECT_LE(out.y + out.h, 500);
  }
  // A picture shorter than its size is refused, not read past.
  buf.data_valid = 0;
  RegionPercent cut{10, 10, 50, 50};
  EXPECT_EQ(CopyFrameRegion(pic.data(), 499999, &buf, 1000, 500, &cut, nullptr), -1);
}

// Odd sizes where single-precision products could reach past the edge.
TEST_F(FrameBufferTest, CutsStayInsideOddPictures) {
  for (int width : {1, 3, 7, 99, 101, 333}) {
    for (int x = 0; x <= 100; x += 7) {
      const auto pic = Picture(width, 3);
      RegionPercent pct{x, 0, 100 - x, 50};
      RegionPixels out{};
      buf.data_valid = 0;
      ASSERT_EQ(CopyFrameRegion(pic.data(), static_cast<int>(pic.size()), &buf, width, 3, &pct, &out), 0);
      EXPECT_LE(out.x + out.w, width) << width << " " << x;
    }
  }
}

class PromptTest : public ::testing::Test {
 protected:
  void SetUp() override { mkdir("/opt/ch/mp3", 0755); }
  void TearDown() override {
    unlink("/opt/ch/flag.no.config.tips");
    unlink("/opt/ch/mp3/s16k_a_connecting_en.mp3");
    unlink("/opt/ch/mp3/s16k_bindsuccess_en.mp3");
  }
  static void Touch(const char* p) { fclose(fopen(p, "w")); }
};

TEST_F(PromptTest, LanguageAndFilesChooseThePrompt) {
  Touch("/opt/ch/mp3/s16k_a_connecting_en.mp3");
  Touch("/opt/ch/mp3/s16k_bindsuccess_en.mp3");
  char v[kPromptCount][kPromptPathSize];
  GetVoiceConfigPrompts("en_us", v);
  EXPECT_STREQ(v[0], "/opt/ch/mp3/s16k_a_reaytoconfigure_cn.mp3");  // no _en file
  EXPECT_STREQ(v[2], "/opt/ch/mp3/s16k_a_connecting_en.mp3");
  EXPECT_STREQ(v[10], "/opt/ch/mp3/choose_voiceconfig_cn.mp3");
  GetVoiceConfigPrompts("zh_cn", v);
  EXPECT_STREQ(v[2], "/opt/ch/mp3/s16k_a_connecting_cn.mp3");
  char b[2][kPromptPathSize];
  GetBindPrompts("en", b);
  EXPECT_STREQ(b[0], "/opt/ch/mp3/s16k_selectlan2add_cn.mp3");
  EXPECT_STREQ(b[1], "/opt/ch/mp3/s16k_bindsuccess_en.mp3");
  Touch("/opt/ch/flag.no.config.tips");
  GetVoiceConfigPrompts("zh_cn", v);
  for (auto& p : v) EXPECT_STREQ(p, "/opt/ch/mp3/no_sound_en.mp3");
  GetBindPrompts("en", b);
  EXPECT_STREQ(b[1], "/opt/ch/mp3/s16k_bindsuccess_en.mp3");  // no no-tips rule here
}

TEST(LimitConfig, FileStates) {
  unlink("/tmp/limit.config");
  EXPECT_EQ(IsKeyLimited(5), 0);  // no file
  LimitConfig cfg{1, {5, 0, 9, 0, 0}};
  SaveLimitConfig(&cfg);
  struct stat st{};
  ASSERT_EQ(stat("/tmp/limit.config", &st), 0);
  EXPECT_EQ(st.st_size, 24);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(access("/tmp/limit.config.tmp", F_OK), -1);
  FILE* f = fopen("/tmp/limit.config", "rb");
  unsigned char b[24];
  ASSERT_EQ(fread(b, 1, 24, f), 24u);
  fclose(f);
  const unsigned char want[24] = {1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, memcmp(b, want, 24));
  struct {
    int32_t key;
    int limited;
  } rows[] = {{0, 1}, {5, 0}, {9, 0}, {7, 1}, {-1, 1}};
  for (const auto& r : rows) EXPECT_EQ(IsKeyLimited(r.key), r.limited) << r.key;
  // Disabled, short: nothing is limited.
  cfg.enable = 0;
  cfg.keys[0] = 0;
  f = fopen("/tmp/limit.config", "wb");
  fwrite(want, 1, 23, f);
  fclose(f);
  EXPECT_EQ(IsKeyLimited(7), 0);
  SaveLimitConfig(&cfg);
  EXPECT_EQ(access("/tmp/limit.config", F_OK), -1);
  EXPECT_EQ(IsKeyLimited(0), 0);
}

}  // namespace
