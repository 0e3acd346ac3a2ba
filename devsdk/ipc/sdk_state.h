// The SDK's process-wide state; its start and release are in sdk/sdk_start.cpp.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "base/media_config.h"
#include "base/media_stream_config.h"
#include "base/system_config.h"
#include "dev_sdk.h"
#include "ipc/frame_mgr.h"

struct DevSdkData {
  std::atomic<uint32_t> initialised;
  std::atomic<uint32_t> running;
  uint32_t prockey;
  int32_t priority;
  int32_t reader_base;
  DevSdkCapability capability;
  DevSdkDevInfo dev_info;
  int32_t talk_mode;
  pthread_t aux_thread;
  bool aux_thread_started;
  std::atomic<int32_t> aux_running;
  // Set by the application's thread, called on aux_thread.
  std::atomic<DevSdkAlarmCallback> alarm_callback;
  std::atomic<DevSdkMessageCallback> message_callback;
  std::atomic<void*> user;
  MediaConfig media;
  MediaStreamConfig media_stream;
  UserConfig user_config;
  std::atomic<void (*)(int)> call_event_callback;
  FrameMgr aux_queue;  // the aux link's send queue
};

extern DevSdkData gSdkData;
// The process index the talk client sends with.
extern std::atomic<int> g_talk_prockey;

struct SdkIndexRow {
  int type;  // -1: any other
  uint32_t prockey;
  int32_t priority;
  int32_t reader_base;
};
extern const SdkIndexRow kSdkIndexTable[];
const SdkIndexRow& SdkIndexRowFor(int type);

// The service clients in start order; release stops them backwards.
struct SdkStartRow {
  const char* name;
  int (*start)(int prockey);
  int (*stop)(void);
};
extern const SdkStartRow kSdkStartTable[];
extern const size_t kSdkStartCount;

// Through the application log function when one is set.
#define SDK_LOG(level, fmt, ...)                                                  \
  do {                                                                            \
    DevSdkLogFunc f_ = __atomic_load_n(&g_log_func, __ATOMIC_ACQUIRE);            \
    if (f_) f_((level), "[%s] %d " fmt "\n\n", __func__, __LINE__, ##__VA_ARGS__); \
  } while (0)
