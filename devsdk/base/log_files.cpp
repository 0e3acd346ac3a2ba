#include "base/log_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "base/slog.h"

namespace {

const char* const kLevelNames[8] = {"DEBUG", "RUN", "ERROR", "OPERATION", "ALARM", "STAT", "COMMON", ""};

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* d) const {
    if (d) closedir(d);
  }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

struct FreeDeleter {
  void operator()(void* p) const { free(p); }
};

// The whole file, or false when it cannot be opened or is read short.
bool ReadWhole(const char* path, std::unique_ptr<unsigned char, FreeDeleter>* data, size_t* size,
               bool* missing) {
  *missing = false;
  UniqueFd file(open(path, O_RDONLY | O_CLOEXEC));
  int fd = file.get();
  if (fd < 0) {
    *missing = true;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 0) return false;
  *size = static_cast<size_t>(st.st_size);
  data->reset(static_cast<unsigned char*>(malloc(*size ? *size : 1)));
  if (!*data) return false;
  size_t got = 0;
  while (got < *size) {
    ssize_t n = read(fd, data->get() + got, *size - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

void TimeText(char* out, size_t size, int hour, int min, int sec) {
  snprintf(out, size, "%02d:%02d:%02d", hour, min, sec);
}

// Splits one record at bytes 2, 5, 8 and 10; false for a record that ends
// the readable part of the file.
bool ParseRecord(const unsigned char* rec, int* hour, int* min, int* sec, int* level) {
  if (rec[LOG_RECORD_SIZE - 1] != '\n') return false;
  char r[LOG_RECORD_TEXT_OFFSET];
  memcpy(r, rec, sizeof(r));
  r[2] = r[5] = r[8] = r[10] = '\0';
  *hour = atoi(r);
  *min = atoi(r + 3);
  *sec = atoi(r + 6);
  *level = atoi(r + 9);
  return *hour >= 0 && *hour <= 23 && *min >= 0 && *min <= 60 && *sec >= 0 && *sec <= 60 &&
         *level >= 0 && *level <= 7;
}

void DayFileName(char* out, size_t size, const struct tm* day) {
  snprintf(out, size, "%04d%02d%02d.log", day->tm_year + 1900, day->tm_mon + 1, day->tm_mday);
}

bool IsRegular(DIR* dir, const struct dirent* e) {
  if (e->d_type == DT_REG) return true;
  if (e->d_type != DT_UNKNOWN) return false;
  struct stat st;
  return fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

bool InRange(const char* name, const char* first, const char* last) {
  return strlen(name) == 12 && strstr(name, ".log") && strcmp(name, first) >= 0 && strcmp(name, last) <= 0;
}

}  // namespace

extern "C" {

const char* LogLevelName(int level) { return (level >= 0 && level <= 7) ? kLevelNames[level] : ""; }

LogEntry* LogQuery(const struct tm* start, const struct tm* end, const char* level_text, int* count) {
  if (count) *count = 0;
  if (!start || !end || !count) return nullptr;
  if (!level_text) level_text = "";
  char from[16], to[16];
  TimeText(from, sizeof(from), start->tm_hour, start->tm_min, start->tm_sec);
  TimeText(to, sizeof(to), end->tm_hour, end->tm_min, end->tm_sec);
  SLOG(1, 7, "condition: start: %s, end: %s, level_str:%s", from, to, level_text);

  char path[64];
  snprintf(path, sizeof(path), "%s/%04d%02d%02d.log", LOG_FILE_DIR, start->tm_year + 1900, start->tm_mon + 1,
           start->tm_mday);
  std::unique_ptr<unsigned char, FreeDeleter> data;
  size_t size = 0;
  bool missing = false;
  if (!ReadWhole(path, &data, &size, &missing)) {
    if (missing) SLOG(8, 7, "log file %s not found.", path);
    return nullptr;
  }
  size_t lines = size / LOG_RECORD_SIZE;
  SLOG(1, 7, "log linecount = %d", static_cast<int>(lines));
  LogEntry* entries = static_cast<LogEntry*>(calloc(lines ? lines : 1, sizeof(LogEntry)));
  if (!entries) return nullptr;

  int found = 0;
  for (size_t i = 0; i < lines; ++i) {
    const unsigned char* rec = data.get() + i * LOG_RECORD_SIZE;
    int hour, min, sec, level;
    if (!ParseRecord(rec, &hour, &min, &sec, &level)) break;
    if (!strstr(level_text, kLevelNames[level])) continue;
    char at[16];
    TimeText(at, sizeof(at), hour, min, sec);
    if (strcmp(at, from) < 0 || strcmp(at, to) > 0) continue;
    LogEntry& e = entries[found++];
    e.time.tm_sec = sec;
    e.time.tm_min = min;
    e.time.tm_hour = hour;
    e.time.tm_mday = start->tm_mday;
    e.time.tm_mon = start->tm_mon;
    e.time.tm_year = start->tm_year;
    e.level = level;
    memcpy(e.text, rec + LOG_RECORD_TEXT_OFFSET, LOG_RECORD_TEXT_SIZE);
  }
  SLOG(1, 7, "find %d entries.", found);
  *count = found;
  return entries;
}

LogFileEntry* LogGetFileList(const struct tm* start, const struct tm* end, int* count) {
  if (count) *count = 0;
  if (!start || !end || !count) return nullptr;
  char first[32], last[32];
  DayFileName(first, sizeof(first), start);
  DayFileName(last, sizeof(last), end);
  SLOG(1, 7, "searching log files > %s and < %s", first, last);

  DirPtr dir(opendir(LOG_FILE_DIR));
  if (!dir) return nullptr;
  SLOG(1, 7, "searching dir: %s...", LOG_FILE_DIR);
  int wanted = 0;
  while (struct dirent* e = readdir(dir.get())) {
    SLOG(1, 7, "name=%s, type=%d", e->d_name, static_cast<int>(e->d_type));
    if (IsRegular(dir.get(), e) && InRange(e->d_name, first, last)) ++wanted;
  }
  if (wanted == 0) return nullptr;
  LogFileEntry* entries = static_cast<LogFileEntry*>(calloc(static_cast<size_t>(wanted), sizeof(LogFileEntry)));
  if (!entries) {
    SLOG(1, 7, "memory not enough when malloc entrys_ret!");
    return nullptr;
  }

  // The directory may have changed since the count: fill no more than counted
  // and report what was filled.
  dir.reset(opendir(LOG_FILE_DIR));
  int filled = 0;
  while (dir && filled < wanted) {
    struct dirent* e = readdir(dir.get());
    if (!e) break;
    if (!IsRegular(dir.get(), e) || !InRange(e->d_name, first, last)) continue;
    struct stat st;
    if (fstatat(dirfd(dir.get()), e->d_name, &st, 0) != 0) continue;
    LogFileEntry& out = entries[filled];
    int n = snprintf(out.path, sizeof(out.path), "%s/%s", LOG_FILE_DIR, e->d_name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(out.path)) continue;
    out.size = static_cast<uint32_t>(st.st_size);
    ++filled;
  }
  if (filled == 0) {
    free(entries);
    return nullptr;
  }
  *count = filled;
  return entries;
}

}  // extern "C"
