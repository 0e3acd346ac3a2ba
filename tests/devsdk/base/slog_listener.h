// The test's stand-in for the unit's log collector: a UDP socket on
// 127.0.0.1:9999 that decodes each datagram from its documented byte layout.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vctest {

struct SlogDatagram {
  size_t size = 0;
  uint32_t magic = 0;
  uint32_t time = 0;
  uint32_t index = 0;
  uint32_t level = 0;
  uint32_t module = 0;
  std::string text;        // up to the first NUL of the 256-byte field
  bool tail_zero = false;  // every byte after the text's NUL is zero
  uint16_t from_port = 0;
};

inline uint32_t Le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class SlogListener {
 public:
  SlogListener() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9999);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  }
  ~SlogListener() {
    if (fd_ >= 0) close(fd_);
  }
  SlogListener(const SlogListener&) = delete;
  SlogListener& operator=(const SlogListener&) = delete;

  bool bound() const { return bound_; }

  // The next datagram, or false when none arrives within timeout_ms.
  bool Next(SlogDatagram* d, int timeout_ms = 3000) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    unsigned char buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    ssize_t n = recvfrom(fd_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return false;
    *d = SlogDatagram();
    d->size = static_cast<size_t>(n);
    d->from_port = ntohs(from.sin_port);
    if (n < 20) return true;
    d->magic = Le32(buf);
    d->time = Le32(buf + 4);
    d->index = Le32(buf + 8);
    d->level = Le32(buf + 12);
    d->module = Le32(buf + 16);
    size_t end = 20;
    while (end < static_cast<size_t>(n) && buf[end]) ++end;
    d->text.assign(reinterpret_cast<char*>(buf + 20), end - 20);
    d->tail_zero = true;
    for (size_t i = end; i < static_cast<size_t>(n); ++i) d->tail_zero = d->tail_zero && buf[i] == 0;
    return true;
  }

  // Texts of the datagrams received until (and without) the first whose text
  // contains `marker`; false when the marker never came.
  bool TextsBefore(const std::string& marker, std::vector<std::string>* texts) {
    texts->clear();
    SlogDatagram d;
    while (Next(&d)) {
      if (d.text.find(marker) != std::string::npos) return true;
      texts->push_back(d.text);
    }
    return false;
  }

  // True when some datagram before `marker` contains `needle`.
  bool SawBefore(const std::string& marker, const std::string& needle) {
    std::vector<std::string> texts;
    TextsBefore(marker, &texts);
    for (const auto& t : texts)
      if (t.find(needle) != std::string::npos) return true;
    return false;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

}  // namespace vctest
