#include "sandbox_guard.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vctest {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool InsideSandbox(std::string* why) {
  // The sandbox writes the id of its own mount namespace into a marker on its
  // private /run; outside, the marker is missing or names another namespace.
  std::string marker = ReadFile("/run/devsandbox/marker");
  while (!marker.empty() && (marker.back() == '\n' || marker.back() == '\r')) marker.pop_back();
  char ns[PATH_MAX] = {0};
  ssize_t n = readlink("/proc/self/ns/mnt", ns, sizeof(ns) - 1);
  if (marker.empty()) {
    if (why) *why = "no sandbox marker at /run/devsandbox/marker";
    return false;
  }
  if (n <= 0 || marker != std::string(ns, static_cast<size_t>(n))) {
    if (why) *why = "the sandbox marker names another mount namespace";
    return false;
  }
  return true;
}

int RefuseOutsideSandbox(const char* argv0) {
  std::string why;
  if (InsideSandbox(&why)) return 0;
  fprintf(stderr,
          "%s: refusing to run outside the device sandbox (%s).\n"
          "Run it as: testbed/devsandbox -- %s\n",
          argv0, why.c_str(), argv0);
  return 77;
}

std::string SandboxJournal() {
  const char* j = getenv("DEVSANDBOX_JOURNAL");
  return j ? j : "/run/devsandbox/journal";
}

}  // namespace vctest
