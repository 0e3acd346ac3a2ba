// Queues of the P2P service (channel 9) and of the partner-platform adapters:
// Ry4 (12), JuMsg (8, velmor), HikMsg (7, tarnel_server), NxMsg (16,
// nx_server) and GbMsg (15, sonvik_server). The P2P driver forwards every
// alarm to the adapters whose marker files under /opt/ch it found at start.
//
// The record is `{ long mtype; body[272]; }`; body offsets (record offset
// less the 4-byte type word): src 0, cmd 4, reserved 8, result 12, then from
// 16 the alarm (six time words, three values, text[220]), the zone text
// (256 bytes), the transparent data (128 bytes, its length at 144) or the
// 140-byte login-state block of an answer.
#pragma once

#include <stddef.h>

#include "ipc/aux_queue.h"

#define ADAPTER_MSG_BODY 272
#define ADAPTER_PAYLOAD_OFFSET 16  // record offset 20
#define ADAPTER_ALARM_TEXT 220
#define ADAPTER_ZONE_TEXT 256
#define ADAPTER_TRANS_MAX 128
#define ADAPTER_TRANS_LENGTH_OFFSET 144  // record offset 148
#define ADAPTER_LOGIN_STATE_SIZE 140

#define ADAPTER_CMD_ALARM 131
#define ADAPTER_CMD_VIDEO_FORMAT 523
#define ADAPTER_CMD_TIMEZONE 1052
#define ADAPTER_CMD_LOGIN_STATE 1073
#define ADAPTER_CMD_TRANS_DATA 1096

#define P2P_MSG_CHANNEL 9
#define P2P_LOGIN_STATE_PATH "/tmp/p2pstatus"

#ifdef __cplusplus
extern "C" {
#endif

int P2pMsgDrvInit(int own_id);
int P2pMsgDrvExit(void);
// -1 when queue 9 is not open: then nothing is forwarded either.
int P2pMsgReportAlarm(const AuxAlarmTime* time, int a, int b, int c, const char* text);
// -1 for a null text or one of 256 characters or more.
int P2pMsgNotifyTimeZoneChange(const char* tz);
// Fills `state` (ADAPTER_LOGIN_STATE_SIZE bytes) from /tmp/p2pstatus; 0.
int P2pMsgGetLoginState(void* state);
int P2pMsgReserved1(void);
int P2pMsgReserved2(void);
int P2pMsgReserved3(void);

int Ry4MsgDrvInit(int own_id);
int Ry4MsgDrvExit(void);
int Ry4MsgReportAlarm(const AuxAlarmTime* time, int a, int b, int c, const char* text);
int Ry4MsgChangeVideoFormat(void);
// The answer's result (its block copied to `state`), or -1.
int Ry4MsgGetP2pLoginState(void* state);

int JuMsgDrvInit(int own_id);
int JuMsgDrvExit(void);
int JuMsgReportAlarm(const AuxAlarmTime* time, int a, int b, int c, const char* text);

int HikMsgDrvInit(int own_id);
int HikMsgDrvExit(void);
int HikMsgReportAlarm(const AuxAlarmTime* time, int a, int b, int c, const char* text);
int HikMsgChangeVideoFormat(void);

int NxMsgDrvInit(int own_id);
int NxMsgDrvExit(void);
int NxMsgReportAlarm(const AuxAlarmTime* time, int a, int b, int c, const char* text);
int NxMsgChangeVideoFormat(void);
// At most 128 bytes are sent, with the length sent.
int NxMsgSendTransData(const void* data, int length);

int GbMsgDrvInit(int own_id);
int GbMsgDrvExit(void);
int GbMsgReportAlarm(const AuxAlarmTime* time, int a, int b, int c, const char* text);
int GbMsgChangeVideoFormat(void);

#ifdef __cplusplus
}
#endif
