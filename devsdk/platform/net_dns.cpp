#include "platform/net_dns.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/slog.h"

namespace {

const char kResolvConf[] = "/etc/resolv.conf";

bool ValidAddr(const char* text) {
  struct in_addr a;
  return text && inet_pton(AF_INET, text, &a) == 1;
}

// Up to max bytes of the file; false when it cannot be opened.
bool ReadResolv(size_t max, std::string* out) {
  int fd = open(kResolvConf, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SLOG(8, 7, "open file(%s) error for(%s)", kResolvConf, strerror(errno));
    return false;
  }
  char buf[512];
  ssize_t n = read(fd, buf, max < sizeof(buf) ? max : sizeof(buf));
  close(fd);
  if (n > 0) out->assign(buf, static_cast<size_t>(n));
  return true;
}

// Writes the whole text through a temporary beside the file, then renames
// it. A symbolic link stays a link: its target is what gets rewritten.
int ReplaceResolv(const std::string& text) {
  char target[PATH_MAX];
  std::string path = kResolvConf;
  if (realpath(kResolvConf, target)) path = target;
  std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    SLOG(8, 7, "file \"%s\" opened for writing error!", kResolvConf);
    return -1;
  }
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    SLOG(8, 7, "file \"%s\" opened for writing error!", kResolvConf);
    unlink(tmp.c_str());
    return -1;
  }
  return 0;
}

// The values of the "nameserver" lines (blanks and tabs skipped, up to a
// newline), at most `max` of them, each cut to `cut` characters.
int NameServers(const std::string& t, std::string* out, int max, size_t cut) {
  int n = 0;
  size_t pos = 0;
  while (n < max && (pos = t.find("nameserver", pos)) != std::string::npos) {
    pos += 10;
    while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\t')) ++pos;
    size_t eol = t.find('\n', pos);
    if (eol == std::string::npos) eol = t.size();
    out[n++] = t.substr(pos, eol - pos < cut ? eol - pos : cut);
    pos = eol;
  }
  return n;
}

void CopyCut(char* out, int size, const std::string& v) {
  if (!out || size <= 0 || v.empty()) return;
  snprintf(out, static_cast<size_t>(size), "%s", v.c_str());
}

}  // namespace

extern "C" {

uint32_t ResolvTextFirstServer(const char* text, size_t len) {
  if (!text) return 0;
  std::string t(text, strnlen(text, len));
  std::string v[1];
  if (NameServers(t, v, 1, 79) == 0) return 0;
  return inet_addr(v[0].c_str());
}

int ResolvTextTwoServers(const char* text, size_t len, char* first, int first_size, char* second,
                         int second_size) {
  if (first && first_size > 0) first[0] = '\0';
  if (second && second_size > 0) second[0] = '\0';
  if (!text) return 0;
  std::string t(text, strnlen(text, len));
  std::string v[5];
  size_t cut = first_size > 1 ? static_cast<size_t>(first_size) : 1;
  if (cut > 63) cut = 63;
  int n = NameServers(t, v, 5, cut);
  int k = n <= 2 ? 0 : n - 2;
  CopyCut(first, first_size, v[k]);
  if (k + 1 < 5) CopyCut(second, second_size, v[k + 1]);
  return 0;
}

int ResolvTextBuild(const char* first, const char* second, const char* preferred, char* out, size_t out_size) {
  std::string text;
  auto usable = [](const char* s) {
    return s && *s && ValidAddr(s) && strcmp(s, "255.255.255.255") != 0 && strcmp(s, "0.0.0.0") != 0;
  };
  if (preferred && *preferred && ValidAddr(preferred) && !(first && strcmp(preferred, first) == 0) &&
      !(second && strcmp(preferred, second) == 0)) {
    text += std::string("nameserver ") + preferred + "\n";
  }
  if (usable(first)) text += std::string("nameserver ") + first + "\n";
  if (usable(second)) text += std::string("nameserver ") + second + "\n";
  if (!out || text.size() + 1 > out_size) return -1;
  memcpy(out, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

int net_set_dns(const char* server) {
  // Only an address: anything else (a newline, a second line) is refused.
  if (!ValidAddr(server)) {
    SLOG(1, 7, "dns=%s", server ? server : "(null)");
    return -1;
  }
  SLOG(1, 7, "dns=%s", server);
  return ReplaceResolv(std::string("nameserver ") + server + "\n");
}

uint32_t net_get_dns(void) {
  std::string text;
  if (!ReadResolv(127, &text)) return 0xFFFFFFFFu;
  return ResolvTextFirstServer(text.data(), text.size());
}

int net_set_two_dns(const char* first, const char* second, const char* preferred) {
  char text[512];
  int n = ResolvTextBuild(first, second, preferred, text, sizeof(text));
  if (n <= 0) return -1;
  if (ReplaceResolv(text) != 0) return -1;
  SLOG(1, 7, "set dns (%s)", text);
  return 0;
}

int net_get_two_dns(char* first, int first_size, char* second, int second_size) {
  if (first && first_size > 0) first[0] = '\0';
  if (second && second_size > 0) second[0] = '\0';
  std::string text;
  if (!ReadResolv(511, &text)) return -1;
  return ResolvTextTwoServers(text.data(), text.size(), first, first_size, second, second_size);
}

}  // extern "C"
