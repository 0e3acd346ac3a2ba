// Entries for the parts of the library still to come; the code that builds
// a part deletes its entries here.
#include "not_yet_built.h"

#include "dev_sdk_config.h"

#include <atomic>

#include "ipc/slog.h"

namespace {

void NotBuilt(std::atomic<bool>* logged, const char* name) {
  if (!logged->exchange(true)) SLOG(8, 7, "%s: not built yet", name);
}

}  // namespace

#define NOT_BUILT()                 \
  static std::atomic<bool> logged{false}; \
  NotBuilt(&logged, __func__)

extern "C" {

// GPIO pads and IO outputs, the LED.
int dev_sdk_control_io_output(int, int) { NOT_BUILT(); return -1; }
int dev_sdk_get_io_output_status(int, int*) { NOT_BUILT(); return -1; }
int dev_sdk_get_io_input_status(int, int*) { NOT_BUILT(); return -1; }
int dev_sdk_control_led(int, int) { NOT_BUILT(); return -1; }

}  // extern "C"
