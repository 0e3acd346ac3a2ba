// The device identifier: a new UUID in upper case inside braces.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Room MakeDevId needs: 38 characters and the terminator.
#define DEV_ID_BUF_SIZE 39

// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (libuuid) into `buf` and
// prints "devid=...". 0, or -1 (nothing written) when `size` is too small.
int MakeDevId(char* buf, size_t size);

#ifdef __cplusplus
}
#endif
