#include "base/sem_lock.h"

#include <pthread.h>

#include <new>

#include "base/slog.h"

struct SemObject {
  pthread_mutex_t mutex;
};

extern "C" {

SemHandle SemCreate(void) {
  SemObject* sem = new (std::nothrow) SemObject;
  if (!sem) {
    SLOG(8, 7, "Not enough memory!!");
    return nullptr;
  }
  if (pthread_mutex_init(&sem->mutex, nullptr) != 0) {
    SLOG(8, 7, "Sem_Creat init faill!!");
    delete sem;
    return nullptr;
  }
  return sem;
}

int SemWait(SemHandle sem) {
  if (!sem) {
    SLOG(8, 7, "Invalid Semaphore handler");
    return -1;
  }
  pthread_mutex_lock(&sem->mutex);
  return 0;
}

int SemRelease(SemHandle sem) {
  if (!sem) {
    SLOG(8, 7, "Invalid Semaphore handler");
    return -1;
  }
  pthread_mutex_unlock(&sem->mutex);
  return 0;
}

int SemDestroy(SemHandle sem) {
  if (!sem) {
    SLOG(8, 7, "Invalid Semaphore handler");
    return -1;
  }
  if (pthread_mutex_destroy(&sem->mutex) != 0) SLOG(8, 7, "Sem_kill faill!!");
  delete sem;
  return 0;
}

}  // extern "C"
