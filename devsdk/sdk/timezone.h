// The unit's time zone: the zone code (minutes east of GMT-12), its TZ text
// and zoneinfo file, applying a zone to the process and telling the unit's
// other services about it.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TimeZoneEntry {
  int code;
  const char* name;
  const char* file;
} TimeZoneEntry;

#define TIME_ZONE_ROWS 34
#define TIME_ZONE_DEFAULT_ROW 27  // 1200, UTC+8: used for a code no row holds
extern const TimeZoneEntry TimeZoneTable[TIME_ZONE_ROWS];

// The row of a code, or the default row when no row holds it.
const TimeZoneEntry* TimeZoneFind(int code);
// The TZ text of a code (of its row; an unknown code is 1200) into out.
void TimeZoneText(int code, char* out, size_t size);

int SetTimeZone(int code);
int LoadTimeZone(void);
int WebMsgNotifyTimeZoneChange(const char* tz);

// Files and the web queue's message.
#define TZ_SAVED_PATH "/mnt/nand/timezone"
#define TZ_ACTIVE_PATH "/tmp/timezone"
#define TZ_LINK_PATH "/tmp/localtime"
#define TZ_WEB_CHANNEL 3
#define TZ_WEB_BODY_SIZE 252
#define TZ_WEB_TEXT_SIZE 244
#define TZ_NOTICE_CMD 1052

#ifdef __cplusplus
}
#endif
