// The per-day view of the record tree: which days hold recordings, the
// minute map of a day and the file that plays a given moment.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/slog.h"
#include "dev_sdk_record.h"
#include "platform/mount_check.h"
#include "record/record_search.h"

namespace {

constexpr int kMinutes = 1440;
constexpr size_t kPathMax = 256;

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Up to 1440 bytes of an index file over a map of 'C'; false when it does not open.
bool ReadIndex(const char* path, char map[kMinutes]) {
  memset(map, 'C', kMinutes);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A short file leaves its missing minutes 'C'.
  size_t n = 0;
  while (n < kMinutes) {
    ssize_t r = read(fd, map + n, kMinutes - n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    n += static_cast<size_t>(r);
  }
  close(fd);
  return true;
}

// The 304-byte sidecar of a record file, its path relative to dir_fd (or
// absolute with AT_FDCWD); 0, -1 when it does not open, -2 short.
int ReadSidecar(int dir_fd, const char* info_path, RecordInfoStruct* out, int* got) {
  // One read of a file this small; no stream buffer to set up per sidecar.
  int fd = openat(dir_fd, info_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  uint8_t buf[RECORD_INFO_SIZE];
  size_t n = 0;
  while (n < sizeof(buf)) {
    ssize_t r = read(fd, buf + n, sizeof(buf) - n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    n += static_cast<size_t>(r);
  }
  close(fd);
  *got = static_cast<int>(n);
  return ParseRecordInfo(buf, static_cast<int>(n), out) == 0 ? 0 : -2;
}

constexpr int64_t kDaySeconds = 86400;
// How far a sidecar's start may lie from its file name's time (both come
// from the recorder's clock when the file opens; a damaged one lies years off).
constexpr int64_t kStartMargin = 60;

// Whether `start` falls, in local time, within the margin of the name's
// wall-clock time; compared on the wall clock, so that the hour a
// daylight-saving change repeats matches either way.
bool StartMatchesName(int32_t start, const RecordDayClock& day, int hh, int mi, int ss) {
  int64_t gap = 0;
  return day.WallGap(start, hh, mi, ss, &gap) && gap >= -kStartMargin && gap <= kStartMargin;
}

// The local midnight of a day as the day list's 32-bit value; false when it
// does not fit (a day from 2038 on) or the day has no such time.
bool LocalMidnight(int y, int mo, int d, int32_t* out) {
  struct tm t = RecordWallClock(y, mo, d, 0, 0, 0);
  errno = 0;
  time_t v = mktime(&t);
  if (v == static_cast<time_t>(-1) && errno != 0) return false;
  if (static_cast<int64_t>(v) < INT32_MIN || static_cast<int64_t>(v) > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Open folders of one day's search, by path.
class TypeFolders {
 public:
  ~TypeFolders() {
    for (const auto& f : open_) close(f.second);
  }
  // The folder's descriptor, -1 when it does not open.
  int Fd(const std::string& dir) {
    for (const auto& f : open_)
      if (f.first == dir) return f.second;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) open_.emplace_back(dir, fd);
    return fd;
  }

 private:
  std::vector<std::pair<std::string, int>> open_;
};

}  // namespace

extern "C" int ParseRecordInfo(const uint8_t* data, int len, RecordInfoStruct* out) {
  if (data == nullptr || out == nullptr || len < RECORD_INFO_SIZE) return -1;
  out->start_sec = static_cast<int32_t>(Le32(data + RECORD_INFO_START_SEC));
  out->start_usec = static_cast<int32_t>(Le32(data + RECORD_INFO_START_USEC));
  out->end_sec = static_cast<int32_t>(Le32(data + RECORD_INFO_END_SEC));
  out->end_usec = static_cast<int32_t>(Le32(data + RECORD_INFO_END_USEC));
  return 0;
}

namespace {

// The index letters of every mounted root over map.
void MergeIndexFiles(int year, int month, int day, char map[kMinutes], const MountedRoots& roots) {
  char day_name[40];
  snprintf(day_name, sizeof(day_name), "%04d%02d%02d", year, month, day);
  for (size_t r = 0; r < 4; r++) {
    char root[kPathMax];
    if (!roots.Path(r, root, sizeof(root))) continue;
    for (const RecordType& type : kRecordTypes) {
      char path[kPathMax];
      if (!RecordJoin(path, sizeof(path), {root, "/", type.dir, "/", day_name, "/rec_type.idx"})) continue;
      char idx[kMinutes];
      if (!ReadIndex(path, idx)) continue;
      for (int i = 0; i < kMinutes; i++)
        if (idx[i] != 'C') map[i] = idx[i];
    }
  }
}

// The day's record files from one search, their minutes from the sidecars.
int DayRecordInfo(int year, int month, int day, DayRecordMap* map, const MountedRoots* roots) {
  if (map == nullptr) return -1;
  map->clear();
  REPLAY_QUERY_CONDITION* cond = static_cast<REPLAY_QUERY_CONDITION*>(calloc(1, sizeof(REPLAY_QUERY_CONDITION)));
  if (cond == nullptr) {
    SLOG(8, 7, "new REPLAY_QUERY_CONDITION failed.");
    return -1;
  }
  cond->type = -1;
  cond->start.tm_year = cond->end.tm_year = year - 1900;
  cond->start.tm_mon = cond->end.tm_mon = month - 1;
  cond->start.tm_mday = cond->end.tm_mday = day;
  cond->end.tm_hour = 23;
  cond->end.tm_min = 59;
  cond->end.tm_sec = 59;
  cond->kind = cond->stream = cond->size_min = cond->size_max = -1;
  RECORD_FILE_ENTRY* list = QueryRecordFileIn(cond, 0, roots);
  free(cond);
  if (list == nullptr) {
    SLOG(8, 7, "p_query_result==NULL");
    return 0;
  }
  // Sidecars are opened relative to their day folder: one lookup of the
  // card's path per folder, not one per file.
  TypeFolders folders;
  std::string folder;
  const RecordDayClock clock(year, month, day);
  for (RECORD_FILE_ENTRY* p = list; p != nullptr; p = p->next) {
    if (!RecordIsMediaName(p->name)) continue;
    char info[kPathMax];
    if (!RecordJoin(info, sizeof(info), {p->dir, "/", p->name, ".info"})) continue;
    RecordInfoStruct ri;
    int got = 0;
    const char* slash = strchr(p->name, '/');
    folder.assign(p->dir);
    if (slash != nullptr) folder.append("/").append(p->name, static_cast<size_t>(slash - p->name));
    int dir_fd = folders.Fd(folder);
    int rc = dir_fd >= 0 ? ReadSidecar(dir_fd, info + folder.size() + 1, &ri, &got) : ReadSidecar(AT_FDCWD, info, &ri, &got);
    if (rc == -1) continue;
    if (rc == -2) {
      SLOG(8, 7, "%s: read size %d not equal to %d", info, got, RECORD_INFO_SIZE);
      continue;
    }
    // 64-bit: the sidecar is outside input.
    int64_t ms = (static_cast<int64_t>(ri.end_sec) - ri.start_sec) * 1000 +
                 (static_cast<int64_t>(ri.end_usec) - ri.start_usec) / 1000;
    int64_t duration = (ms + 500) / 1000;
    const char* nm = p->name;
    int y = RecordNameDigits(nm, 4), mo = RecordNameDigits(nm + 4, 2), d = RecordNameDigits(nm + 6, 2);
    int hh = RecordNameDigits(nm + 9, 2), mi = RecordNameDigits(nm + 11, 2), ss = RecordNameDigits(nm + 13, 2);
    if (y != year || mo != month || d != day) {
      SLOG(8, 7, "%s not correct with %d%d%d", info, year, month, day);
      continue;
    }
    // A damaged sidecar would paint the rest of the day and take every later
    // moment from the files after it: one whose start is not the file's name
    // or whose duration is negative or over a day counts as no sidecar.
    if (ms < 0 || duration > kDaySeconds || !StartMatchesName(ri.start_sec, clock, hh, mi, ss)) continue;
    DAY_RECORD_INFO di{};
    memcpy(di.dir, p->dir, sizeof(di.dir));
    memcpy(di.name, p->name, sizeof(di.name));
    di.start_min = hh * 60 + mi;
    di.end_min = di.start_min + static_cast<int32_t>((static_cast<uint64_t>(ss + duration) + 59) / 60);
    di.start_sec = di.start_min * 60 + ss;
    di.end_sec = di.start_sec + static_cast<int32_t>(duration);
    // The list runs from the latest name down: a start below the map's
    // first goes in at the front without a search. A later file of the same
    // start replaces the earlier one.
    const uint32_t key = static_cast<uint32_t>(di.start_sec);
    auto at = map->empty() || key < map->begin()->first ? map->begin() : map->lower_bound(key);
    if (at != map->end() && at->first == key)
      at->second = di;
    else
      map->emplace_hint(at, key, di);
  }
  return 0;
}

}  // namespace

extern "C" int query_record_distribute_by_idxfile(int year, int month, int day, char* map, int len) {
  if (map == nullptr || len != kMinutes) return -1;
  MergeIndexFiles(year, month, day, map, MountedRoots());
  return 0;
}

int GetDayRecordInfo(int year, int month, int day, DayRecordMap* map) {
  return DayRecordInfo(year, month, day, map, nullptr);
}

int GetHasRecordDateList(std::list<int32_t>* days) {
  if (days == nullptr) return -1;
  int unlisted = 0;  // days from 2038 on, whose midnight a 32-bit time cannot hold
  for (size_t r = 0; r < 4; r++) {
    char root[kPathMax];
    if (!RecordRootPath(r, root, sizeof(root))) continue;
    for (const RecordType& type : kRecordTypes) {
      char type_path[kPathMax];
      int n = snprintf(type_path, sizeof(type_path), "%s/%s", root, type.dir);
      if (n < 0 || static_cast<size_t>(n) >= sizeof(type_path)) continue;
      DIR* d = opendir(type_path);
      if (d == nullptr) continue;
      while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        int y, m, dd;
        if (sscanf(e->d_name, "%04d%02d%02d", &y, &m, &dd) != 3) continue;
        if (y < 2000 || y > 2999 || m < 1 || m > 12 || dd < 1 || dd > 31) continue;
        char idx_path[kPathMax];
        n = snprintf(idx_path, sizeof(idx_path), "%s/%s/rec_type.idx", type_path, e->d_name);
        if (n < 0 || static_cast<size_t>(n) >= sizeof(idx_path)) continue;
        // Read only: a read-only card still answers what its index says.
        char idx[kMinutes];
        if (ReadIndex(idx_path, idx) && std::all_of(idx, idx + kMinutes, [](char c) { return c == 'C'; }))
          continue;
        int32_t midnight = 0;
        if (!LocalMidnight(y, m, dd, &midnight)) {
          if (unlisted++ == 0) SLOG(8, 7, "%s/%s: its midnight does not fit the day list, left out", type_path, e->d_name);
          continue;
        }
        days->push_back(midnight);
      }
      closedir(d);
    }
  }
  if (unlisted > 1) SLOG(8, 7, "%d day folders left out of the day list", unlisted);
  days->sort();
  int32_t prev = RecordLocalToEpoch(2000, 1, 1, 0, 0, 0);
  for (auto it = days->begin(); it != days->end();) {
    if (*it == prev) {
      it = days->erase(it);
    } else {
      prev = *it;
      ++it;
    }
  }
  return 0;
}

extern "C" int GetRecordDistribute(int year, int month, int day, char* map) {
  if (map == nullptr) return -1;
  memset(map, 'C', kMinutes);
  // One read of the mount table serves the search and the index files.
  const MountedRoots roots;
  DayRecordMap days;
  if (DayRecordInfo(year, month, day, &days, &roots) != 0) {
    SLOG(8, 7, "Get %d-%d-%d day record info failed.", year, month, day);
    return -1;
  }
  const char* last_dir = nullptr;  // files of one folder share its letter
  char letter = 'C';
  for (const auto& kv : days) {
    const DAY_RECORD_INFO& di = kv.second;
    if (last_dir == nullptr || strcmp(di.dir, last_dir) != 0) {
      last_dir = di.dir;
      letter = 'C';
      if (strstr(di.dir, "manual") || strstr(di.dir, "schedule"))
        letter = 'A';
      else if (strstr(di.dir, "motion") || strstr(di.dir, "alarm"))
        letter = 'B';
    }
    for (int m = std::max(di.start_min, 0); m <= di.end_min && m < kMinutes; m++) map[m] = letter;
  }
  std::vector<char> idx(kMinutes, 'C');
  MergeIndexFiles(year, month, day, idx.data(), roots);
  for (int m = 0; m < kMinutes; m++)
    if (map[m] == 'A' && idx[m] == 'B') map[m] = 'B';
  return 0;
}

extern "C" int GetRecordFileAndOffset(int year, int month, int day, int hour, int minute, int second, char* path,
                                      int* offset) {
  DayRecordMap days;
  if (GetDayRecordInfo(year, month, day, &days) != 0) {
    SLOG(8, 7, "Get %d-%d-%d day record info failed.", year, month, day);
    return -1;
  }
  uint32_t t = static_cast<uint32_t>(hour) * 3600u + static_cast<uint32_t>(minute) * 60u + static_cast<uint32_t>(second);
  for (const auto& kv : days) {
    const DAY_RECORD_INFO& di = kv.second;
    if (static_cast<int64_t>(t) < di.end_sec) {
      if (path != nullptr) snprintf(path, 100, "%s/%s", di.dir, di.name);
      if (offset != nullptr) *offset = t > kv.first ? static_cast<int>(t - kv.first) : 0;
      return 0;
    }
  }
  return -1;
}

extern "C" int GetFileDuration(const char* path, RECORD_TIME_STAMP* start) {
  if (path == nullptr) return -1;
  char info[kPathMax];
  int n = snprintf(info, sizeof(info), "%s.info", path);
  if (n < 0 || static_cast<size_t>(n) >= sizeof(info)) return -1;
  RecordInfoStruct ri;
  int got = 0;
  int rc = ReadSidecar(AT_FDCWD, info, &ri, &got);
  if (rc == -1) {
    SLOG(8, 7, "open %s failed.", info);
    return -1;
  }
  if (rc == -2) {
    SLOG(8, 7, "Read RecordInfoStruct from %s failed.", info);
    return -1;
  }
  if (start != nullptr) {
    start->sec = ri.start_sec;
    start->usec = ri.start_usec;
  }
  int64_t d = static_cast<int64_t>(ri.end_sec) - ri.start_sec + ri.end_usec / 1000000 - ri.start_usec / 1000000;
  if (d < 0 || d > INT32_MAX) return -1;
  return static_cast<int>(d);
}
