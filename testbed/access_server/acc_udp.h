// accsim's talk datagrams: access frames sent as UDP datagrams from one of
// the servers' addresses on the network side, as unicast, broadcast or
// multicast. The caller's thread must be on the network side when the
// sender opens (its socket stays there).
#pragma once

#include <cstdint>
#include <string>

#include "acc_codec.h"

namespace accsim {

struct DatagramSpec {
  std::string from = "192.168.1.100";  // source address (.100 or .101)
  std::string to = "192.168.1.255";    // unicast, broadcast or a group
  uint16_t port = 0;
};

class DatagramSender {
 public:
  DatagramSender() = default;
  ~DatagramSender();
  DatagramSender(const DatagramSender&) = delete;
  DatagramSender& operator=(const DatagramSender&) = delete;

  // Opens the socket bound to `from`: broadcast allowed, and for a group
  // (224.0.0.0/4) the outgoing interface is the one holding `from`, with
  // loop-back on and a TTL of 1. 0, else -1 with `err`.
  int Open(const DatagramSpec& spec, std::string* err);
  // One datagram; 0 when all of it went out.
  int Send(const uint8_t* p, size_t n);
  int Send(const Bytes& b) { return Send(b.data(), b.size()); }
  void Close();

 private:
  int fd_ = -1;
  uint8_t to_[16] = {};  // struct sockaddr_in
};

// One "ad" talk frame for a datagram: the length word, the 92-byte header
// and the audio, byte 73 holding sync flag and count.
inline Bytes TalkDatagram(const std::string& devid, const Bytes& audio, int syncFlag = 0, int count = 0) {
  return EncodeTalkAudio(devid, syncFlag, count, audio);
}

}  // namespace accsim
