// Calls into parts of the library that have not landed yet. Each logs
// "NAME: not built yet" once and returns its failure result.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct FrameMgr;

// Aux link client.
int AuxMsgDrvInit(int prockey);
int AuxMsgDrvExit(void);
void* aux_thread(void* sdk);
int frame_mgr_init(struct FrameMgr* queue, int max);
int frame_mgr_destroy(struct FrameMgr* queue);
// Stream service and readers.
int StreamInterfaceInit(int prockey);
int StreamInterfaceRelease(void);
int dev_sdk_stop_video(int camera, int stream);
int dev_sdk_stop_audio(int camera, int stream);
int dev_sdk_stop_audiopcm(int camera, int stream);
// Time-zone notices of the aux link and media clients.
int AuxMsgNotifyTimeZoneChange(const char* tz);
int MediaMsgNotifyTimeZoneChange(const char* tz);
// The firmware's local application update (device forwarders).
int dev_sdk_app_local_update(const char* path);

#ifdef __cplusplus
}
#endif
