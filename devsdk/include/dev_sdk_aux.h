// Messages to the unit's local communication service and call events
// (public dev_sdk_ API).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Queue a SYSTEM_CONTROL_MESSAGE with the control code and text; 0, or -1
// for a null text or when the message cannot be built.
int dev_sdk_aux_system_control(int spare, int code, const char* text);
// Queue a PTZ_CONTROL_MESSAGE; 0 or -1 as above.
int dev_sdk_aux_ptz_control(int spare, const char* text);
// The function called with the number of each call-event alarm (code 44,
// flag 2). 0.
int dev_sdk_set_call_event_callback(void (*callback)(int));
// A call-event alarm (code 44, flag 0, level 1) with the text; 0, or -1 when
// it cannot be sent.
int dev_sdk_report_call_event(const char* text);
// The same with flag 1 and "hangup call".
int dev_sdk_report_hangup(void);

#ifdef __cplusplus
}
#endif
