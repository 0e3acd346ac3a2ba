#include "ipc/shm_segment.h"

#include <errno.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "ipc/ipc_keys.h"
#include "ipc/slog.h"

namespace {

std::atomic<int> g_sys_shm_id{-1};

// Attached for one copy, detached when it goes.
class Attachment {
 public:
  explicit Attachment(int shmid) : addr_(shmat(shmid, nullptr, 0)) {}
  ~Attachment() {
    if (ok()) shmdt(addr_);
  }
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;
  bool ok() const { return addr_ != reinterpret_cast<void*>(-1); }
  unsigned char* base() const { return static_cast<unsigned char*>(addr_); }

 private:
  void* addr_;
};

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

// The segment's real size, which may be smaller than what its opener asked for.
bool SegmentSize(int shmid, uint64_t* size) {
  struct shmid_ds ds;
  if (shmctl(shmid, IPC_STAT, &ds) != 0) return false;
  *size = ds.shm_segsz;
  return true;
}

bool RangeInside(int shmid, int offset, int length, const char* what) {
  uint64_t size = 0;
  if (!SegmentSize(shmid, &size)) {
    SLOG(8, 7, "shm %s: segment %d gone, err=%s", what, shmid, strerror(errno));
    return false;
  }
  if (offset < 0 || length < 0 ||
      static_cast<uint64_t>(offset) + static_cast<uint64_t>(length) > size) {
    SLOG(8, 7, "shm %s refused: offset %d, length %d, segment %llu bytes", what, offset, length,
         static_cast<unsigned long long>(size));
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

int ShmInit(int id) {
  bool created = false;
  int shmid = OpenSegment(id, SYS_SHM_SIZE, &created);
  if (shmid < 0) return -1;
  Attachment at(shmid);
  if (!at.ok()) {
    SLOG(8, 7, "attach shared memory id %d failed, err=%s", shmid, strerror(errno));
    return -1;
  }
  SLOG(8, 7, "pid %u %s shared memory id: %d, shmkey=%#x, shmAddr=%#x", static_cast<unsigned>(getpid()),
       created ? "create" : "get", shmid, static_cast<unsigned>(id),
       static_cast<unsigned>(reinterpret_cast<uintptr_t>(at.base())));
  g_sys_shm_id.store(shmid);
  return shmid;
}

int ShmInitSize(int id, int size) {
  if (size < 0) return -1;
  bool created = false;
  int shmid = OpenSegment(id, static_cast<size_t>(size), &created);
  if (shmid < 0) return -1;
  Attachment at(shmid);
  if (!at.ok()) {
    SLOG(8, 7, "attach shared memory id %d failed, err=%s", shmid, strerror(errno));
    return -1;
  }
  SLOG(8, 7, "shared memory id: %d, shmkey=%d, PROCESS_KEY_END=%d ", shmid, id, PROCESS_KEY_END);
  g_sys_shm_id.store(shmid);
  return shmid;
}

int ShmRead(int offset, void* dst, int length) {
  int shmid = g_sys_shm_id.load();
  if (shmid < 0 || (!dst && length > 0)) return -1;
  if (!RangeInside(shmid, offset, length, "read")) return -1;
  Attachment at(shmid);
  if (!at.ok()) return -1;
  if (length > 0) memcpy(dst, at.base() + offset, static_cast<size_t>(length));
  return 0;
}

int ShmWrite(int offset, const void* src, int length) {
  int shmid = g_sys_shm_id.load();
  if (shmid < 0 || (!src && length > 0)) return -1;
  if (!RangeInside(shmid, offset, length, "write")) return -1;
  Attachment at(shmid);
  if (!at.ok()) return -1;
  if (length > 0) memcpy(at.base() + offset, src, static_cast<size_t>(length));
  return 0;
}

int ShmRemove(int shmid) {
  int rc = shmctl(shmid, IPC_RMID, nullptr);
  // A removed segment stays attachable while mapped somewhere; forget it.
  int expected = shmid;
  g_sys_shm_id.compare_exchange_strong(expected, -1);
  return rc;
}

}  // extern "C"
