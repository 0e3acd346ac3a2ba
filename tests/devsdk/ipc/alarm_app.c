/* An application of the SDK written in C against the public header alone:
 * its alarm callback takes the item by value and is registered as it is. */
#include "dev_sdk.h"

static AlarmReportItem g_items[4];
static int g_count;
static void* g_user;

static int AppOnAlarm(AlarmReportItem item, void* user) {
  if (g_count < 4) g_items[g_count] = item;
  ++g_count;
  g_user = user;
  return 0;
}

DevSdkAlarmCallback AlarmAppCallback(void) { return AppOnAlarm; }

/* The items seen so far (at most 4 kept) and the last user pointer. */
int AlarmAppSeen(const AlarmReportItem** items, void** user) {
  *items = g_items;
  *user = g_user;
  return g_count;
}
