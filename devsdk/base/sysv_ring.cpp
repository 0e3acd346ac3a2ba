// The shared message ring, the machine status table and their semaphore sets.
#include "base/sysv_ring.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

namespace sysv_ring {
int debug = 0;
}  // namespace sysv_ring

using sysv_ring::debug;

extern "C" {
unsigned char* shmmsgqueue = nullptr;
unsigned char* shmstatustb = nullptr;
int MSGQ_SEM = -1;
int MSTAT_SEM = -1;
}

namespace {

// The caller's own semun, which the C library leaves to it.
union SemArg {
  int val;
  struct semid_ds* buf;
  unsigned short* array;
};

#define DPRINT(level, ...)              \
  do {                                  \
    if (debug > (level)) {              \
      printf(__VA_ARGS__);              \
      fputc('\n', stdout);              \
    }                                   \
  } while (0)

constexpr int kRingLockSeconds = 5;

// One decrement of semaphore `index`: 1 taken, 0 time-out or busy, -1 error.
// A positive time-out waits on semtimedop, going on after an unrelated
// signal with the time left.
int SemTake(int set, int index, int timeout, short flags) {
  struct sembuf op{static_cast<unsigned short>(index), -1, flags};
  if (timeout == 0) op.sem_flg = static_cast<short>(op.sem_flg | IPC_NOWAIT);
  struct timespec deadline{};
  if (timeout > 0) {
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout;
  }
  for (;;) {
    int rc;
    if (timeout > 0) {
      struct timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      struct timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
      if (left.tv_nsec < 0) {
        left.tv_nsec += 1000000000L;
        --left.tv_sec;
      }
      if (left.tv_sec < 0) return 0;
      rc = semtimedop(set, &op, 1, &left);
    } else {
      rc = semop(set, &op, 1);
    }
    if (rc == 0) return 1;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return 0;
    return -1;
  }
}

// Raises 0 to 1 in one operation (wait-for-zero without waiting, then +1), so
// two releases side by side never leave 2.
int SemGive(int set, int index, short flags) {
  struct sembuf ops[2] = {{static_cast<unsigned short>(index), 0, IPC_NOWAIT},
                          {static_cast<unsigned short>(index), 1, flags}};
  for (;;) {
    if (semop(set, ops, 2) == 0) return 1;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return 1;  // already 1
    return -1;
  }
}

// Takes semaphore 0 of MSGQ_SEM for one ring operation. SEM_UNDO: the kernel
// gives the lock back when its holder dies.
bool LockRing() {
  if (SemTake(MSGQ_SEM, 0, kRingLockSeconds, SEM_UNDO) == 1) {
    DPRINT(5, "semlock MSGQ_SEM ok.");
    return true;
  }
  DPRINT(3, "semlock MSGQ_SEM timeout or error.");
  return false;
}

void UnlockRing() {
  if (SemGive(MSGQ_SEM, 0, SEM_UNDO) != 1)
    DPRINT(3, "semunlock MSGQ_SEM error.");
  else
    DPRINT(5, "semunlock MSGQ_SEM ok.");
}

struct RingHeader {
  unsigned len, head, tail;
};

// The header's three 16-bit words, little-endian as the unit stores them.
unsigned Get16(const unsigned char* p) { return static_cast<unsigned>(p[0] | (p[1] << 8)); }
void Put16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

RingHeader ReadHeader() { return RingHeader{Get16(shmmsgqueue), Get16(shmmsgqueue + 2), Get16(shmmsgqueue + 4)}; }

void WriteHeader(const RingHeader& h) {
  Put16(shmmsgqueue, h.len);
  Put16(shmmsgqueue + 2, h.head);
  Put16(shmmsgqueue + 4, h.tail);
}

unsigned char* Slot(unsigned i) { return shmmsgqueue + 6 + i * kRingSlotSize; }

}  // namespace

int sem_init(int set, int count, int value) {
  for (int i = 0; i < count; ++i) {
    SemArg arg;
    arg.val = value;
    if (semctl(set, i, SETVAL, arg) < 0) return -1;
  }
  return 1;
}

