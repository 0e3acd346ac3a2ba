#include "ipc/frame_mgr.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "base/slog.h"

namespace {

void FreeNode(FrameNode* n) {
  free(n->data);
  free(n);
}

// Empties the queue under its mutex; the detached nodes, oldest first.
FrameNode* DetachAll(FrameMgr* queue) {
  pthread_mutex_lock(&queue->mutex);
  FrameNode* n = queue->head;
  queue->head = queue->tail = nullptr;
  queue->count = 0;
  pthread_mutex_unlock(&queue->mutex);
  return n;
}

}  // namespace

extern "C" {

int frame_mgr_init(FrameMgr* queue, int max) {
  if (!queue) return -1;
  queue->head = nullptr;
  queue->tail = nullptr;
  queue->count = 0;
  queue->max = max;
  pthread_mutex_init(&queue->mutex, nullptr);
  queue->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return 0;
}

int frame_mgr_push(FrameMgr* queue, void* data, int size, int flag) {
  if (!queue || !data || size == 0) return -1;
  auto* node = static_cast<FrameNode*>(calloc(1, sizeof(FrameNode)));
  if (!node) return -1;
  node->data = data;
  node->size = size;
  node->flag = flag;
  pthread_mutex_lock(&queue->mutex);
  if (queue->head && !queue->tail) {
    pthread_mutex_unlock(&queue->mutex);
    SLOG(8, 7, "head not NULL but tail is NULL!");
    FreeNode(node);
    return size;
  }
  node->prev = queue->tail;
  if (queue->tail) queue->tail->next = node;
  queue->tail = node;
  if (!queue->head) queue->head = node;
  ++queue->count;
  FrameNode* dropped = nullptr;
  int count = queue->count;
  if (queue->count > queue->max && queue->head) {
    dropped = queue->head;
    queue->head = dropped->next;
    if (queue->head) queue->head->prev = nullptr; else queue->tail = nullptr;
    --queue->count;
  }
  pthread_mutex_unlock(&queue->mutex);
  frame_mgr_wake(queue);
  if (dropped) {
    SLOG(8, 7, "buffer full %d, overwrite!!!", count);
    FreeNode(dropped);
  }
  return size;
}

int frame_mgr_pop(FrameMgr* queue, FrameItem* out) {
  if (!queue) return -1;
  pthread_mutex_lock(&queue->mutex);
  FrameNode* n = queue->head;
  if (!n) {
    pthread_mutex_unlock(&queue->mutex);
    return 0;
  }
  queue->head = n->next;
  if (queue->head) queue->head->prev = nullptr; else queue->tail = nullptr;
  --queue->count;
  pthread_mutex_unlock(&queue->mutex);
  const int size = n->size;
  if (out) {
    out->data = n->data;
    out->size = n->size;
    out->flag = n->flag;
  } else {
    free(n->data);
  }
  free(n);
  return size;
}

int frame_mgr_peek(FrameMgr* queue, FrameItem* out) {
  if (!queue) return -1;
  pthread_mutex_lock(&queue->mutex);
  int size = 0;
  if (queue->head) {
    size = queue->head->size;
    if (out) {
      out->data = queue->head->data;
      out->size = queue->head->size;
      out->flag = queue->head->flag;
    }
  }
  pthread_mutex_unlock(&queue->mutex);
  return size;
}

int frame_mgr_count(FrameMgr* queue) {
  if (!queue) return 0;
  pthread_mutex_lock(&queue->mutex);
  int c = queue->count;
  pthread_mutex_unlock(&queue->mutex);
  return c;
}

int frame_mgr_clear(FrameMgr* queue) {
  if (!queue) return -1;
  FrameNode* n = DetachAll(queue);
  int freed = 0, nodes = 0;
  while (n) {
    FrameNode* next = n->next;
    if (n->data) ++freed;
    FreeNode(n);
    ++nodes;
    n = next;
  }
  SLOG(8, 7, "frame_mgr_clear(): freecount = %d, delcount = %d", freed, nodes);
  return 0;
}

int frame_mgr_destroy(FrameMgr* queue) {
  if (!queue) return -1;
  FrameNode* n = DetachAll(queue);
  while (n) {
    FrameNode* next = n->next;
    FreeNode(n);
    n = next;
  }
  if (queue->wake_fd >= 0) close(queue->wake_fd);
  queue->wake_fd = -1;
  return pthread_mutex_destroy(&queue->mutex);
}

int frame_mgr_wake_fd(FrameMgr* queue) { return queue ? queue->wake_fd : -1; }

void frame_mgr_wake(FrameMgr* queue) {
  if (!queue || queue->wake_fd < 0) return;
  const uint64_t one = 1;
  // Non-blocking: a counter at its limit is already readable.
  if (write(queue->wake_fd, &one, sizeof one) < 0) {
  }
}

}  // extern "C"
