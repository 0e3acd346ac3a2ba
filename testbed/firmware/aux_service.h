// fwsim's aux service, the unit's local communication service as process
// `zembo_server`: the TCP link on 127.0.0.1:PTZPort (frames of flag
// 0x51589158, length, XML text) and queue 6. Its codec is its own.
//
// Journal events (service "aux"): start, connect, login (user, match; never
// the password), frame (each later frame: Msg_type, Msg_code, Msg_flag,
// text), pushed, closed, queue (each queue-6 record), fault.
//
// Faults (--fault): auth=0|1 (the CMD_USER_AUTH flag answered; default: 0
// when the account matches, else 1), auth-empty-body (that answer with the
// empty body <MESSAGE_BODY/>), auth-silent, close-after-login, bad-flag,
// bad-length=N, byte-at-a-time, bad-header. The last four act on every
// pushed frame.
//
// Control file, looked at every 20 ms; each line is done once:
//   alarm CODE:FLAG:DATA [CODE:FLAG:DATA...]   one report with these items
//                                               (DATA "level=N": Alarm_level N)
//   message CODE FLAG [BODY]                    a message of another code
//   close                                       drop the connection
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace fwsim {

class Journal;

struct AuxOptions {
  int port = 8091;
  std::string user;      // the account the login must carry
  std::string password;
  std::string control;   // "" = none
  std::vector<std::string> faults;
};

class AuxService {
 public:
  AuxService(Journal* journal, AuxOptions o);
  ~AuxService();
  int Start();
  void Stop();

 private:
  void TcpLoop();
  void QueueLoop();
  void Serve(int fd);
  bool Has(const char* word, std::string* value = nullptr) const;
  bool Push(int fd, const std::string& text);
  bool SendBytes(int fd, const std::string& bytes, bool slow);
  bool Control(int fd);

  Journal* journal_;
  AuxOptions opt_;
  std::atomic<bool> stop_{false};
  int listen_ = -1;
  int qid_ = -1;
  std::thread tcp_, queue_;
};

// The first account of a UserConfig fixture (main/203.xml), unescaped.
bool FixtureAccount(const std::string& fixtures, std::string* user, std::string* password);
// PTZPort of the MediaStreamConfig fixture (main/600.xml), or -1.
int FixturePtzPort(const std::string& fixtures);

}  // namespace fwsim
