// fwsim's recording service (`quorl_server`) on channel 5: it journals every
// request and answers the format (5) and unmount (6) requests with a record
// typed with the requester's id that repeats the command and carries a
// chosen result. Its record code is its own, typed from the bus layout:
// body = src, cmd, result (little-endian words at 0, 4, 8), payload[1024].
//
// Journal events (service "record"): start; req {type, size, src, cmd,
// result, and per command: a, b, c, length (3) or text (4, 5, 6, 1052)};
// answer {to, cmd, result}; fault.
//
// Faults, "WORD[=VALUE] [cmd=N]":
//   slow=MS     answer MS ms after the request (other requests are read meanwhile)
//   result=N    answer with result N
//   wrong       before a format's answer, send an unmount answer (cmd 6)
//   silent      read nothing: queue 5 fills
#pragma once

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "fwsim.h"

namespace fwsim {

constexpr int kRecordId = 5;
constexpr size_t kRecordBody = 1036;
constexpr size_t kRecordPayload = 1024;

struct RecordOptions {
  std::string journal;              // "" = none
  std::vector<std::string> faults;
  bool keepLines = false;
};

struct RecordFault {
  std::string word;
  long value = 0;
  int cmd = 0;  // 0: every command
};
// -1 with `err` when the line is not understood.
int ParseRecordFault(const std::string& line, RecordFault* out, std::string* err);

class RecordSim {
 public:
  explicit RecordSim(RecordOptions o);
  ~RecordSim();
  RecordSim(const RecordSim&) = delete;
  RecordSim& operator=(const RecordSim&) = delete;

  int Start();
  void Stop();
  const Journal& journal() const { return journal_; }
  int Served() const { return served_.load(); }

 private:
  struct Pending {
    int64_t due;
    long to;
    int cmd;
    int result;
  };
  void Loop();
  void Serve(const uint8_t* body, size_t n, long type);
  void SendAnswer(long to, int cmd, int result);
  const RecordFault* Find(const char* word, int cmd) const;

  RecordOptions opt_;
  std::vector<RecordFault> faults_;
  Journal journal_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> served_{0};
  std::vector<Pending> pending_;
  int qid_ = -1;
};

// `fwsim --service record ...` as a program, until *stop; its exit status.
int RunRecordService(const RecordOptions& o, volatile sig_atomic_t* stop);

}  // namespace fwsim
