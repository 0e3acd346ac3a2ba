// The supervisor build's frame-rate floor over a resolution list.
#pragma once

#if !(defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR)
#error "SetResListMinFps belongs to the supervisor's build of the library"
#endif

#include "platform/res_tables.h"

#ifdef __cplusplus
extern "C" {
#endif

// Every row of that stream (until the row with a null codec) gets fps as its
// frame-rate minimum.
void SetResListMinFps(VideoResEntry* list, int stream, int fps);

#ifdef __cplusplus
}
#endif
