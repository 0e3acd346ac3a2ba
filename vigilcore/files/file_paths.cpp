#include "file_paths.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <vector>

namespace {

// "/" and the folders of the unit's tree: removing one of them whole is never
// a file operation, whatever the server asks.
const char* const kProtectedFolders[] = {
    "/",           "/bin",         "/boot",        "/dev",        "/etc",       "/home",
    "/lib",        "/mnt",         "/mnt/mmc0",    "/mnt/mmc1",   "/mnt/nand",  "/mnt/usb",
    "/mnt/userdata", "/opt",       "/opt/ch",      "/opt/ch/mp3", "/proc",      "/root",
    "/run",        "/sbin",        "/sys",         "/tmp",        "/tmp/network", "/tmp/oem",
    "/tmp/oem/app", "/tmp/oem/mp3", "/usr",        "/var",
};

bool HasControl(const char* s) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if (*p < 0x20 || *p == 0x7f) return true;
  }
  return false;
}

}  // namespace

bool ServerNameUsable(const char* name, size_t maxLen) {
  return name != nullptr && *name != '\0' && strnlen(name, maxLen + 1) <= maxLen && !HasControl(name);
}

bool ServerPathUsable(const char* path, size_t maxLen) {
  return ServerNameUsable(path, maxLen) && path[0] == '/';
}

std::string FoldPath(const char* path) {
  std::vector<std::string> parts;
  const char* p = path;
  while (*p) {
    while (*p == '/') ++p;
    const char* e = p;
    while (*e && *e != '/') ++e;
    std::string part(p, static_cast<size_t>(e - p));
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    p = e;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

bool IsProtectedFolder(const char* path) {
  const std::string folded = FoldPath(path);
  for (const char* f : kProtectedFolders) {
    if (folded == f) return true;
  }
  return false;
}

int ResolveFolder(const std::string& folded, std::string* out) {
  if (folded == "/") {
    *out = folded;
    return 0;
  }
  const size_t slash = folded.rfind('/');
  const std::string folder = slash == 0 ? "/" : folded.substr(0, slash);
  char real[PATH_MAX];
  if (realpath(folder.c_str(), real) == nullptr) return errno != 0 ? errno : EINVAL;
  *out = (strcmp(real, "/") == 0 ? std::string() : std::string(real)) + folded.substr(slash);
  return 0;
}

bool IsProtectedResolved(const std::string& resolved) {
  if (IsProtectedFolder(resolved.c_str())) return true;
  char real[PATH_MAX];
  for (const char* f : kProtectedFolders) {
    if (realpath(f, real) != nullptr && resolved == real) return true;
  }
  return false;
}

std::string BaseNameWithSlash(const char* name) {
  const char* slash = strrchr(name, '/');
  return slash != nullptr ? std::string(slash) : "/" + std::string(name);
}

std::string BaseName(const char* name) { return BaseNameWithSlash(name).substr(1); }

bool EndsWithMp3(const char* name) {
  const size_t n = strlen(name);
  return n >= 4 && strcasecmp(name + n - 4, ".mp3") == 0;
}
