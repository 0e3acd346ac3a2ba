// Entries for the parts of the library still to come; the code that builds
// a part deletes its entries here.
#include "not_yet_built.h"

#include "dev_sdk_config.h"

#include <atomic>

#include "ipc/slog.h"

namespace {

[[maybe_unused]] void NotBuilt(std::atomic<bool>* logged, const char* name) {
  if (!logged->exchange(true)) SLOG(8, 7, "%s: not built yet", name);
}

}  // namespace

#define NOT_BUILT()                 \
  static std::atomic<bool> logged{false}; \
  NotBuilt(&logged, __func__)

extern "C" {

}  // extern "C"
