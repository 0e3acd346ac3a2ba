// The sandbox's network side: the network namespace holding veth0, the other
// end of eth0's link, with the servers' addresses 192.168.1.1, .100 and .101.
// An in-process simulator listens there so that the unit's traffic really
// crosses the link.
#pragma once

#include <functional>

namespace vctest {

// Runs fn with the calling thread on the network side, then brings the thread
// back. Sockets made in fn stay on that side; threads started in fn live
// there, and so do processes started from it (system(), fork()). False, with
// fn not run, when the side cannot be entered.
bool OnPeerSide(const std::function<void()>& fn);

// OnPeerSide around a shell line: its exit status (system()), or -1.
int PeerSystem(const char* cmd);

// Pulls (false) or restores (true) eth0's link from the network side: veth0
// down or up. Restoring also brings back the side's multicast route, which
// the kernel drops with the link. The exit status of the commands (0: done).
int SetPeerLink(bool up);

}  // namespace vctest
