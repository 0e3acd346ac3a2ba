// Entry lookups and diagnostics printouts over the media and alarm records,
// and the licence-plate alarm's action file.
#pragma once

#include "base/config_util.h"

extern "C" {

// Lookups by number: the entry, or NULL after a log line.
EncodeConfig* GetVideoEncodeCfgByID(Video* video, int id);
AlarmChannel* GetAlarmChannelByID(InputAlarm* input, int id);
OutputChannel* GetOutputChannelByID(OutputAlarm* output, int id);

// Diagnostics printouts (mode 0 standard output, 1 the library logger).
void ShowSize(int mode);
void ShowAlarmSize(int mode);
void ShowMediaConfig(const MediaConfig* cfg, int mode);

// The licence-plate alarm's actions from /tmp/oem/app/lpr.action.xml, or
// the defaults (outputs 1 and 2, one play) when the file is absent.
int read_lpr_config(IOOutputAction* out, AudioPlayAction* play);

}  // extern "C"
