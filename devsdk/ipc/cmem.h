// The CMEM block: the System V segment (key 17) the stream service writes
// every stream's frames into. It starts with a 1024-byte header shared by
// every process of the unit; the frame memory follows at its nOffset.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define CMEM_KEY_ID 17
#define CMEM_HEADER_SIZE 1024
#define CMEM_DEFAULT_SIZE 0xE00000u
#define CMEM_MAX_USERS 32

// Header fields (u32, little-endian) at these offsets.
#define CMEM_OFF_MAGIC 0
#define CMEM_OFF_CREATE_PID 4
#define CMEM_OFF_ALLOC_PID 8
#define CMEM_OFF_ALLOCED 12
#define CMEM_OFF_OFFSET 16
#define CMEM_OFF_USERS_COUNT 20
#define CMEM_OFF_USERS 24

#ifdef __cplusplus
extern "C" {
#endif

int CMEM_init(void);
unsigned CMEM_exit(void);
void* CMEM_alloc(unsigned size);
int CMEM_free(void);
// The frame memory's start in this process, or NULL when the block is not
// attached or its nOffset does not leave a frame memory inside the segment.
void* CMEM_phys_to_virt(unsigned address, unsigned size);
unsigned CMEM_virt_to_phys(unsigned address);
void CMEM_show(void);
void CMEM_delete_shm(void);

#ifdef __cplusplus
}

namespace devsdk {

// The attached segment's real size (IPC_STAT), 0 when not attached.
size_t CmemSegmentSize();
// Bytes from the frame memory's start to the segment's end, 0 when there is
// no valid frame memory.
size_t CmemFrameSpace();
// Uses `base` (`size` bytes, at least the header) as the block in place of
// the segment: fuzzing and tests without System V memory. NULL detaches.
void CmemUseMemory(unsigned char* base, size_t size);

}  // namespace devsdk
#endif
