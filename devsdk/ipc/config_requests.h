// The main-control exchange's local answers to raw module-configuration gets
// from the shared copy: one dispatcher per id range, one handler loop over
// the module table.
#pragma once

#include "ipc/sys_msg.h"

extern "C" {

// Each: 0 when answered (the part written into the requester's slot at
// msg->offset, msg->length and msg->result set), -1 when not (the request
// goes on to the main-control service).
int ProcGetSystemConfig(SysMsgRecord* msg);
int ProcGetNetworkConfig(SysMsgRecord* msg);
int ProcGetServerConfig(SysMsgRecord* msg);
int ProcGetMediaConfig(SysMsgRecord* msg);
int ProcGetStreamConfig(SysMsgRecord* msg);
int ProcGetPlatformConfig(SysMsgRecord* msg);
int ProcGetGB28181Config(SysMsgRecord* msg);
int ProcGetRecordConfig(SysMsgRecord* msg);
int ProcGetAlarmConfig(SysMsgRecord* msg);
int NetworkGetDefaultLANConfig(SysMsgRecord* msg);

// The dispatcher of msg->cmd's range; -1 for an id outside every range.
int ConfigRequestDispatch(SysMsgRecord* msg);

}  // extern "C"
