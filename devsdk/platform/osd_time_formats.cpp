// The OSD time formats, in the order the configuration numbers them.
#include "platform/osd_time_formats.h"

#include <string.h>

extern "C" {

const char* const time_fmt_list[OSD_TIME_FORMATS] = {
    "yyyy-mm-dd hh:mm:ss", "yyyy/mm/dd hh:mm:ss", "yy-mm-dd hh:mm:ss",   "yy/mm/dd hh:mm:ss",
    "hh:mm:ss dd/mm/yyyy", "hh:mm:ss dd-mm-yyyy", "hh:mm:ss mm/dd/yyyy", "hh:mm:ss mm-dd-yyyy",
    "mm/dd/yyyy hh:mm:ss", "mm-dd-yyyy hh:mm:ss",
};

int osd_time_format_index(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < OSD_TIME_FORMATS; ++i)
    if (strcmp(time_fmt_list[i], name) == 0) return i;
  return -1;
}

}  // extern "C"
