// The record search: a walk of <root>/<type>/<YYYYMMDD>/ for a time window,
// a list of what it finds, a cache of the last list and the paged query.
#include "record/record_search.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/config_util.h"
#include "base/slog.h"
#include "dev_sdk_record.h"
#include "platform/clock_util.h"
#include "platform/mount_check.h"
#include "platform/product_table.h"

const RecordRoot kRecordRoots[4] = {
    {"/mnt/mmc0", false}, {"/mnt/mmc1", false}, {"/mnt/usb", false}, {"/tmp/network", true}};
const RecordType kRecordTypes[4] = {{1, "manual"}, {2, "schedule"}, {4, "motion"}, {8, "alarm"}};

namespace {

constexpr int kMaxFiles = 1000;
constexpr int32_t kReuseSeconds = 120;
constexpr size_t kPathMax = 256;

RECORD_FILE_ENTRY* p_last_query_result = nullptr;
REPLAY_QUERY_CONDITION* p_last_condition = nullptr;
int p_last_sort = 0;
int32_t g_last_search_sec = 0;

int32_t RealNow() {
  SysTimePair tv{};
  SystemGetTimeofRun(&tv, nullptr);
  return tv.sec;
}
int32_t (*g_now)(void) = RealNow;

// Formats into out; false when the text would be cut.
template <typename... A>
bool Format(char* out, size_t cap, const char* fmt, A... args) {
  int n = snprintf(out, cap, fmt, args...);
  return n >= 0 && static_cast<size_t>(n) < cap;
}

// Two decimal digits at text; false unless both are digits.
bool TwoDigits(const char* text, int* v) {
  if (text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return false;
  *v = (text[0] - '0') * 10 + (text[1] - '0');
  return true;
}

// "YYYYMMDD/HHMMSS" into its six numbers; false unless 15 characters.
bool ParseStamp(const char* text, int v[6]) {
  if (text == nullptr || strlen(text) != 15) return false;
  return sscanf(text, "%04d%02d%02d/%02d%02d%02d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6;
}

bool IsDotEntry(const char* n) { return strcmp(n, ".") == 0 || strcmp(n, "..") == 0; }

// A day folder's name, YYYYMMDD from 1900 on: eight digits (the first eight
// of n) and a month and day that can be.
bool DayFolderDate(const char* n, int* year, int* mon, int* mday) {
  if (strspn(n, "0123456789") < 8) return false;
  *year = RecordNameDigits(n, 4);
  *mon = RecordNameDigits(n + 4, 2);
  *mday = RecordNameDigits(n + 6, 2);
  return *year >= 1900 && *mon >= 1 && *mon <= 12 && *mday >= 1 && *mday <= 31;
}

void FreeCache() {
  FreeSearchResult(p_last_query_result);
  p_last_query_result = nullptr;
  free(p_last_condition);
  p_last_condition = nullptr;
}

int TypeOfDir(const char* dir) {
  for (const RecordType& t : kRecordTypes)
    if (strstr(dir, t.dir) != nullptr) return t.value;
  return 0;
}

bool KindMatches(int want, int kind) {
  switch (want) {
    case -1: return true;
    case 1: return kind == 1 || kind == 3;
    case 2: return kind == 2 || kind == 3;
    case 3: return kind >= 1 && kind <= 3;
    case 4: return false;
    default: return kind == want;
  }
}

// The markers of files being written, /tmp/YYYYMMDD<name>: /tmp is listed
// once per search rather than asked once for every entry of every day.
class WritingMarkers {
 public:
  WritingMarkers() {
    DIR* d = opendir("/tmp");
    if (d == nullptr) return;
    while (struct dirent* e = readdir(d))
      if (strlen(e->d_name) > 8 && strspn(e->d_name, "0123456789") >= 8) names_.emplace_back(e->d_name);
    closedir(d);
    std::sort(names_.begin(), names_.end());
  }
  // Whether the marker day_name + name is there.
  bool Has(const char* day_name, const char* name) const {
    return !names_.empty() && std::binary_search(names_.begin(), names_.end(), std::string(day_name) + name);
  }

 private:
  std::vector<std::string> names_;
};

// Places node before the first entry it is greater than (compared over the
// shorter name), else at the end.
void InsertNode(RECORD_FILE_ENTRY** head, RECORD_FILE_ENTRY* node) {
  size_t len = strlen(node->name);
  RECORD_FILE_ENTRY* last = nullptr;
  for (RECORD_FILE_ENTRY* p = *head; p != nullptr; last = p, p = p->next) {
    size_t plen = strlen(p->name);
    if (strncmp(node->name, p->name, len < plen ? len : plen) > 0) {
      node->next = p;
      node->prev = p->prev;
      if (p->prev != nullptr) p->prev->next = node; else *head = node;
      p->prev = node;
      return;
    }
  }
  node->prev = last;
  if (last != nullptr) last->next = node; else *head = node;
}

RECORD_FILE_ENTRY* NewEntry(const char* dir, const char* name, uint32_t size, int32_t start) {
  RECORD_FILE_ENTRY* node = static_cast<RECORD_FILE_ENTRY*>(calloc(1, sizeof(RECORD_FILE_ENTRY)));
  if (node == nullptr) {
    SLOG(8, 7, "malloc RECORD_FILE_ENTRY failed.");
    return nullptr;
  }
  SafeStrCopy(node->dir, sizeof(node->dir), dir);
  SafeStrCopy(node->name, sizeof(node->name), name);
  node->size = size;
  node->start = start;
  return node;
}

// The search's list, built as put_file_in_result builds it. While every name
// has one length the prefix comparison is a plain order and the list is
// sorted by it, so a name is placed by walking from the last one placed
// rather than from the head: a folder listed in either order, and a second
// type's files among the first's, cost a few steps each, not the whole list.
class ResultList {
 public:
  int Put(const char* dir, const char* name, uint32_t size, int32_t start) {
    RECORD_FILE_ENTRY* node = NewEntry(dir, name, size, start);
    if (node == nullptr) return -1;
    size_t len = strlen(node->name);
    if (head_ == nullptr) name_len_ = len;
    else if (len != name_len_) name_len_ = 0;
    if (tail_ != nullptr && name_len_ != 0 && strcmp(node->name, tail_->name) <= 0) {
      node->prev = tail_;
      tail_->next = node;
    } else if (last_ != nullptr && name_len_ != 0) {
      InsertNear(node);
    } else {
      InsertNode(&head_, node);
    }
    if (node->next == nullptr) tail_ = node;
    last_ = node;
    return 0;
  }
  RECORD_FILE_ENTRY* head() const { return head_; }

 private:
  // Before the first entry the node is greater than, found from last_; the
  // node is greater than the tail (else it went to the end).
  void InsertNear(RECORD_FILE_ENTRY* node) {
    RECORD_FILE_ENTRY* p = last_;
    if (strcmp(node->name, p->name) > 0) {
      while (p->prev != nullptr && strcmp(node->name, p->prev->name) > 0) p = p->prev;
    } else {
      while (p->next != nullptr && strcmp(node->name, p->name) <= 0) p = p->next;
    }
    node->next = p;
    node->prev = p->prev;
    if (p->prev != nullptr)
      p->prev->next = node;
    else
      head_ = node;
    p->prev = node;
  }

  RECORD_FILE_ENTRY* head_ = nullptr;
  RECORD_FILE_ENTRY* tail_ = nullptr;
  RECORD_FILE_ENTRY* last_ = nullptr;  // the node placed last
  size_t name_len_ = 0;  // the one length of every name so far; 0 when they differ
};

// The day directory <type path>/<day>: its qualifying files into the list.
// day_name is the folder's eight digits, YYYYMMDD of year, mon and mday.
void WalkDay(ResultList* list, int* kept, const WritingMarkers& markers, const char* type_path,
             const char* day_name, int year, int mon, int mday, int32_t ts, int32_t te, int picture) {
  char day_path[kPathMax];
  if (!RecordJoin(day_path, sizeof(day_path), {type_path, "/", day_name, "/"})) return;
  // dir and name are cut at 47 characters: such an entry would name another file.
  char dir[48];
  const bool dir_fits = RecordJoin(dir, sizeof(dir), {type_path});
  DIR* d = opendir(day_path);
  if (d == nullptr) return;
  // The folder's wall clock, and the last time asked of it (to settle mktime after).
  std::optional<RecordDayClock> clock;
  int last[3] = {-1, 0, 0};
  while (struct dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (IsDotEntry(n) || strlen(n) <= 10) continue;
    if (picture) {
      if (!RecordNameHas(n, ".jpg") || RecordNameHas(n, ".jpg.ok")) continue;
    } else if (RecordNameHas(n, ".jpg") || RecordNameHas(n, ".info")) {
      continue;
    }
    // The marker's name is formed only when /tmp holds markers; a name too
    // long for it is passed over either way.
    if (strlen(day_name) + strlen(n) >= kPathMax) continue;
    if (markers.Has(day_name, n)) {
      SLOG(8, 7, "file %04d%02d%02d/%s is being writting, skip it", year, mon, mday, n);
      continue;
    }
    int32_t t;
    uint32_t size = 0;
    if (picture) {
      char file_path[kPathMax];
      if (!RecordJoin(file_path, sizeof(file_path), {day_path, n})) continue;
      struct stat st;
      if (stat(file_path, &st) != 0) continue;
      t = static_cast<int32_t>(st.st_mtime);
      size = static_cast<uint32_t>(st.st_size);
    } else {
      int hh, mm, ss;
      // Six digits, as the recorder names its files, read without sscanf.
      const bool digits = TwoDigits(n, &hh) && TwoDigits(n + 2, &mm) && TwoDigits(n + 4, &ss);
      if (!digits && sscanf(n, "%02d%02d%02d", &hh, &mm, &ss) < 3) {
        SLOG(8, 7, "sscanf s_dir4->d_name return < 3");
        continue;
      }
      // The clock fields a strptime() of "%H:%M:%S" takes (a leap second too).
      if (hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 61) {
        SLOG(8, 7, "strptime == NULL");
        continue;
      }
      if (!clock) clock.emplace(year, mon, mday);
      t = clock->ToEpoch(hh, mm, ss);
      last[0] = hh;
      last[1] = mm;
      last[2] = ss;
    }
    if (t < ts || t > te) continue;
    if (*kept >= kMaxFiles) {
      SLOG(8, 7, "max search 1000 files. break");
      break;
    }
    char name[48];
    if (!dir_fits) continue;
    if (!RecordJoin(name, sizeof(name), {day_name, "/", n})) continue;
    if (list->Put(dir, name, size, t) == 0) ++*kept;
  }
  closedir(d);
  if (last[0] >= 0) clock->Settle(last[0], last[1], last[2]);
}

// The walk of every mounted root for the window start..end ("YYYYMMDD/HHMMSS").
RECORD_FILE_ENTRY* WalkRoots(const char* start, const char* end, int picture, const MountedRoots& roots) {
  int s[6], e[6];
  if (!ParseStamp(start, s) || !ParseStamp(end, e)) return nullptr;
  int32_t ts = RecordLocalToEpoch(s[0], s[1], s[2], s[3], s[4], s[5]);
  int32_t te = RecordLocalToEpoch(e[0], e[1], e[2], e[3], e[4], e[5]);
  // A window within one day folder: the folder named by its first eight
  // characters, when they name one, is the only one a listing would pass.
  char day[9];
  memcpy(day, start, 8);
  day[8] = '\0';
  int day_y, day_m, day_d;
  const bool one_day = strncmp(start, end, 8) == 0 && DayFolderDate(day, &day_y, &day_m, &day_d);
  ResultList list;
  int kept = 0;
  const WritingMarkers markers;
  for (size_t r = 0; r < 4; r++) {
    char root[kPathMax];
    if (!roots.Path(r, root, sizeof(root))) continue;
    for (const RecordType& type : kRecordTypes) {
      char type_path[kPathMax];
      if (!RecordJoin(type_path, sizeof(type_path), {root, "/", type.dir})) continue;
      int year, mon, mday;
      if (one_day) {
        // The one folder name the window takes: opened by name, the type's
        // folder is not listed.
        WalkDay(&list, &kept, markers, type_path, day, day_y, day_m, day_d, ts, te, picture);
        continue;
      }
      DIR* d = opendir(type_path);
      if (d == nullptr) continue;
      while (struct dirent* de = readdir(d)) {
        const char* n = de->d_name;
        if (strlen(n) != 8 || !DayFolderDate(n, &year, &mon, &mday)) continue;
        if (strncmp(start, n, 8) > 0 || strncmp(n, end, 8) > 0) continue;
        WalkDay(&list, &kept, markers, type_path, n, year, mon, mday, ts, te, picture);
      }
      closedir(d);
    }
  }
  return list.head();
}

}  // namespace

MountedRoots::MountedRoots() : mounted{} {
  // The roots' answer from the last table read, kept until the table changes.
  static std::mutex lock;
  static MountTableWatch watch;
  static bool known = false;
  static bool last[4];
  std::lock_guard<std::mutex> hold(lock);
  if (!known || watch.Changed()) {
    std::string table;
    known = watch.Reread(&table);
    for (size_t r = 0; r < 4; r++)
      last[r] = known && MountTextHasPath(table.data(), table.size(), kRecordRoots[r].path) != 0;
  }
  for (size_t r = 0; r < 4; r++) mounted[r] = last[r];
}

bool MountedRoots::Path(size_t i, char* out, size_t cap) const {
  if (i >= 4) return false;
  if (!mounted[i]) {
    SLOG(8, 7, "%s: not mounted.", kRecordRoots[i].path);
    return false;
  }
  return RecordRootPath(i, out, cap);
}

struct tm RecordWallClock(int year, int mon, int mday, int hour, int min, int sec) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = mday;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  t.tm_isdst = -1;
  return t;
}

int32_t RecordLocalToEpoch(int year, int mon, int mday, int hour, int min, int sec) {
  struct tm t = RecordWallClock(year, mon, mday, hour, min, sec);
  return static_cast<int32_t>(mktime(&t));
}

namespace {

constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 86400;
// The span whose offset a plain day holds, from its midnight: three hours
// either side of the day, wider than any clock change a day's time is moved by.
constexpr int64_t kSpanFrom = -3 * kHour, kSpanTo = kDay + 3 * kHour;

int64_t DaySeconds(int hour, int min, int sec) {
  return static_cast<int64_t>(hour) * kHour + static_cast<int64_t>(min) * 60 + sec;
}

// The local offset at t; false when t has no local time.
bool OffsetAt(int64_t t, long* off) {
  const time_t v = static_cast<time_t>(t);
  struct tm l {};
  if (localtime_r(&v, &l) == nullptr) return false;
  *off = l.tm_gmtoff;
  return true;
}

}  // namespace

// No mktime here: mktime starts from the offset of its last answer, which
// decides the hour a clock change repeats, so a day asked time by time gets
// the calls and answers it always got.
RecordDayClock::RecordDayClock(int year, int mon, int mday) : year_(year), mon_(mon), mday_(mday) {
  tzset();  // what mktime would read; localtime_r alone keeps the zone it first read
  struct tm wall = RecordWallClock(year, mon, mday, 0, 0, 0);
  const int64_t local = static_cast<int64_t>(timegm(&wall));  // the midnight on the local clock
  // The offset at the local clock's value read as an epoch, then at the
  // midnight that gives: the day's midnight once the two agree.
  long off = 0, at = 0;
  if (!OffsetAt(local, &off)) return;
  if (!OffsetAt(local - off, &at)) return;
  if (at != off) off = at;
  const int64_t midnight = local - off;
  for (int64_t s = kSpanFrom; s <= kSpanTo; s += kHour)
    if (!OffsetAt(midnight + s, &at) || at != off) return;
  midnight_ = midnight;
  plain_ = true;
}

int32_t RecordDayClock::ToEpoch(int hour, int min, int sec) const {
  const int64_t s = DaySeconds(hour, min, sec);
  // Up to an hour past the day: 23:59:60 and :61 as a strptime takes them.
  if (plain_ && s >= 0 && s <= kDay + kHour) return static_cast<int32_t>(midnight_ + s);
  return RecordLocalToEpoch(year_, mon_, mday_, hour, min, sec);
}

bool RecordDayClock::WallGap(int32_t at, int hour, int min, int sec, int64_t* gap) const {
  // On the plain span the local clock runs with the epoch, from midnight.
  if (plain_ && at >= midnight_ + kSpanFrom && at <= midnight_ + kSpanTo) {
    *gap = at - midnight_ - DaySeconds(hour, min, sec);
    return true;
  }
  const time_t t = at;
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return false;
  struct tm name = RecordWallClock(year_, mon_, mday_, hour, min, sec);
  *gap = static_cast<int64_t>(timegm(&local)) - static_cast<int64_t>(timegm(&name));
  return true;
}

void RecordDayClock::Settle(int hour, int min, int sec) const {
  if (plain_) RecordLocalToEpoch(year_, mon_, mday_, hour, min, sec);
}

bool RecordJoin(char* out, size_t cap, std::initializer_list<const char*> parts) {
  size_t n = 0;
  for (const char* p : parts) {
    const size_t len = strlen(p);
    if (len >= cap - n) return false;
    memcpy(out + n, p, len);
    n += len;
  }
  if (n >= cap) return false;
  out[n] = '\0';
  return true;
}

// A name is short and holds few dots: a plain scan for the part's first
// character costs less than a general substring search per part.
bool RecordNameHas(const char* name, const char* part) {
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p != part[0]) continue;
    size_t i = 1;
    while (part[i] != '\0' && p[i] == part[i]) ++i;
    if (part[i] == '\0') return true;
  }
  return false;
}

