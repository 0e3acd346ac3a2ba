// accsim's auth-server role: announcement and settings datagrams to the
// unit's UDP port 1222 sent from a chosen source address (the access
// server's .100 or .101, or anyone else), and a TCP listener on the
// announced address that records every frame of the unit's auth session as
// one JSON line (FrameJson) and can push messages, stay silent or close.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acc_codec.h"

namespace accsim {

// One datagram from `from` (bound with port 0) to to:port; 0 or -1.
int SendAuthDatagram(const std::string& from, const std::string& to, int port, const Bytes& bytes);

struct AuthServerOptions {
  std::string addr = "192.168.1.100";
  int port = 7001;
  std::string record;   // JSON lines file ("" = in memory only)
  bool silent = false;  // accept, then read nothing
};

class AuthServer {
 public:
  explicit AuthServer(AuthServerOptions o);
  ~AuthServer();
  AuthServer(const AuthServer&) = delete;
  AuthServer& operator=(const AuthServer&) = delete;

  int Start();
  void Stop();
  // Frames recorded so far, and their JSON lines.
  std::vector<Frame> Frames() const;
  std::vector<std::string> Lines() const;
  int Connections() const { return connections_.load(); }
  // Waits until `match` holds for a recorded frame; the frame's index or -1.
  int WaitFrame(const std::function<bool(const Frame&)>& match, int timeoutMs, size_t from = 0) const;
  // Sends an xm frame with `text` on the current connection; 0 or -1.
  int Send(const std::string& text);
  // Closes the current connection.
  void CloseClient();

 private:
  void Loop();

  AuthServerOptions opt_;
  int listen_ = -1;
  std::atomic<int> client_{-1};
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Frame> frames_;
  std::vector<std::string> lines_;
};

}  // namespace accsim
