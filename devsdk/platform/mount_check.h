// Whether a device or a folder is mounted, from /proc/mounts.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 when a line of /proc/mounts has the path as its source or its mount
// point, else 0.
int DRIVER_isDeviceMounted(const char* path);
// The same over a mount-table text of len bytes.
int MountTextHasPath(const char* text, size_t len, const char* path);

#ifdef __cplusplus
}

#include <string>

// The whole of /proc/mounts into text; false when it does not open. A caller
// asking about several paths reads the table once.
bool ReadMountTable(std::string* text);
#endif
