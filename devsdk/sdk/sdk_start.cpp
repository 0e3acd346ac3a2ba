// The SDK's start and release: the service clients in order, the sections
// a start cannot do without, the aux link's queue and thread.
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>

#include <mutex>

#include "base/slog.h"
#include "config/config_platform.h"
#include "dev_sdk.h"
#include "dev_sdk_stream.h"
#include "ipc/aux_link.h"
#include "ipc/frame_mgr.h"
#include "ipc/sdk_state.h"
#include "platform/process_exit.h"

extern "C" {
int dev_sdk_get_MediaConfig(MediaConfig* cfg);
int dev_sdk_get_UserConfig(UserConfig* cfg);
int dev_sdk_get_MediaStreamConfig(MediaStreamConfig* cfg);
}

namespace {
// The aux queue exists from its init to its destroy only: a start that fails
// before it, or a second release, must not touch its mutex.
bool g_auxQueueMade = false;
void DestroyAuxQueue() {
  if (!g_auxQueueMade) return;
  frame_mgr_destroy(&gSdkData.aux_queue);
  g_auxQueueMade = false;
}

// Init and release are not meant to run at the same time; this keeps two
// callers from starting the clients twice.
std::mutex g_life_mutex;

void ResetState() {
  gSdkData.initialised.store(0);
  gSdkData.running.store(0);
  gSdkData.prockey = 0;
  gSdkData.priority = 0;
  gSdkData.reader_base = 0;
  memset(&gSdkData.capability, 0, sizeof gSdkData.capability);
  memset(&gSdkData.dev_info, 0, sizeof gSdkData.dev_info);
  gSdkData.talk_mode = 0;
  gSdkData.aux_thread_started = false;
  gSdkData.aux_running.store(0);
  gSdkData.alarm_callback = nullptr;
  gSdkData.message_callback = nullptr;
  gSdkData.user = nullptr;
  memset(&gSdkData.media, 0, sizeof gSdkData.media);
  memset(&gSdkData.media_stream, 0, sizeof gSdkData.media_stream);
  memset(&gSdkData.user_config, 0, sizeof gSdkData.user_config);
  gSdkData.call_event_callback = nullptr;
}

// Stops the clients started so far, last first.
void StopClients(size_t started) {
  while (started > 0) {
    --started;
    kSdkStartTable[started].stop();
  }
}

// A required section that cannot be fetched ends the alarm service (the
// supervisor starts it again). The supervisor's build only fails the start:
// nothing would restart the supervisor. When the end is only recorded
// (tests), the start is undone and fails too.
bool FetchRequired(bool ok, const char* line) {
  if (ok) return true;
  SDK_LOG(16, "%s", line);
#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
  SLOG(8, 7, "start failed: %s", line);
  printf("start failed: %s\n", line);
  fflush(stdout);
#else
  SystemExitProcess(0, line);
#endif
  return false;
}

void StopAll() {
  // Readers of every stream: video 3..0, audio 1..0, audio PCM 1..0; one
  // that is not running is skipped by its stop.
  for (int s = 3; s >= 0; --s) dev_sdk_stop_video(0, s);
  for (int s = 1; s >= 0; --s) dev_sdk_stop_audio(0, s);
  for (int s = 1; s >= 0; --s) dev_sdk_stop_audiopcm(0, s);
  dev_sdk_stop_audio_play();
}

}  // namespace

