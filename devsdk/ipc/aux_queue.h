// The aux message queue (channel 6) to the local communication service.
#pragma once

#include <stddef.h>

#define AUX_MSG_CHANNEL 6
#define AUX_MSG_BODY 336       // the record less its type word
#define MAX_AUX_MESSAGE 320
#define AUX_ALARM_TEXT 220
#define AUX_TRANS_MAX 18

// Six time words of an alarm report: year, month (1..12), day, hour,
// minute, second.
typedef struct AuxAlarmTime {
  int year, month, day, hour, minute, second;
} AuxAlarmTime;

#ifdef __cplusplus
extern "C" {
#endif

int AuxMsgDrvInit(int index);
int AuxMsgDrvExit(void);
// The text is cut to 219 characters.
int AuxMsgReportAlarm(const AuxAlarmTime* time, int code, int flag, int level, const char* text);
// -1 for a null text or one of 320 characters or more.
int AuxMsgNotifyTimeZoneChange(const char* tz);
int AuxMsgPTZCmd(const char* xml);
int AuxMsgPTZCmdWait(const char* xml);
// `out` holds at least MAX_AUX_MESSAGE bytes.
int AuxMsgPTPCmdWaitRsp(const char* xml, char* out);
// record24: int length, then the data bytes (at most 18 are sent).
int AuxMsgPTZCmdTransData(const void* record24);
int AuxMsgThermalImagerCmd(const void* data, int length);

#ifdef __cplusplus
}
#endif
