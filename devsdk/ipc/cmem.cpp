#include "ipc/cmem.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <mutex>

#include "base/ipc_keys.h"
#include "base/slog.h"
#include "base/wire_le.h"
#include "platform/product_table.h"
#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
#include "platform/mem_layout.h"
#endif

namespace {

using devsdk::GetLe32;
using devsdk::PutLe32;

// Per process: the attachment. The header itself is shared by every process
// of the unit without a lock, as the stream service expects.
std::mutex g_mu;
unsigned char* g_cmem_shm_addr = nullptr;
unsigned char* g_pCmemHead = nullptr;
int g_shm_id = -1;
size_t g_seg_size = 0;  // the segment's real size
bool g_borrowed = false;

unsigned OwnPid() { return static_cast<unsigned>(getpid()); }

uint32_t Field(unsigned off) { return GetLe32(g_pCmemHead + off); }
void SetField(unsigned off, uint32_t v) { PutLe32(g_pCmemHead + off, v); }

// 0 with the block attached, else the log line's reason (caller prints).
bool Attached(const char* fn, bool to_stdout) {
  unsigned pid = OwnPid();
  const char* what = nullptr;
  if (g_shm_id < 0 && !g_borrowed) {
    what = "cmem shm id < 0";
  } else if (!g_cmem_shm_addr) {
    what = "g_cmem_shm_addr is NULL";
  } else if (!g_pCmemHead) {
    what = "g_pCmemHead is NULL";
  }
  if (!what) return true;
  if (to_stdout) {
    printf("pid %u %s \n", pid, what);
    fflush(stdout);
  } else {
    slog_print(8, 7, "[%s:%d]pid %u %s\n\n", fn, __LINE__, pid, what);
  }
  return false;
}

void AddUser(unsigned pid) {
  for (unsigned i = 0; i < CMEM_MAX_USERS; ++i) {
    if (Field(CMEM_OFF_USERS + 4 * i) == pid) return;
  }
  for (unsigned i = 0; i < CMEM_MAX_USERS; ++i) {
    if (Field(CMEM_OFF_USERS + 4 * i) == 0) {
      SetField(CMEM_OFF_USERS + 4 * i, pid);
      SetField(CMEM_OFF_USERS_COUNT, Field(CMEM_OFF_USERS_COUNT) + 1);
      return;
    }
  }
}

#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
// The supervisor runs first on the unit: it detects the product (writing the
// model file every other process reads) and sizes the block from the
// product's frame pools plus the header, in whole pages.
size_t ProductSize() {
  const int type = product_type_detect();
  const unsigned pools = static_cast<unsigned>(init_mem_layout_size(type, "1080P", 1));
  return (pools + CMEM_HEADER_SIZE + 4095u) & ~4095u;
}
#else
size_t ProductSize() {
  uint32_t size = GetDeviceMemSize();
  return size == 0 ? CMEM_DEFAULT_SIZE : size;
}
#endif

void ShowLocked() {
  if (!Attached(__func__, true)) return;
  SLOG(8, 7, "|%-20s|%-20d|", "pid", static_cast<int>(OwnPid()));
  SLOG(8, 7, "|%-20s|%-#20x|", "magic", Field(CMEM_OFF_MAGIC));
  SLOG(8, 7, "|%-20s|%-20d|", "nCreatePID", static_cast<int>(Field(CMEM_OFF_CREATE_PID)));
  SLOG(8, 7, "|%-20s|%-20d|", "nAllocPID", static_cast<int>(Field(CMEM_OFF_ALLOC_PID)));
  SLOG(8, 7, "|%-20s|%-20d|", "bAlloced", static_cast<int>(Field(CMEM_OFF_ALLOCED)));
  SLOG(8, 7, "|%-20s|%-20d|", "nOffset", static_cast<int>(Field(CMEM_OFF_OFFSET)));
  SLOG(8, 7, "|%-20s|%-20d|", "nUsers", static_cast<int>(Field(CMEM_OFF_USERS_COUNT)));
  for (unsigned i = 0; i < CMEM_MAX_USERS; ++i) {
    uint32_t pid = Field(CMEM_OFF_USERS + 4 * i);
    if (pid != 0) printf("|%20s|%-20d|%-20d|\n", "", static_cast<int>(i), static_cast<int>(pid));
  }
  fflush(stdout);
}

void ResetLocked() {
  g_cmem_shm_addr = nullptr;
  g_pCmemHead = nullptr;
  g_shm_id = -1;
  g_seg_size = 0;
  g_borrowed = false;
}

// nOffset must leave the header before it and some frame memory after it.
size_t FrameSpaceLocked() {
  if (!g_pCmemHead) return 0;
  uint32_t off = Field(CMEM_OFF_OFFSET);
  if (off < CMEM_HEADER_SIZE || off >= g_seg_size) return 0;
  return g_seg_size - off;
}

}  // namespace

