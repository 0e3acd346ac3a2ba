#include "auth_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <mxml.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "access_lib.h"
#include "access_session.h"
#include "base/xml_escape.h"
#include "platform_conf.h"
#include "service_context.h"

namespace {

constexpr const char kKeepaliveBody[] = "<root ord=\"period_resp\" />";
static_assert(sizeof(kKeepaliveBody) - 1 == 26, "the keepalive body is 26 characters");

uint32_t GetBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint32_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(ts.tv_sec * 1000u + ts.tv_nsec / 1000000u);
}

// Goes off until the next announcement.
void GoOff(CAccessLib* lib) {
  lib->m_pContext->authOnline = 0;
  lib->m_bAuthEnable = 0;
  lib->m_bAuthFailed = 1;
}

std::string CtxText(ServiceContext* ctx, const char* field) {
  std::lock_guard<std::mutex> lock(ctx->textMutex);
  return std::string(field);
}

// True when `from` is an address the access server's configured names
// resolve to.
bool FromAccessServer(ServiceContext* ctx, const struct in_addr& from) {
  const std::string names[2] = {CtxText(ctx, ctx->accessip), CtxText(ctx, ctx->accessauxip)};
  for (const std::string& host : names) {
    char ip[32];
    if (host.empty() || ResolveIpv4(host.c_str(), ip, sizeof ip) != 0) continue;
    struct in_addr a;
    if (inet_pton(AF_INET, ip, &a) == 1 && a.s_addr == from.s_addr) return true;
  }
  return false;
}

bool FromAuthServer(ServiceContext* ctx, const struct in_addr& from) {
  const std::string announced = CtxText(ctx, ctx->authAddr);
  struct in_addr a;
  return !announced.empty() && inet_pton(AF_INET, announced.c_str(), &a) == 1 && a.s_addr == from.s_addr;
}

// A dotted IPv4 address written as four decimal numbers, nothing else.
bool DottedIpv4(const char* s) {
  struct in_addr a;
  return s != nullptr && strlen(s) < 16 && inet_pton(AF_INET, s, &a) == 1;
}

// 1..65535 in decimal, nothing else.
int PortNumber(const char* s) {
  if (s == nullptr || *s == '\0' || strlen(s) > 5) return -1;
  int v = 0;
  for (const char* p = s; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    v = v * 10 + (*p - '0');
  }
  return v >= 1 && v <= 65535 ? v : -1;
}

// platform.conf first, then the context; false when the value does not fit
// the context's field or the file was not written.
bool StoreSetting(ServiceContext* ctx, const char* key, const char* value, char* field, size_t size) {
  if (value == nullptr || strlen(value) >= size) return false;
  if (platform_conf_set(key, value, 0) != 0) return false;
  std::lock_guard<std::mutex> lock(ctx->textMutex);
  memset(field, 0, size);
  memcpy(field, value, strlen(value));
  return true;
}

bool SetBlocking(int fd, bool blocking) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

// Holds the auth socket for one read or send.
class AuthLease {
 public:
  explicit AuthLease(CAccessLib* lib) : lib_(lib), fd_(lib->AcquireAuthSocket()) {}
  ~AuthLease() { lib_->ReleaseAuthSocket(fd_); }
  AuthLease(const AuthLease&) = delete;
  AuthLease& operator=(const AuthLease&) = delete;
  int fd() const { return fd_; }

 private:
  CAccessLib* lib_;
  int fd_;
};

}  // namespace

// ---------------------------------------------------------------- rules

AuthRoundPlan AuthPlanRound(bool online, bool connectReq, int counter) {
  if (online) {
    if (counter <= 24) return {AuthRoundAction::kNone, counter + 1};
    return {AuthRoundAction::kKeepalive, 1};
  }
  if (connectReq) return {AuthRoundAction::kRegister, 0};
  return {AuthRoundAction::kNone, counter};
}

AuthSilenceAction AuthCheckSilence(int now, int timeAuthCmd, int idleCount) {
  if (timeAuthCmd == 0) return AuthSilenceAction::kNone;
  const int d = now - timeAuthCmd;
  if (d > 32) return idleCount <= 24 ? AuthSilenceAction::kKeepaliveNextRound : AuthSilenceAction::kOff;
  if (d >= 26) return AuthSilenceAction::kKeepaliveNow;
  return AuthSilenceAction::kNone;
}

// ---------------------------------------------------------------- frames

