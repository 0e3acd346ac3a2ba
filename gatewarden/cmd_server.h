// The supervisor's configuration port (TCP 2220).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Opens the port and starts serving it in threads of its own; 0, or -1 when
// the port could not be opened.
int StartCmdServer(void);
// Stops serving and closes the port.
void StopCmdServer(void);

#ifdef __cplusplus
}
#endif
