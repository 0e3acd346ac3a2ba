// Main-control calls that only the supervisor's build of the library
// offers, beside the public ones of dev_sdk_control.h.
#pragma once

#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
#ifdef __cplusplus
extern "C" {
#endif

// Index 0..3 reports alarm code 151..154 with an empty data block; any other
// index gives -1 and sends nothing.
int NotifyIndexedAlarm(int index);

#ifdef __cplusplus
}  // extern "C"
#endif
#endif
