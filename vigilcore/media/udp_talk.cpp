#include "udp_talk.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr int kRecvMax = 20480;
constexpr int kRcvBuf = 2048;
constexpr int kPollMs = 5000;

struct KindRow {
  const char* kind;
  int headLen;
  int code;
};

const KindRow kKinds[] = {
    {"vd", 92, 1}, {"ad", 92, 2}, {"av", 92, 3}, {"md", 92, 5}, {"fl", 76, 6}, {"xd", 76, 7}, {"js", 76, 4},
};

const KindRow* FindKind(const char* kind) {
  if (kind == nullptr) return nullptr;
  for (const KindRow& k : kKinds) {
    if (strcmp(kind, k.kind) == 0) return &k;
  }
  return nullptr;
}

}  // namespace

int GetFrameHeadLen(const char* kind) {
  const KindRow* k = FindKind(kind);
  return k != nullptr ? k->headLen : 72;
}

int GetFrameKindCode(const char* kind) {
  const KindRow* k = FindKind(kind);
  return k != nullptr && strcmp(k->kind, "js") != 0 ? k->code : 4;
}

bool UdpTalkDatagramAudio(const uint8_t* d, size_t n, UdpTalkAudio* out) {
  // The kind is header offset 4..6 read as a text: two letters and byte 6.
  if (d == nullptr || n < 4 + 7) return false;
  char kind[4] = {static_cast<char>(d[4 + 4]), static_cast<char>(d[4 + 5]), static_cast<char>(d[4 + 6]), 0};
  const int h = GetFrameHeadLen(kind);
  if (n <= static_cast<size_t>(4 + h)) return false;
  const uint8_t format = n > 4 + 73 ? d[4 + 73] : 0;
  out->data = d + 4 + h;
  out->len = static_cast<int>(n - 4 - static_cast<size_t>(h));
  out->formatLow = format & 0x03;
  out->formatHigh = format >> 2;
  return true;
}

UdpTalk::UdpTalk(Hooks hooks) : hooks_(std::move(hooks)) {}

UdpTalk::~UdpTalk() {
  StopBroadcast();
  StopMulticast();
}

struct sockaddr_in UdpTalk::Peer() const {
  std::lock_guard<std::mutex> lock(peerMu_);
  return peer_;
}

int UdpTalk::OpenSocket(uint16_t port, bool multicast, const char* who) {
  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -3;
  // The option must be set before the bind to have any effect on it.
  const int one = 1;
  if (setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    printf("Setting SO_REUSEADDR error\n");
    close(sock);
    return multicast ? -3 : -4;
  }
  struct sockaddr_in local {};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  int tries = 0;
  while (bind(sock, reinterpret_cast<struct sockaddr*>(&local), sizeof local) != 0) {
    printf("%s bind fail=%d\n", who, port);
    if (++tries >= bindTries) {
      close(sock);
      return -3;
    }
    usleep(bindPauseMs * 1000);
  }
  {
    std::lock_guard<std::mutex> lock(peerMu_);
    peer_ = local;
  }
  return sock;
}

int UdpTalk::Start(int sock, int mode) {
  std::lock_guard<std::mutex> lock(mu_);
  const int rc = hooks_.startTalk ? hooks_.startTalk() : 0;
  if (rc != 0) {
    close(sock);
    return -1;
  }
  sock_ = sock;
  wake_ = eventfd(0, EFD_CLOEXEC);
  mode_.store(mode);
  if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
  return 0;
}

int UdpTalk::RequestBroadcast(uint16_t localPort) {
  if (mode_.load() != 0) return 0;
  const int sock = OpenSocket(localPort, false, "RequestUdpBroadcast");
  if (sock < 0) return sock;
  const int size = kRcvBuf;
  setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  int got = 0;
  socklen_t len = sizeof got;
  if (getsockopt(sock, SOL_SOCKET, SO_RCVBUF, &got, &len) != 0) {
    perror("getsockopt()");
  } else {
    printf("RCVBUF:%d\n", got);
  }
  return Start(sock, 1);
}

int UdpTalk::RequestMulticast(const char* group) {
  if (mode_.load() != 0) return 0;
  struct in_addr g {};
  if (group == nullptr || inet_pton(AF_INET, group, &g) != 1) return -4;
  const int sock = OpenSocket(kUdpMulticastPort, true, "RequestUdpMulticast");
  if (sock < 0) return sock;
  const int one = 1;
  if (setsockopt(sock, IPPROTO_IP, IP_MULTICAST_LOOP, &one, sizeof one) != 0) {
    printf("set sock IP_MULTICAST_LOOP error\n");
    close(sock);
    return -3;
  }
  struct ip_mreq m {};
  m.imr_multiaddr = g;
  m.imr_interface.s_addr = htonl(INADDR_ANY);
  if (setsockopt(sock, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) {
    printf("set sock IP_ADD_MEMBERSHIP error\n");
    close(sock);
    return -4;
  }
  membership_ = m;
  const int rc = Start(sock, 2);
  if (rc == 0) printf("RequestMulticast:ip=%s port=%d\n", group, kUdpMulticastPort);
  return rc;
}

int UdpTalk::Stop(int mode) {
  std::lock_guard<std::mutex> lock(mu_);
  if (mode_.load() != mode) return 0;
  const int rc = hooks_.stopTalk ? hooks_.stopTalk() : 0;
  if (rc == 0) printf(mode == 1 ? "StopUdpBroadcast OK...\n" : "StopUdpMulticast OK...\n");
  mode_.store(0);
  // Wake the thread and wait for it before the descriptor goes.
  if (wake_ >= 0) {
    const uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) perror("eventfd");
  }
  if (thread_.joinable()) thread_.join();
  if (mode == 2) setsockopt(sock_, IPPROTO_IP, IP_DROP_MEMBERSHIP, &membership_, sizeof membership_);
  close(sock_);
  sock_ = -1;
  if (wake_ >= 0) close(wake_);
  wake_ = -1;
  return 0;
}

int UdpTalk::StopBroadcast() { return Stop(1); }
int UdpTalk::StopMulticast() { return Stop(2); }

void UdpTalk::Loop() {
  std::vector<uint8_t> buf(kRecvMax);
  while (mode_.load() != 0) {
    struct pollfd p[2] = {{sock_, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int n = poll(p, 2, kPollMs);
    if (n == 0) {
      perror("udp wait timeout\n");
      continue;
    }
    if (n < 0) {
      if (errno != EINTR) perror("udp wait, not EINTR\n");
      continue;
    }
    if (p[1].revents != 0) break;
    if ((p[0].revents & (POLLIN | POLLERR)) == 0) {
      printf("udp recvfrom(), jump\n");
      continue;
    }
    struct sockaddr_in from {};
    socklen_t fromLen = sizeof from;
    const ssize_t got = recvfrom(sock_, buf.data(), buf.size(), 0, reinterpret_cast<struct sockaddr*>(&from), &fromLen);
    if (got < 0) {
      perror("udp recvfrom error\n");
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(peerMu_);
      peer_ = from;
    }
    UdpTalkAudio audio{};
    if (UdpTalkDatagramAudio(buf.data(), static_cast<size_t>(got), &audio) && hooks_.play) hooks_.play(audio);
  }
  printf("UdpBroadcastThread return...\n");
}