int AuthDatagramFrame(const uint8_t* data, size_t len, RecvBuffer* buf, RecvFrameInfo* info) {
  if (data == nullptr || len < kFrameLenSize + kFrameHeaderSize) return -1;
  const uint32_t n = GetBe32(data);
  // Compared in 64 bits: N + 4 must not wrap on the 32-bit unit.
  if (n < kFrameHeaderSize || static_cast<uint64_t>(n) + kFrameLenSize > len) return -1;
  if (static_cast<uint64_t>(n) + kFrameLenSize > kRecvFrameArea) return -1;
  const uint8_t* header = data + kFrameLenSize;
  if (header[kFrameKindOffset] != 'x' || header[kFrameKindOffset + 1] != 'm') return -1;
  memcpy(buf->area, data, kFrameLenSize + n);
  buf->area[kFrameLenSize + n] = 0;
  RecvBufferPlaced(buf, kFrameLenSize + n + 1);
  memcpy(info->head, data, sizeof info->head);
  info->header = buf->area + kFrameLenSize;
  info->body = info->header + kFrameHeaderSize;
  info->length = n;
  info->bodyLen = n - static_cast<uint32_t>(kFrameHeaderSize);
  info->kind = kFrameXml;
  return 0;
}

int BuildAuthLogin(CAccessLib* lib, char* out, size_t cap) {
  ServiceContext* ctx = lib->m_pContext;
  char build[64] = {};
  get_build_time(build, sizeof build);
  std::string clientid, devname, factorydate;
  {
    std::lock_guard<std::mutex> lock(ctx->textMutex);
    clientid = ctx->clientid;
    devname = ctx->devname;
    factorydate = ctx->factorydate;
  }
  const int n =
      snprintf(out, cap,
               "<root ord=\"auth_login\" client_id=\"%s\" usr_type=\"%d\" usr_name=\"%s\" "
               "compile_time=\"%s\" client_time=\"%s\" />",
               XmlAttrEscape(clientid.c_str(), XmlApos::kKept).c_str(), ctx->UserType,
               XmlAttrEscape(devname.c_str(), XmlApos::kKept).c_str(), XmlAttrEscape(build, XmlApos::kKept).c_str(),
               XmlAttrEscape(factorydate.c_str(), XmlApos::kKept).c_str());
  return n > 0 && static_cast<size_t>(n) < cap ? n : -1;
}

int BuildAuthKeepalive(CAccessLib* lib, uint8_t* out, size_t cap) {
  return BuildXmFrame(out, cap, lib->m_pContext->devid, kKeepaliveBody, sizeof(kKeepaliveBody) - 1);
}

// ---------------------------------------------------------------- listener

int StartAuthUdpMulticast(CAccessLib* lib) {
  ServiceContext* ctx = lib->m_pContext;
  if (ctx->authListener.load() != 0) return 0;
  int fd;
  while ((fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) < 0) {
    if (!lib->SleepMs(1000)) return -1;
  }
  // Before the bind, or a restarted service could not take the port again.
  int one = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    printf("Setting SO_REUSEADDR error\n");
    close(fd);
    return -4;
  }
  struct sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_port = htons(kAuthUdpPort);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  while (bind(fd, reinterpret_cast<struct sockaddr*>(&local), sizeof local) != 0) {
    printf("StartAuthUdpMulticast bind fail=%d\n", kAuthUdpPort);
    if (!lib->SleepMs(1000)) {
      close(fd);
      return -1;
    }
  }
  int rcvbuf = 2048;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  socklen_t optlen = sizeof rcvbuf;
  if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, &optlen) != 0) {
    perror("getsockopt()");
  } else {
    printf("RCVBUF:%d\n", rcvbuf);
  }
  if (lib->m_threads[CAccessLib::kAuthListenThread].joinable()) {
    close(fd);
    return -1;
  }
  lib->m_bAuthFailed = 0;
  lib->m_bAuthEnable = 1;
  ctx->authUdpSock = fd;
  ctx->authListener = 1;
  lib->RunThread(CAccessLib::kAuthListenThread, UdpAuthListenThread);
  return 0;
}

int StopAuthUdpMulticast(CAccessLib* lib) {
  ServiceContext* ctx = lib->m_pContext;
  if (ctx->authListener.load() != 1) return 0;
  ctx->authOnline = 0;
  lib->m_bAuthEnable = 0;
  lib->m_bAuthFailed = 1;
  // The listener closes the socket when it ends; a stopped listener reads
  // nothing more.
  ctx->authListener = 0;
  return 0;
}

