// The configuration port's seven commands over platform.conf.
#pragma once

#include <mxml.h>

#include <string>

// Where /tmp/oem/app/Vigilcore is made executable and bug.log lies.
#define CMD_ALARM_APP_PATH "/tmp/oem/app/Vigilcore"
#define CMD_BUG_LOG_PATH "/tmp/oem/app/bug.log"

// Ends the running alarm service for rebootAlarmApp (the supervisor's next
// check starts it again): the number of processes signalled, or -1 when
// they could not be looked for. The main program sets it; unset, the
// command answers "fail".
using AlarmServiceStopper = int (*)(void);
void SetAlarmServiceStopper(AlarmServiceStopper stop);

// What a request leads to.
enum class CmdOutcome {
  kReply,    // send `reply`
  kSilent,   // close without a reply (unknown command, ip or sn missing)
};

// Runs the command of a request whose root element is `root`. The reply is
// the frame body (a document or a text of pieces), at most 4095 bytes.
CmdOutcome RunCmdRequest(mxml_node_t* root, std::string* reply);
