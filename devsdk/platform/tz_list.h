// The daylight-saving rules list, /opt/ch/xuv_tz.xml.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct TimeZoneItem {
  char name[64];   // "GMT+08:00(Beijing...)"
  char value[64];  // POSIX TZ text, cut before its end rule's second ",M"
  int32_t zone_code;  // GMT offset in minutes + 720; -1 without "(" in the name
  uint8_t start[4];   // month, week, weekday, hour
  uint8_t end[4];
  struct TimeZoneItem* next;
};

// The list from /opt/ch/xuv_tz.xml, or NULL; freed with FreeTimeZoneList.
struct TimeZoneItem* LoadTimeZoneList(void);
void FreeTimeZoneList(struct TimeZoneItem* first);

// The list from a rules text of len bytes (need not end with a NUL).
struct TimeZoneItem* ParseTimeZoneList(const char* text, size_t len);

#ifdef __cplusplus
}
#endif
