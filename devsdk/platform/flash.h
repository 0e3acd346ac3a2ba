// Raw access to the flash partitions through their block devices, and the
// auto-update marker in the first sector of mtd0.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The size /proc/mtd gives the partition; 0 when it is not listed, -1 when
// the table is empty or unreadable.
int GetMtdSize(const char* name);
// The same over a /proc/mtd text of len bytes.
int ParseMtdSize(const char* text, size_t len, const char* name);

int BlockDevGetInfo(const char* dev, int* block_size, uint32_t* sectors);
// Reads (write 0) or writes one block at block_size * index; 0 or -1.
int BlockDevRW(int write, const char* dev, int block_size, int index, void* data);
// 1 when mtd0's first sector begins with "quellford_autoupdate", else 0.
int CheckAutoUpdateFlag(void);
void DumpAutoUpdateSector(void);

#ifdef __cplusplus
}
#endif
