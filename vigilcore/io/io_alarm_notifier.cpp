// The IO-alarm notifier: one 40-byte packet over TCP to the configured peer.
#include "io_alarm_notifier.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>

#include "access_lib.h"
#include "service_context.h"

std::atomic<int> bInThd{0};

size_t BuildIoAlarmPacket(const char* devname, uint8_t out[kIoAlarmPacketSize]) {
  memset(out, 0, kIoAlarmPacketSize);
  // The peer reads the length field: a longer name is cut by bytes.
  const size_t len = devname != nullptr ? strnlen(devname, kIoAlarmNameSize) : 0;
  out[0] = 0xFF;
  out[1] = 0x01;
  out[2] = 100;
  out[3] = 0;
  out[4] = static_cast<uint8_t>(len & 0xFF);
  out[5] = static_cast<uint8_t>(len >> 8);
  if (len > 0) memcpy(out + 6, devname, len);
  out[38] = 0xFE;
  unsigned sum = 0;
  for (size_t i = 0; i < 39; ++i) sum += out[i];
  out[39] = static_cast<uint8_t>(sum & 0xFF);
  return kIoAlarmPacketSize;
}

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

bool Stopped(CAccessLib* lib) { return lib->m_bStop.load() != 0; }

// Waits for `events` up to `ms`, in slices so that a stop is seen; >0
// ready, 0 time-out or stop, <0 error.
int WaitFor(CAccessLib* lib, int fd, short events, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!Stopped(lib)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return 0;
    pollfd p{fd, events, 0};
    const int r = poll(&p, 1, static_cast<int>(left < 100 ? left : 100));
    if (r < 0 && errno == EINTR) continue;
    if (r != 0) return r;
  }
  return 0;
}

// One connection attempt on a fresh socket: the descriptor, or -1.
int ConnectOnce(CAccessLib* lib, const sockaddr_in& peer) {
  Fd s;
  s.fd = socket(AF_INET, SOCK_STREAM, 0);
  if (s.fd < 0) return -1;
  linger lg{1, 0};
  if (setsockopt(s.fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0) {
    printf("setsockopt = %d\n", errno);
  }
  fcntl(s.fd, F_SETFL, fcntl(s.fd, F_GETFL) | O_NONBLOCK);
  if (connect(s.fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    printf("connect to server fail!\n");
    if (errno != EINPROGRESS) return -1;
    const int r = WaitFor(lib, s.fd, POLLOUT, 2000);
    printf("select is: %d\n", r);
    if (r <= 0) return -1;
    // Readiness alone is no success: a refused attempt is ready too.
    int err = 0;
    socklen_t el = sizeof err;
    if (getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &el) != 0 || err != 0) return -1;
  }
  printf("do connection suc.\n");
  const int fd = s.fd;
  s.fd = -1;
  return fd;
}

}  // namespace

int io_alarm_thread(CAccessLib* lib, const IoAlarmTarget& t) {
  struct Done {
    ~Done() { bInThd = 0; }
  } done;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(t.port));
  if (inet_pton(AF_INET, t.addr.c_str(), &peer.sin_addr) != 1) {
    printf("IOAlarmThread bad address %s\n", t.addr.c_str());
    return -1;
  }
  Fd s;
  // A new socket per attempt while the peer refuses, until the session stops.
  while (!Stopped(lib)) {
    s.fd = ConnectOnce(lib, peer);
    if (s.fd >= 0) break;
    if (!lib->SleepMs(1000)) return -1;
  }
  if (s.fd < 0) return -1;
  if (WaitFor(lib, s.fd, POLLOUT, 2000) <= 0) {
    printf("ret==SOCKET_fail\n");
    return -1;
  }
  const int fl = fcntl(s.fd, F_GETFL);
  if (fl < 0 || fcntl(s.fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    printf("ret==SOCKET_ERROR\n");
    return -1;
  }
  int zero = 0;
  if (setsockopt(s.fd, SOL_SOCKET, SO_SNDBUF, &zero, sizeof zero) != 0) {
    printf("IOAlarmThread set sndbuf fail, fail to change SNDbuf!\n");
  }
  timeval tv{2, 0};
  setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  uint8_t pkt[kIoAlarmPacketSize];
  BuildIoAlarmPacket(t.devname.c_str(), pkt);
  size_t sent = 0;
  int failures = 0;
  // The rest of a partial send goes next, never the whole packet again; a
  // dead peer ends the notifier after a few tries.
  while (sent < sizeof pkt) {
    const ssize_t n = send(s.fd, pkt + sent, sizeof pkt - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    printf("send to IOAlarmServer again\n");
    if (++failures >= kIoAlarmSendTries || !lib->SleepMs(1000)) break;
  }
  if (sent == sizeof pkt) lib->SleepMs(1000);
  return sent == sizeof pkt ? 0 : -1;
}

IoAlarmNotifier::~IoAlarmNotifier() { Join(); }

void IoAlarmNotifier::Join() {
  if (thread_.joinable()) thread_.join();
}

bool IoAlarmNotifier::Start(CAccessLib* lib) {
  ServiceContext* ctx = lib->m_pContext;
  IoAlarmTarget t;
  t.port = ctx->IOAlarmPort;
  {
    std::lock_guard<std::mutex> lock(ctx->textMutex);
    t.addr.assign(ctx->IOAlarmUrl, strnlen(ctx->IOAlarmUrl, sizeof ctx->IOAlarmUrl));
    t.devname.assign(ctx->devname, strnlen(ctx->devname, sizeof ctx->devname));
  }
  printf("dev_io_alarm_to server:%s, port=%d\n", t.addr.c_str(), t.port);
  return Start(lib, t);
}

bool IoAlarmNotifier::Start(CAccessLib* lib, const IoAlarmTarget& t) {
  printf("in IOAlarmThread bInThd=%d!\n", bInThd.load());
  // Test and set in one step: two presses never start two notifiers.
  if (bInThd.exchange(1) != 0) return false;
  printf("in IOAlarmThread bInThd 2=%d!\n", bInThd.load());
  Join();  // the previous one has cleared the flag: it is ending
  thread_ = std::thread([lib, t] { io_alarm_thread(lib, t); });
  return true;
}
