#include "platform/mount_check.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "base/slog.h"

namespace {

bool Octal(char c, char top) { return c >= '0' && c <= top; }

// Whether the mount-table field f..end, its octal escapes ("\040" for a
// blank) decoded, is exactly path. Compared as it is decoded: the table is
// read once per search and asked for four roots, no copy of a line is made.
bool FieldIs(const char* f, const char* end, const char* path) {
  size_t j = 0;
  while (f < end) {
    char c = *f;
    if (c == '\\' && end - f > 3 && Octal(f[1], '3') && Octal(f[2], '7') && Octal(f[3], '7')) {
      c = static_cast<char>((f[1] - '0') * 64 + (f[2] - '0') * 8 + (f[3] - '0'));
      f += 4;
    } else {
      ++f;
    }
    // A decoded NUL never matches: path ends there or holds another byte.
    if (path[j] == '\0' || path[j] != c) return false;
    ++j;
  }
  return path[j] == '\0';
}

// The whole table from an open /proc/mounts: a short prefix would miss
// mounts listed late.
void ReadAll(int fd, std::string* text) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text->append(buf, static_cast<size_t>(n));
  }
}

int OpenMounts() {
  int fd = open("/proc/mounts", O_RDONLY | O_CLOEXEC);
  if (fd < 0) SLOG(8, 7, "open /proc/mounts failed. err=%s", strerror(errno));
  return fd;
}

}  // namespace

bool ReadMountTable(std::string* text) {
  text->clear();
  int fd = OpenMounts();
  if (fd < 0) return false;
  ReadAll(fd, text);
  close(fd);
  return true;
}

MountTableWatch::~MountTableWatch() {
  if (fd_ >= 0 && pid_ == getpid()) close(fd_);
}

bool MountTableWatch::Changed() {
  if (fd_ < 0 || pid_ != getpid()) return true;
  struct pollfd p = {fd_, POLLPRI, 0};
  if (poll(&p, 1, 0) < 0) return true;
  return (p.revents & (POLLPRI | POLLERR | POLLNVAL)) != 0;
}

bool MountTableWatch::Reread(std::string* text) {
  text->clear();
  // A fresh descriptor starts from the table's present state: a change from
  // here on marks it, whether the read below saw the change or not. A forked
  // child opens its own, so that its polls do not take the parent's marks.
  if (fd_ >= 0) close(fd_);
  fd_ = OpenMounts();
  pid_ = getpid();
  if (fd_ < 0) return false;
  ReadAll(fd_, text);
  return true;
}

extern "C" {

int MountTextHasPath(const char* text, size_t len, const char* path) {
  if (!text || !path || !*path) return 0;
  const char* end = text + strnlen(text, len);
  for (const char* line = text; line < end;) {
    const char* eol = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
    if (eol == nullptr) eol = end;
    const char* sp1 = static_cast<const char*>(memchr(line, ' ', static_cast<size_t>(eol - line)));
    if (sp1 != nullptr) {
      const char* sp2 = static_cast<const char*>(memchr(sp1 + 1, ' ', static_cast<size_t>(eol - sp1 - 1)));
      if (FieldIs(line, sp1, path) || FieldIs(sp1 + 1, sp2 != nullptr ? sp2 : eol, path)) return 1;
    }
    line = eol + 1;
  }
  return 0;
}

int DRIVER_isDeviceMounted(const char* path) {
  std::string text;
  if (!ReadMountTable(&text)) return 0;
  return MountTextHasPath(text.data(), text.size(), path);
}

}  // extern "C"
