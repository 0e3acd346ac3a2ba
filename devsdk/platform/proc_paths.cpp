#include "platform/proc_paths.h"

#include <cstdlib>
#include <string>

namespace {

struct Entry {
  ProcPath which;
  const char* name;
};

constexpr Entry kProcPaths[] = {
    {PROC_PATH_GIO, "gio"},
    {PROC_PATH_MTD, "mtd"},
};
constexpr size_t kCount = sizeof(kProcPaths) / sizeof(kProcPaths[0]);

struct Resolved {
  std::string path[kCount];
  Resolved() {
    const char* dir = getenv("DEVSANDBOX_PROC_DIR");
    const std::string root = (dir != nullptr && dir[0] == '/') ? dir : "/proc";
    for (size_t i = 0; i < kCount; ++i) path[kProcPaths[i].which] = root + "/" + kProcPaths[i].name;
  }
};

}  // namespace

const char* proc_path(enum ProcPath which) {
  // Never destroyed: a detached reboot thread may still read a path while
  // the process exits.
  static const Resolved* resolved = new Resolved();
  const size_t i = static_cast<size_t>(which);
  return i < kCount ? resolved->path[i].c_str() : "";
}
