// Readers of the daily log files /mnt/nand/YYYYMMDD.log (no service involved).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LOG_FILE_DIR "/mnt/nand"
#define LOG_RECORD_SIZE 75
#define LOG_RECORD_TEXT_OFFSET 11
#define LOG_RECORD_TEXT_SIZE 64

// A broken-down time as eleven int words (the unit's 32-bit struct tm).
typedef struct LogTm {
  int tm_sec;
  int tm_min;
  int tm_hour;
  int tm_mday;
  int tm_mon;
  int tm_year;
  int tm_wday;
  int tm_yday;
  int tm_isdst;
  int tm_gmtoff_word;
  int tm_zone_word;
} LogTm;

typedef struct LogEntry {
  LogTm time;  // second, minute, hour from the record; day, month, year from the queried day
  int level;   // 0..7
  char text[LOG_RECORD_TEXT_SIZE];  // the record's text, ending in its newline
} LogEntry;

typedef struct LogFileEntry {
  char path[256];  // "/mnt/nand/YYYYMMDD.log"
  uint32_t size;
} LogFileEntry;

// Name of a level digit ("DEBUG" ... "COMMON", "" for 7); "" outside 0..7.
const char* LogLevelName(int level);

// Records of the start's day whose time lies between start and end
// (inclusive) and whose level name occurs in level_text. A malloc()ed array
// (free() it) with *count set, or NULL with *count 0.
LogEntry* LogQuery(const struct tm* start, const struct tm* end, const char* level_text, int* count);

// Log files of the days from start to end (inclusive). A malloc()ed array
// with *count set to the entries filled, or NULL with *count 0.
LogFileEntry* LogGetFileList(const struct tm* start, const struct tm* end, int* count);

#ifdef __cplusplus
}

static_assert(sizeof(LogTm) == 44, "eleven int words");
static_assert(sizeof(LogEntry) == 112, "log entry is 112 bytes");
static_assert(sizeof(LogFileEntry) == 260, "log file entry is 260 bytes");
static_assert(offsetof(LogEntry, level) == 44 && offsetof(LogEntry, text) == 48, "log entry layout");
static_assert(offsetof(LogFileEntry, size) == 256, "log file entry layout");
#endif
