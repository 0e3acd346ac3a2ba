// Local readers of the daily log files in /mnt/nand.
#include "base/log_files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// One 75-byte record: "hh:mm:ss L " and 64 text bytes ending in a newline.
std::string Rec(int h, int m, int s, int level, const std::string& text = "text") {
  char head[16];
  snprintf(head, sizeof(head), "%02d:%02d:%02d %d ", h, m, s, level);
  std::string r = head;
  r += text;
  r.resize(74, ' ');
  r += '\n';
  return r;
}

void WriteFile(const std::string& path, const std::string& data) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f) << path;
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

struct tm Day(int year, int mon, int mday, int h = 0, int m = 0, int s = 0) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = mday;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  return t;
}

const char kAllLevels[] = "DEBUG RUN ERROR OPERATION ALARM STAT COMMON";

class LogFilesTest : public testing::Test {
 protected:
  void TearDown() override {
    DIR* d = opendir("/mnt/nand");
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
      std::string path = std::string("/mnt/nand/") + e->d_name;
      if (e->d_name[0] != '.' && unlink(path.c_str()) != 0) rmdir(path.c_str());
    }
    closedir(d);
  }

  // Query of 2024-03-15 from 10:00:00 to 10:59:59.
  std::vector<LogEntry> Query(const char* levels, int* count_out = nullptr) {
    struct tm from = Day(2024, 3, 15, 10, 0, 0), to = Day(2024, 3, 15, 10, 59, 59);
    int count = -1;
    LogEntry* e = LogQuery(&from, &to, levels, &count);
    std::vector<LogEntry> out;
    if (e) out.assign(e, e + count);
    if (count_out) *count_out = count;
    free(e);
    return out;
  }
};

TEST_F(LogFilesTest, ReadingStopsAtTheFirstUnreadableRecord) {
  std::string bad_newline = Rec(10, 0, 3, 1);
  bad_newline[74] = 'x';
  struct Case {
    const char* what;
    std::string third;
  } cases[] = {
      {"hour 24", Rec(24, 0, 3, 1)},
      {"minute 61", Rec(10, 61, 3, 1)},
      {"second 61", Rec(10, 0, 61, 1)},
      {"level 8", Rec(10, 0, 3, 8)},
      {"no newline at byte 74", bad_newline},
  };
  for (const Case& c : cases) {
    WriteFile("/mnt/nand/20240315.log", Rec(10, 0, 1, 1) + Rec(10, 0, 2, 1) + c.third + Rec(10, 0, 4, 1));
    std::vector<LogEntry> got = Query(kAllLevels);
    ASSERT_EQ(2u, got.size()) << c.what;
    EXPECT_EQ(1, got[0].time.tm_sec);
    EXPECT_EQ(2, got[1].time.tm_sec);
  }
}

TEST_F(LogFilesTest, LevelTextSelectsLevelsByName) {
  std::string data;
  for (int level = 0; level <= 7; ++level) data += Rec(10, 1, level, level);
  WriteFile("/mnt/nand/20240315.log", data);
  std::vector<LogEntry> got = Query("ALARM|ERROR");
  std::vector<int> levels;
  for (const auto& e : got) levels.push_back(e.level);
  EXPECT_EQ((std::vector<int>{2, 4, 7}), levels);  // 7's name is empty and always occurs
}

TEST_F(LogFilesTest, TimeWindowIsInclusive) {
  WriteFile("/mnt/nand/20240315.log", Rec(9, 59, 59, 1) + Rec(10, 0, 0, 1) + Rec(10, 30, 0, 1) +
                                          Rec(10, 59, 59, 1) + Rec(11, 0, 0, 1));
  std::vector<LogEntry> got = Query(kAllLevels);
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ(0, got[0].time.tm_min);
  EXPECT_EQ(30, got[1].time.tm_min);
  EXPECT_EQ(59, got[2].time.tm_min);
}

TEST_F(LogFilesTest, EntryCarriesRecordTimeQueriedDayAndText) {
  std::string rec = Rec(10, 20, 30, 4, "door opened");
  WriteFile("/mnt/nand/20240315.log", rec + "trailing partial record");
  int count = -1;
  std::vector<LogEntry> got = Query(kAllLevels, &count);
  ASSERT_EQ(1, count);
  const LogEntry& e = got[0];
  EXPECT_EQ(30, e.time.tm_sec);
  EXPECT_EQ(20, e.time.tm_min);
  EXPECT_EQ(10, e.time.tm_hour);
  EXPECT_EQ(15, e.time.tm_mday);
  EXPECT_EQ(2, e.time.tm_mon);
  EXPECT_EQ(124, e.time.tm_year);
  EXPECT_EQ(0, e.time.tm_wday);
  EXPECT_EQ(4, e.level);
  EXPECT_EQ(rec.substr(11, 64), std::string(e.text, 64));
}

TEST_F(LogFilesTest, MissingDayFileGivesNothing) {
  struct tm from = Day(2024, 3, 16, 0, 0, 0), to = Day(2024, 3, 16, 23, 59, 59);
  int count = -1;
  EXPECT_EQ(nullptr, LogQuery(&from, &to, kAllLevels, &count));
  EXPECT_EQ(0, count);
}

TEST_F(LogFilesTest, FileListTakesRegularDayFilesInTheRange) {
  WriteFile("/mnt/nand/20240301.log", Rec(1, 0, 0, 1));
  WriteFile("/mnt/nand/20240315.log", Rec(1, 0, 0, 1) + Rec(2, 0, 0, 1));
  WriteFile("/mnt/nand/20240316.log", "after the range");
  WriteFile("/mnt/nand/20240229.log", "before the range");
  WriteFile("/mnt/nand/2024031.log", "11 characters");
  WriteFile("/mnt/nand/20240305.txt", "no .log");
  mkdir("/mnt/nand/20240310.log", 0755);  // not a regular file

  struct tm from = Day(2024, 3, 1), to = Day(2024, 3, 15);
  int count = -1;
  LogFileEntry* e = LogGetFileList(&from, &to, &count);
  ASSERT_NE(nullptr, e);
  ASSERT_EQ(2, count);
  std::vector<std::pair<std::string, uint32_t>> got;
  for (int i = 0; i < count; ++i) got.emplace_back(e[i].path, e[i].size);
  free(e);
  std::sort(got.begin(), got.end());
  EXPECT_EQ("/mnt/nand/20240301.log", got[0].first);
  EXPECT_EQ(75u, got[0].second);
  EXPECT_EQ("/mnt/nand/20240315.log", got[1].first);
  EXPECT_EQ(150u, got[1].second);
}

TEST_F(LogFilesTest, FileListWithoutMatchesGivesNothing) {
  WriteFile("/mnt/nand/20240401.log", "outside");
  struct tm from = Day(2024, 3, 1), to = Day(2024, 3, 31);
  int count = -1;
  EXPECT_EQ(nullptr, LogGetFileList(&from, &to, &count));
  EXPECT_EQ(0, count);
}

}  // namespace
