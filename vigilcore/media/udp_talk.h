// UDP talk: audio that arrives as access frames in UDP datagrams, by
// broadcast to the access connection's local port or by multicast on port
// 1220, handed to talk playback by one receive thread. The thread is woken
// by an eventfd at a stop and joined before the socket is closed, so a stop
// and a new start never leave a second thread or a thread on a closed (and
// maybe reused) descriptor.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// Header length of an access frame by its kind text (the two kind letters
// and header byte 6): "vd", "ad", "md", "av" 92; "fl", "xd", "js" 76; else 72.
int GetFrameHeadLen(const char* kind);
// Kind code: "vd" 1, "ad" 2, "av" 3, "md" 5, "fl" 6, "xd" 7, else 4.
int GetFrameKindCode(const char* kind);

// The audio of one datagram: what follows the length prefix and the header,
// with the two format values of header byte 73. False for a datagram of
// 4 + header length bytes or less (nothing to play).
struct UdpTalkAudio {
  const uint8_t* data;
  int len;
  int formatLow;   // bits 0..1
  int formatHigh;  // bits 2..7
};
bool UdpTalkDatagramAudio(const uint8_t* d, size_t n, UdpTalkAudio* out);

constexpr uint16_t kUdpMulticastPort = 1220;

class UdpTalk {
 public:
  // Starts talk playback (0 success); stops it (0 success); plays one
  // datagram's audio.
  struct Hooks {
    std::function<int()> startTalk;
    std::function<int()> stopTalk;
    std::function<void(const UdpTalkAudio&)> play;
  };
  explicit UdpTalk(Hooks hooks);
  ~UdpTalk();

  // 0 started (or a mode already set: nothing done); -3 no socket, an
  // option failed or the port stayed taken (three binds 1 s apart); -4
  // SO_REUSEADDR failed (broadcast) or the group could not be joined
  // (multicast); -1 the talk start failed.
  int RequestBroadcast(uint16_t localPort);
  int RequestMulticast(const char* group);
  // 0 (also when that mode was not set).
  int StopBroadcast();
  int StopMulticast();
  // Stops `mode` (1 broadcast, 2 multicast); 0.
  int Stop(int mode);

  int Mode() const { return mode_.load(); }  // 0 none, 1 broadcast, 2 multicast
  bool ThreadRunning() const { return thread_.joinable(); }
  int Socket() const { return sock_; }
  // The sender of the last datagram.
  struct sockaddr_in Peer() const;

  // Bind tries and their spacing (tests shorten the pause).
  int bindTries = 3;
  unsigned bindPauseMs = 1000;

 private:
  int OpenSocket(uint16_t port, bool multicast, const char* who);
  int Start(int sock, int mode);
  void Loop();

  Hooks hooks_;
  std::mutex mu_;  // the talk mutex: start and stop
  std::atomic<int> mode_{0};
  int sock_ = -1;
  int wake_ = -1;
  struct ip_mreq membership_ {};
  mutable std::mutex peerMu_;
  struct sockaddr_in peer_ {};
  std::thread thread_;
};
