#include "acc_udp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace accsim {

DatagramSender::~DatagramSender() { Close(); }

void DatagramSender::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

int DatagramSender::Open(const DatagramSpec& spec, std::string* err) {
  Close();
  auto fail = [&](const std::string& why) {
    if (err) *err = why + ": " + strerror(errno);
    Close();
    return -1;
  };
  struct sockaddr_in src {}, dst {};
  src.sin_family = AF_INET;
  dst.sin_family = AF_INET;
  dst.sin_port = htons(spec.port);
  if (inet_pton(AF_INET, spec.from.c_str(), &src.sin_addr) != 1 || inet_pton(AF_INET, spec.to.c_str(), &dst.sin_addr) != 1) {
    errno = EINVAL;
    return fail("bad address");
  }
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return fail("socket");
  const int one = 1;
  if (setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) return fail("SO_BROADCAST");
  if (bind(fd_, reinterpret_cast<struct sockaddr*>(&src), sizeof src) != 0) return fail("bind " + spec.from);
  if (IN_MULTICAST(ntohl(dst.sin_addr.s_addr))) {
    struct ip_mreqn m {};
    m.imr_address = src.sin_addr;
    if (setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &m, sizeof m) != 0) return fail("IP_MULTICAST_IF");
    const unsigned char loop = 1, ttl = 1;
    if (setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) return fail("IP_MULTICAST_LOOP");
    if (setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) return fail("IP_MULTICAST_TTL");
  }
  static_assert(sizeof to_ >= sizeof dst, "address room");
  memcpy(to_, &dst, sizeof dst);
  return 0;
}

int DatagramSender::Send(const uint8_t* p, size_t n) {
  if (fd_ < 0) return -1;
  const ssize_t sent = sendto(fd_, p, n, 0, reinterpret_cast<const struct sockaddr*>(to_), sizeof(struct sockaddr_in));
  return sent == static_cast<ssize_t>(n) ? 0 : -1;
}

}  // namespace accsim
