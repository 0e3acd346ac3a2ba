// The one way the library ends its process: the reason is logged (library
// logger and standard output) before the exit, so the supervisor's restart
// can be traced back.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void SystemExitProcess(int status, const char* why);

#ifdef __cplusplus
}

namespace devsdk {
// For tests: what runs instead of exit() (NULL: exit()). A hook that returns
// lets the caller go on as after a failed step.
void SetExitProcessHook(void (*hook)(int status));
}  // namespace devsdk
#endif
