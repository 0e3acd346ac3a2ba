// fwsim's media service: queue 2 and the 6144-byte media segment.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include "fwsim.h"

namespace fwsim {

namespace {

// Record offsets after the type word: src 0, cmd 4, ret 8, flag 12, length
// 16, data 20 (240 bytes).
constexpr size_t kData = 20;
constexpr size_t kDataSize = 240;

// The commands that get no answer; every other one is answered when it
// names a requester.
constexpr int kNoAnswer[] = {293, 294, 295, 296, 297, 299, 300, 301, 305, 306, 312, 315, 316, 317, 318, 1052};

bool Answered(int cmd) { return std::find(std::begin(kNoAnswer), std::end(kNoAnswer), cmd) == std::end(kNoAnswer); }

std::string Num(const char* name, long long v) { return std::string(",\"") + name + "\":" + std::to_string(v); }
std::string Str(const char* name, const std::string& json) { return std::string(",\"") + name + "\":" + json; }

struct MediaMsg {
  long mtype;
  uint8_t body[kMediaBody];
};

}  // namespace

void Sim::MediaLoop() {
  MediaMsg m;
  while (!stop_.load()) {
    ssize_t n = msgrcv(qid_, &m, kMediaBody, kMediaId, IPC_NOWAIT | MSG_NOERROR);
    if (n < 0) {
      if (errno == EIDRM || errno == EINVAL) break;
      SleepMs(1);
      continue;
    }
    const uint8_t* b = m.body;
    const int src = GetI32(b), cmd = GetI32(b + 4), flag = GetI32(b + 12), length = GetI32(b + 16);
    std::string j = Num("type", m.mtype) + Num("size", static_cast<long long>(n)) + Num("src", src) +
                    Num("cmd", cmd) + Num("ret", GetI32(b + 8)) + Num("flag", flag) + Num("length", length);
    if (static_cast<size_t>(n) != kMediaBody) j += Str("error", "\"unexpected size\"");
    j += Str("data", "\"" + Hex(b + kData, kDataSize) + "\"");
    const uint8_t* d = b + kData;
    if (cmd == 305) {
      // Play a sound file: times, value, path (128 bytes), value2.
      j += Num("times", GetI32(d)) + Num("value", GetI32(d + 4)) +
           Str("path", JsonText(d + 8, strnlen(reinterpret_cast<const char*>(d + 8), 128))) +
           Num("value2", GetI32(d + 136));
    } else if (cmd == 306) {
      j += Str("play", "\"stop\"");
    } else if (cmd == 1052) {
      j += Str("text", JsonText(d, strnlen(reinterpret_cast<const char*>(d), kDataSize)));
    }
    Bytes seg;
    if (flag == 1) {
      if (length <= 0 || static_cast<size_t>(length) > kMediaShmSize) {
        j += Str("error", "\"segment length outside the segment\"");
      } else {
        void* a = shmat(mediaShm_, nullptr, SHM_RDONLY);
        if (a != reinterpret_cast<void*>(-1)) {
          seg.assign(static_cast<uint8_t*>(a), static_cast<uint8_t*>(a) + length);
          shmdt(a);
          j += Str("segment", "\"" + Hex(seg.data(), seg.size()) + "\"");
        }
      }
    }
    journal_.Write("media", "req", j);
    served_.fetch_add(1);
    if (cmd == 294 && seg.size() >= 12 && GetI32(seg.data()) == 221) {
      // Passed on to the stream service (another process, maybe), which
      // goes on from the stream's next key frame.
      const int stream = GetI32(seg.data() + 8);
      journal_.Write("media", "idr", Num("stream", stream));
      if (stream == 0 || stream == 1) {
        const std::string path = "/tmp/fwsim-stream-idr." + std::to_string(stream);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
      }
    }
    if (!Answered(cmd) || src == 0) continue;
    std::vector<Fault> faults = CurrentFaults(cmd);
    int result = 0;
    bool silent = false;
    for (const Fault& f : faults) {
      if (f.word == "result") result = static_cast<int>(f.value);
      if (f.word == "silent") silent = true;
      if (f.word == "slow") SleepMs(f.value);
    }
    if (silent) continue;
    MediaMsg a;
    memset(&a, 0, sizeof a);
    a.mtype = src;
    memcpy(a.body, b, kMediaBody);
    PutI32(a.body + 8, result);
    int rc = msgsnd(qid_, &a, kMediaBody, IPC_NOWAIT);
    journal_.Write("media", "answer", Num("cmd", cmd) + Num("to", src) + Num("ret", result) + (rc == 0 ? "" : Num("send_errno", errno)));
  }
}

}  // namespace fwsim
