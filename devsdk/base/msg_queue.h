// System V queues of the service bus. A request travels with message type =
// the serving channel's id and the requester's process index in its source
// word; the answer comes back on the same queue typed with that index.
//
// Every size below is the body size: the bytes after the leading `long`
// message-type word, as msgsnd()/msgrcv() take it. The message itself is
// `{ long mtype; unsigned char body[N]; }` (IpcMsg<N> in C++), with the body
// written field by field at its documented offsets.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opens the queue of a channel, creating it (mode 0666) when absent; -1 on failure.
int MsgInit(int id);
// Opens the queue of a channel without creating it, trying for 10 s
// (1000 tries 10 ms apart); -1 when it never appeared.
int MsgInitWait(int id);

// Blocking send / receive; they return msgsnd()'s and msgrcv()'s result.
int MsgSend(int qid, const void* msg, size_t body_size);
int MsgSendNoWait(int qid, const void* msg, size_t body_size);
int MsgRecv(int qid, long type, void* msg, size_t body_size);
// Send, then (only when the send succeeded) receive the given type into the
// same message.
int MsgSendRecv(int qid, long type, void* msg, size_t body_size);
// Removes the queue; 0.
int MsgKill(int qid);

#ifdef __cplusplus
}

template <size_t N>
struct IpcMsg {
  long mtype;
  unsigned char body[N];
};

#include <stdint.h>

namespace devsdk {
// The whole wait of MsgInitWait (10 s on the unit): tests whose peer never
// creates a queue shorten it; 0 or less restores the unit's value.
void SetMsgInitWaitLimitUs(int64_t us);
int64_t MsgInitWaitLimitUs();
}  // namespace devsdk
#endif
