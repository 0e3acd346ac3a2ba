#include "ipc/sdk_state.h"

#include <stdio.h>

#include <mutex>

#include "base/log_client.h"
#include "base/slog.h"
#include "ipc/aux_link.h"
#include "ipc/aux_queue.h"
#include "ipc/stream_readers.h"
#include "ipc/sys_msg.h"

extern "C" {
DevSdkLogFunc g_log_func = nullptr;

int g_enable_private_data = 1;
}

DevSdkData gSdkData;
std::atomic<int> g_talk_prockey{0};

const SdkIndexRow kSdkIndexTable[] = {
    {0, 10, -14, 1638},
    {1, 9, -12, 1718},
    {3, 15, -14, 1766},
    {-1, 11, -12, 1606},  // any other type; both programs pass 2
};

const SdkIndexRow& SdkIndexRowFor(int type) {
  for (const SdkIndexRow& r : kSdkIndexTable) {
    if (r.type == type) return r;
  }
  return kSdkIndexTable[sizeof kSdkIndexTable / sizeof kSdkIndexTable[0] - 1];
}

namespace {

int StartSlog(int prockey) { return slog_init(prockey); }
int StartLog(int prockey) { return LogMsgDrvInit(prockey); }
int StartSystem(int prockey) { return SystemMsgDrvInit(prockey); }
int StartAux(int prockey) { return AuxMsgDrvInit(prockey); }
int StartStream(int prockey) { return StreamInterfaceInit(prockey); }

}  // namespace

const SdkStartRow kSdkStartTable[] = {
    {"slog", StartSlog, slog_exit},
    {"log", StartLog, LogMsgDrvExit},
    {"system", StartSystem, SystemMsgDrvExit},
    {"aux", StartAux, AuxMsgDrvExit},
    {"stream", StartStream, StreamInterfaceRelease},
};
const size_t kSdkStartCount = sizeof(kSdkStartTable) / sizeof(kSdkStartTable[0]);

extern "C" {

int dev_sdk_register_callback(DevSdkAlarmCallback alarm, DevSdkMessageCallback message, DevSdkLogFunc log,
                              void* user) {
  if (gSdkData.initialised.load() == 0) return -1;
  gSdkData.alarm_callback = alarm;
  gSdkData.message_callback = message;
  gSdkData.user = user;
  // Read by the library's threads (the aux link) while the application sets it.
  __atomic_store_n(&g_log_func, log, __ATOMIC_RELEASE);
  return 0;
}

const char* dev_sdk_get_version(void) {
  static char version[128];
  static std::once_flag once;
  std::call_once(once, [] { snprintf(version, sizeof version, "%s %s %s", "QUELLFORD V2.0.0", __DATE__, __TIME__); });
  return version;
}

}  // extern "C"
