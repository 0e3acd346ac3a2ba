// The hardware watchdog /dev/watchdog and the fast GIO pads under /proc/gio.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int WatchDogOpen(void);
int WatchDogFeed(void);
int WatchDogClose(void);
int WatchDogForceReset(void);
int fast_gio_write(int gio, int value);

#ifdef __cplusplus
}
#endif
