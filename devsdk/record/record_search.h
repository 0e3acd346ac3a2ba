// What the search shares with the day index, and the clock seam of its cache.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <initializer_list>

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

// Which of the four roots are mounted, from one read of the mount table: a
// search asks once per call, not once per root and again for the day map.
struct MountedRoots {
  MountedRoots();
  // The searched path of root i into out; false (logged when it is not
  // mounted) when the root is not searched.
  bool Path(size_t i, char* out, size_t cap) const;
  bool mounted[4];
};

struct REPLAY_QUERY_CONDITION;
struct RECORD_FILE_ENTRY;

// _QueryRecordFile with the roots already known (null: read when a walk is needed).
RECORD_FILE_ENTRY* QueryRecordFileIn(const REPLAY_QUERY_CONDITION* cond, int sort, const MountedRoots* roots);

// The searched path of root i into out; false when it cannot be formed.
bool RecordRootPath(size_t i, char* out, size_t cap);

// A wall clock as a struct tm (summer time left to the zone).
struct tm RecordWallClock(int year, int mon, int mday, int hour, int min, int sec);
// A local wall clock to the epoch (the zone decides summer time).
int32_t RecordLocalToEpoch(int year, int mon, int mday, int hour, int min, int sec);
// The decimal number of up to width digits at text (0 when none).
int RecordNameDigits(const char* text, size_t width);
// The texts one after another into out (a path of the record tree); false
// when they would be cut, out then not to be used. A walk joins a path or two
// per entry: this costs a fraction of a printf.
bool RecordJoin(char* out, size_t cap, std::initializer_list<const char*> parts);

// Monotonic seconds for the cache's 120-s reuse; null restores the real clock.
void RecordSearchSetClock(int32_t (*now)(void));
