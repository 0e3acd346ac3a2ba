// The per-folder size cache of the recording process: dirsize.cfg holds the
// folder's size as 4 bytes in host order.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "base/slog.h"
#include "platform/storage.h"

namespace {

std::string CachePath(const char* dir) { return std::string(dir) + "/dirsize.cfg"; }

}  // namespace

extern "C" {

int LoadDirSpaceFromCache(const char* dir) {
  if (dir == nullptr) return -1;
  time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  char day[40];
  snprintf(day, sizeof day, "%04d%02d%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday);
  if (strstr(dir, day) != nullptr) {
    // Today's folder is still growing.
    SLOG(8, 7, "dir_path: %s, yymmdd: %s is the same day, don't use cache", dir, day);
    return -1;
  }
  int fd = open(CachePath(dir).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int32_t v = 0;
  const ssize_t n = read(fd, &v, sizeof v);
  const int e = errno;
  close(fd);
  if (n != static_cast<ssize_t>(sizeof v)) {
    SLOG(8, 7, "read size of dir %s failed, err = %s", dir, n < 0 ? strerror(e) : "short read");
    return -1;
  }
  return v;
}

int SaveDirSpaceToCache(const char* dir, int size) {
  if (dir == nullptr) return -1;
  int fd = open(CachePath(dir).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  const int32_t v = size;
  const ssize_t n = write(fd, &v, sizeof v);
  const int e = errno;
  close(fd);
  if (n != static_cast<ssize_t>(sizeof v)) {
    SLOG(8, 7, "write size of dir %s failed, err = %s", dir, n < 0 ? strerror(e) : "short write");
    return -1;
  }
  return 0;
}

int RemoveDirSpaceCache(const char* dir) {
  if (dir == nullptr) return -1;
  return remove(CachePath(dir).c_str());
}

void ClearDirSpaceCacheFromFile(const char* file) {
  if (file == nullptr) return;
  const char* slash = strrchr(file, '/');
  if (slash == nullptr || slash == file) return;
  const std::string dir(file, static_cast<size_t>(slash - file));
  const std::string path = CachePath(dir.c_str());
  remove(path.c_str());
  SLOG(8, 7, "filename of cache is: %s", path.c_str());
}

}  // extern "C"
