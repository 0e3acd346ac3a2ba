// libFuzzer target: the daily log files under /mnt/nand, which the log
// service writes and the unit lists and searches for a server. The first
// six bytes pick the query (time span, levels, listed days); the rest is
// the day's file.
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/log_files.h"
#include "fuzz_support.h"

namespace {

using vcfuzz::Check;

constexpr size_t kQueryBytes = 6;
const char kDayFile[] = LOG_FILE_DIR "/20240315.log";

struct tm Day(int mday, int hour, int min, int sec) {
  struct tm t {};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = mday;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  vcfuzz::RefuseOutsideSandbox(argv);
  mkdir(LOG_FILE_DIR, 0755);
  // Neighbours the listing must tell apart from day files.
  const uint8_t rec[] = "00:00:00 1 neighbour\n";
  for (const char* name : {"20240301.log", "20240331.log", "2024031.log", "20240316.logx", "20240314.lo"}) {
    vcfuzz::WriteFile((std::string(LOG_FILE_DIR "/") + name).c_str(), rec, sizeof rec - 1);
  }
  mkdir(LOG_FILE_DIR "/20240317.log", 0755);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kQueryBytes) return 0;
  if (!vcfuzz::WriteFile(kDayFile, data + kQueryBytes, size - kQueryBytes)) return 0;
  const struct tm start = Day(15, data[0] % 25, data[1] % 61, data[2] % 61);
  const struct tm end = Day(15 + data[4] % 3, data[3] % 25, 59, 59);
  std::string levels;
  for (int l = 0; l < 8; ++l) {
    if (data[5] & (1 << l)) levels += std::string(LogLevelName(l)) + " ";
  }

  int count = -1;
  LogEntry* e = LogQuery(&start, &end, levels.c_str(), &count);
  const size_t records = (size - kQueryBytes) / LOG_RECORD_SIZE;
  Check(count >= 0 && static_cast<size_t>(count) <= records);
  Check(e != nullptr || count == 0);
  for (int i = 0; i < count; ++i) {
    Check(e[i].level >= 0 && e[i].level <= 7);
    Check(strstr(levels.c_str(), LogLevelName(e[i].level)) != nullptr);
    Check(e[i].time.tm_hour >= start.tm_hour && e[i].time.tm_hour <= end.tm_hour);
    Check(e[i].time.tm_mday == 15);
    Check(e[i].text[LOG_RECORD_TEXT_SIZE - 1] == '\n');
  }
  free(e);

  count = -1;
  const struct tm first = Day(1 + data[4] % 20, 0, 0, 0);
  LogFileEntry* f = LogGetFileList(&first, &end, &count);
  Check(count >= 0 && count <= 3);
  Check(f != nullptr || count == 0);
  for (int i = 0; i < count; ++i) {
    Check(strnlen(f[i].path, sizeof f[i].path) < sizeof f[i].path);
    Check(strncmp(f[i].path, LOG_FILE_DIR "/202403", 16) == 0 && strlen(f[i].path) == 22);
  }
  free(f);
  return 0;
}
