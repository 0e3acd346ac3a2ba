// Clocks, schedule windows, bit helpers and the daylight-saving rules list.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/clock_util.h"
#include "platform/schedule.h"
#include "platform/sys_util.h"
#include "platform/tz_list.h"

namespace {

struct tm At(int wday, int h, int m, int s) {
  struct tm t;
  memset(&t, 0, sizeof(t));
  t.tm_wday = wday;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  return t;
}

TimeSpan Span(int sh, int sm, int ss, int eh, int em, int es) { return TimeSpan{sh, sm, ss, eh, em, es}; }

TEST(Clock, MonotonicMillisecondsAreTheLow32BitsOfThe64BitCount) {
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  int32_t ms = GetMonotonicMs();
  uint32_t run_ms = SystemGetTimeofRunMs();
  clock_gettime(CLOCK_MONOTONIC, &b);
  uint64_t lo = uint64_t(a.tv_sec) * 1000 + uint64_t(a.tv_nsec) / 1000000;
  uint64_t hi = uint64_t(b.tv_sec) * 1000 + uint64_t(b.tv_nsec) / 1000000;
  EXPECT_LE(uint32_t(lo), uint32_t(ms));
  EXPECT_GE(uint32_t(hi), uint32_t(ms));
  EXPECT_LE(uint32_t(lo), run_ms);
  EXPECT_GE(uint32_t(hi), run_ms);

  SysTimePair tv;
  ASSERT_EQ(0, SystemGetTimeofRun(&tv, nullptr));
  EXPECT_GE(tv.usec, 0);
  EXPECT_LT(tv.usec, 1000000);
}

TEST(Clock, DifferencesAndTheWrap) {
  struct Case {
    int32_t as, au, bs, bu, diff;
  } cases[] = {
      {10, 500000, 9, 0, 1500},
      {10, 0, 9, 999000, 1},
      {9, 0, 10, 0, -1000},
  };
  for (const Case& c : cases) EXPECT_EQ(c.diff, SystemTimeDiffMs(c.as, c.au, c.bs, c.bu));
  // Elapsed times taken as unsigned differences stay right across 2^32 ms.
  uint32_t before = 0xFFFFFF00u, after = 0x00000010u;
  EXPECT_EQ(0x110u, after - before);
}

TEST(Bits, GetAndSet) {
  struct Case {
    uint32_t value;
    int n;
    int bit;
  } gets[] = {{0x80000000u, 31, 1}, {0x80000000u, 40, 1}, {0x80000000u, 32, 1}, {1u, 0, 1}, {2u, 0, 0}, {0x7FFFFFFFu, 99, 0}};
  for (const Case& c : gets) EXPECT_EQ(c.bit, GetBit(c.value, c.n)) << c.value << " bit " << c.n;

  struct SetCase {
    unsigned char before;
    int n, v;
    unsigned char after;
  } sets[] = {{0x00, 3, 1, 0x08}, {0xFF, 0, 0, 0xFE}, {0x00, 32, 1, 0x00}, {0x00, 2, 2, 0x00}, {0x5A, 9, 1, 0x5A}};
  for (const SetCase& c : sets) {
    unsigned char guard[2] = {c.before, 0x33};
    EXPECT_EQ(guard, SetBit(guard, c.n, c.v));
    EXPECT_EQ(c.after, guard[0]) << "bit " << c.n << " = " << c.v;
    EXPECT_EQ(0x33, guard[1]) << "the byte after is never touched";
  }
}

TEST(Schedule, WindowBoundsAreIncluded) {
  struct Case {
    TimeSpan w;
    int h, m, s;
    int in;
  } cases[] = {
      {Span(8, 0, 0, 8, 0, 0), 8, 0, 0, 1},
      {Span(8, 0, 0, 8, 0, 0), 8, 0, 1, 0},
      {Span(8, 0, 0, 17, 30, 0), 17, 30, 0, 1},
      {Span(8, 0, 0, 17, 30, 0), 17, 30, 1, 0},
      {Span(8, 0, 0, 17, 30, 0), 7, 59, 59, 0},
      {Span(0, 0, 0, 23, 59, 59), 23, 59, 59, 1},
      {Span(22, 0, 0, 6, 0, 0), 23, 0, 0, 0},  // no wrap over midnight
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.in, TimeInWindowAt(&c.w, At(1, c.h, c.m, c.s))) << c.h << ":" << c.m << ":" << c.s;
  }
}