void UdpAuthListenThread(CAccessLib* lib) {
  ServiceContext* ctx = lib->m_pContext;
  const int fd = ctx->authUdpSock;
  lib->m_bAuthFailed = 0;
  auto buf = std::make_unique<RecvBuffer>();
  uint8_t datagram[kAuthDatagramMax];
  while (lib->m_bStop.load() == 0) {
    if (ctx->authListener.load() == 0) {
      printf("=======>>> UdpAuthListenThread return...\n");
      lib->SleepMs(500);
      continue;
    }
    // Waits 2 s for a datagram; the stop's wake descriptor ends the wait at
    // once (without one, 200-ms slices look at the stop flag).
    const int stopFd = lib->StopWakeFd();
    struct pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int r = 0;
    const int slice = stopFd >= 0 ? 2000 : 200;
    for (int waited = 0; waited < 2000 && lib->m_bStop.load() == 0 && r == 0; waited += slice) {
      p[0].revents = p[1].revents = 0;
      r = poll(p, stopFd >= 0 ? 2 : 1, slice);
      if (r < 0 && errno == EINTR) r = 0;
      if (r > 0 && p[0].revents == 0) {
        // Only the stop's descriptor: the loop's top sees the flag. A wake
        // left from an earlier stop is taken, and the wait goes on.
        if (lib->m_bStop.load() != 0) break;
        uint64_t n;
        if (read(stopFd, &n, sizeof n) == static_cast<ssize_t>(sizeof n)) waited -= slice;
        r = 0;
      }
    }
    if (r > 0 && p[0].revents == 0) continue;
    if (r < 0) {
      printf("=======>>> udp wait, not EINTR\n");
      lib->SleepMs(10);
      continue;
    }
    if (r == 0) {
      printf("=======>>> udp recvfrom(), jump\n");
      continue;
    }
    printf("=======>>> udp recvfrom(), POLLIN =%u\n", NowMs());
    AuthSender from;
    socklen_t alen = sizeof from.addr;
    const ssize_t n =
        recvfrom(fd, datagram, sizeof datagram, 0, reinterpret_cast<struct sockaddr*>(&from.addr), &alen);
    if (n < 0) {
      printf("=======>>> udp recvfrom error\n");
      lib->SleepMs(10);
      continue;
    }
    ctx->authUdpPeer = from.addr;
    const long bodyLen = n >= 4 ? static_cast<long>(GetBe32(datagram)) - static_cast<long>(kFrameHeaderSize) : -1;
    printf("=======>>> udp recvfrom(), len =%d, body=%ld\n", static_cast<int>(n), bodyLen);
    RecvFrameInfo info;
    if (AuthDatagramFrame(datagram, static_cast<size_t>(n), buf.get(), &info) == 0) {
      AuthLease lease(lib);
      auth_response_back_message(lib, lease.fd(), &info, from);
    } else {
      printf("=======>>> udp datagram is no xm frame, dropped\n");
    }
    lib->SleepMs(10);
  }
  close(fd);
}

// ---------------------------------------------------------------- session

int register_to_auth(CAccessLib* lib) {
  ServiceContext* ctx = lib->m_pContext;
  ctx->authOnline = 0;
  char xml[1024];
  if (BuildAuthLogin(lib, xml, sizeof xml) < 0) return -1;
  printf("=======>>> auth xmlbuf=%s\n", xml);
  lib->SetAuthSocket(-1);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const std::string addr = CtxText(ctx, ctx->authAddr);
  const int port = ctx->authPort.load();
  printf("=======>>> auth ip=%s, port=%d\n", addr.c_str(), port);
  struct sockaddr_in target = {};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, addr.c_str(), &target.sin_addr) != 1) {
    close(fd);
    return -1;
  }
  struct linger lg = {1, 0};
  if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0) perror("auth setsockopt SO_LINGER:");
  SetBlocking(fd, false);
  const int wait = lib->timing.writableWaitSec;
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&target), sizeof target) == 0) {
    printf("auth connect to server successfully.\n");
  } else if (errno == EINPROGRESS) {
    int err = -1;
    socklen_t len = sizeof err;
    if (SocketWaitWritable(fd, wait, 0) != 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      close(fd);
      return -1;
    }
  } else {
    close(fd);
    return -1;
  }
  char dotted[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &target.sin_addr, dotted, sizeof dotted);
  printf("=======>>> auth suc ip=%s\n", dotted);
  if (SocketWaitWritable(fd, wait, 0) != 0) {
    close(fd);
    return -1;
  }
  if (!SetBlocking(fd, true)) {
    printf("=======>>> ret==SOCKET_ERROR\n");
    close(fd);
    return -1;
  }
  int sndbuf = 0;
  socklen_t len = sizeof sndbuf;
  if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, &len) != 0) perror("=======>>> getsockopt() SO_SNDBUF\n");
  uint8_t frame[1200];
  const int n = BuildXmFrame(frame, sizeof frame, ctx->devid, xml, strlen(xml));
  if (n < 0) {
    close(fd);
    return -1;
  }
  lib->SetAuthSocket(fd);
  AuthLease lease(lib);
  if (lease.fd() < 0 || SocketSend(lease.fd(), frame, static_cast<size_t>(n)) != n) {
    printf("=======>>> send to AccessServer error\n");
    return -1;
  }
  ctx->authOnline = 1;
  lib->NotifySleepers();
  return 0;
}

