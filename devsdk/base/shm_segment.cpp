#include "base/shm_segment.h"

#include <errno.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>

#include "base/ipc_keys.h"
#include "base/slog.h"

namespace {

// The system segment stays attached from ShmInit on: attaching for every copy
// costs each request more than the exchange itself. A mapping, once
// published, is never detached (a thread may be copying through it); a new
// start that finds another segment publishes a new one.
struct Mapping {
  int shmid;
  unsigned char* base;
  uint64_t size;  // the segment's real size, which may be smaller than asked
};

std::atomic<const Mapping*> g_sys_map{nullptr};
std::mutex g_map_mutex;
std::list<Mapping> g_maps;  // every mapping ever published; list nodes never move

// Creates the segment or, when that fails (it exists, perhaps smaller),
// opens it with its existing size.
int OpenSegment(int id, size_t size, bool* created) {
  key_t key = IpcChannelKey(id);
  if (key == static_cast<key_t>(-1)) {
    SLOG(8, 7, "ftok get shm key failed, err=%s", strerror(errno));
    return -1;
  }
  int shmid = shmget(key, size, IPC_CREAT | 0660);
  *created = shmid >= 0;
  if (shmid < 0) shmid = shmget(key, 0, 0);
  return shmid;
}

// Attaches the segment and publishes the mapping; the base or NULL.
const Mapping* Publish(int shmid) {
  std::lock_guard<std::mutex> lock(g_map_mutex);
  const Mapping* cur = g_sys_map.load(std::memory_order_acquire);
  if (cur != nullptr && cur->shmid == shmid) return cur;
  struct shmid_ds ds;
  if (shmctl(shmid, IPC_STAT, &ds) != 0) return nullptr;
  void* addr = shmat(shmid, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    SLOG(8, 7, "attach shared memory id %d failed, err=%s", shmid, strerror(errno));
    return nullptr;
  }
  g_maps.push_back(Mapping{shmid, static_cast<unsigned char*>(addr), ds.shm_segsz});
  const Mapping* m = &g_maps.back();
  g_sys_map.store(m, std::memory_order_release);
  return m;
}

const Mapping* RangeInside(int offset, int length, const char* what) {
  const Mapping* m = g_sys_map.load(std::memory_order_acquire);
  if (m == nullptr) return nullptr;
  if (offset < 0 || length < 0 ||
      static_cast<uint64_t>(offset) + static_cast<uint64_t>(length) > m->size) {
    SLOG(8, 7, "shm %s refused: offset %d, length %d, segment %llu bytes", what, offset, length,
         static_cast<unsigned long long>(m->size));
    return nullptr;
  }
  return m;
}

}  // namespace

extern "C" {

int ShmInit(int id) {
  bool created = false;
  int shmid = OpenSegment(id, SYS_SHM_SIZE, &created);
  if (shmid < 0) return -1;
  const Mapping* m = Publish(shmid);
  if (m == nullptr) return -1;
  SLOG(8, 7, "pid %u %s shared memory id: %d, shmkey=%#x, shmAddr=%#x", static_cast<unsigned>(getpid()),
       created ? "create" : "get", shmid, static_cast<unsigned>(id),
       static_cast<unsigned>(reinterpret_cast<uintptr_t>(m->base)));
  return shmid;
}

int ShmInitSize(int id, int size) {
  if (size < 0) return -1;
  bool created = false;
  int shmid = OpenSegment(id, static_cast<size_t>(size), &created);
  if (shmid < 0) return -1;
  if (Publish(shmid) == nullptr) return -1;
  SLOG(8, 7, "shared memory id: %d, shmkey=%d, PROCESS_KEY_END=%d ", shmid, id, PROCESS_KEY_END);
  return shmid;
}

int ShmRead(int offset, void* dst, int length) {
  if (!dst && length > 0) return -1;
  const Mapping* m = RangeInside(offset, length, "read");
  if (m == nullptr) return -1;
  if (length > 0) memcpy(dst, m->base + offset, static_cast<size_t>(length));
  return 0;
}

int ShmWrite(int offset, const void* src, int length) {
  if (!src && length > 0) return -1;
  const Mapping* m = RangeInside(offset, length, "write");
  if (m == nullptr) return -1;
  if (length > 0) memcpy(m->base + offset, src, static_cast<size_t>(length));
  return 0;
}

int ShmWriteSlot(int offset, const void* src, size_t length) {
  if (offset < 0) return -1;
  size_t room = SYS_SHM_SLOT_SIZE - static_cast<size_t>(offset) % SYS_SHM_SLOT_SIZE;
  if (length > room) {
    SLOG(8, 7, "shm write refused: offset %d, length %zu, %zu bytes left in the slot", offset, length, room);
    return -1;
  }
  return ShmWrite(offset, src, static_cast<int>(length));
}

long long ShmSystemSize(void) {
  const Mapping* m = g_sys_map.load(std::memory_order_acquire);
  return m == nullptr ? -1 : static_cast<long long>(m->size);
}

int ShmRemove(int shmid) {
  int rc = shmctl(shmid, IPC_RMID, nullptr);
  // The mapping stays (a copy may be running through it); it is no longer used.
  const Mapping* m = g_sys_map.load(std::memory_order_acquire);
  if (m != nullptr && m->shmid == shmid) {
    const Mapping* expected = m;
    g_sys_map.compare_exchange_strong(expected, nullptr);
  }
  return rc;
}

}  // extern "C"
