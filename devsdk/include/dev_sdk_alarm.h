// One firmware alarm as the SDK hands it to the application (168 bytes).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AlarmReportItem {
  int32_t Year;
  int32_t Month;
  int32_t Day;
  int32_t WDay;
  int32_t Hour;
  int32_t Minute;
  int32_t Second;
  int32_t Alarm_code;
  int32_t Alarm_flag;
  int32_t Alarm_level;
  char Alarm_data[128];
} AlarmReportItem;

#ifdef __cplusplus
}
static_assert(sizeof(AlarmReportItem) == 168, "AlarmReportItem is 168 bytes");
#endif
