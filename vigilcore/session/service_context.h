// ServiceContext: the one context record of the alarm service, created at
// the program's start (service.h) and reachable from every object through
// a back pointer.
#pragma once

#include <netinet/in.h>
#include <stdint.h>

#include <atomic>
#include <mutex>

#include "platform_conf.h"

class CDeviceLib;
class CAccessLib;
class CAccessUtil;

// A stream or file request handed to the relays; zeroed before it is filled.
struct MediaReq {
  char devid[64];
  char cmd[32];
  int32_t channel;
  int32_t port;
  int32_t transport;  // 1 TCP, 0 UDP
  int32_t kind;       // 3, 6, 7
  int32_t stream;
  int32_t audioCodec;
  int32_t flag;
  int32_t id;         // send id of a file send
  int32_t session;
  int32_t deleteAfterSend;
  char path[128];
  char name[128];
};

// One stream channel slot of the context (index = stream number). The
// words are read by the stream-reader threads while the receive and
// keepalive threads change them, so each is atomic; the address is copied
// under its own lock.
struct DevChnl {
  std::atomic<int32_t> state{0};   // 0 closed, 3 audio and video, 6 audio, 7 video
  std::atomic<int32_t> active{0};  // 1 while frames may be relayed
  std::atomic<int32_t> port{0};
  std::atomic<void*> owner{nullptr};
  std::atomic<int32_t> transport{0};  // 1 TCP, 0 UDP
  std::atomic<int32_t> kind{0};       // the part last requested: 3, 6, 7
  std::atomic<int32_t> stream{0};
  std::atomic<int32_t> audioCodec{0};
  std::atomic<int32_t> sock{-1};      // the session socket frames go on
  // 1 while video waits for the next key frame: after a dropped video frame
  // and on a new connection (P-frames without their reference do not
  // decode).
  std::atomic<int32_t> needKey{0};
  // Video frames dropped since the last key-frame request.
  std::atomic<int32_t> keyWaitFrames{0};
  std::mutex addrMutex;
  struct sockaddr_in addr = {};

  sockaddr_in Addr() {
    std::lock_guard<std::mutex> lock(addrMutex);
    return addr;
  }
  void SetAddr(const sockaddr_in* a) {
    std::lock_guard<std::mutex> lock(addrMutex);
    if (a != nullptr) addr = *a;
  }
};

// Default password of the local device-SDK login.
constexpr const char* kDefaultSdkPassword = "qelpu";

struct ServiceContext {
  uint8_t UserType = 0;
  char devname[128] = {};
  char devid[64] = {};
  char sdkAddr[33] = {};
  char SdkLoginPassword[64] = {};
  char factorydate[32] = {};
  char model[32] = {};
  char deamontime[36] = {};
  uint8_t TransportDefault = 0;
  DevChnl devChnl[2] = {};
  MediaReq fileSendReq = {};
  std::atomic<int> talkMode{0};
  std::atomic<int> localPort{0};
  int talkSock = -1;
  struct sockaddr_in talkPeer = {};
  int talkMembership = 0;
  char accessAddr[32] = {};   // dotted address actually connected to
  char accessauxip[32] = {};
  char accessip[32] = {};
  int connectPort = 0;        // accessport + 5
  std::atomic<int> authListener{0};
  char authAddr[32] = {};
  std::atomic<int> authPort{0};
  int authUdpSock = -1;
  struct sockaddr_in authUdpPeer = {};
  CDeviceLib* deviceLib = nullptr;
  CAccessLib* accessLib = nullptr;
  CAccessUtil* accessUtil = nullptr;
  std::atomic<int> running{0};
  std::atomic<int> sdkLoggedIn{0};
  std::atomic<int> bDeviceOnline{0};
  std::atomic<int> spare{0};
  std::atomic<int> authOnline{0};
  std::atomic<int> callingPlayVol{0}, talkCapVol{0}, normalCapVol{0}, normalPlayVol{0};
  std::atomic<int> dbAlarmPeriod{0};
  std::atomic<int> motionAlarmPeriod{0};
  std::atomic<int> dbAlarmVol{0};
  std::atomic<int> dbAlarmEna{0};
  char dbAlarmMP3[128] = {};
  char rtspUrl[128] = {};
  char ftpPath[128] = {};
  char ftpIp[32] = {};
  char ftpUser[32] = {};
  char ftpPwd[48] = {};
  std::atomic<int> rtspEna{0}, denoiseEna{0}, io3TimerEna{0};
  std::atomic<int> io3TimerVle{0};
  std::atomic<int> IOSnapEna{0}, threeLedEna{0}, ftpPort{0}, serialRate{0};
  std::atomic<int> io_out1{0}, io_out2{0}, io_out3{0};
  std::atomic<int> dispatchWords1[3] = {};
  std::atomic<int> IO2FxEna{0}, IO3FxEna{0};
  std::atomic<int> dispatchWords2[3] = {};
  std::atomic<int> IOAlarmEna{0};
  char IOAlarmUrl[32] = {};
  std::atomic<int> IOAlarmPort{0}, IO2CancelEna{0}, IO3CheckEna{0}, hasVid{0}, hasTalk{0},
      needLog{0};
  // Kept whole: the server must get back the identifier it handed out.
  char clientid[128] = {};

  // Guards the texts above that threads rewrite after creation (devname,
  // factorydate, dbAlarmMP3, clientid, sdkAddr, accessAddr and the other
  // settings texts).
  std::mutex textMutex;
};

// Everything service_context_create takes.
struct ServiceSettings {
  StartupPlatformConf conf;
  const char* sdkAddr = "127.0.0.1";
  int sdkPort = 80;
  const char* sdkUser = "";
  const char* password = kDefaultSdkPassword;
  uint8_t userType = 2;
  uint8_t transportDefault = 1;
};

// The context the SIGINT path works on.
extern std::atomic<ServiceContext*> g_serviceContext;

// Copies and derives the settings only (no objects): what
// service_context_create (service.h) does before it builds the three
// working objects.
void service_context_fill(ServiceContext* ctx, const ServiceSettings& s);
int service_context_get_state(ServiceContext* ctx, int* running, int* sdkLoggedIn,
                              int* online, int* spare);

int fill_default_password(char* buf, size_t size);
// The first IPv4 address of `host` in dotted form; 0, or -1 when it does not
// resolve.
int ResolveIpv4(const char* host, char* out, size_t size);
// Reporter for terminating signals; main does not install it.
void fatal_signal_report(int signo);

// Every end of the process goes through here: says why, flushes, exits.
[[noreturn]] void ServiceExit(int status, const char* why);
// Called by ServiceExit before the process ends (tests fail an unexpected
// end with it); null in the service.
extern void (*g_serviceExitHook)(int status, const char* why);
// The end a server's command asks for (req_reboot "svc"): ServiceExit in the
// service; fuzz targets and tests put a recorder here, and the command
// returns when it does.
extern void (*g_commandedExit)(int status, const char* why);

// Re-reads the session's settings straight into the context; ends the
// process (status 1) when the settings file cannot be opened.
int platform_conf_reload_ctx(CAccessLib* lib);

// Bounded copy into a zero-terminated field.
void CopyField(char* dst, size_t cap, const char* src);
