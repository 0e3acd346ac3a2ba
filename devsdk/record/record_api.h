// The library's one replay mutex: the record queries, the day map and the
// replay sessions' file lookups share the search's cache and take it.
#pragma once

#include <pthread.h>

pthread_mutex_t* RecordReplayMutex();

class ReplayLockGuard {
 public:
  ReplayLockGuard() { pthread_mutex_lock(RecordReplayMutex()); }
  ~ReplayLockGuard() { pthread_mutex_unlock(RecordReplayMutex()); }
  ReplayLockGuard(const ReplayLockGuard&) = delete;
  ReplayLockGuard& operator=(const ReplayLockGuard&) = delete;
};