bool RecordIsMediaName(const char* name) {
  return RecordNameHas(name, ".avi") || RecordNameHas(name, ".qfl") || RecordNameHas(name, ".mp4");
}

int RecordNameDigits(const char* text, size_t width) {
  int v = 0;
  for (size_t i = 0; i < width && text[i] >= '0' && text[i] <= '9'; i++) v = v * 10 + (text[i] - '0');
  return v;
}

void RecordSearchSetClock(int32_t (*now)(void)) { g_now = now != nullptr ? now : RealNow; }

bool RecordRootPath(size_t i, char* out, size_t cap) {
  if (i >= 4) return false;
  if (!kRecordRoots[i].with_serial) return Format(out, cap, "%s", kRecordRoots[i].path);
  char serial[64] = {0};
  if (GetDeviceSerialStr(serial) != 0 || serial[0] == '\0') return false;
  return Format(out, cap, "%s/%s", kRecordRoots[i].path, serial);
}

extern "C" {

int put_file_in_result(RECORD_FILE_ENTRY** head, const char* dir, const char* name, uint32_t size,
                       int32_t start) {
  RECORD_FILE_ENTRY* node = NewEntry(dir, name, size, start);
  if (node == nullptr) return -1;
  InsertNode(head, node);
  return 0;
}

RECORD_FILE_ENTRY* SortSearchResult(RECORD_FILE_ENTRY* head) {
  if (head == nullptr || head->next == nullptr) return head;
  std::vector<RECORD_FILE_ENTRY*> v;
  for (RECORD_FILE_ENTRY* p = head; p != nullptr; p = p->next) v.push_back(p);
  // Bubble sort: equal times keep their list order.
  for (size_t i = 0; i + 1 < v.size(); i++)
    for (size_t j = 0; j + 1 < v.size() - i; j++)
      if (v[j + 1]->start < v[j]->start) std::swap(v[j], v[j + 1]);
  for (size_t i = 0; i < v.size(); i++) {
    v[i]->prev = i > 0 ? v[i - 1] : nullptr;
    v[i]->next = i + 1 < v.size() ? v[i + 1] : nullptr;
  }
  return v[0];
}

RECORD_FILE_ENTRY* query_record_file_fast(const char* start, const char* end, int picture) {
  return WalkRoots(start, end, picture, MountedRoots());
}

void FreeSearchResult(RECORD_FILE_ENTRY* head) {
  while (head != nullptr) {
    RECORD_FILE_ENTRY* next = head->next;
    free(head);
    head = next;
  }
}

int GetSearchResultCount(const RECORD_FILE_ENTRY* head) {
  int n = 0;
  for (; head != nullptr; head = head->next) n++;
  return n;
}

void ReplayQueryCacheClear(void) { FreeCache(); }

RECORD_FILE_ENTRY* _QueryRecordFile(const REPLAY_QUERY_CONDITION* cond, int sort) {
  return QueryRecordFileIn(cond, sort, nullptr);
}

}  // extern "C"

