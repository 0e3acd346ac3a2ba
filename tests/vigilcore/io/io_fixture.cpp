#include "io_fixture.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace iotest {

SessionPeer::SessionPeer() {
  int sv[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
  snprintf(ctx.devid, sizeof ctx.devid, "%s", "{IO-TEST-DEVICE}");
  lib.m_pContext = &ctx;
  lib.timing.writableWaitSec = 1;
  ctx.accessLib = &lib;
  lib.SetSocket(sv[0]);
  peer_ = sv[1];
  ctx.bDeviceOnline = 1;
}

SessionPeer::~SessionPeer() {
  lib.m_bStop = 1;
  lib.WakeAll();
  if (peer_ >= 0) close(peer_);
}

bool SessionPeer::Next(accsim::Frame* f, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (dec_.Next(f) == accsim::StreamDecoder::kFrame) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{peer_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) != 1) return false;
    uint8_t buf[4096];
    const ssize_t n = read(peer_, buf, sizeof buf);
    if (n <= 0) return false;
    dec_.Feed(buf, static_cast<size_t>(n));
  }
}

std::string SessionPeer::Ord(const accsim::Frame& f) {
  std::string v;
  if (f.kind != "xm" || !accsim::XmlAttr(f.Text(), "ord", &v)) return "";
  return v;
}

}  // namespace iotest