namespace devsdk {

size_t CmemSegmentSize() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_seg_size;
}

size_t CmemFrameSpace() {
  std::lock_guard<std::mutex> lock(g_mu);
  return FrameSpaceLocked();
}

void CmemUseMemory(unsigned char* base, size_t size) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_cmem_shm_addr && !g_borrowed) shmdt(g_cmem_shm_addr);
  ResetLocked();
  if (!base || size < CMEM_HEADER_SIZE) return;
  g_borrowed = true;
  g_cmem_shm_addr = base;
  g_pCmemHead = base;
  g_seg_size = size;
}

}  // namespace devsdk

extern "C" {

int CMEM_init(void) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_cmem_shm_addr) {
    // Attached already (CMEM_exit keeps the attachment): only the user list.
    AddUser(OwnPid());
    return 0;
  }
  key_t key = IpcChannelKey(CMEM_KEY_ID);
  if (key == static_cast<key_t>(-1)) {
    SLOG(8, 7, "ftok get shm key failed");
    return -1;
  }
  size_t size = ProductSize();
#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
  SLOGF(8, 7, "share memory size = %u\n", static_cast<unsigned>(size));
#else
  SLOG(8, 7, "sn_get_cmemshm_size=%u", static_cast<unsigned>(size));
#endif
  unsigned pid = OwnPid();
  bool created = true;
  int id = shmget(key, size, IPC_CREAT | IPC_EXCL | 0660);
  if (id < 0) {
    created = false;
    // Whoever created it chose its size: open it as it is and size it by
    // IPC_STAT, so that a smaller segment neither fails nor is overrun.
    id = shmget(key, 0, 0);
    if (id < 0) {
      SLOG(8, 7, "pid %u failed to init shmkey=%#x, shmSize=%#x", pid, static_cast<unsigned>(key),
           static_cast<unsigned>(size));
      return -1;
    }
  }
  struct shmid_ds ds;
  if (shmctl(id, IPC_STAT, &ds) != 0 || ds.shm_segsz < CMEM_HEADER_SIZE) {
    SLOG(8, 7, "pid %u failed to init shmkey=%#x, shmSize=%#x", pid, static_cast<unsigned>(key),
         static_cast<unsigned>(size));
    return -1;
  }
  void* addr = shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    SLOG(8, 7, "pid %u shmAddr=NULL, ERROR!!!!!!!", pid);
    g_shm_id = -1;
    return -1;
  }
  g_shm_id = id;
  g_seg_size = ds.shm_segsz;
  g_cmem_shm_addr = static_cast<unsigned char*>(addr);
  g_pCmemHead = g_cmem_shm_addr;
  if (created) {
    memset(g_pCmemHead, 0, CMEM_HEADER_SIZE);
    memcpy(g_pCmemHead + CMEM_OFF_MAGIC, "qfcm", 4);
    SetField(CMEM_OFF_OFFSET, CMEM_HEADER_SIZE);
    SetField(CMEM_OFF_CREATE_PID, pid);
    SetField(CMEM_OFF_USERS, pid);
    SetField(CMEM_OFF_USERS_COUNT, 1);
  } else {
    AddUser(pid);
  }
  SLOG(8, 7, "pid %u shared memory id: %d, shmkey=%#x, shmSize=%u(%#x), shmAddr=%#x", pid, id,
       static_cast<unsigned>(key), static_cast<unsigned>(g_seg_size), static_cast<unsigned>(g_seg_size),
       static_cast<unsigned>(reinterpret_cast<uintptr_t>(addr)));
  ShowLocked();
  return 0;
}

