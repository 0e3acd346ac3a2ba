// Time zone: the TZ text rule, what SetTimeZone leaves in the files and on
// the web queue (the simulated firmware's web and log services), and the
// applied zones against tzdata read by Python's zoneinfo.
#include "sdk/timezone.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fwsim.h"
#include "sandbox_guard.h"

namespace {

std::string FileBytes(const char* path) { return vctest::ReadFile(path); }

std::string Le32(int v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((static_cast<unsigned>(v) >> (8 * i)) & 0xff);
  return s;
}

std::string LinkTarget(const char* path) {
  char b[256];
  ssize_t n = readlink(path, b, sizeof b - 1);
  return n < 0 ? std::string() : std::string(b, static_cast<size_t>(n));
}

class TimeZoneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    ASSERT_TRUE(vctest::InsideSandbox(&why)) << why;
    mkdir("/mnt/nand", 0755);
    fwsim::Options w;
    w.service = fwsim::Service::kWeb;
    w.keepLines = true;
    web_ = new fwsim::Sim(w);
    ASSERT_EQ(web_->Start(), 0);
    fwsim::Options l;
    l.service = fwsim::Service::kLog;
    l.keepLines = true;
    log_ = new fwsim::Sim(l);
    ASSERT_EQ(log_->Start(), 0);
  }
  static void TearDownTestSuite() {
    web_->Stop();
    log_->Stop();
    delete web_;
    delete log_;
  }
  // The web requests journalled so far.
  static std::vector<std::string> WebReqs() {
    std::vector<std::string> out;
    for (const std::string& l : web_->journal().Lines())
      if (l.find("\"event\":\"req\"") != std::string::npos) out.push_back(l);
    return out;
  }
  static bool WaitWeb(size_t n) {
    for (int i = 0; i < 200 && WebReqs().size() < n; ++i) usleep(10000);
    return WebReqs().size() >= n;
  }
  static fwsim::Sim* web_;
  static fwsim::Sim* log_;
};
fwsim::Sim* TimeZoneTest::web_ = nullptr;
fwsim::Sim* TimeZoneTest::log_ = nullptr;

TEST(TimeZoneText, RuleOfWholeAndPartHours) {
  const struct {
    int code;
    const char* tz;
  } cases[] = {
      {1200, "GMT-8"}, {1050, "Asia/Calcutta"}, {720, "GMT+0"}, {0, "GMT+12"}, {1500, "GMT-13"},
      {5, "GMT-8"},    {450, "America/Caracas"}, {510, "Canada/Newfoundland"}, {60, "GMT+11"},
      {1065, "Asia/Katmandu"}, {-1, "GMT-8"},
  };
  for (const auto& c : cases) {
    char tz[64];
    TimeZoneText(c.code, tz, sizeof tz);
    EXPECT_STREQ(tz, c.tz) << c.code;
  }
  EXPECT_EQ(TimeZoneFind(5)->code, 1200);
  EXPECT_EQ(TimeZoneFind(1290)->code, 1290);
}

// One test: the last applied code lives in the process.
TEST_F(TimeZoneTest, SetAndLoad) {
  const struct {
    int code;
    const char* tz;
    const char* file;
    int effective;
  } cases[] = {
      {1200, "GMT-8", "/usr/share/zoneinfo/Etc/GMT-8", 1200},
      {1050, "Asia/Calcutta", "/usr/share/zoneinfo/Asia/Calcutta", 1050},
      {720, "GMT+0", "/usr/share/zoneinfo/Etc/GMT+0", 720},
      {0, "GMT+12", "/usr/share/zoneinfo/Etc/GMT+12", 0},
      {1500, "GMT-13", "/usr/share/zoneinfo/Etc/GMT-13", 1500},
      {5, "GMT-8", "/usr/share/zoneinfo/Etc/GMT-8", 1200},
  };
  size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(SetTimeZone(c.code), 0);
    EXPECT_STREQ(getenv("TZ"), c.tz);
    EXPECT_EQ(LinkTarget(TZ_LINK_PATH), c.file);
    EXPECT_EQ(FileBytes(TZ_ACTIVE_PATH), Le32(c.effective));
    EXPECT_EQ(FileBytes(TZ_SAVED_PATH), Le32(c.code));
    ++sent;
    ASSERT_TRUE(WaitWeb(sent));
    const std::string last = WebReqs().back();
    EXPECT_NE(last.find("\"size\":252,\"cmd\":1052,\"len\":" + std::to_string(strlen(c.tz)) +
                        ",\"text\":\"" + c.tz + "\""),
              std::string::npos)
        << last;
  }
  // The same code again does nothing: no notice.
  ASSERT_EQ(SetTimeZone(5), 0);
  usleep(100000);
  EXPECT_EQ(WebReqs().size(), sent);
  // No temporary is left beside the files.
  for (const char* p : {"/tmp", "/mnt/nand"}) {
    std::string ls;
    FILE* f = popen((std::string("ls -a ") + p).c_str(), "r");
    char b[256];
    while (f && fgets(b, sizeof b, f)) ls += b;
    if (f) pclose(f);
    EXPECT_EQ(ls.find(".tmp"), std::string::npos) << ls;
  }
  // The log service got the zone text too (its datagram's text).
  bool logged = false;
  for (int i = 0; i < 100 && !logged; ++i) {
    for (const std::string& l : log_->journal().Lines())
      logged = logged || l.find("\"text\":\"GMT-13\"") != std::string::npos;
    if (!logged) usleep(10000);
  }
  EXPECT_TRUE(logged);

  // Boot: the stored 5 gives GMT-8.
  setenv("TZ", "UTC", 1);
  ASSERT_EQ(LoadTimeZone(), 0);
  EXPECT_STREQ(getenv("TZ"), "GMT-8");
  ASSERT_EQ(LoadTimeZone(), 0);
  EXPECT_STREQ(getenv("TZ"), "GMT-8");
}

