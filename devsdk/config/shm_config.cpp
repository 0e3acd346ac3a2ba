#include "config/shm_config.h"

#include <errno.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "base/config_log.h"
#include "base/ipc_keys.h"

namespace {

std::atomic<unsigned char*> g_base{nullptr};
std::mutex g_attach_mutex;
std::atomic<const devsdk::MonoClock*> g_clock{&devsdk::RealMonoClock()};

uint32_t LoadMark(const unsigned char* base) {
  return __atomic_load_n(reinterpret_cast<const uint32_t*>(base), __ATOMIC_ACQUIRE);
}

}  // namespace

namespace devsdk {
void SetShmConfigClock(const MonoClock* clock) { g_clock.store(clock ? clock : &RealMonoClock()); }
void ForgetShmConfig() { g_base.store(nullptr); }
}  // namespace devsdk

extern "C" {

void* GetShmConfigPtr(void) {
  unsigned char* base = g_base.load(std::memory_order_acquire);
  if (base != nullptr) return base;
  std::lock_guard<std::mutex> lock(g_attach_mutex);
  base = g_base.load(std::memory_order_acquire);
  if (base != nullptr) return base;
  key_t key = IpcChannelKey(SHM_CONFIG_CHANNEL);
  if (key == static_cast<key_t>(-1)) {
    CFG_LOG("ftok get shm key failed, err=%s", strerror(errno));
    return nullptr;
  }
  bool created = false;
  int shmid = shmget(key, 0, 0);
  if (shmid < 0) {
    shmid = shmget(key, kShmConfigSize, IPC_CREAT | 0660);
    created = shmid >= 0;
  }
  if (shmid < 0) {
    CFG_LOG("shmget get shm key %#x failed, err=%s", static_cast<unsigned>(key), strerror(errno));
    return nullptr;
  }
  // A segment too small for header and image would be read past its end.
  struct shmid_ds ds;
  if (shmctl(shmid, IPC_STAT, &ds) != 0 || ds.shm_segsz < kShmConfigUsed) {
    CFG_LOG("config segment %d too small: %llu bytes", shmid,
            static_cast<unsigned long long>(ds.shm_segsz));
    return nullptr;
  }
  void* addr = shmat(shmid, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) return nullptr;
  CFG_LOG("pid %u %s shared memory id: %d, shmAddr=%#x, key=%#x", static_cast<unsigned>(getpid()),
          created ? "create" : "get", shmid, static_cast<unsigned>(reinterpret_cast<uintptr_t>(addr)),
          static_cast<unsigned>(key));
  base = static_cast<unsigned char*>(addr);
  g_base.store(base, std::memory_order_release);
  return base;
}

GlobalConfig* WaitShmConfig(void) {
  unsigned char* base = static_cast<unsigned char*>(GetShmConfigPtr());
  if (base == nullptr) return nullptr;
  // A filled copy is answered without reading the clock: every raw get
  // passes here, and where the clock has no fast path the read is a system call.
  if (LoadMark(base) == SHM_CONFIG_MARK) return reinterpret_cast<GlobalConfig*>(base + SHM_CONFIG_HEADER_SIZE);
  const devsdk::MonoClock* clock = g_clock.load();
  int64_t start = clock->now_us();
  uint32_t last = 0;
  while (LoadMark(base) != SHM_CONFIG_MARK) {
    devsdk::WaitStep step = devsdk::BackoffNext(clock->now_us() - start, kShmMarkWaitLimitUs,
                                                kShmMarkFirstPollUs, kShmMarkMaxPollUs, last);
    if (step.timed_out) {
      CFG_LOG("shared config not ready after %d s", static_cast<int>(kShmMarkWaitLimitUs / 1000000));
      return nullptr;
    }
    clock->sleep_us(step.sleep_us);
    last = step.sleep_us;
  }
  return reinterpret_cast<GlobalConfig*>(base + SHM_CONFIG_HEADER_SIZE);
}

GlobalConfig* GetShmConfigNoWait(void) {
  unsigned char* base = static_cast<unsigned char*>(GetShmConfigPtr());
  return base ? reinterpret_cast<GlobalConfig*>(base + SHM_CONFIG_HEADER_SIZE) : nullptr;
}

void* MarkShmConfigReady(void) {
  unsigned char* base = static_cast<unsigned char*>(GetShmConfigPtr());
  if (base == nullptr) return nullptr;
  __atomic_store_n(reinterpret_cast<uint32_t*>(base), SHM_CONFIG_MARK, __ATOMIC_RELEASE);
  return base;
}

}  // extern "C"
