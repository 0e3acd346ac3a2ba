#include "platform/process_exit.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>

#include "base/slog.h"

namespace {
std::atomic<void (*)(int)> g_hook{nullptr};
}

namespace devsdk {
void SetExitProcessHook(void (*hook)(int status)) { g_hook.store(hook); }
}  // namespace devsdk

extern "C" void SystemExitProcess(int status, const char* why) {
  SLOG(8, 7, "end process, status %d: %s", status, why ? why : "");
  printf("end process, status %d: %s\n", status, why ? why : "");
  fflush(stdout);
  void (*hook)(int) = g_hook.load();
  if (hook != nullptr) {
    hook(status);
    return;
  }
  exit(status);
}
