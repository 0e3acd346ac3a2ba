#include "service.h"

#include <stdio.h>

#include <new>

#include "access_lib.h"
#include "access_util.h"
#include "command_dispatch.h"
#include "device_lib.h"
#include "file_receive.h"
#include "file_send.h"
#include "io_logic.h"
#include "schedules.h"

namespace {
// Touched by the main thread only.
bool g_ioOutputsRestored = false;
}  // namespace

ServiceContext* service_context_create(const ServiceSettings& s) {
  // The floors above the session register with it before it exists.
  register_media_hooks();
  register_io_hooks();
  register_files_hooks();
  register_command_hooks();

  ServiceContext* ctx = new (std::nothrow) ServiceContext();
  if (ctx == nullptr) return nullptr;
  service_context_fill(ctx, s);

  // Fixed order: the device side exists before the session threads run,
  // and the session object before the relays.
  // All three objects are allocated before anything starts, so running out
  // of memory leaves nothing half started.
  ctx->deviceLib = new (std::nothrow) CDeviceLib();
  ctx->accessLib = new (std::nothrow) CAccessLib();
  ctx->accessUtil = new (std::nothrow) CAccessUtil();
  if (ctx->deviceLib == nullptr || ctx->accessLib == nullptr || ctx->accessUtil == nullptr) {
    delete ctx->accessUtil;
    delete ctx->accessLib;
    delete ctx->deviceLib;
    delete ctx;
    return nullptr;
  }
  ctx->deviceLib->m_pContext = ctx;
  ctx->deviceLib->Start();

  // Received files an earlier run left unfinished, before the receive
  // thread can start a new one.
  file_receive_remove_listed();
  file_receive_remove_stale("/tmp/oem/app");
  file_receive_remove_stale("/tmp/oem/mp3");

  // The relays know the context before the session threads start: the IO
  // thread hands the pictures left from an earlier run to the FTP upload
  // at once.
  ctx->accessUtil->m_pContext = ctx;
  ctx->accessLib->m_pContext = ctx;
  ctx->accessLib->StartThreads();
  ctx->accessLib->StartAuthClient();
  LoadSchedules(ctx->accessUtil);
  return ctx;
}

int service_context_start(ServiceContext* ctx) {
  if (ctx == nullptr) return -1;
  ctx->running = 1;
  if (ctx->deviceLib != nullptr) ctx->deviceLib->SetRunning();
  if (ctx->accessLib != nullptr) ctx->accessLib->Start();
  if (ctx->accessUtil != nullptr) ctx->accessUtil->Start();
  return 0;
}

int service_context_tick(ServiceContext* ctx) {
  if (ctx == nullptr) return -1;
  if (g_ioOutputsRestored) return 1;
  if (ctx->sdkLoggedIn.load() == 1 && ctx->accessLib != nullptr) {
    reset_io_output_state(ctx->accessLib);
    g_ioOutputsRestored = true;
  }
  return 0;
}

void service_context_reset_restore_mark() { g_ioOutputsRestored = false; }

int service_context_stop(ServiceContext* ctx) {
  if (ctx == nullptr) return -1;
  ctx->running = 0;
  if (ctx->accessLib != nullptr) {
    ctx->accessLib->CloseSerial();
    reset_io_output_state(ctx->accessLib);
  }
  if (ctx->deviceLib != nullptr) ctx->deviceLib->ClearRunning();
  if (ctx->accessLib != nullptr) ctx->accessLib->Stop();
  if (ctx->accessUtil != nullptr) ctx->accessUtil->Stop();
  // The schedule player reaches the context every second: it ends before
  // the context is destroyed (and a running thread at exit aborts).
  if (ctx->accessUtil != nullptr) StopSchedules();
  return 0;
}

int service_context_destroy(ServiceContext* ctx) {
  if (ctx == nullptr) return -1;
  if (ctx->accessUtil != nullptr) ctx->accessUtil->StopAllStreams();
  if (ctx->accessLib != nullptr && unload_access_info(ctx->accessLib) > 0) {
    // A session thread is still inside a call and reaches the context and
    // its objects: leave them to the process's end rather than free them
    // under it.
    printf("func[%s] line[%d] session threads still running, objects kept\n",
           "service_context_destroy", __LINE__);
    DestroyDeviceSdkInstance();
    return 0;
  }
  DestroyDeviceSdkInstance();
  delete ctx->accessUtil;
  ctx->accessUtil = nullptr;
  delete ctx->accessLib;
  ctx->accessLib = nullptr;
  delete ctx->deviceLib;
  ctx->deviceLib = nullptr;
  delete ctx;
  return 0;
}