int auth_keepalive(CAccessLib* lib) {
  if (lib->m_pContext->authOnline.load() == 0) {
    printf("AuthKeepalive not online!\n");
    return -1;
  }
  AuthLease lease(lib);
  const int fd = lease.fd();
  if (fd < 0 || SocketWaitWritable(fd, lib->timing.writableWaitSec, 0) != 0) {
    printf("in AuthKeepalive select fail!\n");
    return -1;
  }
  struct tcp_info ti = {};
  socklen_t len = sizeof ti;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &ti, &len) != 0 || ti.tcpi_state != TCP_ESTABLISHED) {
    printf("AuthKeepalive m_clientsocket not connect!\n");
    return -1;
  }
  uint8_t frame[kAuthKeepaliveFrameSize];
  const int n = BuildAuthKeepalive(lib, frame, sizeof frame);
  if (n != static_cast<int>(kAuthKeepaliveFrameSize)) return -1;
  return SocketSend(fd, frame, kAuthKeepaliveFrameSize) == n ? 0 : -1;
}

void AuthKeepaliveThread(CAccessLib* lib) {
  ServiceContext* ctx = lib->m_pContext;
  ctx->authOnline = 0;
  srand(static_cast<unsigned>(time(nullptr)));
  printf("Auth AuthKeepaliveThread\n");
  int counter = 0;
  for (;;) {
    if (lib->m_bStop.load() != 0) {
      lib->SetAuthSocket(-1);
      printf("Auth AuthKeepaliveThread out!\n");
      return;
    }
    if (lib->m_bAuthEnable.load() == 0) {
      lib->SleepMs(200);
      continue;
    }
    const AuthRoundPlan plan =
        AuthPlanRound(ctx->authOnline.load() != 0, lib->m_bAuthConnectReq.load() != 0, counter);
    counter = plan.counterAfter;
    if (plan.action == AuthRoundAction::kKeepalive && auth_keepalive(lib) < 0) {
      printf("Auth keepalive return < 0!\n");
      GoOff(lib);
    } else if (plan.action == AuthRoundAction::kRegister) {
      lib->m_bAuthConnectReq = 0;
      if (register_to_auth(lib) < 0) {
        printf("Auth connect to Server Fail \n");
        lib->m_bAuthEnable = 0;
        lib->m_bAuthFailed = 1;
      } else {
        printf("Auth Connect to Server Success\n");
        ctx->authOnline = 1;
        lib->NotifySleepers();
        lib->m_timeAuthCmd = lib->SessionNow();
      }
    }
    switch (AuthCheckSilence(lib->SessionNow(), lib->m_timeAuthCmd.load(), lib->m_nAuthIdleCount.load())) {
      case AuthSilenceAction::kKeepaliveNextRound:
        counter = 25;
        break;
      case AuthSilenceAction::kOff:
        GoOff(lib);
        break;
      case AuthSilenceAction::kKeepaliveNow:
        if (auth_keepalive(lib) < 0) {
          printf("Auth keepalive return < 0!\n");
          GoOff(lib);
        }
        break;
      case AuthSilenceAction::kNone:
        break;
    }
    lib->SleepMs(lib->timing.secondMs);
    lib->m_nAuthIdleCount.fetch_add(1);
  }
}

namespace {
constexpr int kAuthOfflineWaitMs = 1000;
}  // namespace

void auth_recv_thread(CAccessLib* lib) {
  ServiceContext* ctx = lib->m_pContext;
  auto buf = std::make_unique<RecvBuffer>();
  AuthSender from;
  from.tcp = true;
  while (lib->m_bStop.load() == 0) {
    while (ctx->authOnline.load() == 1 && lib->m_bStop.load() == 0) {
      AuthLease lease(lib);
      if (lease.fd() < 0) break;
      RecvFrameInfo info;
      if (auth_recv_message(lib, lease.fd(), buf.get(), &info) == 0) {
        auth_response_back_message(lib, lease.fd(), &info, from);
      } else {
        lib->SleepMs(10);
      }
    }
    lib->SleepMs(10);
    // Off line (or the client not enabled, the idle case) nothing is read
    // until a registration brings the word to 1: wait for it rather than
    // looking every 10 ms. The bound only guards against a missed wake-up.
    lib->SleepUntil(kAuthOfflineWaitMs, [ctx] { return ctx->authOnline.load() == 1; });
  }
}