RECORD_FILE_ENTRY* QueryRecordFileIn(const REPLAY_QUERY_CONDITION* cond, int sort, const MountedRoots* roots) {
  if (cond == nullptr) return nullptr;
  int32_t now = g_now();
  sort = sort ? 1 : 0;
  if (p_last_condition != nullptr && p_last_query_result != nullptr) {
    // The sort flag is part of the key: a sorted query never gets the name order.
    if (memcmp(cond, p_last_condition, sizeof(*cond)) != 0 || sort != p_last_sort) {
      SLOG(8, 7, "condition change.");
    } else if (now - g_last_search_sec <= kReuseSeconds) {
      SLOG(8, 7, "don't need search, use last search result.");
      return p_last_query_result;
    } else {
      SLOG(8, 7, "last search time too old, now.sec=%d, last.sec=%d", now, g_last_search_sec);
    }
  }
  SLOG(8, 7, "search again...");
  g_last_search_sec = now;
  char s[32], e[32];
  snprintf(s, sizeof(s), "%04d%02d%02d/%02d%02d%02d", cond->start.tm_year + 1900, cond->start.tm_mon + 1,
           cond->start.tm_mday, cond->start.tm_hour, cond->start.tm_min, cond->start.tm_sec);
  snprintf(e, sizeof(e), "%04d%02d%02d/%02d%02d%02d", cond->end.tm_year + 1900, cond->end.tm_mon + 1,
           cond->end.tm_mday, cond->end.tm_hour, cond->end.tm_min, cond->end.tm_sec);
  FreeCache();
  RECORD_FILE_ENTRY* list = roots != nullptr ? WalkRoots(s, e, cond->kind == 4, *roots)
                                              : WalkRoots(s, e, cond->kind == 4, MountedRoots());
  if (sort) list = SortSearchResult(list);
  p_last_query_result = list;
  p_last_condition = static_cast<REPLAY_QUERY_CONDITION*>(malloc(sizeof(*cond)));
  if (p_last_condition != nullptr) memcpy(p_last_condition, cond, sizeof(*cond));
  p_last_sort = sort;
  return list;
}

