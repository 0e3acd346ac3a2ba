#include "platform/flash.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <string.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/slog.h"
#include "platform/device_calls.h"
#include "platform/proc_paths.h"

namespace {

const char kMtd0Block[] = "/dev/block/mtdblock0";
const char kMarker[] = "quellford_autoupdate";
constexpr int kSector = 4096;

// A readable size of mtd0 that is a whole number of 128-KiB erase blocks.
bool Mtd0SizeOk() {
  int size = GetMtdSize("mtd0");
  return size > 0 && (size & 0x1FFFF) == 0;
}

}  // namespace

extern "C" {

int ParseMtdSize(const char* text, size_t len, const char* name) {
  if (!text || !name) return -1;
  std::string t(text, strnlen(text, len));
  if (t.empty()) return -1;
  size_t name_len = strlen(name);
  size_t pos = 0;
  while (pos < t.size()) {
    size_t eol = t.find('\n', pos);
    if (eol == std::string::npos) eol = t.size();
    // "mtd0: 00800000 00010000 "boot"": the name before ':' exactly.
    if (eol - pos > name_len && t.compare(pos, name_len, name) == 0 && t[pos + name_len] == ':') {
      size_t i = pos + name_len + 1;
      while (i < eol && (t[i] == ' ' || t[i] == '\t')) ++i;
      uint32_t v = 0;
      while (i < eol && isxdigit(static_cast<unsigned char>(t[i]))) {
        char d = t[i++];
        v = v * 16 + static_cast<uint32_t>(isdigit(static_cast<unsigned char>(d)) ? d - '0'
                                                                                 : (tolower(d) - 'a' + 10));
      }
      return static_cast<int>(v);
    }
    pos = eol + 1;
  }
  return 0;
}

int GetMtdSize(const char* name) {
  FILE* f = fopen(proc_path(PROC_PATH_MTD), "r");
  if (!f) return -1;
  std::string text;
  char buf[1024];
  size_t n;
  while (text.size() < 65536 && (n = fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
  fclose(f);
  return ParseMtdSize(text.data(), text.size(), name);
}

int BlockDevGetInfo(const char* dev, int* block_size, uint32_t* sectors) {
  // Only queries: the device is opened read-only.
  int fd = DeviceCalls().open(dev, O_RDONLY);
  if (fd < 0) {
    printf("Open %s Failed!\n", dev);
    return -1;
  }
  int bs = 0;
  if (DeviceCalls().ioctl(fd, BLKBSZGET, &bs) < 0) {
    printf("Get BLKBSZSET Failed!");
    DeviceCalls().close(fd);
    return -1;
  }
  unsigned long count = 0;
  if (DeviceCalls().ioctl(fd, BLKGETSIZE, &count) < 0) {
    printf("Get BLKGETSIZE Failed!");
    DeviceCalls().close(fd);
    return -1;
  }
  DeviceCalls().close(fd);
  if (block_size) *block_size = bs;
  if (sectors) *sectors = static_cast<uint32_t>(count);
  return 0;
}

int BlockDevRW(int write, const char* dev, int block_size, int index, void* data) {
  if (!dev || !data || block_size <= 0 || index < 0) return -1;
  int fd = DeviceCalls().open(dev, write ? (O_RDWR | O_SYNC) : O_RDONLY);
  if (fd < 0) {
    printf("Open %s Failed!\n", dev);
    return -1;
  }
  off_t at = static_cast<off_t>(block_size) * index;
  int rc = 0;
  if (write) {
    ssize_t n = pwrite(fd, data, static_cast<size_t>(block_size), at);
    if (n != block_size) {
      printf("write %s Error, return %d, error %d(%s)\n", dev, static_cast<int>(n), errno, strerror(errno));
      rc = -1;
    } else {
      fsync(fd);
    }
  } else {
    ssize_t n = pread(fd, data, static_cast<size_t>(block_size), at);
    if (n != block_size) {
      printf("read %s Error, return %d, error %d(%s)\n", dev, static_cast<int>(n), errno, strerror(errno));
      rc = -1;
    }
  }
  DeviceCalls().close(fd);
  return rc;
}

int CheckAutoUpdateFlag(void) {
  if (!Mtd0SizeOk()) return 0;
  unsigned char* sector = static_cast<unsigned char*>(malloc(kSector));
  if (!sector) return 0;
  int found = BlockDevRW(0, kMtd0Block, kSector, 0, sector) == 0 &&
              memcmp(sector, kMarker, sizeof(kMarker) - 1) == 0;
  free(sector);
  return found ? 1 : 0;
}

void DumpAutoUpdateSector(void) {
  if (!Mtd0SizeOk()) {
    printf("mtd %s size error.\n", "mtd0");
    return;
  }
  unsigned char* sector = static_cast<unsigned char*>(malloc(kSector));
  if (!sector) {
    printf("malloc %u error.\n", static_cast<unsigned>(kSector));
    return;
  }
  if (BlockDevRW(0, kMtd0Block, kSector, 0, sector) != 0) {
    printf("sect %d: flash_read error.\n", 0);
  } else {
    deubug_show_data_hex(sector, 32, 0);
  }
  free(sector);
}

}  // extern "C"
