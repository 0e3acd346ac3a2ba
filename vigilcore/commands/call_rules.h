// Rules and helpers the call, talk and device commands share.
#pragma once

#include <stddef.h>

#include "command_handlers.h"

class CAccessLib;
struct ServiceContext;

// Active level of IO output 1..6 (the idle level is its opposite); for a
// talk outputs 4..6 are active at 1, for ctrl_io_out at 0.
int IoActiveLevel(const ServiceContext& ctx, int output, bool forTalk);

// True when every named attribute is present (checked in order).
bool CmdRequire(const CommandCall& call, const char* const* names, size_t n);
// Clears the call: the three call words, the alarm state and time-out, the
// audio-file playback and the task guid.
void ClearCall(CAccessLib* lib);
// A simulated key within 2 s of the last snapshot or simulated key is
// refused (times in the session's seconds).
inline bool SimulateKeyBusy(int now, int last) { return static_cast<unsigned>(now) - static_cast<unsigned>(last) < 2u; }
