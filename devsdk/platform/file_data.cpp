#include "platform/file_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {

int ReadFileData(const char* path, void* buf, int count) {
  if (path == nullptr || buf == nullptr || count <= 0) return 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  int got = 0;
  while (got < count) {
    const ssize_t n = read(fd, static_cast<char*>(buf) + got, static_cast<size_t>(count - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<int>(n);
  }
  close(fd);
  return got;
}

int WriteFileData(const char* path, const void* buf, int count) {
  if (path == nullptr || (buf == nullptr && count > 0) || count < 0) return -1;
  const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0700);
  if (fd < 0) return -1;
  int put = 0;
  while (put < count) {
    const ssize_t n = write(fd, static_cast<const char*>(buf) + put, static_cast<size_t>(count - put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += static_cast<int>(n);
  }
  close(fd);
  return (put == 0 && count > 0) ? -1 : put;
}

// The status file is read directly: the same field as a shell pipeline over
// it would give, without a shell.
int GetParentPid(int pid) {
  char path[32];
  snprintf(path, sizeof path, "/proc/%d/status", pid);
  FILE* f = fopen(path, "re");
  if (f == nullptr) return 0;
  char line[256];
  int ppid = 0;
  while (fgets(line, sizeof line, f) != nullptr) {
    if (strncmp(line, "PPid:", 5) == 0) {
      ppid = static_cast<int>(strtol(line + 5, nullptr, 10));
      break;
    }
  }
  fclose(f);
  return ppid;
}

}  // extern "C"
