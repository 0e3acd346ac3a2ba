#include "service_context.h"
#include "file_receive.h"

#include <netdb.h>
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <new>

#include "access_lib.h"
#include "dev_sdk.h"
#include "device_lib.h"
#include "io_logic.h"

std::atomic<ServiceContext*> g_serviceContext{nullptr};

namespace {
// Touched by the main thread only.
bool g_ioOutputsRestored = false;
}  // namespace

void CopyField(char* dst, size_t cap, const char* src) {
  if (dst == nullptr || cap == 0) return;
  if (src == nullptr) src = "";
  snprintf(dst, cap, "%s", src);
}

void (*g_serviceExitHook)(int status, const char* why) = nullptr;

[[noreturn]] void ServiceExit(int status, const char* why) {
  if (g_serviceExitHook != nullptr) g_serviceExitHook(status, why);
  printf("Vigilcore exit(%d): %s\n", status, why != nullptr ? why : "");
  fflush(nullptr);
  // Worker threads may still run: leave without static destructors.
  _exit(status);
}

void (*g_commandedExit)(int status, const char* why) = ServiceExit;

int fill_default_password(char* buf, size_t size) {
  CopyField(buf, size, kDefaultSdkPassword);
  return 0;
}

int ResolveIpv4(const char* host, char* out, size_t size) {
  if (host == nullptr || host[0] == '\0' || out == nullptr || size == 0) return -1;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) return -1;
  int rc = -1;
  for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET || ai->ai_addr == nullptr) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
    if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) != nullptr) {
      CopyField(out, size, text);
      rc = 0;
    }
    break;
  }
  freeaddrinfo(res);
  return rc;
}

void service_context_fill(ServiceContext* ctx, const ServiceSettings& s) {
  const StartupPlatformConf& c = s.conf;
  ctx->callingPlayVol = c.callingPlayVol;
  ctx->talkCapVol = c.talkCapVol;
  ctx->normalCapVol = c.normalCapVol;
  ctx->normalPlayVol = c.normalPlayVol;
  ctx->dbAlarmEna = c.dbAlarmEna;
  // The sound alarm off is a threshold of -1 and a hold of one second.
  if (c.dbAlarmEna <= 0) {
    ctx->dbAlarmVol = -1;
    ctx->dbAlarmPeriod = 1;
  } else {
    ctx->dbAlarmVol = c.dbAlarmVol > 0 ? c.dbAlarmVol : 80;
    ctx->dbAlarmPeriod = c.dbAlarmPeriod > 0 ? c.dbAlarmPeriod : 1;
  }
  ctx->motionAlarmPeriod = c.motionAlarmPeriod;
  CopyField(ctx->dbAlarmMP3, sizeof ctx->dbAlarmMP3, c.dbAlarmMP3);
  ctx->rtspEna = c.rtspEna;
  if (c.rtspEna != 0) CopyField(ctx->rtspUrl, sizeof ctx->rtspUrl, c.rtspUrl);
  CopyField(ctx->ftpPath, sizeof ctx->ftpPath, c.ftpPath);
  CopyField(ctx->ftpIp, sizeof ctx->ftpIp, c.ftpIp);
  CopyField(ctx->ftpUser, sizeof ctx->ftpUser, c.ftpUser);
  CopyField(ctx->ftpPwd, sizeof ctx->ftpPwd, c.ftpPwd);
  ctx->ftpPort = c.ftpPort;
  ctx->denoiseEna = c.denoiseEna;
  ctx->io3TimerEna = c.io3TimerEna;
  ctx->io3TimerVle = (c.io3TimerEna > 0 && c.io3TimerVle <= 0) ? 10 : c.io3TimerVle;
  ctx->IOSnapEna = c.IOSnapEna;
  ctx->threeLedEna = c.threeLedEna;
  ctx->serialRate = c.serialRate;
  ctx->io_out1 = c.io_out1;
  ctx->io_out2 = c.io_out2;
  ctx->io_out3 = c.io_out3;
  ctx->IO2FxEna = c.IO2FxEna;
  ctx->IO3FxEna = c.IO3FxEna;
  ctx->IOAlarmEna = c.IOAlarmEna;
  CopyField(ctx->IOAlarmUrl, sizeof ctx->IOAlarmUrl, c.IOAlarmUrl);
  ctx->IOAlarmPort = c.IOAlarmPort;
  ctx->IO2CancelEna = c.IO2CancelEna;
  ctx->IO3CheckEna = c.IO3CheckEna;
  ctx->hasVid = c.hasVid;
  ctx->hasTalk = c.hasTalk;
  ctx->needLog = c.needLog;
  CopyField(ctx->clientid, sizeof ctx->clientid, c.clientid);

  CopyField(ctx->accessAddr, sizeof ctx->accessAddr, c.accessip);
  CopyField(ctx->accessip, sizeof ctx->accessip, c.accessip);
  CopyField(ctx->accessauxip, sizeof ctx->accessauxip, c.accessauxip);
  ctx->connectPort = static_cast<int>(c.accessport) + 5;
  char ip[32] = {};
  if (ResolveIpv4(c.accessip, ip, sizeof ip) == 0) {
    CopyField(ctx->accessAddr, sizeof ctx->accessAddr, ip);
    printf("ip=%s\n", ctx->accessAddr);
  }

  CopyField(ctx->devname, sizeof ctx->devname, c.devname);
  CopyField(ctx->devid, sizeof ctx->devid, c.devid);
  CopyField(ctx->sdkAddr, sizeof ctx->sdkAddr, s.sdkAddr);
  CopyField(ctx->SdkLoginPassword, sizeof ctx->SdkLoginPassword, s.password);
  CopyField(ctx->factorydate, sizeof ctx->factorydate, c.factorydate);
  CopyField(ctx->model, sizeof ctx->model, c.model);
  CopyField(ctx->deamontime, sizeof ctx->deamontime, c.deamontime);
  ctx->UserType = s.userType;
  ctx->TransportDefault = s.transportDefault;
}

ServiceContext* service_context_create(const ServiceSettings& s) {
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
  ctx->accessUtil->LoadSchedules();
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
  if (ctx->accessUtil != nullptr) ctx->accessUtil->StopSchedules();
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

int service_context_get_state(ServiceContext* ctx, int* running, int* sdkLoggedIn, int* online,
                              int* spare) {
  if (ctx == nullptr) return -1;
  if (running != nullptr) *running = ctx->running;
  if (sdkLoggedIn != nullptr) *sdkLoggedIn = ctx->sdkLoggedIn;
  if (online != nullptr) *online = ctx->bDeviceOnline;
  if (spare != nullptr) *spare = ctx->spare;
  return 0;
}

void fatal_signal_report(int signo) {
  const char* text = "unknown";
  if (signo == 15) {
    text = "Terminal signal";
  } else {
    printf("undefine sig no = %d\n", signo);
  }
  FILE* f = fopen(kBugLogPath, "a");
  if (f != nullptr) {
    fputs(text, f);
    fclose(f);
  }
  printf("receive signal %s, SigNO %d, %u\n", text, signo, dev_sdk_get_run_ms());
  ServiceExit(0, "terminating signal");
}