TEST(Schedule, LooksAtEightDaysAndTwentyFourWindowsAtMost) {
  static TimeSpanList s;
  memset(&s, 0, sizeof(s));
  s.Count = 100;
  for (int d = 0; d < kMaxWorkdays; ++d) {
    s.Days[d].Day = 3;
    s.Days[d].SpanCount = 1000;  // more than the record holds
  }
  // Only window 23 of day 7 holds 12:00; a window past the caps must not be read.
  s.Days[7].Spans[23] = Span(12, 0, 0, 12, 0, 0);
  EXPECT_EQ(&s.Days[7].Spans[23], ScheduleFindActiveWindowAt(&s, At(3, 12, 0, 0)));
  EXPECT_EQ(nullptr, ScheduleFindActiveWindowAt(&s, At(4, 12, 0, 0))) << "another weekday";
  s.Days[0].Day = 7;
  s.Days[0].Spans[5] = Span(11, 0, 0, 13, 0, 0);
  EXPECT_EQ(&s.Days[0].Spans[5], ScheduleFindActiveWindowAt(&s, At(4, 12, 0, 0))) << "7 is every day";
  s.Count = 7;
  s.Days[0].Day = 5;
  EXPECT_EQ(nullptr, ScheduleFindActiveWindowAt(&s, At(3, 12, 0, 0))) << "day 7 is past the count";
  s.Count = -1;
  EXPECT_EQ(nullptr, ScheduleFindActiveWindowAt(&s, At(3, 12, 0, 0)));
}

TEST(Schedule, EachThreadKeepsItsOwnLocalTime) {
  GetLocalTimeNow();
  struct tm mine = ThreadLocalTime();
  std::thread other([] {
    setenv("TZ", "UTC0", 1);
    GetLocalTimeNow();
  });
  other.join();
  EXPECT_EQ(0, memcmp(&mine, &ThreadLocalTime(), sizeof(mine)));
  EXPECT_NE(0, gLocalTime.tm_year) << "the shared record is still filled";
}

TEST(Text, IpNtoaPerThread) {
  uint32_t a = htonl(0xC0A8010Au);
  const char* mine = IpNtoa(a);
  std::string theirs;
  std::thread t([&] { theirs = IpNtoa(htonl(0x0A000001u)); });
  t.join();
  EXPECT_STREQ("192.168.1.10", mine);
  EXPECT_EQ("10.0.0.1", theirs);
}