extern "C" {

int dev_sdk_init(int type) {
  SDK_LOG(8, "dev_sdk_init start...");
  printf("version: %s\n", dev_sdk_get_version());
  fflush(stdout);
  const SdkIndexRow& row = SdkIndexRowFor(type);
  g_talk_prockey.store(static_cast<int>(row.prockey));
  return dev_sdk_init_common(row.prockey, row.priority, row.reader_base);
}

int dev_sdk_init_common(unsigned prockey, int priority, int reader_base) {
  std::lock_guard<std::mutex> lock(g_life_mutex);
  // A second start would reset the state that the running clients use.
  if (gSdkData.initialised.load() != 0 || gSdkData.running.load() != 0) {
    SDK_LOG(16, "dev_sdk_init: already started");
    return -1;
  }
  if (prockey < 1 || prockey > 21) {
    printf("prockey %d error. set default.\n", static_cast<int>(prockey));
    fflush(stdout);
    prockey = 11;
  }
  ResetState();
  gSdkData.reader_base = reader_base;
  gSdkData.prockey = prockey;
  gSdkData.priority = priority;
  gSdkData.running.store(1);

  slog_set_level(8);
  slog_set_module(5);
  if (setpriority(PRIO_PROCESS, 0, priority) != 0) {
    SLOG(8, 7, "setpriority(%d) failed, err=%s", priority, strerror(errno));
  }
  char serial[sizeof gSdkData.dev_info.serial] = {};
  if (SdkPlatform().GetDeviceSerialStr(serial) == 0) {
    serial[sizeof serial - 1] = '\0';
    memcpy(gSdkData.dev_info.serial, serial, sizeof serial);
  }

  for (size_t i = 0; i < kSdkStartCount; ++i) kSdkStartTable[i].start(static_cast<int>(prockey));

  bool ok = FetchRequired(dev_sdk_get_MediaConfig(&gSdkData.media) == 0, "dev_sdk_get_MediaConfig failed!");
  if (ok) {
    g_enable_private_data = gSdkData.media.Video.Encode.DisablePrivateData != 0 ? 0 : 1;
    SDK_LOG(8, "g_enable_private_data = %d", g_enable_private_data);
    ok = FetchRequired(dev_sdk_get_UserConfig(&gSdkData.user_config) == 0, "dev_sdk_get_UserConfig failed!");
  }
  if (ok) {
    ok = FetchRequired(dev_sdk_get_MediaStreamConfig(&gSdkData.media_stream) == 0,
                       "dev_sdk_get_MediaStreamConfig failed!");
  }
  if (ok) {
    for (int32_t& w : gSdkData.capability.words) w = 1;
    SDK_LOG(8, "before frame_mgr_init");
    frame_mgr_init(&gSdkData.aux_queue, 50);
    g_auxQueueMade = true;
    SDK_LOG(8, "after frame_mgr_init");
    gSdkData.aux_running.store(1);
    int err = pthread_create(&gSdkData.aux_thread, nullptr, aux_thread, &gSdkData);
    if (err != 0) {
      SDK_LOG(16, "start aux_thread failed, err = %s", strerror(err));
      gSdkData.aux_running.store(0);
      ok = false;
    } else {
      gSdkData.aux_thread_started = true;
    }
  }
  if (!ok) {
    // Undo what was started so a later start begins from scratch.
    DestroyAuxQueue();
    StopClients(kSdkStartCount);
    gSdkData.running.store(0);
    return -1;
  }
  SDK_LOG(8, "start aux_thread OK!!!");
  gSdkData.initialised.store(1);
  SDK_LOG(8, "dev_sdk_init OK!!!");
  return 0;
}

int dev_sdk_release(void) {
  std::lock_guard<std::mutex> lock(g_life_mutex);
  SDK_LOG(8, "call dev_sdk_release");
  gSdkData.running.store(0);
  StopAll();
  if (gSdkData.initialised.load() == 0) return 0;
  SDK_LOG(8, "stop aux_thread...");
  gSdkData.aux_running.store(0);
  if (g_auxQueueMade) frame_mgr_wake(&gSdkData.aux_queue);  // the link sleeps on the queue
  if (gSdkData.aux_thread_started) {
    pthread_join(gSdkData.aux_thread, nullptr);
    gSdkData.aux_thread_started = false;
  }
  SDK_LOG(8, "stop aux_thread OK!");
  DestroyAuxQueue();
  StopClients(kSdkStartCount);
  gSdkData.initialised.store(0);
  return 0;
}
}  // extern "C"