extern "C" {

RECORD_FILE_ENTRY* QueryRecordFileSorted(const REPLAY_QUERY_CONDITION* cond) { return _QueryRecordFile(cond, 1); }
RECORD_FILE_ENTRY* QueryRecordFile(const REPLAY_QUERY_CONDITION* cond) { return _QueryRecordFile(cond, 0); }

int _ReplayQueryEx(const REPLAY_QUERY_CONDITION* cond, REPLAY_QUERY_RESULT* result, int skip, int max_rows,
                   int* total, int sort) {
  if (result == nullptr) return -1;
  result->count = 0;
  RECORD_FILE_ENTRY* list = _QueryRecordFile(cond, sort);
  if (list == nullptr) {
    SLOG(8, 7, "p_query_result==NULL");
    if (total != nullptr) *total = 0;
    return 0;
  }
  int matched = 0;
  for (RECORD_FILE_ENTRY* p = list; p != nullptr; p = p->next) {
    int type = TypeOfDir(p->dir);
    if (cond->type != -1 && cond->type != type) continue;
    int kind, stream;
    if (RecordIsMediaName(p->name)) {
      if (strlen(p->name) != 24) continue;
      kind = strstr(p->name, "-av") ? 3 : strstr(p->name, "-vv") ? 2 : strstr(p->name, "-aa") ? 1 : 0;
      if (!KindMatches(cond->kind, kind)) continue;
      stream = (strstr(p->name, "1.avi") || strstr(p->name, "1.qfl") || strstr(p->name, "1.mp4")) ? 1
               : (strstr(p->name, "2.avi") || strstr(p->name, "2.qfl") || strstr(p->name, "2.mp4")) ? 2
                                                                                                   : 0;
      if (cond->stream != -1 && cond->stream != stream) continue;
    } else if (strstr(p->name, ".jpg") != nullptr) {
      if (cond->kind != 4) continue;
      kind = 4;
      stream = 0;
    } else {
      continue;
    }
    char path[sizeof(REPLAY_QUERY_ITEM::path)];
    if (!RecordJoin(path, sizeof(path), {p->dir, "/", p->name})) continue;
    struct stat st;
    if (stat(path, &st) != 0) continue;
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size == 0) continue;
    if (cond->size_min != -1 && size < static_cast<uint32_t>(cond->size_min)) continue;
    if (cond->size_max != -1 && size > static_cast<uint32_t>(cond->size_max)) continue;
    matched++;
    if (skip > 0) {
      skip--;
      continue;
    }
    if ((max_rows <= 0 || result->count < max_rows) && result->count < REPLAY_QUERY_MAX_ITEMS) {
      REPLAY_QUERY_ITEM* row = &result->item[result->count];
      memset(row, 0, sizeof(*row));
      memcpy(row->path, path, sizeof(row->path));
      row->size = static_cast<uint32_t>(size);
      row->type = static_cast<uint32_t>(type);
      const char* n = p->name;
      row->start.tm_year = RecordNameDigits(n, 4) - 1900;
      row->start.tm_mon = RecordNameDigits(n + 4, 2) - 1;
      row->start.tm_mday = RecordNameDigits(n + 6, 2);
      row->start.tm_hour = RecordNameDigits(n + 9, 2);
      row->start.tm_min = RecordNameDigits(n + 11, 2);
      row->start.tm_sec = RecordNameDigits(n + 13, 2);
      row->kind = static_cast<uint32_t>(kind);
      row->stream = static_cast<uint32_t>(stream);
      result->count++;
    }
  }
  SLOG(8, 7, "total count = %d", matched);
  if (total != nullptr) *total = matched;
  return 0;
}