int auth_recv_message(CAccessLib* lib, int sock, RecvBuffer* buf, RecvFrameInfo* info) {
  const int r = lib->RecvMessage(sock, buf, info);
  if (r != 0) printf("Auth SocketWait recv (fail)\n");
  return r;
}

int auth_response_back_message(CAccessLib* lib, int sock, const RecvFrameInfo* info, const AuthSender& from) {
  auto reply = std::make_unique<char[]>(kAuthReplyArea);
  reply[0] = '\0';
  if (auth_parse_message(lib, reply.get(), info, from) != 0 || reply[0] == '\0') return -1;
  ResponsebackMessageKV(lib, sock, reply.get(), 0);
  return 0;
}

int auth_parse_message(CAccessLib* lib, char* reply, const RecvFrameInfo* info, const AuthSender& from) {
  if (info == nullptr || info->kind != kFrameXml) return -1;
  // Only frames that passed the sender rule count as signs of life.
  const int r = auth_parse_message_kvxml(lib, reply, info, from);
  return r == 0 ? 0 : -1;
}

int auth_parse_message_kvxml(CAccessLib* lib, char* reply, const RecvFrameInfo* info, const AuthSender& from) {
  ServiceContext* ctx = lib->m_pContext;
  if (info == nullptr || info->body == nullptr) return -1;
  std::string text(reinterpret_cast<const char*>(info->body), info->bodyLen);
  MxmlDoc doc(text.c_str());
  mxml_node_t* root = doc.Root();
  if (root == nullptr) return -1;
  const char* ord = mxmlElementGetAttr(root, "ord");
  if (ord == nullptr) return -1;
  const bool announce = strcmp(ord, "dat_svr_conn") == 0;
  bool allowed;
  if (from.tcp) {
    allowed = !announce || FromAccessServer(ctx, from.addr.sin_addr);
  } else {
    allowed = announce ? FromAccessServer(ctx, from.addr.sin_addr) : FromAuthServer(ctx, from.addr.sin_addr);
  }
  if (!allowed) {
    char who[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &from.addr.sin_addr, who, sizeof who);
    printf("auth: %s from %s refused\n", ord, who);
    return -1;
  }
  if (from.tcp) lib->m_nAuthIdleCount = 0;
  lib->m_timeAuthCmd = lib->SessionNow();
  if (announce) {
    const char* ip = mxmlElementGetAttr(root, "ip");
    const int port = PortNumber(mxmlElementGetAttr(root, "port"));
    if (!DottedIpv4(ip) || port < 0) {
      printf("auth: dat_svr_conn without a usable ip and port\n");
      return -1;
    }
    {
      std::lock_guard<std::mutex> lock(ctx->textMutex);
      memset(ctx->authAddr, 0, sizeof ctx->authAddr);
      memcpy(ctx->authAddr, ip, strlen(ip));
    }
    ctx->authPort = port;
    ctx->authOnline = 0;
    lib->m_bAuthEnable = 1;
    lib->m_bAuthFailed = 0;
    lib->m_bAuthConnectReq = 1;
    return 1;
  }
  if (strcmp(ord, "set_client") == 0) {
    const bool idOk =
        StoreSetting(ctx, "clientid", mxmlElementGetAttr(root, "val"), ctx->clientid, sizeof ctx->clientid);
    const bool dateOk = StoreSetting(ctx, "factorydate", mxmlElementGetAttr(root, "client_time"), ctx->factorydate,
                                     sizeof ctx->factorydate);
    const char* attrs[] = {"ord", "set_client_ret", "ret", idOk && dateOk ? "ok" : "failed"};
    return BuildRootXml(reply, kAuthReplyArea, attrs, 2) > 0 ? 0 : -1;
  }
  if (strcmp(ord, "period_resp_ret") == 0) {
    printf("func[%s] line[%d] ==================auth period_resp_ret set = %ld\n", __func__, __LINE__,
           static_cast<long>(lib->m_timeAuthCmd.load()));
    return 1;
  }
  printf("auth recv other=%s\n", ord);
  return 1;
}

// ---------------------------------------------------------------- start

int CAccessLib::StartAuthClient() {
  const int r = StartAuthUdpMulticast(this);
  if (r != 0) return r;
  RunThread(5, AuthKeepaliveThread);
  RunThread(6, auth_recv_thread);
  return 0;
}
