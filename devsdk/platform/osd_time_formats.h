// The time formats the OSD time line can take, by name.
#pragma once

#include <stddef.h>

#define OSD_TIME_FORMATS 10

#ifdef __cplusplus
extern "C" {
#endif

extern const char* const time_fmt_list[OSD_TIME_FORMATS];

// Index of the name in time_fmt_list, or -1 (also for a null name).
int osd_time_format_index(const char* name);

#ifdef __cplusplus
}
#endif
