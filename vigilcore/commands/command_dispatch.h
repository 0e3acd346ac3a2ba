// The XML command dispatcher, as the receive thread calls it.
#pragma once

#include "access_frame.h"
#include "session_hooks.h"

class CAccessLib;

// Executes the command in frame->body; writes up to two replies (each at
// most kReplyBufSize bytes). 0: send the replies, 1: nothing to send,
// -1: refused or malformed. Sets lib->m_timeCmd (lib->SessionNow()) for
// every command it parses.
int parse_message_kvxml(CAccessLib* lib, char* reply1, const RecvFrameInfo* frame, char* reply2);
// Registers parse_message_kvxml as the session's dispatcher (session_hooks.h).
void register_command_hooks();
