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
// One day's wall clock to the epoch, as RecordLocalToEpoch gives it: the
// day's midnight from one mktime, then plain arithmetic wherever the zone
// keeps one offset from three hours before that midnight to three hours past
// the day's end (checked hour by hour; no zone moves its clock twice within
// an hour). A day of a clock change, one mktime cannot place (a midnight the
// zone skips, a 31st that is no day of its month) or one whose epoch does
// not fit is asked of mktime time by time, as before.
class RecordDayClock {
 public:
  RecordDayClock(int year, int mon, int mday);
  // RecordLocalToEpoch(year, mon, mday, hour, min, sec).
  int32_t ToEpoch(int hour, int min, int sec) const;
  // How far the local wall clock of `at` lies after hour:min:sec of the day
  // (each 0..99, as a record name's digits), in seconds; false when `at` has
  // no local time.
  bool WallGap(int32_t at, int hour, int min, int sec, int64_t* gap) const;
  // After the day's last ToEpoch: leaves mktime as that time's own call
  // would have, for the next time asked of it (none when it was asked).
  void Settle(int hour, int min, int sec) const;

 private:
  int year_, mon_, mday_;
  bool plain_ = false;    // one offset over the checked span
  int64_t midnight_ = 0;  // the epoch of the day's 00:00:00 when plain_
};

// Whether name holds part (non-empty), as strstr would find it.
bool RecordNameHas(const char* name, const char* part);
// Whether name holds ".avi", ".qfl" or ".mp4" anywhere: a record file.
bool RecordIsMediaName(const char* name);
// The decimal number of up to width digits at text (0 when none).
int RecordNameDigits(const char* text, size_t width);
// The texts one after another into out (a path of the record tree); false
// when they would be cut, out then not to be used. A walk joins a path or two
// per entry: this costs a fraction of a printf.
bool RecordJoin(char* out, size_t cap, std::initializer_list<const char*> parts);

// Monotonic seconds for the cache's 120-s reuse; null restores the real clock.
void RecordSearchSetClock(int32_t (*now)(void));
