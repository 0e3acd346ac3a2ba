// The unit's local storage slots (two SD cards and a USB disk): their block
// devices from /proc/partitions, mount points, sizes, formatting, the mount
// and check command texts, and stopping a running disk check.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include "platform/mount_check.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SdcardDevice {
  char disk[32];
  char partition[32];  // empty when the slot holds nothing
  char mountDir[32];
  int present;
  char mountCmd[296];
} SdcardDevice;

#define STORAGE_SLOTS 3
extern const char* const g_mount_path[5];
extern SdcardDevice g_sdcard[STORAGE_SLOTS];

int GetUsbDeviceName(char* out, int size);
int GetSdcardDeviceName(const char* disk, char* out, int size);
void DRIVER_scanDevices(void);
void DRIVER_getSlotStatus(int* sd0, int* sd1, int* usb);
int SafeMakeDir(const char* path);
int DRIVER_getFreeSpace(int index);
int DRIVER_getPathFreeSpace(const char* path);
int DRIVER_getUsedPercent(int index);
int DRIVER_getTotalSpace(int index);
int DRIVER_isJfs(void);
int DRIVER_getDeviceBlocks(const char* device);
int DRIVER_mountCmd(int slot, char* out);
int DRIVER_format(int slot);
int DRIVER_formatSd0(void);
int DRIVER_formatSd1(void);
int DRIVER_formatUsb(void);
int DRIVER_fsckCmd(int slot, char* out);
int kill_filesystem_check(int slot);

const char* GetMtdDevice0(void);
const char* GetMtdBlockDevice0(void);
const char* GetMtdDevice1(void);
const char* GetMtdDevice2(void);
const char* GetMtdDevice4(void);
const char* GetMtdBlockDevice4(void);
const char* GetMtdDevice5(void);
const char* GetMtdBlockDevice5(void);

// Parsers over a /proc/partitions text: whether a line's name column is
// exactly `name`, and that line's #blocks column (0 when none).
int PartitionsHasName(const char* text, size_t len, const char* name);
long long PartitionsBlocks(const char* text, size_t len, const char* name);
// Used percent from statfs figures: -1 for no blocks, 100 under 10 MiB.
int UsedPercentOf(unsigned long long blocks, unsigned long long freeBlocks,
                  unsigned long long blockSize);
// True when a process command line (arguments joined by single blanks)
// runs the check `pattern` (blank runs count as one blank) on its device.
int CmdlineRunsCheck(const char* cmdline, const char* pattern);

// The size cache of a record folder (dirsize.cfg: 4 bytes, host order).
int LoadDirSpaceFromCache(const char* dir);
int SaveDirSpaceToCache(const char* dir, int size);
int RemoveDirSpaceCache(const char* dir);
void ClearDirSpaceCacheFromFile(const char* file);

#ifdef __cplusplus
}
#endif
