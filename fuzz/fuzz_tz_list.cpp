// libFuzzer target: the daylight-saving rules file (xuv_tz.xml) reader.
#include <cstddef>
#include <cstdint>

#include "platform/tz_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TimeZoneItem* list = ParseTimeZoneList(reinterpret_cast<const char*>(data), size);
  for (TimeZoneItem* it = list; it; it = it->next) {
    if (it->name[63] != '\0' || it->value[63] != '\0') __builtin_trap();
  }
  FreeTimeZoneList(list);
  return 0;
}
