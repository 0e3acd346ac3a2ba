#include "platform/watchdog.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/watchdog.h>
#include <string.h>

#include <atomic>
#include <cstdio>

#include "base/slog.h"
#include "platform/device_calls.h"
#include "platform/proc_paths.h"

namespace {

const char kWatchdogDev[] = "/dev/watchdog";
constexpr int kTimeoutSec = 60;
// The driver's own request that resets the unit at once.
constexpr unsigned long kForceReset = 0xF000;

std::atomic<int> g_wdt_fd{-1};

}  // namespace

extern "C" {

int WatchDogOpen(void) {
  int fd = DeviceCalls().open(kWatchdogDev, O_RDWR);
  if (fd < 0) {
    SLOG(8, 7, "open watch dog %s failed, err=%s", kWatchdogDev, strerror(errno));
    return -1;
  }
  g_wdt_fd = fd;
  SLOG(8, 7, "open watch dog %s ok, fd=%d", kWatchdogDev, fd);
  int timeout = kTimeoutSec;
  if (DeviceCalls().ioctl(fd, WDIOC_SETTIMEOUT, &timeout) < 0) {
    SLOGF(8, 7, "WDIOC_SETTIMEOUT\n");
    return -1;
  }
  if (DeviceCalls().ioctl(fd, WDIOC_GETTIMEOUT, &timeout) < 0) {
    SLOGF(8, 7, "WDIOC_GETTIMEOUT\n");
    return -1;
  }
  SLOG(8, 7, "restart in %d secs", timeout);
  return 1;
}

int WatchDogFeed(void) {
  int fd = g_wdt_fd;
  if (fd >= 0) {
    int dummy = 0;
    DeviceCalls().ioctl(fd, WDIOC_KEEPALIVE, &dummy);
  }
  return 1;
}

int WatchDogClose(void) {
  int fd = g_wdt_fd.exchange(-1);
  if (fd >= 0) DeviceCalls().close(fd);
  return 0;
}

int WatchDogForceReset(void) {
  printf("WatchDogForceReset");
  if (g_wdt_fd < 0) WatchDogOpen();
  int fd = g_wdt_fd;
  if (fd < 0) return -1;
  SLOG(8, 7, "ioctl watch dog to force reset, fd=%d", fd);
  int dummy = 0;
  DeviceCalls().ioctl(fd, kForceReset, &dummy);
  WatchDogClose();
  fast_gio_write(92, 1);
  return 1;
}

int fast_gio_write(int gio, int value) {
  char path[256];
  snprintf(path, sizeof(path), "%s/gio%d", proc_path(PROC_PATH_GIO), gio);
  int fd = DeviceCalls().open(path, O_RDWR);
  if (fd < 0) {
    SLOG(8, 7, "open device error !! gio = %d", gio);
    return -1;
  }
  if (value != 0 && value != 1) {
    DeviceCalls().close(fd);
    return -1;
  }
  char c = value ? '1' : '0';
  ssize_t n = DeviceCalls().write(fd, &c, 1);
  DeviceCalls().close(fd);
  if (n != 1) {
    SLOG(8, 7, "write device error !! gio = %d", gio);
    return -1;
  }
  return 0;
}

}  // extern "C"
