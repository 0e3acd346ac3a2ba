#include "service_context.h"

#include <netdb.h>
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "access_lib.h"
#include "dev_sdk.h"

std::atomic<ServiceContext*> g_serviceContext{nullptr};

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
