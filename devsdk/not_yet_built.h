// Calls into parts of the library that have not landed yet. Each logs
// "NAME: not built yet" once and returns its failure result.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Stream service and readers.
int StreamInterfaceInit(int prockey);
int StreamInterfaceRelease(void);
int dev_sdk_stop_video(int camera, int stream);
int dev_sdk_stop_audio(int camera, int stream);
int dev_sdk_stop_audiopcm(int camera, int stream);

#ifdef __cplusplus
}
#endif
