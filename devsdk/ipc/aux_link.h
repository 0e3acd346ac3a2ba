// The aux link: the TCP connection to the unit's local communication service
// (127.0.0.1:PTZPort), served by aux_thread.
#pragma once

#include <atomic>
#include <string>

#include "ipc/sdk_state.h"

// The outcome of reading one frame.
enum class AuxRead {
  kFrame,    // a whole frame: the text is set
  kBadFlag,  // four bytes that were no flag: skipped
  kBadSize,  // a length of 0 or above AUX_FRAME_MAX_TEXT: the pass ends
  kFailed,   // closed, timed out or failed: the connection ends
};

// Reads the flag, the length and the text, each whole (a peer may send a
// byte at a time). `running` is looked at between pieces.
AuxRead AuxReadFrame(int fd, std::string* text, const std::atomic<int32_t>* running);
// Sends the whole buffer (MSG_NOSIGNAL); false when it could not.
bool AuxSendAll(int fd, const void* data, size_t size, const std::atomic<int32_t>* running);
// One received text: its header decides between login answer, alarm
// report (call-event and alarm callbacks), PTZ answer and message callback.
void AuxHandleText(DevSdkData* sdk, const char* text);

extern "C" {
void* aux_thread(void* sdk);
// Queues a frame of the text; 0, or -1 when it cannot be queued.
int AuxSendFrame(DevSdkData* sdk, const char* text, int length);
}
