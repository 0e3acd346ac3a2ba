#include "platform/mount_check.h"

#include <errno.h>
#include <string.h>

#include <cstdio>
#include <string>

#include "base/slog.h"

namespace {

// A mount-table field with its octal escapes ("\040" for a blank) decoded.
std::string Unescape(const std::string& f) {
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '\\' && i + 3 < f.size() && f[i + 1] >= '0' && f[i + 1] <= '3' &&
        f[i + 2] >= '0' && f[i + 2] <= '7' && f[i + 3] >= '0' && f[i + 3] <= '7') {
      out.push_back(static_cast<char>((f[i + 1] - '0') * 64 + (f[i + 2] - '0') * 8 + (f[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(f[i]);
    }
  }
  return out;
}

}  // namespace

bool ReadMountTable(std::string* text) {
  text->clear();
  FILE* f = fopen("/proc/mounts", "r");
  if (!f) {
    SLOG(8, 7, "open /proc/mounts failed. err=%s", strerror(errno));
    return false;
  }
  // The whole table: a short prefix would miss mounts listed late.
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) text->append(buf, n);
  fclose(f);
  return true;
}

extern "C" {

int MountTextHasPath(const char* text, size_t len, const char* path) {
  if (!text || !path || !*path) return 0;
  std::string t(text, strnlen(text, len));
  size_t pos = 0;
  while (pos < t.size()) {
    size_t eol = t.find('\n', pos);
    if (eol == std::string::npos) eol = t.size();
    std::string line = t.substr(pos, eol - pos);
    pos = eol + 1;
    size_t sp1 = line.find(' ');
    if (sp1 == std::string::npos) continue;
    size_t sp2 = line.find(' ', sp1 + 1);
    std::string source = Unescape(line.substr(0, sp1));
    std::string target = Unescape(line.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1));
    if (source == path || target == path) return 1;
  }
  return 0;
}

int DRIVER_isDeviceMounted(const char* path) {
  std::string text;
  if (!ReadMountTable(&text)) return 0;
  return MountTextHasPath(text.data(), text.size(), path);
}

}  // extern "C"