extern "C" {

int shm_create(int key, int size) {
  int id = shmget(key, static_cast<size_t>(size), IPC_CREAT | IPC_EXCL | 0660);
  if (id >= 0) {
    struct shmid_ds ds{};
    if (shmctl(id, IPC_STAT, &ds) < 0) return -1;
    ds.shm_perm.uid = getuid();
    ds.shm_perm.gid = getgid();
    ds.shm_perm.mode = 0660;
    if (shmctl(id, IPC_SET, &ds) < 0) return -1;
    return id;
  }
  if (errno != EEXIST) return -1;
  return shmget(key, static_cast<size_t>(size), IPC_CREAT | 0660);
}

void* shm_attach(int id) {
  void* p = shmat(id, nullptr, 0);
  return p == reinterpret_cast<void*>(-1) ? nullptr : p;
}

int shm_detach(const void* addr) { return shmdt(addr) == 0 ? 0 : -1; }

int shm_remove(int id) { return shmctl(id, IPC_RMID, nullptr) == 0 ? 0 : -1; }

int sem_create(int key, int count) {
  int id = semget(key, count, IPC_CREAT | IPC_EXCL | 0660);
  if (id >= 0) {
    struct semid_ds ds{};
    SemArg arg;
    arg.buf = &ds;
    if (semctl(id, 0, IPC_STAT, arg) < 0) return -1;
    ds.sem_perm.uid = getuid();
    ds.sem_perm.gid = getgid();
    ds.sem_perm.mode = 0660;
    if (semctl(id, 0, IPC_SET, arg) < 0) return -1;
    return id;
  }
  if (errno != EEXIST) return -1;
  return semget(key, count, IPC_CREAT | 0660);
}

int sem_p(int set, int index, int timeout) { return SemTake(set, index, timeout, 0); }

int sem_v(int set, int index) { return SemGive(set, index, 0); }

int sem_getval(int set, int index) { return semctl(set, index, GETVAL); }

int sem_remove(int set) { return semctl(set, 0, IPC_RMID) == 0 ? 1 : -1; }

int CommSemInit(int key, int keep) {
  const bool msgq = key == kMsgqSemKey;
  if (!msgq && key != kMstatSemKey) return key;
  const int set = sem_create(key, 2);
  if (set < 0) {
    DPRINT(0, msgq ? "Creat semaphore for Msgqueue error." : "Creat semaphore for MSTATUS error.");
    return -1;
  }
  (msgq ? MSGQ_SEM : MSTAT_SEM) = set;
  DPRINT(0, msgq ? "Creat semaphore for MSGQ  succeed." : "Creat semaphore for MSTATUS succeed.");
  if (keep != 0) return 0;
  for (int i = 0; i < 2; ++i) {
    SemArg arg;
    arg.val = 1;
    if (semctl(set, i, SETVAL, arg) < 0) {
      DPRINT(0, msgq ? "Initializes semaphore%d for Msgqueue error." : "Initialize semaphore%d for Mstatus error.", i);
      return -1;
    }
    DPRINT(0, msgq ? "Initializes semaphore%d for Msgqueue succeed." : "Initialize semaphore%d for Mstatus succeed.",
           i);
  }
  return 0;
}

int MsgQueueShmInit(int module) {
  DPRINT(2, "Setup shared MsgQueue Shmsize%d.", static_cast<int>(kRingSize));
  const int id = shm_create(kRingKey, kRingSize);
  if (id < 0) {
    DPRINT(0, "Module:%d can not get shared memory for msg queue errno: %d.", module, errno);
    return -1;
  }
  DPRINT(2, "Module:%d get shared memory for msg queue succeed.", module);
  void* p = shm_attach(id);
  if (p == nullptr) {
    DPRINT(0, "Module:%d can not attach shared memory for msg queue error%d.", module, errno);
    return -1;
  }
  DPRINT(2, "Module:%d attach shared memory for msg queue succeed.", module);
  shmmsgqueue = static_cast<unsigned char*>(p);
  if (module == 0) {
    memset(shmmsgqueue, 0, kRingSize);
    DPRINT(1, "Memset shmmsgqueue to 0.");
    DPRINT(0, "COMM module setup shared memory for msgqueue succeed.");
  } else {
    DPRINT(2, "APP module setup shared memory for msgqueue succeed.");
  }
  return 0;
}

// A full ring drops the new message; a damaged header (len above 100, an
// index of 100 or more) is reported and left as it is.
int MsgQueuePut(const unsigned char* msg) {
  if (shmmsgqueue == nullptr) return -1;
  {
    const RingHeader h = ReadHeader();
    DPRINT(3, "Message Queue len%d, head%d, tail%d.", h.len, h.head, h.tail);
  }
  if (!LockRing()) return -1;
  RingHeader h = ReadHeader();
  if (h.len == kRingSlots) {
    UnlockRing();
    DPRINT(0, "Warning! The msg queue is full and discard the page.");
    return -1;
  }
  if (h.len > kRingSlots || h.tail >= kRingSlots || h.head >= kRingSlots) {
    UnlockRing();
    DPRINT(0, "Warning!. Message Queue tail error.");
    return -1;
  }
  memcpy(Slot(h.tail), msg, kRingSlotSize);
  h.len += 1;
  h.tail = (h.tail + 1) % kRingSlots;
  WriteHeader(h);
  UnlockRing();
  DPRINT(4, "Message DataBuffer Queue len%d, head%d, tail%d after put.", h.len, h.head, h.tail);
  return 0;
}

int MsgQueueTake(unsigned char* out) {
  if (shmmsgqueue == nullptr) return -1;
  {
    const RingHeader h = ReadHeader();
    DPRINT(3, "Message Queue len%d, head%d, tail%d.", h.len, h.head, h.tail);
  }
  if (!LockRing()) return -1;
  RingHeader h = ReadHeader();
  if (h.len == 0) {
    UnlockRing();
    DPRINT(0, "The msg queue is empty.");
    return 1;
  }
  if (h.len > kRingSlots || h.head >= kRingSlots || h.tail >= kRingSlots) {
    UnlockRing();
    DPRINT(0, "Warning! Message Queue head error.");
    return -1;
  }
  memcpy(out, Slot(h.head), kRingSlotSize);
  h.len -= 1;
  h.head = (h.head + 1) % kRingSlots;
  WriteHeader(h);
  UnlockRing();
  DPRINT(4, "Message Queue len%d, head%d, tail%d after take.", h.len, h.head, h.tail);
  return 0;
}

int MStatusTableInit(int keep) {
  const int id = shm_create(kStatusKey, kStatusTableSize);
  if (id < 0) {
    DPRINT(0, "Get shared memory for machine status table errror%d.", errno);
    return -1;
  }
  DPRINT(0, "Get shared memory for machine status table succeed.");
  void* p = shm_attach(id);
  if (p == nullptr) {
    DPRINT(0, "Attach machine status table shared memory error%d.", errno);
    return -1;
  }
  DPRINT(0, "Attach machine status table shared memory succeed.");
  shmstatustb = static_cast<unsigned char*>(p);
  if (keep == 0) {
    memset(shmstatustb, 0, kStatusTableSize);
    DPRINT(1, "Memset shmstatustb to 0.");
  }
  return 0;
}

}  // extern "C"
