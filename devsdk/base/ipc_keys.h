// Channels of the service bus: every firmware service reads one queue and
// perhaps one segment keyed by ftok("/opt/ch", id), the id being the process
// index of that service. A few objects use literal keys.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#define IPC_KEY_PATH "/opt/ch"
#define PROCESS_KEY_END 22

// The system segment of channel 1: one 32768-byte payload slot per process
// index 2..18.
#define SYS_SHM_SIZE 0x88000
#define SYS_SHM_SLOT_SIZE 32768
#define SYS_SHM_FIRST_SLOT_INDEX 2
#define SYS_SHM_LAST_SLOT_INDEX 18

#ifdef __cplusplus
extern "C" {
#endif

typedef enum IpcObjectKind { IPC_OBJ_QUEUE, IPC_OBJ_SEGMENT, IPC_OBJ_SEMSET } IpcObjectKind;

typedef enum IpcOpenRule {
  IPC_OPEN_WAIT,            // the firmware creates it; the library only waits for it
  IPC_OPEN_CREATE,          // created when absent
  IPC_OPEN_CREATE_OR_WAIT,  // created when absent, or waited for (per client start)
} IpcOpenRule;

typedef struct IpcKeyEntry {
  int id;              // channel id, or the literal key when `literal`
  int literal;         // 1: the key is the number itself, not ftok
  IpcObjectKind kind;
  unsigned size;       // queue: bytes after the type word; segment: bytes (0 = per product); semset: count
  const char* record;  // record carried, for diagnostics
  const char* reader;  // the process that reads it
  IpcOpenRule open;
} IpcKeyEntry;

extern const IpcKeyEntry IpcKeyTable[];
extern const size_t IpcKeyTableCount;

// The row of a channel, or NULL.
const IpcKeyEntry* IpcKeyFind(int id, IpcObjectKind kind, int literal);

// ftok(IPC_KEY_PATH, id); -1 when /opt/ch is missing.
key_t IpcChannelKey(int id);

// Offset of a process's slot in the system segment (g_our_offset), or -1 for
// an index without a slot inside the segment.
int ShmSlotOffset(int prockey);

#ifdef __cplusplus
}
#endif
