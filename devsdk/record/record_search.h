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

// A local wall clock to the epoch (the zone decides summer time).
int32_t RecordLocalToEpoch(int year, int mon, int mday, int hour, int min, int sec);
// The decimal number of up to width digits at text (0 when none).
int RecordNameDigits(const char* text, size_t width);

// Monotonic seconds for the cache's 120-s reuse; null restores the real clock.
void RecordSearchSetClock(int32_t (*now)(void));
