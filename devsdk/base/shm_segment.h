// The system segment: the payloads of main-control requests and answers, one
// slot per process (ipc_keys.h). The segment stays attached from ShmInit on;
// every copy is still held to the segment's real size.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Creates (0660) or opens the channel's segment of SYS_SHM_SIZE bytes and
// remembers it for ShmRead/ShmWrite; the segment id or -1.
int ShmInit(int id);
// The same with the given size.
int ShmInitSize(int id, int size);

// Copy `length` bytes at `offset` of the remembered segment; 0, or -1 when no
// segment is remembered, it cannot be attached, or the range does not lie
// inside the segment's real size.
int ShmRead(int offset, void* dst, int length);
int ShmWrite(int offset, const void* src, int length);
// ShmWrite held to one slot: also -1 when the range runs past the end of the
// SYS_SHM_SLOT_SIZE-byte slot that holds `offset` into the next process's
// slot. Nothing is written then.
int ShmWriteSlot(int offset, const void* src, size_t length);

// The remembered segment's real size, or -1 when none is remembered.
long long ShmSystemSize(void);

// Removes a segment (IPC_RMID); shmctl's result.
int ShmRemove(int shmid);

#ifdef __cplusplus
}
#endif
