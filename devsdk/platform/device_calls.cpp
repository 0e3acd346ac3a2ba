#include "platform/device_calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int SysOpen(const char* path, int flags) { return ::open(path, flags | O_CLOEXEC); }
int SysIoctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
ssize_t SysWrite(int fd, const void* data, size_t len) { return ::write(fd, data, len); }
int SysClose(int fd) { return ::close(fd); }

const DeviceCallTable kDefaults = {SysOpen, SysIoctl, SysWrite, SysClose};

}  // namespace

DeviceCallTable& DeviceCalls() {
  static DeviceCallTable table = kDefaults;
  return table;
}

const DeviceCallTable& DeviceCallDefaults() { return kDefaults; }
