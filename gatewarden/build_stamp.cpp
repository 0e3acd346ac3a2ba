#include "build_stamp.h"

#include <stdio.h>
#include <string.h>

extern "C" int MakeBuildStamp(char* buf, const char* date, const char* time) {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  char mon[4] = {0};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (date != nullptr) sscanf(date, "%3s %d %d", mon, &day, &year);
  if (time != nullptr) sscanf(time, "%d:%d:%d", &hour, &minute, &second);
  int month = 0;
  // Only whole names at their three-letter places count ("anF" is no month).
  if (strlen(mon) == 3) {
    for (int i = 0; i < 12; ++i) {
      if (memcmp(kMonths + 3 * i, mon, 3) == 0) {
        month = i + 1;
        break;
      }
    }
  }
  snprintf(buf, BUILD_STAMP_SIZE, "%04d-%02d-%02d_%02d:%02d:%02d", year, month, day, hour, minute, second);
  return 1;
}
