// The supervisor's build stamp, "YYYY-MM-DD_hh:mm:ss", made from the
// compiler's date text ("Apr 26 2019", a day below 10 padded with a blank)
// and time text ("19:08:16").
#pragma once

#include <stddef.h>

#define BUILD_STAMP_SIZE 64

#ifdef __cplusplus
extern "C" {
#endif

// The texts of this build (common/build_stamp.cpp).
extern const char g_build_date[];
extern const char g_build_time[];

// Writes the stamp of `date` and `time` into buf (BUILD_STAMP_SIZE bytes).
// An unknown month name gives month 0; a field that does not read gives 0.
// Result 1.
int MakeBuildStamp(char* buf, const char* date, const char* time);

#ifdef __cplusplus
}
#endif
