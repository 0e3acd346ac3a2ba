#include "peer_netns.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vctest {

namespace {

const char* PeerNetnsPath() {
  const char* p = getenv("DEVSANDBOX_PEER_NETNS");
  return p != nullptr && p[0] != '\0' ? p : "/run/devsandbox/peer-netns";
}

}  // namespace

bool OnPeerSide(const std::function<void()>& fn) {
  int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (home < 0) return false;
  int peer = open(PeerNetnsPath(), O_RDONLY | O_CLOEXEC);
  if (peer < 0 || setns(peer, CLONE_NEWNET) != 0) {
    fprintf(stderr, "cannot enter the network side %s: %s\n", PeerNetnsPath(), strerror(errno));
    if (peer >= 0) close(peer);
    close(home);
    return false;
  }
  close(peer);
  fn();
  if (setns(home, CLONE_NEWNET) != 0) {
    // A test thread left on the wrong side would give misleading results.
    fprintf(stderr, "cannot come back from the network side: %s\n", strerror(errno));
    abort();
  }
  close(home);
  return true;
}

int PeerSystem(const char* cmd) {
  int rc = -1;
  if (!OnPeerSide([&] { rc = system(cmd); })) return -1;
  return rc;
}

int SetPeerLink(bool up) {
  return PeerSystem(up ? "ip link set veth0 up && ip route replace 224.0.0.0/4 dev veth0" : "ip link set veth0 down");
}

}  // namespace vctest
