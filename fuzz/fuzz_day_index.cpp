// libFuzzer target: the day index over a tmpfs card at /mnt/mmc0. The input
// gives a file name, its sidecar bytes and the day's rec_type.idx bytes;
// the day map, the file lookup, the day list and the duration read them.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

#include "dev_sdk_record.h"
#include "fuzz_support.h"

namespace {

const char* kDay = "/mnt/mmc0/schedule/20261215";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  vcfuzz::RefuseOutsideSandbox(argv);
  setenv("TZ", "UTC", 1);
  mkdir("/mnt/mmc0", 0755);
  // Mounted, so the mount check lets the search in.
  mount("tmpfs", "/mnt/mmc0", "tmpfs", 0, "size=4m");
  mkdir("/mnt/mmc0/schedule", 0755);
  mkdir(kDay, 0755);
  return 0;
}

// Input: a length byte for the name, the name, a length byte (x2) for the
// sidecar, the sidecar, then the index bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8192) return 0;
  size_t at = 0;
  size_t name_len = data[at++] % 48;
  if (at + name_len > size) return 0;
  std::string name(reinterpret_cast<const char*>(data + at), name_len);
  at += name_len;
  for (char& c : name)
    if (c == '/' || c == 0) c = '_';  // a directory entry holds neither
  if (name.empty() || name == "." || name == "..") name = "235940-av_1.qfl";
  size_t side_len = at < size ? static_cast<size_t>(data[at++]) * 2 : 0;
  if (at + side_len > size) side_len = size - at;
  const uint8_t* side = data + at;
  at += side_len;

  const std::string file = std::string(kDay) + "/" + name;
  const std::string info = file + ".info";
  const std::string idx = std::string(kDay) + "/rec_type.idx";
  vcfuzz::WriteFile(file.c_str(), data, 0);
  vcfuzz::WriteFile(info.c_str(), side, side_len);
  vcfuzz::WriteFile(idx.c_str(), data + at, size - at);

  RecordInfoStruct ri;
  ParseRecordInfo(side, static_cast<int>(side_len), &ri);
  ReplayQueryCacheClear();
  char map[1440];
  GetRecordDistribute(2026, 12, 15, map);
  for (char c : map) vcfuzz::Check(c == 'A' || c == 'B' || c == 'C');
  char path[128];
  int offset = -1;
  for (int h : {0, 12, 23}) {
    if (GetRecordFileAndOffset(2026, 12, 15, h, 59, 40, path, &offset) == 0) {
      vcfuzz::Check(offset >= 0 && strnlen(path, 100) < 100);
    }
  }
  std::list<int32_t> days;
  GetHasRecordDateList(&days);
  RECORD_TIME_STAMP ts;
  GetFileDuration(file.c_str(), &ts);
  unlink(info.c_str());
  unlink(file.c_str());
  unlink(idx.c_str());
  ReplayQueryCacheClear();
  return 0;
}
