// The request lock every service-bus client owns: a process-local mutex held
// over a whole request/answer exchange on its channel.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SemObject* SemHandle;

// A new lock, or NULL.
SemHandle SemCreate(void);
// 0, or -1 for a NULL handle.
int SemWait(SemHandle sem);
int SemRelease(SemHandle sem);
// Destroys and frees the lock; 0, or -1 for a NULL handle.
int SemDestroy(SemHandle sem);

#ifdef __cplusplus
}

#include <atomic>

// Creates the lock in `slot` unless one is there (a client's first start);
// false when it cannot be created.
inline bool SemEnsure(std::atomic<SemHandle>* slot) {
  if (slot->load() != nullptr) return true;
  SemHandle sem = SemCreate();
  if (sem == nullptr) return false;
  SemHandle expected = nullptr;
  if (!slot->compare_exchange_strong(expected, sem)) SemDestroy(sem);
  return true;
}

// Holds a request lock for one scope.
class SemGuard {
 public:
  explicit SemGuard(SemHandle sem) : sem_(sem), held_(SemWait(sem) == 0) {}
  ~SemGuard() {
    if (held_) SemRelease(sem_);
  }
  SemGuard(const SemGuard&) = delete;
  SemGuard& operator=(const SemGuard&) = delete;
  bool held() const { return held_; }

 private:
  SemHandle sem_;
  bool held_;
};
#endif
