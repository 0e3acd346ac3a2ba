// Record search and day index over small tmpfs cards mounted at the unit's
// storage roots, so that the mount check answers truthfully.
#include "record/record_search.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <list>
#include <string>
#include <tuple>
#include <vector>

#include "card_builder.h"
#include "dev_sdk_record.h"
#include "platform/product_table.h"

namespace {

int32_t g_now = 1000;
int32_t FakeNow() { return g_now; }

void MkdirP(const std::string& path) {
  for (size_t i = 1; i <= path.size(); i++)
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  MkdirP(path.substr(0, path.rfind('/')));
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path << ": " << strerror(errno);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

void PutLe32(std::string* b, size_t off, int32_t v) {
  for (int i = 0; i < 4; i++) (*b)[off + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
}

// A sidecar of `len` bytes (304 is whole) with the two times.
std::string Sidecar(int32_t s, int32_t su, int32_t e, int32_t eu, size_t len = 304) {
  std::string b(304, '\x5a');
  PutLe32(&b, 260, s);
  PutLe32(&b, 264, su);
  PutLe32(&b, 268, e);
  PutLe32(&b, 272, eu);
  return b.substr(0, len);
}

// The local time of a record path's day folder and HHMMSS, as the recorder
// stamps its sidecar (0 for a path that holds none).
int32_t NameEpoch(const std::string& path) {
  size_t slash = path.rfind('/');
  struct tm t {};
  if (slash < 8 || sscanf(path.c_str() + slash - 8, "%4d%2d%2d/%2d%2d%2d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                          &t.tm_hour, &t.tm_min, &t.tm_sec) != 6)
    return 0;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  t.tm_isdst = -1;
  return static_cast<int32_t>(mktime(&t));
}

// A record file with a sidecar of dur seconds (dur < 0: no sidecar) that
// starts `late` seconds after the file's name.
void Record(const std::string& path, int dur, size_t size = 100, int late = 0) {
  WriteFile(path, std::string(size, 'v'));
  const int32_t start = NameEpoch(path) + late;
  if (dur >= 0) WriteFile(path + ".info", Sidecar(start, 250000, start + dur, 250000));
}

void Picture(const std::string& path, time_t mtime, size_t size = 300) {
  WriteFile(path, std::string(size, 'j'));
  struct timespec ts[2] = {{mtime, 0}, {mtime, 0}};
  utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

// The epoch of a local wall clock according to coreutils' date.
time_t DateD(const char* when) {
  std::string cmd = std::string("date -d '") + when + "' +%s";
  FILE* p = popen(cmd.c_str(), "r");
  long long v = -1;
  if (p != nullptr) {
    if (fscanf(p, "%lld", &v) != 1) v = -1;
    pclose(p);
  }
  return static_cast<time_t>(v);
}

REPLAY_QUERY_CONDITION Cond(const char* day, int kind = -1) {
  REPLAY_QUERY_CONDITION c;
  memset(&c, 0, sizeof(c));
  int y, m, d;
  sscanf(day, "%4d%2d%2d", &y, &m, &d);
  c.type = -1;
  c.start.tm_year = c.end.tm_year = y - 1900;
  c.start.tm_mon = c.end.tm_mon = m - 1;
  c.start.tm_mday = c.end.tm_mday = d;
  c.end.tm_hour = 23;
  c.end.tm_min = 59;
  c.end.tm_sec = 59;
  c.kind = kind;
  c.stream = c.size_min = c.size_max = -1;
  return c;
}

std::vector<std::string> Rows(const REPLAY_QUERY_RESULT& r) {
  std::vector<std::string> v;
  for (int i = 0; i < r.count; i++) {
    std::string p = r.item[i].path;
    v.push_back(p.substr(p.rfind('/') + 1));
  }
  return v;
}

std::vector<std::string> Names(const RECORD_FILE_ENTRY* p) {
  std::vector<std::string> v;
  for (; p != nullptr; p = p->next) v.push_back(p->name);
  return v;
}

const char* kCard = "/mnt/mmc0";

class RecordCard : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    MkdirP(kCard);
    ASSERT_EQ(mount("tmpfs", kCard, "tmpfs", 0, "size=16m,nr_inodes=4096"), 0) << strerror(errno);
    g_now = 1000;
    RecordSearchSetClock(FakeNow);
    ReplayQueryCacheClear();
  }
  void TearDown() override {
    ReplayQueryCacheClear();
    RecordSearchSetClock(nullptr);
    umount2(kCard, MNT_DETACH);
    ASSERT_EQ(system("rm -rf /mnt/mmc1 /tmp/2026*"), 0);
  }
  std::string Day(const char* type, const char* day) { return std::string(kCard) + "/" + type + "/" + day + "/"; }
};

TEST_F(RecordCard, ConditionTableGivesRowsTotalAndOrder) {
  const char* day = "20261215";
  Record(Day("manual", day) + "100000-av_1.qfl", 60);
  Record(Day("manual", day) + "100100-vv_2.avi", 60);
  Record(Day("schedule", day) + "100200-aa_1.mp4", 60, 5000);
  Record(Day("motion", day) + "100300-xx_1.qfl", 60);
  Record(Day("alarm", day) + "100400-av_1.qfl", 60, 0);    // 0 bytes: never a match
  Record(Day("manual", day) + "100500-av1.qfl", 60);       // 14 characters
  Record(Day("manual", day) + "100600-av__1.qfl", 60);     // 16 characters
  Record(Day("manual", day) + "100800-av_1.qfl", 60);      // still being written
  WriteFile("/tmp/20261215100800-av_1.qfl", "");
  Picture(Day("motion", day) + "snap_100700.jpg", DateD("2026-12-15 10:07:00"));
  WriteFile(Day("motion", day) + "snap_100701.jpg.ok", "x");
  Record(Day("manual", "2026x215") + "100000-av_1.qfl", 60);  // not a day directory
  // A card that is not mounted holds files too: they are not searched.
  Record("/mnt/mmc1/manual/20261215/100900-av_1.qfl", 60);

  struct Case {
    const char* what;
    int type, kind, stream, size_min, size_max;
    std::vector<std::string> rows;
  } cases[] = {
      {"any", -1, -1, -1, -1, -1, {"100300-xx_1.qfl", "100200-aa_1.mp4", "100100-vv_2.avi", "100000-av_1.qfl"}},
      {"audio", -1, 1, -1, -1, -1, {"100200-aa_1.mp4", "100000-av_1.qfl"}},
      {"video", -1, 2, -1, -1, -1, {"100100-vv_2.avi", "100000-av_1.qfl"}},
      {"record files", -1, 3, -1, -1, -1, {"100200-aa_1.mp4", "100100-vv_2.avi", "100000-av_1.qfl"}},
      {"pictures", -1, 4, -1, -1, -1, {"snap_100700.jpg"}},
      {"kind 0 exactly", -1, 0, -1, -1, -1, {"100300-xx_1.qfl"}},
      {"kind 7 exactly", -1, 7, -1, -1, -1, {}},
      {"sub stream", -1, -1, 2, -1, -1, {"100100-vv_2.avi"}},
      {"schedule", 2, -1, -1, -1, -1, {"100200-aa_1.mp4"}},
      {"alarm (0-byte file only)", 8, -1, -1, -1, -1, {}},
      {"at least 1000 bytes", -1, -1, -1, 1000, -1, {"100200-aa_1.mp4"}},
      {"at most 100 bytes", -1, -1, -1, -1, 100, {"100300-xx_1.qfl", "100100-vv_2.avi", "100000-av_1.qfl"}},
      {"at most 99 bytes", -1, -1, -1, -1, 99, {}},
  };
  for (const Case& c : cases) {
    REPLAY_QUERY_CONDITION cond = Cond(day, c.kind);
    cond.type = c.type;
    cond.stream = c.stream;
    cond.size_min = c.size_min;
    cond.size_max = c.size_max;
    REPLAY_QUERY_RESULT r;
    memset(&r, 0x77, sizeof(r));
    int total = -5;
    ASSERT_EQ(ReplayQuery(&cond, &r, 0, 0, &total), 0) << c.what;
    EXPECT_EQ(Rows(r), c.rows) << c.what;
    EXPECT_EQ(total, static_cast<int>(c.rows.size())) << c.what;
  }

  REPLAY_QUERY_CONDITION cond = Cond(day, 3);
  REPLAY_QUERY_RESULT r;
  int total = 0;
  ASSERT_EQ(ReplayQuery(&cond, &r, 0, 0, &total), 0);
  ASSERT_EQ(r.count, 3);
  const REPLAY_QUERY_ITEM& a = r.item[0];
  EXPECT_STREQ(a.path, "/mnt/mmc0/schedule/20261215/100200-aa_1.mp4");
  EXPECT_EQ(a.size, 5000u);
  EXPECT_EQ(a.type, 2u);
  EXPECT_EQ(a.kind, 1u);
  EXPECT_EQ(a.stream, 1u);
  EXPECT_EQ(a.start.tm_year, 126);
  EXPECT_EQ(a.start.tm_mon, 11);
  EXPECT_EQ(a.start.tm_mday, 15);
  EXPECT_EQ(a.start.tm_hour, 10);
  EXPECT_EQ(a.start.tm_min, 2);
  EXPECT_EQ(a.start.tm_sec, 0);
  EXPECT_EQ(a.start.tm_wday, 0);

  cond = Cond(day, 4);
  ASSERT_EQ(ReplayQuery(&cond, &r, 0, 0, &total), 0);
  ASSERT_EQ(r.count, 1);
  EXPECT_EQ(r.item[0].stream, 0u);
  EXPECT_EQ(r.item[0].kind, 4u);
  EXPECT_EQ(r.item[0].size, 300u);

  // A window that misses every file; texts that are not stamps.
  cond = Cond("20261216");
  ASSERT_EQ(ReplayQuery(&cond, &r, 0, 0, &total), 0);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(query_record_file_fast("20261215/1000", "20261215/235959", 0), nullptr);
  EXPECT_EQ(_QueryRecordFile(nullptr, 0), nullptr);
}

TEST_F(RecordCard, SkipAndRowCapOnSixtyMatches) {
  char name[32];
  for (int i = 0; i < 60; i++) {
    snprintf(name, sizeof(name), "11%02d00-av_1.qfl", i);
    Record(Day("schedule", "20261215") + name, -1);
  }
  REPLAY_QUERY_CONDITION cond = Cond("20261215");
  REPLAY_QUERY_RESULT r;
  int total = 0;
  ASSERT_EQ(ReplayQuery(&cond, &r, 25, 0, &total), 0);
  EXPECT_EQ(r.count, 20);
  EXPECT_EQ(total, 60);
  EXPECT_STREQ(strrchr(r.item[0].path, '/') + 1, "113400-av_1.qfl");  // the 26th, newest first
  EXPECT_STREQ(strrchr(r.item[19].path, '/') + 1, "111500-av_1.qfl");
  ASSERT_EQ(ReplayQuery(&cond, &r, 0, 7, &total), 0);
  EXPECT_EQ(r.count, 7);
  EXPECT_EQ(total, 60);
  // Sorted: oldest first.
  ASSERT_EQ(ReplayQuerySorted(&cond, &r, 0, 3, &total), 0);
  EXPECT_STREQ(strrchr(r.item[0].path, '/') + 1, "110000-av_1.qfl");
}

TEST_F(RecordCard, CacheServesAnUnchangedConditionFor120Seconds) {
  std::string day = Day("manual", "20261215");
  Record(day + "100000-av_1.qfl", -1);
  Record(day + "090000-av_1.qfl", -1);
  REPLAY_QUERY_CONDITION cond = Cond("20261215");
  EXPECT_EQ(GetSearchResultCount(QueryRecordFile(&cond)), 2);

  Record(day + "110000-av_1.qfl", -1);
  g_now = 1120;
  EXPECT_EQ(GetSearchResultCount(QueryRecordFile(&cond)), 2) << "within 120 s the cached list serves";
  g_now = 1121;
  EXPECT_EQ(GetSearchResultCount(QueryRecordFile(&cond)), 3) << "after 120 s the tree is walked again";

  Record(day + "120000-av_1.qfl", -1);
  REPLAY_QUERY_CONDITION other = cond;
  other.start.tm_wday = 3;  // a member the search does not read still changes the key
  EXPECT_EQ(GetSearchResultCount(QueryRecordFile(&other)), 4);

  // The sort flag is part of the key: the sorted query is in time order.
  Record(day + "130000-av_1.qfl", -1);
  EXPECT_EQ(Names(QueryRecordFile(&other)).size(), 4u);
  std::vector<std::string> sorted = Names(QueryRecordFileSorted(&other));
  EXPECT_EQ(sorted, (std::vector<std::string>{"20261215/090000-av_1.qfl", "20261215/100000-av_1.qfl",
                                              "20261215/110000-av_1.qfl", "20261215/120000-av_1.qfl",
                                              "20261215/130000-av_1.qfl"}));
  EXPECT_EQ(Names(QueryRecordFile(&other)).front(), "20261215/130000-av_1.qfl");

  // A marker hides a file until the first walk after it is gone.
  Record(day + "140000-av_1.qfl", -1);
  WriteFile("/tmp/20261215140000-av_1.qfl", "");
  ReplayQueryCacheClear();
  EXPECT_EQ(GetSearchResultCount(QueryRecordFile(&cond)), 5);
  unlink("/tmp/20261215140000-av_1.qfl");
  EXPECT_EQ(GetSearchResultCount(QueryRecordFile(&cond)), 5);
  g_now += 121;
  EXPECT_EQ(GetSearchResultCount(QueryRecordFile(&cond)), 6);
}

TEST_F(RecordCard, WalkStopsAtAThousandFiles) {
  char name[32];
  for (int i = 0; i < 1010; i++) {
    snprintf(name, sizeof(name), "%02d%02d%02d-av_1.qfl", i / 3600, i / 60 % 60, i % 60);
    WriteFile(Day("manual", "20261215") + name, "");
  }
  WriteFile(Day("manual", "20261216") + "100000-av_1.qfl", "");
  RECORD_FILE_ENTRY* list = query_record_file_fast("20261215/000000", "20261216/235959", 0);
  EXPECT_EQ(GetSearchResultCount(list), 1000);
  for (RECORD_FILE_ENTRY* p = list; p != nullptr; p = p->next)
    if (p->next != nullptr) {
      ASSERT_EQ(p->next->prev, p);
    }
  FreeSearchResult(list);
}

TEST_F(RecordCard, ListIsInDescendingNameOrder) {
  RECORD_FILE_ENTRY* head = nullptr;
  for (const char* n : {"b", "d", "a", "c", "d"}) ASSERT_EQ(put_file_in_result(&head, "x", n, 0, n[0]), 0);
  EXPECT_EQ(Names(head), (std::vector<std::string>{"d", "d", "c", "b", "a"}));
  head = SortSearchResult(head);
  EXPECT_EQ(Names(head), (std::vector<std::string>{"a", "b", "c", "d", "d"}));
  EXPECT_EQ(head->prev, nullptr);
  FreeSearchResult(head);
}

// The walk's list is the list put_file_in_result makes from the entries in
// the order the folders list them, whatever order they were written in and
// however their names compare (one a prefix of another, mixed lengths).
TEST_F(RecordCard, WalkListsAsTheInsertionWould) {
  struct Case {
    const char* what;
    const char* day;
    std::vector<std::pair<const char*, std::string>> files;  // type folder, entry
  };
  std::vector<Case> cases;
  Case up{"written oldest first", "20261203", {}}, down{"written newest first", "20261204", {}},
      mixed{"two types, interleaved", "20261205", {}};
  char name[32];
  for (int i = 0; i < 40; i++) {
    snprintf(name, sizeof(name), "10%02d00-av_1.qfl", i);
    up.files.push_back({"schedule", name});
    snprintf(name, sizeof(name), "10%02d00-av_1.qfl", 39 - i);
    down.files.push_back({"schedule", name});
    snprintf(name, sizeof(name), "%02d%02d00-vv_2.avi", (i * 7) % 24, i);
    mixed.files.push_back({i % 2 ? "motion" : "manual", name});
  }
  Case shuffled{"two types, written in no order", "20261208", {}};
  for (int i = 0; i < 60; i++) {
    const int at = (i * 37) % 60;  // a walk placing each from the one before goes either way
    snprintf(name, sizeof(name), "%02d%02d00-av_1.qfl", at / 4, at % 4 * 15);
    shuffled.files.push_back({at % 3 ? "schedule" : "motion", name});
  }
  cases.push_back(up);
  cases.push_back(down);
  cases.push_back(mixed);
  cases.push_back(shuffled);
  cases.push_back({"one name a prefix of others",
                   "20261206",
                   {{"manual", "100000-av_1.qfl"}, {"manual", "090000-av_1.qfl"}, {"manual", "100000-av_1.qfl.old"},
                    {"manual", "080000-av_1.qfl"}, {"manual", "100000-av_1.qfl.o"}, {"manual", "070000-av_1.qfl"},
                    {"manual", "110000-av_1.qfl"}, {"manual", "100000-av_1.qflx"}, {"manual", "060000-av_1.qfl"}}});
  cases.push_back({"lengths differ from the first entry on",
                   "20261207",
                   {{"alarm", "120000-av_1.mp4.part"}, {"alarm", "130000-av_1.mp4"}, {"alarm", "110000-av_1.mp4"},
                    {"alarm", "120000-av_1.mp4"}, {"alarm", "100000-av_1.mp4"}}});
  for (const Case& c : cases) {
    for (const auto& f : c.files) Record(Day(f.first, c.day) + f.second, -1);
    RECORD_FILE_ENTRY* expect = nullptr;
    for (const RecordType& t : kRecordTypes) {
      std::string type_path = std::string(kCard) + "/" + t.dir;
      DIR* d = opendir((type_path + "/" + c.day).c_str());
      if (d == nullptr) continue;
      while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string n = std::string(c.day) + "/" + e->d_name;
        EXPECT_EQ(put_file_in_result(&expect, type_path.c_str(), n.c_str(), 0, 0), 0);
      }
      closedir(d);
    }
    std::string from = std::string(c.day) + "/000000", to = std::string(c.day) + "/235959";
    RECORD_FILE_ENTRY* got = query_record_file_fast(from.c_str(), to.c_str(), 0);
    std::vector<std::string> want_rows, got_rows;
    for (const RECORD_FILE_ENTRY* p = expect; p != nullptr; p = p->next)
      want_rows.push_back(std::string(p->dir) + " " + p->name);
    for (const RECORD_FILE_ENTRY* p = got; p != nullptr; p = p->next) {
      got_rows.push_back(std::string(p->dir) + " " + p->name);
      if (p->next != nullptr) {
        EXPECT_EQ(p->next->prev, p) << c.what;
      }
    }
    EXPECT_EQ(got_rows, want_rows) << c.what;
    EXPECT_EQ(want_rows.size(), c.files.size()) << c.what;
    FreeSearchResult(expect);
    FreeSearchResult(got);
  }
}

TEST_F(RecordCard, QueryNormalFilesAccumulates) {
  std::string a = std::string(kCard) + "/pics1", b = std::string(kCard) + "/pics2";
  for (const char* n : {"one.jpg", "two.jpg", "three.txt"}) WriteFile(a + "/" + n, "12345");
  for (const char* n : {"four.jpg", "five.jpg"}) WriteFile(b + "/" + n, "1");
  MkdirP(a + "/sub");
  REPLAY_QUERY_RESULT r;
  memset(&r, 0, sizeof(r));
  int total = 0;
  ASSERT_EQ(QueryNormalFiles(&r, 0, 0, &total, "", "", ".jpg", a.c_str()), 0);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(total, 2);
  ASSERT_EQ(QueryNormalFiles(&r, 0, 0, &total, nullptr, nullptr, "", b.c_str()), 0);
  EXPECT_EQ(r.count, 4);
  EXPECT_EQ(total, 4);
  EXPECT_EQ(r.item[0].path, a + "/two.jpg");
  EXPECT_EQ(r.item[0].size, 5u);
  EXPECT_EQ(r.item[0].type, 0u);
  // A window that ends before the files were made.
  ASSERT_EQ(QueryNormalFiles(&r, 0, 0, &total, "", "20000101/000000", "", b.c_str()), 0);
  EXPECT_EQ(r.count, 4);
  EXPECT_EQ(total, 4);
  ASSERT_EQ(QueryNormalFiles(&r, 0, 0, &total, "", "", "", "/mnt/mmc0/none"), 0);
  EXPECT_EQ(total, 4);
}

TEST_F(RecordCard, MinuteMapAndOffsets) {
  Record(Day("manual", "20261201") + "100000-av_1.qfl", 60);
  Record(Day("motion", "20261202") + "100030-av_1.qfl", 29);
  Record(Day("manual", "20261203") + "100000-av_1.qfl", 0);
  Record(Day("manual", "20261204") + "100000-av_1.qfl", 300);
  {
    std::string idx(1440, 'C');
    idx[602] = 'B';
    idx[700] = 'B';
    WriteFile(Day("motion", "20261204") + "rec_type.idx", idx);
  }
  Record(Day("schedule", "20261205") + "235900-av_1.qfl", 300);
  // Corrupt sidecars paint nothing and hide nothing; the good file after them
  // paints its minutes and is found.
  std::string d6 = Day("manual", "20261206");
  struct Corrupt {
    const char* name;
    int32_t start, end;  // from the name's time; INT32_MIN and INT32_MAX as they are
    size_t len;
  } corrupt[] = {
      {"080000-av_1.qfl", INT32_MIN, INT32_MAX, 304},  // the widest span a sidecar holds
      {"090000-av_1.qfl", 0, 3 * 86400, 304},          // three days
      {"093000-av_1.qfl", 3600, 3660, 304},            // starts an hour after its name
      {"100000-av_1.qfl", 1000, 0, 304},               // ends before it starts
      {"110000-av_1.qfl", 0, 60, 100},                 // short
  };
  for (const Corrupt& c : corrupt) {
    const std::string path = d6 + c.name;
    const int32_t at = NameEpoch(path);
    const bool raw = c.start == INT32_MIN;
    WriteFile(path, "v");
    WriteFile(path + ".info", Sidecar(raw ? c.start : at + c.start, 0, raw ? c.end : at + c.end, 0, c.len));
  }
  Record(d6 + "113000-av_1.qfl", -1);  // no sidecar
  Record(d6 + "120000-av_1.qfl", 60);
  Record(Day("manual", "20261207") + "100000-av_1.qfl", 60, 100, 2);  // stamped 2 s after its name
  Record(Day("manual", "20261208") + "000000-av_1.qfl", 86400);       // a whole day
  Record(Day("manual", "20261210") + "000000-av_1.qfl", 86401);       // a second more
  // Clock digits out of range: a leap second the walk takes (23:59:60 is the
  // next day's first second, past the window), a minute and an hour it does not.
  Record(Day("manual", "20261211") + "235960-av_1.qfl", 30);
  Record(Day("manual", "20261211") + "106000-av_1.qfl", 30);
  Record(Day("manual", "20261211") + "240000-av_1.qfl", 30);
  Record(Day("manual", "20261211") + "120061-av_1.qfl", 30);  // 12:01:01, named :61

  struct Case {
    int day;
    std::string marks;
    std::vector<std::tuple<int, int, char>> want;  // minutes from, to, letter; every other minute is 'C'
  } cases[] = {
      {1, "60 s from 10:00:00", {{600, 601, 'A'}}},
      {2, "29 s from 10:00:30", {{600, 601, 'B'}}},
      {3, "0 s", {{600, 600, 'A'}}},
      {4, "index B inside a manual file", {{600, 601, 'A'}, {602, 602, 'B'}, {603, 605, 'A'}}},
      {5, "23:59 for 300 s", {{1439, 1439, 'A'}}},
      {6, "corrupt sidecars", {{720, 721, 'A'}}},
      {7, "start 2 s after the name", {{600, 601, 'A'}}},
      {8, "a whole day", {{0, 1439, 'A'}}},
      {10, "over a day", {}},
      {11, "clock digits out of range", {{720, 722, 'A'}}},  // from 12:00, 61 + 30 s
  };
  for (const Case& c : cases) {
    std::string want(1440, 'C');
    for (auto& m : c.want)
      for (int i = std::get<0>(m); i <= std::get<1>(m); i++) want[i] = std::get<2>(m);
    char map[1441] = {0};
    ASSERT_EQ(GetRecordDistribute(2026, 12, c.day, map), 0) << c.marks;
    for (int i = 0; i < 1440; i++) ASSERT_EQ(map[i], want[i]) << c.marks << " minute " << i;
  }

  char path[100];
  int off = -1;
  ASSERT_EQ(GetRecordFileAndOffset(2026, 12, 4, 10, 2, 7, path, &off), 0);
  EXPECT_STREQ(path, "/mnt/mmc0/manual/20261204/100000-av_1.qfl");
  EXPECT_EQ(off, 127);
  ASSERT_EQ(GetRecordFileAndOffset(2026, 12, 4, 9, 58, 0, path, &off), 0);
  EXPECT_EQ(off, 0);
  EXPECT_EQ(GetRecordFileAndOffset(2026, 12, 4, 10, 5, 0, path, &off), -1);
  struct Lookup {
    int hour, minute, second;
    int off;
  } lookups[] = {{7, 0, 0, 0}, {8, 0, 30, 0}, {10, 0, 10, 0}, {12, 0, 30, 30}};
  for (const Lookup& l : lookups) {
    off = -1;
    ASSERT_EQ(GetRecordFileAndOffset(2026, 12, 6, l.hour, l.minute, l.second, path, &off), 0) << l.hour;
    EXPECT_STREQ(path, "/mnt/mmc0/manual/20261206/120000-av_1.qfl") << l.hour << ": corrupt ones cannot be found";
    EXPECT_EQ(off, l.off) << l.hour;
  }
  EXPECT_EQ(GetRecordFileAndOffset(2026, 12, 6, 12, 1, 0, path, &off), -1);
  EXPECT_EQ(GetRecordFileAndOffset(2026, 12, 9, 10, 0, 0, path, &off), -1);

  RECORD_TIME_STAMP ts{};
  EXPECT_EQ(GetFileDuration((Day("manual", "20261204") + "100000-av_1.qfl").c_str(), &ts), 300);
  EXPECT_EQ(ts.sec, 1796378400);  // 2026-12-04 10:00:00 UTC
  EXPECT_EQ(ts.usec, 250000);
  EXPECT_EQ(GetFileDuration((d6 + "100000-av_1.qfl").c_str(), nullptr), -1);
  EXPECT_EQ(GetFileDuration((d6 + "110000-av_1.qfl").c_str(), nullptr), -1);
  EXPECT_EQ(GetFileDuration((d6 + "113000-av_1.qfl").c_str(), nullptr), -1);

  char small[10];
  EXPECT_EQ(query_record_distribute_by_idxfile(2026, 12, 4, small, 10), -1);
  char idx[1440];
  memset(idx, 'C', sizeof(idx));
  ASSERT_EQ(query_record_distribute_by_idxfile(2026, 12, 4, idx, 1440), 0);
  EXPECT_EQ(idx[602], 'B');
  EXPECT_EQ(idx[700], 'B');
  EXPECT_EQ(idx[601], 'C');
}

// One card from the recorder's table: the damaged sidecars are listed but
// paint no minute, the file being written is neither, the index letters
// change the map and the day list, pictures come by their mtime.
TEST_F(RecordCard, CardFromTheRecordersTable) {
  recsim::BuiltCard card;
  std::string error;
  ASSERT_TRUE(recsim::BuildCard(R"([
    {"start": "2026-12-20 10:00:00", "duration": 120, "type": "manual"},
    {"start": "2026-12-20 10:10:00", "type": "manual", "sidecar": "absent"},
    {"start": "2026-12-20 10:20:00", "type": "manual", "sidecar": "short"},
    {"start": "2026-12-20 10:30:00", "type": "manual", "sidecar": "reversed"},
    {"start": "2026-12-20 10:40:00", "type": "schedule", "marker": true},
    {"start": "2026-12-20 11:00:00", "duration": 30, "type": "motion", "format": "avi", "size": 5000},
    {"picture": "snap", "start": "2026-12-20 11:00:05", "type": "motion"},
    {"picture": "snap", "start": "2026-12-20 11:00:06", "type": "motion", "ok": true},
    {"index": "motion", "day": "20261220", "paint": [[601, 601, "B"]]},
    {"index": "alarm", "day": "20261221", "length": 700, "paint": [[5, 5, "A"]]},
    {"index": "alarm", "day": "20261222"}
  ])", &card, &error)) << error;
  EXPECT_EQ(card.files.size(), 17u);  // 6 records, 5 sidecars, a marker, 2 pictures, 3 indexes

  struct Case {
    int kind;
    std::vector<std::string> rows;
  } cases[] = {
      {3, {"110000-av_1.avi", "103000-av_1.qfl", "102000-av_1.qfl", "101000-av_1.qfl", "100000-av_1.qfl"}},
      {4, {"snap_110005.jpg"}},
  };
  for (const Case& c : cases) {
    REPLAY_QUERY_CONDITION cond = Cond("20261220", c.kind);
    REPLAY_QUERY_RESULT r;
    int total = 0;
    ASSERT_EQ(ReplayQuery(&cond, &r, 0, 0, &total), 0);
    EXPECT_EQ(Rows(r), c.rows) << "kind " << c.kind;
  }

  std::string want(1440, 'C');
  want[600] = want[602] = 'A';
  want[601] = 'B';  // the index marks an event inside the manual file
  want[660] = want[661] = 'B';
  char map[1441] = {0};
  ASSERT_EQ(GetRecordDistribute(2026, 12, 20, map), 0);
  EXPECT_EQ(std::string(map, 1440), want);

  std::list<int32_t> days;
  ASSERT_EQ(GetHasRecordDateList(&days), 0);
  EXPECT_EQ(days, (std::list<int32_t>{1797724800, 1797811200})) << "20th and 21st UTC; the all-'C' 22nd is not listed";

  EXPECT_FALSE(recsim::BuildCard(R"([{"start": "2026-12-20"}])", &card, &error));
  EXPECT_FALSE(recsim::BuildCard(R"([{"index": "alarm", "day": "20261222"})", &card, &error));
  EXPECT_NE(error.find("offset"), std::string::npos) << error;
}

TEST_F(RecordCard, MainAndSubSharingAStartSecondKeepMain) {
  std::string d = Day("manual", "20261207");
  Record(d + "100000-av_1.qfl", 60);
  Record(d + "100000-av_2.qfl", 120);
  DayRecordMap map;
  ASSERT_EQ(GetDayRecordInfo(2026, 12, 7, &map), 0);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_STREQ(map.begin()->second.name, "20261207/100000-av_1.qfl");
  EXPECT_EQ(map.begin()->second.end_sec, 36060);
  EXPECT_EQ(map.begin()->second.end_min, 601);
}

TEST_F(RecordCard, DayList) {
  Record(Day("manual", "20000101") + "100000-av_1.qfl", 60);
  WriteFile(Day("manual", "20261210") + "rec_type.idx", std::string(1440, 'C'));
  Record(Day("manual", "20261211") + "100000-av_1.qfl", 60);  // no index: listed
  std::string some(700, 'C');
  some[5] = 'A';
  WriteFile(Day("manual", "20261212") + "rec_type.idx", some);
  WriteFile(Day("motion", "20261212") + "rec_type.idx", some);  // two types, one day
  MkdirP(Day("manual", "20261213"));
  ASSERT_EQ(symlink("/nowhere", (Day("manual", "20261213") + "rec_type.idx").c_str()), 0);
  MkdirP(Day("manual", "20261399"));
  MkdirP(Day("manual", "19991231"));
  MkdirP(Day("manual", "notaday"));
  // The last midnight a 32-bit time holds, then two that it does not: left
  // out, they neither wrap into the past nor let 2000-01-01 through.
  MkdirP(Day("manual", "20380119"));
  MkdirP(Day("manual", "20380120"));
  MkdirP(Day("schedule", "29991231"));

  const std::list<int32_t> want = {1796947200, 1797033600, 1797120000, 2147472000};  // 11th, 12th, 13th, 2038-01-19 UTC
  std::list<int32_t> days;
  ASSERT_EQ(GetHasRecordDateList(&days), 0);
  EXPECT_EQ(days, want);
  // A read-only card answers the same.
  ASSERT_EQ(mount(nullptr, kCard, nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << strerror(errno);
  days.clear();
  ASSERT_EQ(GetHasRecordDateList(&days), 0);
  EXPECT_EQ(days, want);
}

TEST_F(RecordCard, SummerWindowInBerlin) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  std::string d = Day("motion", "20260701");
  Record(d + "100000-av_1.qfl", 60);
  time_t pic = DateD("TZ=\"Europe/Berlin\" 2026-07-01 10:00:30");
  ASSERT_GT(pic, 0);
  Picture(d + "snapshot_a.jpg", pic);
  Picture(d + "snapshot_b.jpg", DateD("TZ=\"Europe/Berlin\" 2026-07-01 11:00:30"));

  REPLAY_QUERY_CONDITION cond = Cond("20260701");
  cond.start.tm_hour = 9;
  cond.start.tm_min = 59;
  cond.end.tm_hour = 10;
  cond.end.tm_min = 1;
  cond.end.tm_sec = 0;
  RECORD_FILE_ENTRY* list = QueryRecordFile(&cond);
  ASSERT_EQ(GetSearchResultCount(list), 1);
  EXPECT_EQ(list->start, DateD("TZ=\"Europe/Berlin\" 2026-07-01 10:00:00"));

  cond.kind = 4;
  REPLAY_QUERY_RESULT r;
  int total = 0;
  ASSERT_EQ(ReplayQuery(&cond, &r, 0, 0, &total), 0);
  EXPECT_EQ(Rows(r), std::vector<std::string>{"snapshot_a.jpg"});

  std::list<int32_t> days;
  ASSERT_EQ(GetHasRecordDateList(&days), 0);
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days.front(), DateD("TZ=\"Europe/Berlin\" 2026-07-01 00:00:00"));
}

// The roots' mount state is kept between searches only while the mount
// table stands: a card taken out or put in shows in the next search.
TEST_F(RecordCard, CardsComingAndGoingBetweenSearches) {
  Record(Day("manual", "20261215") + "100000-av_1.qfl", 60);
  Record("/mnt/mmc1/manual/20261215/110000-av_1.qfl", 60);
  struct Step {
    const char* what;
    void (*change)();
    std::vector<std::string> rows;
    int painted;  // minutes of the day map
  } steps[] = {
      {"first card", [] {}, {"100000-av_1.qfl"}, 2},
      {"unchanged", [] {}, {"100000-av_1.qfl"}, 2},
      {"second card in",
       [] { ASSERT_EQ(mount("/mnt/mmc1", "/mnt/mmc1", nullptr, MS_BIND, nullptr), 0); },
       {"110000-av_1.qfl", "100000-av_1.qfl"},
       4},
      {"first card out", [] { ASSERT_EQ(umount2(kCard, MNT_DETACH), 0); }, {"110000-av_1.qfl"}, 2},
      {"second card out", [] { ASSERT_EQ(umount2("/mnt/mmc1", MNT_DETACH), 0); }, {}, 0},
  };
  for (const Step& st : steps) {
    st.change();
    ReplayQueryCacheClear();
    REPLAY_QUERY_CONDITION cond = Cond("20261215");
    REPLAY_QUERY_RESULT r;
    int total = 0;
    ASSERT_EQ(ReplayQuery(&cond, &r, 0, 0, &total), 0) << st.what;
    EXPECT_EQ(Rows(r), st.rows) << st.what;
    ReplayQueryCacheClear();
    char map[1441] = {0};
    ASSERT_EQ(GetRecordDistribute(2026, 12, 15, map), 0) << st.what;
    EXPECT_EQ(std::count(map, map + 1440, 'A'), st.painted) << st.what;
  }
  // TearDown's unmount finds the card gone; put a fresh one back for it.
  ASSERT_EQ(mount("tmpfs", kCard, "tmpfs", 0, "size=1m"), 0);
}

// The day clock against glibc's mktime, localtime and timegm over tzdata:
// times of plain days and of clock changes, in zones east and west, with
// half-hour and 45-minute offsets, a midnight the zone skips, the day Samoa
// skipped, a day no month has and a day past a 32-bit time; the wall gap of
// instants from five hours before the day to five hours after it.
TEST(DayClock, AgreesWithMktimeAndLocaltime) {
  struct Case {
    const char* tz;
    int y, m, d;
  } cases[] = {
      {"UTC", 2026, 11, 15},
      {"Europe/Berlin", 2026, 7, 1},
      {"Europe/Berlin", 2026, 3, 28},
      {"Europe/Berlin", 2026, 3, 29},
      {"Europe/Berlin", 2026, 10, 25},
      {"Europe/Berlin", 2026, 10, 26},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 2026, 10, 25},
      {"America/Sao_Paulo", 2018, 11, 4},
      {"America/Sao_Paulo", 2019, 2, 16},
      {"America/Sao_Paulo", 2019, 2, 17},
      {"America/St_Johns", 2026, 3, 8},
      {"Australia/Lord_Howe", 2026, 4, 5},
      {"Asia/Kathmandu", 2026, 6, 1},
      {"Pacific/Apia", 2011, 12, 29},
      {"Pacific/Apia", 2011, 12, 30},
      {"Pacific/Apia", 2011, 12, 31},
      {"Pacific/Kiritimati", 2026, 1, 1},
      {"Europe/Berlin", 2026, 11, 31},
      {"UTC", 2038, 1, 20},
  };
  for (const Case& c : cases) {
    setenv("TZ", c.tz, 1);
    tzset();
    const RecordDayClock clock(c.y, c.m, c.d);
    for (int hh = 0; hh < 24; hh++)
      for (int mm = 0; mm < 60; mm += (mm == 55 ? 4 : 5))
        for (int ss : {0, 59, 61}) {
          // Asked of the clock first: where it asks mktime, mktime's next
          // answer starts from the same offset.
          const int32_t got = clock.ToEpoch(hh, mm, ss);
          ASSERT_EQ(got, RecordLocalToEpoch(c.y, c.m, c.d, hh, mm, ss))
              << c.tz << " " << c.y << "-" << c.m << "-" << c.d << " " << hh << ":" << mm << ":" << ss;
        }
    const int32_t base = RecordLocalToEpoch(c.y, c.m, c.d, 0, 0, 0);
    for (int k = -30; k <= 174; k++) {
      const int32_t at = base + k * 600;
      const time_t t = at;
      struct tm local {};
      ASSERT_NE(localtime_r(&t, &local), nullptr);
      for (const auto& n :
           std::vector<std::tuple<int, int, int>>{{0, 0, 0}, {12, 30, 15}, {23, 59, 61}, {99, 99, 99}}) {
        struct tm name = RecordWallClock(c.y, c.m, c.d, std::get<0>(n), std::get<1>(n), std::get<2>(n));
        int64_t gap = 0;
        ASSERT_TRUE(clock.WallGap(at, std::get<0>(n), std::get<1>(n), std::get<2>(n), &gap));
        ASSERT_EQ(gap, static_cast<int64_t>(timegm(&local)) - static_cast<int64_t>(timegm(&name)))
            << c.tz << " " << c.y << "-" << c.m << "-" << c.d << " at " << at << " name " << std::get<0>(n);
      }
    }
  }
  setenv("TZ", "UTC", 1);
  tzset();
}

// Days of a clock change: the map paints a file at its name's minutes when
// its sidecar starts at that wall clock, in either of the hours a change
// repeats; a name the change skips matches no start. The list's times are
// coreutils' date of the name, for names the day has once, in a one-day
// window and in one over the change and the days either side.
TEST_F(RecordCard, ClockChangeDays) {
  struct File {
    const char* name;
    const char* stamp;  // the sidecar's start, as date -d reads it
    bool painted;
    bool once;  // a wall clock the day has once
  };
  struct Case {
    const char* tz;
    const char* day;
    std::vector<File> files;
  } cases[] = {
      {"Europe/Berlin",
       "20261025",
       {{"013000-av_1.qfl", "2026-10-25 01:30:00", true, true},
        {"023000-av_1.qfl", "2026-10-25 02:30:00 +0200", true, false},  // the first of the two
        {"024500-av_1.qfl", "2026-10-25 02:45:00 +0100", true, false},  // the second
        {"033000-av_1.qfl", "2026-10-25 03:30:00", true, true},
        {"235900-av_1.qfl", "2026-10-25 23:59:00", true, true}}},
      {"Europe/Berlin",
       "20260329",
       {{"013000-av_1.qfl", "2026-03-29 01:30:00", true, true},
        {"023000-av_1.qfl", "2026-03-29 03:30:00", false, false},  // no 02:30 that day: the file began at 03:30
        {"033000-av_1.qfl", "2026-03-29 03:31:00", true, true}}},
      {"America/Sao_Paulo",
       "20181104",
       {{"003000-av_1.qfl", "2018-11-04 01:30:00", false, false},  // midnight went to 01:00
        {"013000-av_1.qfl", "2018-11-04 01:30:00", true, true},
        {"233000-av_1.qfl", "2018-11-04 23:30:00", true, true}}},
      {"Europe/Berlin", "20261024", {{"120000-av_1.qfl", "2026-10-24 12:00:00", true, true}}},
      {"Europe/Berlin", "20261026", {{"000100-av_1.qfl", "2026-10-26 00:01:00", true, true}}},
  };
  auto date_of = [](const std::string& day, const std::string& name) {
    return day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2) + " " + name.substr(0, 2) + ":" +
           name.substr(2, 2) + ":" + name.substr(4, 2);
  };
  // The list's time of every name the day has once, as date gives it (a
  // name the day lacks is where mktime puts it, maybe the day before).
  auto check_starts = [&](const RECORD_FILE_ENTRY* list, const Case& c, const char* window) {
    for (const File& f : c.files) {
      if (!f.once) continue;
      const std::string want_name = std::string(c.day) + "/" + f.name;
      int seen = 0;
      for (const RECORD_FILE_ENTRY* p = list; p != nullptr; p = p->next) {
        if (want_name != p->name) continue;
        ++seen;
        EXPECT_EQ(p->start, DateD(date_of(c.day, f.name).c_str())) << c.tz << " " << want_name << " " << window;
      }
      EXPECT_EQ(seen, 1) << c.tz << " " << want_name << " " << window;
    }
  };
  for (const Case& c : cases) {
    setenv("TZ", c.tz, 1);
    tzset();
    const std::string dir = Day("manual", c.day);
    std::string want(1440, 'C');
    for (const File& f : c.files) {
      const time_t at = DateD(f.stamp);
      ASSERT_GT(at, 0) << f.stamp;
      WriteFile(dir + f.name, "v");
      WriteFile(dir + f.name + ".info", Sidecar(static_cast<int32_t>(at), 0, static_cast<int32_t>(at) + 60, 0));
      const int m = RecordNameDigits(f.name, 2) * 60 + RecordNameDigits(f.name + 2, 2);
      if (f.painted) want[m] = 'A';
      if (f.painted && m + 1 < 1440) want[m + 1] = 'A';
    }
    int y, mo, d;
    ASSERT_EQ(sscanf(c.day, "%4d%2d%2d", &y, &mo, &d), 3);
    char map[1441] = {0};
    ASSERT_EQ(GetRecordDistribute(y, mo, d, map), 0);
    EXPECT_EQ(std::string(map, 1440), want) << c.tz << " " << c.day;
    const REPLAY_QUERY_CONDITION cond = Cond(c.day);
    check_starts(QueryRecordFile(&cond), c, "one day");
  }
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  RECORD_FILE_ENTRY* list = query_record_file_fast("20261024/000000", "20261026/235959", 0);
  for (const Case& c : cases)
    if (std::string(c.tz) == "Europe/Berlin" && std::string(c.day) != "20260329") check_starts(list, c, "three days");
  EXPECT_EQ(GetSearchResultCount(list), 7);
  FreeSearchResult(list);
}

int ReadTestSerial(unsigned char sn[8]) {
  for (int i = 0; i < 8; i++) sn[i] = static_cast<unsigned char>(i + 1);
  return 0;
}
int ReadTestModel(char* out, size_t size) {
  snprintf(out, size, "%s", "test");
  return 0;
}

TEST_F(RecordCard, NetworkRootIsSearchedUnderTheSerial) {
  static const IdentityStore store = {ReadTestSerial, ReadTestModel};
  SetIdentityStore(&store);
  MkdirP("/tmp/network");
  ASSERT_EQ(mount("tmpfs", "/tmp/network", "tmpfs", 0, "size=1m"), 0) << strerror(errno);
  Record("/tmp/network/0102030405060708/alarm/20261215/100000-av_2.mp4", 60);
  Record(Day("manual", "20261215") + "090000-av_1.qfl", 60);
  REPLAY_QUERY_CONDITION cond = Cond("20261215");
  REPLAY_QUERY_RESULT r;
  int total = 0;
  ASSERT_EQ(ReplayQuery(&cond, &r, 0, 0, &total), 0);
  ASSERT_EQ(r.count, 2);
  EXPECT_STREQ(r.item[0].path, "/tmp/network/0102030405060708/alarm/20261215/100000-av_2.mp4");
  EXPECT_EQ(r.item[0].type, 8u);
  EXPECT_EQ(r.item[0].stream, 2u);
  char path[100];
  int off = 0;
  ASSERT_EQ(GetRecordFileAndOffset(2026, 12, 15, 10, 0, 30, path, &off), 0);
  EXPECT_STREQ(path, r.item[0].path);
  EXPECT_EQ(off, 30);
  umount2("/tmp/network", MNT_DETACH);
  SetIdentityStore(nullptr);
}

}  // namespace