// Every row applied, the local time glibc gives under its TZ equals what
// tzdata says for the row's file and for /tmp/localtime.
// One python run checks every row (a start of it per row cost most of the
// test): for each row the zone file and the /tmp/localtime it left behind.
TEST_F(TimeZoneTest, RowsAgreeWithTzdata) {
  std::vector<long long> times = {1705320000LL, 1721044800LL};  // 2024-01-15 / 2024-07-15 12:00 UTC
  // St John's 2024 transitions (05:30 and 04:30 UTC), Caracas 2016-05-01 07:00 UTC.
  for (long long t : {1710048600LL, 1730608200LL, 1462086000LL})
    for (int d = -1; d <= 1; ++d) times.push_back(t + d);
  std::ostringstream script;
  script << "import sys\nfrom zoneinfo import ZoneInfo\nfrom datetime import datetime, timezone\n"
            "ts=[int(x) for x in sys.argv[1].split(',')]\n"
            "for name in sys.argv[2:]:\n"
            "  z=ZoneInfo.from_file(open(name,'rb'))\n"
            "  print(' '.join(str(int(datetime.fromtimestamp(t, timezone.utc).astimezone(z).utcoffset().total_seconds())) for t in ts))\n";
  const std::string py = "/tmp/tzcheck.py";
  FILE* f = fopen(py.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(script.str().c_str(), f);
  fclose(f);
  std::string cmd = "/usr/bin/python3 " + py + " ";
  for (size_t k = 0; k < times.size(); ++k) cmd += (k ? "," : "") + std::to_string(times[k]);
  struct Row {
    const TimeZoneEntry* entry;
    std::string mine;
  };
  std::vector<Row> rows;
  for (const TimeZoneEntry& row : TimeZoneTable) {
    SCOPED_TRACE(row.code);
    ASSERT_EQ(SetTimeZone(row.code), 0);
    std::string mine;
    for (long long t : times) {
      time_t tt = static_cast<time_t>(t);
      struct tm lt;
      localtime_r(&tt, &lt);
      mine += (mine.empty() ? "" : " ") + std::to_string(lt.tm_gmtoff);
    }
    const std::string copy = "/tmp/tzrow" + std::to_string(rows.size());
    {
      std::ifstream in("/tmp/localtime", std::ios::binary);
      std::ofstream out(copy, std::ios::binary | std::ios::trunc);
      out << in.rdbuf();
      ASSERT_TRUE(in && out) << copy;
    }
    cmd += std::string(" ") + row.file + " " + copy;
    rows.push_back({&row, mine});
  }
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[1024];
  size_t lines = 0;
  while (fgets(line, sizeof line, p)) {
    std::string l(line);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    const size_t r = lines / 2;
    if (r < rows.size()) {
      EXPECT_EQ(l, rows[r].mine) << rows[r].entry->name << (lines % 2 ? " (/tmp/localtime)" : "");
    }
    ++lines;
  }
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(lines, 2 * rows.size());
  for (size_t r = 0; r < rows.size(); ++r) unlink(("/tmp/tzrow" + std::to_string(r)).c_str());
}

// A web service that stopped reading: the notice is sent without waiting, so
// the zone change is never held up by it.
TEST(TimeZoneWeb, FullQueueDoesNotBlock) {
  std::string why;
  ASSERT_TRUE(vctest::InsideSandbox(&why)) << why;
  fwsim::Options w;
  w.service = fwsim::Service::kWeb;
  w.keepLines = true;
  w.faults = {"full"};
  fwsim::Sim web(w);
  ASSERT_EQ(web.Start(), 0);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(WebMsgNotifyTimeZoneChange("GMT-8"), 0);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 1.0);
  web.Stop();
}

}  // namespace
