// fwsim's partner-platform adapter services, one per queue, each startable
// alone under its firmware name: 7 tarnel_server, 8 velmor, 9 the P2P
// service (run as brevon_caster, the process the unit restarts when a P2P
// send fails), 12 pelk_adaptor, 15 sonvik_server, 16 nx_server. Each journals
// every record of its queue. Its record code is its own, typed from the bus
// layout: body = src, cmd, reserved, result (little-endian words at 0, 4, 8,
// 12), then from 16: six time words, three values and text[220] (131), the
// zone text (1052), data[128] with its length at 144 (1096).
//
// Journal events (service = the firmware name): start {qid, queue}; req
// {type, size, src, cmd, and per command: time, values, text, text_length
// (131); text, text_length (1052); length, data (1096)}; answer {to, cmd,
// result, delay_ms}; fault {what}.
//
// Faults, "WORD[=VALUE]":
//   jam              fill the queue with records of another type until a send
//                    fails with EAGAIN, then stop reading
//   remove-queue     remove the queue, then stop reading
//   login=MS         answer a login-state request (1073) MS ms late (default 0)
//   login=never      never answer one
//   login-wrong      answer it with cmd 1074
//   status=N         the answer's result (default 1)
#pragma once

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "fwsim.h"

namespace fwsim {

constexpr size_t kAdapterBody = 272;

// The firmware name of an adapter queue, or nullptr for another id.
const char* AdapterProcessName(int queue);
// The queue of a service name (tarnel_server, velmor, p2p, pelk_adaptor,
// sonvik_server, nx_server), or -1.
int AdapterQueueByName(const std::string& name);

struct AdapterOptions {
  int queue = 12;
  std::string journal;  // "" = none
  std::vector<std::string> faults;
  bool keepLines = false;
};

class AdapterSim {
 public:
  explicit AdapterSim(AdapterOptions o);
  ~AdapterSim();
  AdapterSim(const AdapterSim&) = delete;
  AdapterSim& operator=(const AdapterSim&) = delete;

  int Start();
  void Stop();
  const Journal& journal() const { return journal_; }
  int Served() const { return served_.load(); }
  // Faults while running (in-process tests).
  void Jam();
  void RemoveQueue();

 private:
  struct Pending {
    int64_t due;
    long to;
  };
  void Loop();
  void Serve(const uint8_t* body, size_t n, long type);
  void SendLoginAnswer(long to, int64_t delay);

  AdapterOptions opt_;
  const char* name_ = "adapter";
  Journal journal_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> reading_{true};
  std::atomic<int> served_{0};
  std::atomic<int> qid_{-1};
  std::vector<Pending> pending_;
  bool loginNever_ = false;
  bool loginWrong_ = false;
  long loginDelay_ = 0;
  int status_ = 1;
  bool jamAtStart_ = false;
  bool removeAtStart_ = false;
};

// `fwsim --service NAME ...` for an adapter service as a program, until
// *stop; its exit status.
int RunAdapterService(const AdapterOptions& o, volatile sig_atomic_t* stop);

}  // namespace fwsim
