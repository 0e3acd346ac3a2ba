// Client of the media (encoder) service: queue 2 with 264-byte records whose
// 240-byte data area carries small payloads, and the 6144-byte media segment
// for larger ones. Every request returns -1 when the client is not started
// or the record cannot be sent or its answer received; a request with an
// answer returns the answer's status, one without returns 0.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define MEDIA_MSG_CHANNEL 2
#define MEDIA_MSG_BODY 260        // the record less its type word
#define MEDIA_MSG_DATA_OFFSET 20  // body offset of the data area
#define MEDIA_MSG_DATA_SIZE 240
#define MEDIA_SHM_SIZE 6144
#define MEDIA_ENC_BLOCK_SIZE 240
#define MEDIA_OSD_TEXT_MAX 207    // characters of OSD text that fit the block

#ifdef __cplusplus
extern "C" {
#endif

int MediaMsgInit(int index);
int MediaMsgInitWait(int index);
int MediaMsgExit(void);
int MediaShmInit(void);
int MediaShmWrite(const void* src, int length);
int MediaShmRead(void* dst, int length);
int MediaShmRemove(int shmid);
// Clears all 264 bytes: mtype 2, src = own index, the command.
void MediaMsgFill(int cmd, void* record);

int MediaMsgCmd257(int selector, int value);
int MediaMsgCmd259(int value);
int MediaMsgCmd260(int kind, int value);
int MediaMsgCmd263(int selector, int value);
int MediaMsgCmd265(int selector, int value);
int MediaMsgCmd267(int kind, int value);  // kind 0..3; another: -1, nothing sent
int MediaMsgCmd271(const void* record24);
int SetEncMotionConfig(const void* record429);
int MediaMsgCmd273(const void* block236);
int MediaMsgCmd274(uint8_t v);
int MediaMsgCmd275(uint8_t v);
int MediaMsgCmd276(uint8_t v);
int MediaMsgCmd277(uint8_t v);
int MediaMsgCmd279(uint8_t v);
int MediaMsgCmd280(int value);
int MediaMsgCmd281(int value);
int MediaMsgCmd282(uint8_t v);
int MediaMsgCmd283(uint8_t v);
int MediaMsgCmd284(uint8_t v);
int MediaMsgCmd285(uint8_t v);
int MediaMsgCmd286(uint8_t v);
int MediaMsgCmd287(uint8_t v);
int MediaMsgCmd288(uint8_t v);
int MediaMsgCmd289(uint8_t v);
int MediaMsgCmd290(uint8_t v);
int MediaMsgCmd291(uint8_t v);
int MediaMsgCmd292(const void* record44);
int MediaMsgCmd293(const void* record44);
int MediaMsgEncCmd(const void* block240);
// Directory and file name at most 63 characters each; a longer one: -1.
int SetSnapJpegMsg(int stream, int value, const char* dir, const char* name);
int MediaMsgCmd296(int value);
int MediaMsgCmd297(const void* block128);
int MediaMsgCmd298(uint8_t v);
int MediaMsgCmd299(const void* records64);
int MediaMsgCmd300(int a, int b);
int MediaMsgCmd301(const void* record28);
int MediaMsgCmd302(int value);
int MediaMsgCmd303(const void* record8);
int MediaMsgCmd304(void);
// Path at most 127 characters; NULL or longer: -1.
int SetPlayAudioFileStart(const char* path, int times, int value, int value2);
int SetPlayAudioFileStop(void);
int MediaMsgCmd307(uint8_t v);
int MediaMsgCmd308(const void* record16);
int SetEncVideoGateAlarmConfig(const void* record4892);
int MediaMsgCmd310(uint8_t v);
int MediaMsgCmd311(uint8_t v);
int MediaMsgCmd312(const void* block68);
int SetEncPdAlarmConfig(const void* record4972);
int MediaMsgCmd314(void);
int MediaMsgCmd315(const void* block84);
int MediaMsgCmd316(int value);
int MediaMsgCmd317(const void* block84);
int MediaMsgCmd318(int value);
int MediaMsgCmd319(void);
int SetEncFdAlarmConfig(const void* record4888);
int SetEnctemphumidityAlarmConfig(const void* record76);
// At most 239 characters reach the service.
int MediaMsgNotifyTimeZoneChange(const char* zone);

// Sub-commands of command 294.
int MediaMsgRequestIdr(int stream);
int MediaMsgEncCmd223(int value);
// The 240-byte block carries at most MEDIA_OSD_TEXT_MAX characters of text.
int MediaMsgSetOsdText(int channel, int value, int x, int y, const char* text);

#ifdef __cplusplus
}
#endif
