// Stopping the unit's sibling services by name.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// 1 when no process of that name runs (zombies count as ended), else 0.
int check_process_finish(const char* name);
// 1 stopped or not running; -1 when it outlived 100 tries and got SIGKILL.
int killprocess(const char* name);
int KillServiceGroup(void);
int KillServiceGroupPublish(void);
// Stops the services before a firmware write; `kind` picks which stay up.
int KillProcessForFirmware(int unused, int kind);

#ifdef __cplusplus
}

#include <string>
// Whether a process list text (one "comm state" pair per line, as built
// from /proc/<pid>/comm and the state letter of /proc/<pid>/stat) has a live
// process of that name.
bool ProcessListHasLive(const std::string& list, const char* name);
#endif