int ReplayQuery(const REPLAY_QUERY_CONDITION* cond, REPLAY_QUERY_RESULT* result, int skip, int max_rows,
                int* total) {
  return _ReplayQueryEx(cond, result, skip, max_rows, total, 0);
}
int ReplayQuerySorted(const REPLAY_QUERY_CONDITION* cond, REPLAY_QUERY_RESULT* result, int skip,
                      int max_rows, int* total) {
  return _ReplayQueryEx(cond, result, skip, max_rows, total, 1);
}

RECORD_FILE_ENTRY* query_file_in_path(const char* start, const char* end, const char* pattern,
                                      const char* dir) {
  if (dir == nullptr) return nullptr;
  int v[6];
  int32_t ts = ParseStamp(start, v) ? RecordLocalToEpoch(v[0], v[1], v[2], v[3], v[4], v[5]) : -1;
  int32_t te = ParseStamp(end, v) ? RecordLocalToEpoch(v[0], v[1], v[2], v[3], v[4], v[5]) : -1;
  bool use_pattern = pattern != nullptr && pattern[0] != '\0';
  DIR* d = opendir(dir);
  if (d == nullptr) {
    SLOG(8, 7, "%s open failed.", dir);
    return nullptr;
  }
  RECORD_FILE_ENTRY* head = nullptr;
  int kept = 0;
  while (struct dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (IsDotEntry(n)) continue;
    char path[kPathMax];
    if (!Format(path, sizeof(path), "%s/%s", dir, n)) continue;
    struct stat st;
    if (lstat(path, &st) != 0 || S_ISDIR(st.st_mode)) continue;
    int32_t t = static_cast<int32_t>(st.st_ctime);
    if ((t < ts && ts > 0) || (t > te && te >= 0) || (use_pattern && strstr(n, pattern) == nullptr)) continue;
    char dbuf[48], nbuf[48];
    if (!Format(dbuf, sizeof(dbuf), "%s", dir) || !Format(nbuf, sizeof(nbuf), "%s", n)) continue;
    if (put_file_in_result(&head, dbuf, nbuf, static_cast<uint32_t>(st.st_size), t) == 0) kept++;
    if (kept >= kMaxFiles) {
      SLOG(8, 7, "max search 1000 files. break");
      break;
    }
  }
  closedir(d);
  SLOG(8, 7, "searched file list:");
  for (RECORD_FILE_ENTRY* p = head; p != nullptr; p = p->next) SLOG(8, 7, "%s, size %u", p->name, p->size);
  FreeCache();
  p_last_query_result = head;
  return head;
}

int QueryNormalFiles(REPLAY_QUERY_RESULT* result, int skip, int max_rows, int* total, const char* start,
                     const char* end, const char* pattern, const char* dir) {
  RECORD_FILE_ENTRY* list = query_file_in_path(start, end, pattern, dir);
  if (list == nullptr) {
    SLOG(8, 7, "p_query_result==NULL");
    return 0;
  }
  int count = 0;
  for (RECORD_FILE_ENTRY* p = list; p != nullptr; p = p->next) {
    count++;
    if (skip > 0) {
      skip--;
      continue;
    }
    if (result != nullptr && (max_rows <= 0 || result->count < max_rows) &&
        result->count < REPLAY_QUERY_MAX_ITEMS) {
      REPLAY_QUERY_ITEM* row = &result->item[result->count];
      memset(row, 0, sizeof(*row));
      snprintf(row->path, sizeof(row->path), "%s/%s", p->dir, p->name);
      row->size = p->size;
      time_t t = p->start;
      localtime_r(&t, &row->start);
      result->count++;
    }
  }
  SLOG(8, 7, "total count = %d", count);
  if (total != nullptr) *total += count;
  return 0;
}

}  // extern "C"
