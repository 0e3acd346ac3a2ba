// The simulated audio service: talk datagrams on UDP 127.0.0.1:9998. It
// decodes every datagram with its own code (outer header, the optional inner
// audio header), journals it (arrival in monotonic microseconds, header
// fields, size, SHA-1 of the audio) and appends the audio to one file per
// session for sox and ffprobe. Faults:
//   closed     nothing listens on the port
//   slow=MS        a small receive buffer read slowly; drops are counted
//   status=N       writes the int N to /tmp/audio.status at the start
//   status-2byte   writes a 2-byte /tmp/audio.status
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fwsim.h"

namespace fwsim {

struct TalkDatagramView {
  bool ok = false;           // at least the 32-byte header
  uint32_t magic = 0;
  int32_t index = 0;
  uint32_t zero8 = 0;
  uint32_t stamp = 0;
  uint32_t length = 0;
  bool zeroTail = false;     // bytes 20..31 all zero
  bool inner = false;        // payload starts with the inner audio magic
  uint16_t innerType = 0, word1 = 0, word2 = 0, word3 = 0;
  const uint8_t* audio = nullptr;  // payload after the inner header when present
  size_t audioLen = 0;
};
TalkDatagramView DecodeTalkDatagram(const uint8_t* p, size_t n);
std::string Sha1Hex(const uint8_t* p, size_t n);

class TalkService {
 public:
  // `audioPath`: file the audio of every datagram is appended to ("" none).
  TalkService(Journal* journal, std::string audioPath, std::vector<std::string> faults);
  ~TalkService();
  int Start();
  void Stop();
  int Received() const { return received_.load(); }
  int Dropped() const { return dropped_.load(); }
  // Every datagram's bytes as received, in order.
  std::vector<std::vector<uint8_t>> Datagrams() const;
  // Writes the status file as told ("0".."3" or "2byte").
  static int WriteStatus(const std::string& how);

 private:
  void Loop();
  Journal* journal_;
  std::string audioPath_;
  std::vector<std::string> faults_;
  bool slow_ = false;
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> received_{0};
  std::atomic<int> dropped_{0};
  mutable std::mutex mu_;
  std::vector<std::vector<uint8_t>> datagrams_;
};

}  // namespace fwsim
