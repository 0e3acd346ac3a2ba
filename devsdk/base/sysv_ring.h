// The second family of inter-process objects, on literal System V keys: the
// message ring between the COMM and APP modules, the machine status table an
// outside DDNS updater fills, and the two semaphore sets that guard them.
#pragma once

#include <stdint.h>

enum {
  kRingKey = 299,
  kStatusKey = 388,
  kMsgqSemKey = 100,
  kMstatSemKey = 200,
  kRingSlots = 100,
  kRingSlotSize = 112,
  kRingSize = 6 + kRingSlots * kRingSlotSize,  // 11206
  kStatusTableSize = 108,
};

// Offsets of the machine status table.
enum {
  kStatusPid = 0,
  kStatusId = 8,
  kStatusAddr = 12,
  kStatusDomain = 16,
  kStatusUser = 48,
  kStatusPassword = 80,
};

namespace sysv_ring {
// The verbosity of the diagnostics printed on standard output (0 at start,
// up to 5). Kept out of the global C names: a library `debug` would clash
// with any program's own.
extern int debug;
}  // namespace sysv_ring

// The library's SETVAL over semaphores 0..count-1 of a System V set: 1, or
// -1 at the first failure. C++ linkage on purpose: a C `sem_init` in the
// static library would replace the C library's POSIX one.
int sem_init(int set, int count, int value);

extern "C" {

extern unsigned char* shmmsgqueue;
extern unsigned char* shmstatustb;
// Set ids of MSGQ_SEM and MSTAT_SEM, -1 until CommSemInit opens them.
extern int MSGQ_SEM;
extern int MSTAT_SEM;

int shm_create(int key, int size);
void* shm_attach(int id);
int shm_detach(const void* addr);
int shm_remove(int id);

int sem_create(int key, int count);
// 1 taken, 0 time-out or busy, -1 error. timeout < 0 blocks, 0 tries once.
int sem_p(int set, int index, int timeout);
// Raises the semaphore to 1 unless it is 1 already: 1, or -1.
int sem_v(int set, int index);
int sem_getval(int set, int index);
int sem_remove(int set);
int CommSemInit(int key, int keep);

int MsgQueueShmInit(int module);
int MsgQueuePut(const unsigned char* msg);
int MsgQueueTake(unsigned char* out);
int MStatusTableInit(int keep);

}  // extern "C"
