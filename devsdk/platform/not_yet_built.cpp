#include "platform/not_yet_built.h"

#include <atomic>

#include "ipc/slog.h"

namespace {

void Once(std::atomic<bool>* said, const char* name) {
  if (!said->exchange(true)) SLOG(8, 7, "%s: not built yet", name);
}

}  // namespace

extern "C" {

int GetDeviceSerialStr(char* buf) {
  static std::atomic<bool> said{false};
  Once(&said, "GetDeviceSerialStr");
  if (buf) buf[0] = '\0';
  return -1;
}

void str_gb2312_2_utf8(const char* /*src*/, char* dst, int /*flag*/) {
  static std::atomic<bool> said{false};
  Once(&said, "str_gb2312_2_utf8");
  if (dst) dst[0] = '\0';
}

}  // extern "C"
