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
// Media service channel.
int MediaMsgInitWait(int prockey);
int MediaMsgExit(void);

#ifdef __cplusplus
}
#endif
