// What the search shares with the day index, and the clock seam of its cache.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct RecordRoot {
  const char* path;     // mount point, tested with DRIVER_isDeviceMounted
  bool with_serial;     // searched as <path>/<serial>
};
struct RecordType {
  int value;
  const char* dir;
};

extern const RecordRoot kRecordRoots[4];
extern const RecordType kRecordTypes[4];

// The searched path of root i into out; false when it cannot be formed.
bool RecordRootPath(size_t i, char* out, size_t cap);

// Monotonic seconds for the cache's 120-s reuse; null restores the real clock.
void RecordSearchSetClock(int32_t (*now)(void));
