// The system calls that reach device nodes (watchdog, block devices), in one
// table so that unit tests can put a recorder in their place.
#pragma once

#include <sys/types.h>

struct DeviceCallTable {
  int (*open)(const char* path, int flags);
  int (*ioctl)(int fd, unsigned long request, void* arg);
  ssize_t (*write)(int fd, const void* data, size_t len);
  int (*close)(int fd);
};

// The table in use; its defaults are the system calls.
DeviceCallTable& DeviceCalls();
const DeviceCallTable& DeviceCallDefaults();
