// Client of the stream service's request queue (channel 21). A request is
// one 264-byte StreamMsgRecord: mtype 21 and the requester's index, its cmd,
// then 240 argument bytes; the reply comes back typed with our index.
#pragma once

#include <stddef.h>

#include <atomic>

#define STREAM_CHANNEL 21
#define STREAM_MSG_BODY_SIZE 260
#define STREAM_OFF_SRC 0
#define STREAM_OFF_CMD 4
#define STREAM_OFF_RESULT 8
#define STREAM_OFF_ARGS 20
#define STREAM_ARGS_SIZE 240
// GetStreamVol: the length word and at most this many header bytes.
#define STREAM_VOL_MAX 128
#define STREAM_VOL_TAKEN 132

enum StreamCmd {
  STREAM_CMD_MEM_INFO = 1,
  STREAM_CMD_REGISTER = 2,
  STREAM_CMD_UNREGISTER = 3,
  STREAM_CMD_VOL = 4,
  STREAM_CMD_ENTRY_INFO = 5,
  STREAM_CMD_READ_LOCK = 6,
  STREAM_CMD_READ_UNLOCK = 7,
  STREAM_CMD_8 = 8,
  STREAM_CMD_9 = 9,
  STREAM_CMD_10 = 10,
  STREAM_CMD_11 = 11,
};

extern "C" {

int StreamMsgInit(int index);
int StreamMsgInitWait(int index);
int StreamMsgExit(void);

// Each returns the reply's result word, or -1 when nothing was asked or the
// request was given up (see StreamClientSetCancel).
int GetStreamMemInfo(unsigned* phys, unsigned* size);
// value: 8 bytes in, the reply's 8 bytes (diff_time, a double) back.
int RegisterStreamReader(int kind, int reader_id, unsigned char value[8]);
int UnRegisterStreamReader(int kind, int reader_id);
// out: the reply's first STREAM_VOL_TAKEN argument bytes (length word first).
int GetStreamVol(int kind, unsigned char out[STREAM_VOL_TAKEN]);
int StreamGetEntryinfo(int kind, int reader_id, int words[4]);
// out: the reply's first 32 argument bytes, taken when the result is > 0.
int StreamReadLock(int kind, int reader_id, unsigned char out[32]);
int StreamReadUnlock(int kind, int reader_id);
int StreamMsgRequest8(int a, int b, int c, int out[2]);
int StreamMsgRequest9(int a, int b, int c, double value);
int StreamMsgRequest10(int word0, int length, const void* data);
int StreamMsgRequest11(void);

}  // extern "C"

namespace devsdk {

// Replaces the queue for every request (fuzzing and unit tables): the
// function gets the 260-byte request body and fills the reply body; it
// returns 0 when there is a reply, -1 when the service gives none.
typedef int (*StreamExchangeFn)(const unsigned char* request, unsigned char* reply, void* ctx);
void StreamClientSetExchange(StreamExchangeFn fn, void* ctx);

// Requests of the calling thread are given up (-1) as soon as *flag reads 0,
// so a reader stops within a pass even while the service does not answer.
// NULL: only the time limit applies.
void StreamClientSetCancel(const std::atomic<int>* flag);
// The calling thread's limit for one request (lock wait, send and reply);
// 0 restores the default.
void StreamClientSetLimitMs(int ms);
int StreamClientDefaultLimitMs();
// True when this thread's last request, or the process's last one, was
// given up: the service may be silent.
bool StreamClientUnanswered();

}  // namespace devsdk
