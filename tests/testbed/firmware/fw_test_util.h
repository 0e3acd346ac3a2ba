// Test side of the simulated firmware: a tiny main-control client typed
// here from the bus layout (not the unit's library, not fwsim's code), and
// the helpers that start the fwsim program and read its journal.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fwtest {

using Bytes = std::vector<uint8_t>;

// The fwsim program built for this machine (a host binary under ./run cross).
std::string FwsimPath();
// The hand-written fixtures in testbed/firmware/fixtures.
std::string FixturesDir();

// Starts a program without the QEMU_ and LD_ variables (a host binary under
// qemu's environment must not pick up the armhf libraries); its stdout and
// stderr go to `out` when not empty. The pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& out = "");
// Waits up to `ms` for the child; its raw wait status, or -1 on time-out.
int WaitChild(pid_t pid, int ms);
void StopChild(pid_t pid);

// Starts `fwsim ARGS... --journal JOURNAL` and waits up to 5 s for its
// `ready` event ("mark" for main, "start" for the others); the pid or -1.
pid_t StartFwsim(const std::vector<std::string>& args, const std::string& journal, const std::string& ready);

std::vector<std::string> JournalLines(const std::string& path);
// Waits until the file holds a line with every one of `parts`; the line or "".
std::string WaitLine(const std::string& path, const std::vector<std::string>& parts, int ms, size_t from = 0);
// Integer member "name":N of a JSON line (INT64_MIN when absent).
long long JsonInt(const std::string& line, const std::string& name);
bool Has(const std::string& line, const std::vector<std::string>& parts);

// Removes every queue and segment of the sandbox's IPC namespace keyed from
// /opt/ch (1, 2, 21, 22), so a test starts on a clean bus.
void ClearBus();

struct Answer {
  bool got = false;
  size_t size = 0;  // body bytes received
  int32_t src = 0, cmd = 0, flag = 0, result = 0, reserved = 0, offset = 0, length = 0;
  Bytes payload;    // read at offset/length when both lie in the segment
};

// Main-control client on queue 1: body = src, cmd, flag, result, reserved,
// offset, length (little-endian words); payload in the own slot of the
// 0x88000-byte system segment, (index - 2) * 32768.
class SysClient {
 public:
  explicit SysClient(int index = 11);
  ~SysClient();
  SysClient(const SysClient&) = delete;
  SysClient& operator=(const SysClient&) = delete;
  bool Open(int waitMs = 2000);
  void Close();
  int Send(int cmd, int flag, const Bytes& payload, int src = -1, int nowait = 0);
  // Waits up to `ms` for the next answer of the own index.
  Answer Receive(int ms);
  Answer Call(int cmd, int flag, const Bytes& payload = Bytes(), int ms = 2000);
  int qid() const { return qid_; }
  uint8_t* shm() const { return shm_; }
  long slot() const { return (index_ - 2) * 32768L; }

 private:
  int index_;
  int qid_ = -1;
  uint8_t* shm_ = nullptr;
};

// The shared configuration copy (key 22), attached read-only; null if absent.
const uint8_t* AttachConfigCopy();

Bytes Text(const std::string& s);
std::string AsString(const Bytes& b);

}  // namespace fwtest