unsigned CMEM_exit(void) {
  std::lock_guard<std::mutex> lock(g_mu);
  unsigned pid = OwnPid();
  if (!g_pCmemHead) return pid;
  if (Field(CMEM_OFF_ALLOC_PID) == pid) {
    SetField(CMEM_OFF_ALLOC_PID, 0);
    SetField(CMEM_OFF_ALLOCED, 0);
  }
  for (unsigned i = 0; i < CMEM_MAX_USERS; ++i) {
    if (Field(CMEM_OFF_USERS + 4 * i) == pid) {
      SetField(CMEM_OFF_USERS + 4 * i, 0);
      uint32_t n = Field(CMEM_OFF_USERS_COUNT);
      if (n > 0) SetField(CMEM_OFF_USERS_COUNT, n - 1);
      break;
    }
  }
  return pid;
}

void* CMEM_alloc(unsigned size) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (!Attached(__func__, false)) return nullptr;
  unsigned pid = OwnPid();
  size_t usable = FrameSpaceLocked();
  if (size > usable) {
    SLOG(8, 7, "pid %u: error, %u > cmem size %d", pid, size, static_cast<int>(usable));
    return nullptr;
  }
  if (Field(CMEM_OFF_ALLOCED) != 0) {
    SLOG(8, 7, "pid %u: error, cmem already alloced by pid %u", pid, Field(CMEM_OFF_ALLOC_PID));
  }
  SetField(CMEM_OFF_ALLOC_PID, pid);
  SetField(CMEM_OFF_ALLOCED, 1);
  return g_cmem_shm_addr + Field(CMEM_OFF_OFFSET);
}

int CMEM_free(void) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (!Attached(__func__, false)) return 0;
  unsigned pid = OwnPid();
  if (Field(CMEM_OFF_ALLOCED) == 0) {
    SLOG(8, 7, "pid %u: error, cmem already free", pid);
  } else if (Field(CMEM_OFF_ALLOC_PID) != pid) {
    SLOG(8, 7, "pid %u: error, cmem alloced by pid %u", pid, Field(CMEM_OFF_ALLOC_PID));
  }
  SetField(CMEM_OFF_ALLOC_PID, 0);
  SetField(CMEM_OFF_ALLOCED, 0);
  return 0;
}

void* CMEM_phys_to_virt(unsigned, unsigned) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (FrameSpaceLocked() == 0) return nullptr;
  return g_cmem_shm_addr + Field(CMEM_OFF_OFFSET);
}

unsigned CMEM_virt_to_phys(unsigned address) { return address; }

void CMEM_show(void) {
  std::lock_guard<std::mutex> lock(g_mu);
  ShowLocked();
}

void CMEM_delete_shm(void) {
  std::lock_guard<std::mutex> lock(g_mu);
  SLOG(8, 7, "ready to remove %d", g_shm_id);
  if (!g_borrowed && g_cmem_shm_addr) SLOG(8, 7, "shmdt return %d", shmdt(g_cmem_shm_addr));
  if (!g_borrowed && g_shm_id >= 0) SLOG(8, 7, "shmctl IPC_RMID return %d", shmctl(g_shm_id, IPC_RMID, nullptr));
  ResetLocked();
}

}  // extern "C"
