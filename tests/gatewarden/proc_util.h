// What the supervisor's tests read about processes from /proc.
#pragma once

namespace gwtest {

// When the process was made (its fork), in milliseconds since boot; -1 when
// it cannot be read.
long long StartedMs(int pid);

}  // namespace gwtest
