// A bounded FIFO of buffers owned by the queue: the aux link's send queue.
// A push beyond the maximum drops the oldest buffer.
#pragma once

#include <pthread.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FrameNode {
  void* data;  // allocated with malloc; owned by the queue while queued
  int size;
  int flag;
  struct FrameNode* next;  // newer
  struct FrameNode* prev;  // older
} FrameNode;

typedef struct FrameMgr {
  FrameNode* head;  // oldest
  FrameNode* tail;  // newest
  int count;
  int max;
  pthread_mutex_t mutex;
  int wake_fd;  // readable after a push or a wake: the consumer sleeps on it; -1 if none
} FrameMgr;

typedef struct FrameItem {
  void* data;
  int size;
  int flag;
} FrameItem;

int frame_mgr_init(FrameMgr* queue, int max);
// Takes `data` (malloc'ed) over; the size, or -1 (the caller keeps the data).
int frame_mgr_push(FrameMgr* queue, void* data, int size, int flag);
int frame_mgr_pop(FrameMgr* queue, FrameItem* out);
int frame_mgr_peek(FrameMgr* queue, FrameItem* out);
int frame_mgr_count(FrameMgr* queue);
int frame_mgr_clear(FrameMgr* queue);
int frame_mgr_destroy(FrameMgr* queue);
// The descriptor a consumer polls for "something was queued" (-1 if none),
// and a wake without a frame (a stop).
int frame_mgr_wake_fd(FrameMgr* queue);
void frame_mgr_wake(FrameMgr* queue);

#ifdef __cplusplus
}
#endif
