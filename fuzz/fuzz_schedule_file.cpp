// libFuzzer target: the schedule-file reader (the server writes these files
// onto the unit) and the player's step over what it read.
#include <stdlib.h>
#include <string.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "schedules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  SchdTask t;
  const int rc = ReadScheduleText(text.c_str(), &t);
  if (rc != 0 && rc != 1) abort();
  if (t.sourceCount < 0 || t.sourceCount > kSchdMaxSources) abort();
  // Every text field stays terminated within its width.
  if (strnlen(t.tsk_name, sizeof t.tsk_name) == sizeof t.tsk_name) abort();
  if (strnlen(t.tsk_start_time, sizeof t.tsk_start_time) == sizeof t.tsk_start_time) abort();
  for (int i = 0; i < t.sourceCount; ++i)
    if (strnlen(t.sources[i].path, sizeof t.sources[i].path) == sizeof t.sources[i].path) abort();
  if (rc == 1) {
    std::vector<SchdTask> tasks = {t, t};
    SchdPlayerState st;
    const time_t start = ScheduleTime(t.tsk_start_time);
    const time_t from = start > 0 ? start - 1 : 1714982400;
    for (int i = 0; i < 8; ++i) schedule_step(st, tasks, from + i);
  }
  return 0;
}