const char kRules[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<tz>\n"
    "  <item value=\"NST3:30NDT,M3.2.0,M11.1.0\">GMT-03:30(Newfoundland)</item>\n"
    "  <item value=\"PKT-5\">GMT+05(Islamabad)</item>\n"
    "  <item value=\"EST5EDT,M3.2.0,M11.1.0\">GMT-05:00(Eastern Time)</item>\n"
    "  <item value=\"CET-1CEST,M3.5.0/2,M10.5.0/3\">GMT+01:00(Berlin)</item>\n"
    "  <item value=\"AEST-10AEDT,M10.1.0,M4.1.0/3\">GMT+10:00(Sydney)</item>\n"
    "  <item value=\"XST3,M3.2.0\">GMT-03:00(One rule only)</item>\n"
    "  <item value=\"UTC0\">Coordinated</item>\n"
    "  <item value=\"\"></item>\n"
    "  <other value=\"CET-1\">GMT+01:00(Not an item)</other>\n"
    "</tz>\n";

TEST(TimeZoneList, CodesAndRules) {
  TimeZoneItem* list = ParseTimeZoneList(kRules, sizeof(kRules) - 1);
  ASSERT_NE(nullptr, list);
  struct Row {
    const char* name;
    const char* value;
    int code;
    uint8_t start[4], end[4];
  } rows[] = {
      {"GMT-03:30(Newfoundland)", "NST3:30NDT,M3.2.0", 510, {3, 2, 0, 0}, {11, 1, 0, 0}},
      {"GMT+05(Islamabad)", "PKT-5", 1020, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"GMT-05:00(Eastern Time)", "EST5EDT,M3.2.0", 420, {3, 2, 0, 0}, {11, 1, 0, 0}},
      {"GMT+01:00(Berlin)", "CET-1CEST,M3.5.0/2", 780, {3, 5, 0, 2}, {10, 5, 0, 3}},
      {"GMT+10:00(Sydney)", "AEST-10AEDT,M10.1.0", 1320, {10, 1, 0, 0}, {4, 1, 0, 3}},
      {"GMT-03:00(One rule only)", "XST3,M3.2.0", 540, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"Coordinated", "UTC0", -1, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  const TimeZoneItem* it = list;
  for (const Row& r : rows) {
    ASSERT_NE(nullptr, it) << r.name;
    EXPECT_STREQ(r.name, it->name);
    EXPECT_STREQ(r.value, it->value);
    EXPECT_EQ(r.code, it->zone_code) << r.name;
    EXPECT_EQ(0, memcmp(r.start, it->start, 4)) << r.name;
    EXPECT_EQ(0, memcmp(r.end, it->end, 4)) << r.name;
    it = it->next;
  }
  EXPECT_EQ(nullptr, it) << "an empty item and other elements are skipped";
  FreeTimeZoneList(list);
}

TEST(TimeZoneList, BrokenTextsGiveNoList) {
  const char* texts[] = {"", "<tz>", "<zones><item value=\"UTC0\">x</item></zones>", "not xml"};
  for (const char* t : texts) EXPECT_EQ(nullptr, ParseTimeZoneList(t, strlen(t))) << t;
  EXPECT_EQ(nullptr, ParseTimeZoneList(nullptr, 0));
}

TEST(TimeZoneList, LoadsTheUnitsFile) {
  mkdir("/opt/ch", 0755);
  unlink("/opt/ch/xuv_tz.xml");
  EXPECT_EQ(nullptr, LoadTimeZoneList());
  FILE* f = fopen("/opt/ch/xuv_tz.xml", "w");
  ASSERT_TRUE(f);
  fputs(kRules, f);
  fclose(f);
  TimeZoneItem* list = LoadTimeZoneList();
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(510, list->zone_code);
  FreeTimeZoneList(list);
  unlink("/opt/ch/xuv_tz.xml");
}

// The local time one second before a UTC instant, under the current TZ.
struct tm LocalAt(time_t t) {
  struct tm out;
  localtime_r(&t, &out);
  return out;
}

// First instant of 2025 (from `from` on) where tm_isdst changes.
time_t NextTransition(time_t from) {
  struct tm a = LocalAt(from);
  for (time_t t = from + 3600; t < from + 400 * 86400; t += 3600) {
    if (LocalAt(t).tm_isdst != a.tm_isdst) {
      time_t lo = t - 3600;
      while (t - lo > 1) {
        time_t mid = lo + (t - lo) / 2;
        if (LocalAt(mid).tm_isdst == a.tm_isdst) lo = mid; else t = mid;
      }
      return t;
    }
  }
  return -1;
}

// Whether the rule (month, week 1-5 with 5 the last, weekday) and the hour
// name the local time one second before a transition.
bool RuleNames(const uint8_t r[4], int hour, const struct tm& local) {
  if (local.tm_mon + 1 != r[0] || local.tm_wday != r[2]) return false;
  int week = (local.tm_mday - 1) / 7 + 1;
  int days_in_month[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool last = local.tm_mday + 7 > days_in_month[local.tm_mon];
  if (!(week == r[1] || (r[1] == 5 && last))) return false;
  return local.tm_hour + 1 == hour;
}

// The hour a POSIX rule text gives ("M3.2.0/3" 3; no "/hour" means 02:00),
// which the list stores as 0.
int RuleHour(const std::string& full, bool start) {
  size_t first = full.find(",M");
  size_t second = full.find(",M", first + 2);
  std::string rule = start ? full.substr(first + 1, second - first - 1) : full.substr(second + 1);
  size_t slash = rule.find('/');
  return slash == std::string::npos ? 2 : atoi(rule.c_str() + slash + 1);
}

TEST(TimeZoneList, RulesAgreeWithGlibcAndTzdata) {
  TimeZoneItem* list = ParseTimeZoneList(kRules, sizeof(kRules) - 1);
  ASSERT_NE(nullptr, list);
  struct Zone {
    int code;
    const char* tzdata;
  } zones[] = {{780, "Europe/Berlin"}, {420, "America/New_York"}, {1320, "Australia/Sydney"}};
  const char* saved = getenv("TZ");
  std::string saved_tz = saved ? saved : "";
  for (const Zone& z : zones) {
    const TimeZoneItem* it = list;
    while (it && it->zone_code != z.code) it = it->next;
    ASSERT_NE(nullptr, it);
    // The item's own full value (the list keeps it cut before the end rule).
    std::string full;
    for (const char* p = strstr(kRules, it->value); *p != '"'; ++p) full += *p;
    for (const std::string& tz : {full, std::string(":") + z.tzdata}) {
      SCOPED_TRACE(tz);
      setenv("TZ", tz.c_str(), 1);
      tzset();
      struct tm jan = {};
      jan.tm_year = 125;
      jan.tm_mday = 1;
      jan.tm_isdst = -1;
      time_t t = mktime(&jan);
      int seen = 0;
      for (int i = 0; i < 2; ++i) {
        time_t tr = NextTransition(t);
        ASSERT_GT(tr, 0);
        struct tm before = LocalAt(tr - 1);
        // Entering summer time is the start rule, leaving it the end rule.
        bool start = LocalAt(tr).tm_isdst != 0;
        const uint8_t* rule = start ? it->start : it->end;
        int hour = RuleHour(full, start);
        EXPECT_EQ(rule[3] ? rule[3] : 2, hour) << "the stored hour, 0 for the 02:00 default";
        EXPECT_TRUE(RuleNames(rule, hour, before)) << "transition at local " << before.tm_mon + 1 << "/"
                                             << before.tm_mday << " " << before.tm_hour << ":59:59";
        ++seen;
        t = tr;
      }
      EXPECT_EQ(2, seen);
    }
  }
  if (saved) setenv("TZ", saved_tz.c_str(), 1); else unsetenv("TZ");
  tzset();
  FreeTimeZoneList(list);
}

}  // namespace
