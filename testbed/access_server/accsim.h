// accsim: the simulated access server. It accepts the unit, answers the
// login and the keepalive, sends scripted frames and records every frame it
// receives. Tests run it in-process (AccServer); the accsim program wraps
// the same object for scenario runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acc_codec.h"
#include "acc_files.h"

namespace accsim {

// How the login ("dev_login") is answered.
enum class LoginReply {
  kDev,      // root ord="dev_login_ret" with sess, time, client_id
  kUsr,      // the same with ord="usr_login_ret"
  kBare,     // root with ord only: none of sess, time, client_id
  kNoRoot,   // XML without a root element
  kNothing,  // no answer at all
};

struct ScriptStep {
  int delayMs = 0;  // after the previous step (the first: after the login)
  Bytes frame;      // whole frame, length word included
};

struct ServerOptions {
  std::string addr = "127.0.0.1";
  uint16_t port = 0;  // 0: any free port (Port() tells)
  LoginReply login = LoginReply::kDev;
  int sess = 1;
  std::string time;  // "" = the current UTC time
  std::string clientId = "accsim";
  bool sendClientId = true;
  bool replyPeriod = true;  // answer period_resp with period_resp_ret
  bool refuse = false;      // close every connection at once
  bool silent = false;      // read and record, never answer
  int closeAfter = 0;       // close a connection after this many frames (0: never)
  std::vector<ScriptStep> script;
  std::string recordPath;   // one JSON line per received frame
  std::string devid;        // header identifier of the frames accsim sends
  bool verbose = false;     // one line per frame on stdout
  // Called on the server thread for every received frame; with keepFrames
  // off the frames are not stored (a long run), so Frames() and WaitFrame
  // see none.
  std::function<void(const Frame&)> onFrame;
  bool keepFrames = true;
};

int ParseLoginReply(const std::string& word, LoginReply* out);

// Script text: one step a line, "DELAY_MS KIND [@FILE] [TEXT]"; '#' starts a
// comment line. xm (and other two-letter kinds): TEXT or the file is the
// body. fl, xd, js: TEXT is the XML, the file the data. ad, vd, md, av: the
// file (or TEXT) is the payload. raw: the file is sent as it is. file: the
// file as send_start, "fl" frames and send_end, TEXT as ParseFileSpec reads
// it (id=N [sess=N] [chunk=N] [stop=N] [no-end] [size=N]). talk: the file
// as "ad" frames, TEXT as ParseTalkSpec reads it ([chunk=N] [pace=MS]
// [codec=N] [sync=F] [cnt=N] [stop=N]), the first frame after DELAY_MS, the
// others `pace` apart. Relative files
// are taken from `baseDir`.
int ParseScript(const std::string& text, const std::string& baseDir, const std::string& devid,
                std::vector<ScriptStep>* out, std::string* err);

// Command line of the accsim program: 0, 1 for --help, -1 with `err` on a
// bad option.
int ParseArgs(int argc, char** argv, ServerOptions* out, std::string* err);

// The XML texts accsim answers with ("" for LoginReply::kNothing).
std::string LoginReplyText(const ServerOptions& o);
std::string PeriodReplyText(int sess, const std::string& time);
std::string NowText();

class AccServer {
 public:
  explicit AccServer(ServerOptions o);
  ~AccServer();
  AccServer(const AccServer&) = delete;
  AccServer& operator=(const AccServer&) = delete;

  // Binds, listens and starts the server thread; 0 or -1.
  int Start();
  void Stop();
  uint16_t Port() const { return port_; }

  // Sends a whole frame to the connected unit; 0 when all of it went out.
  int Send(const Bytes& frame);
  int SendXml(const std::string& xml);
  // Sends `data` as a file transfer (send_start, fl frames, send_end); 0
  // when every frame went out.
  int SendFile(const Bytes& data, const FileSendSpec& spec);
  // Drops the current connection (the unit sees the server close).
  void Disconnect();
  // Stops reading the connection for `ms` (the unit's sends fill the
  // socket buffers and then wait).
  void PauseReading(int ms);

  int Accepted() const { return accepted_.load(); }
  bool Connected() const;
  bool WaitAccepted(int n, int timeoutMs);
  // Waits until no connection is open.
  bool WaitDisconnected(int timeoutMs);

  size_t FrameCount() const;
  std::vector<Frame> Frames() const;
  // Waits for a received frame at index >= `from` that matches.
  bool WaitFrame(const std::function<bool(const Frame&)>& match, int timeoutMs, Frame* out = nullptr,
                 size_t from = 0);
  // The "fl" frames received for a transfer id, reassembled; false when none
  // and no send_end came for it. A send_end notice writes the transfer's
  // line (Reassembly::Json) to the record file.
  bool Received(int id, Reassembly* out) const;
  // Waits until the transfer's send_end came; false on time-out (`out` then
  // holds what arrived).
  bool WaitFileEnd(int id, int timeoutMs, Reassembly* out);
  void ForgetFile(int id);

 private:
  void Run();
  void OnAccept();
  void OnReadable();
  void OnFrame(const Frame& f);
  void NoteFile(const Frame& f);  // under framesMu_
  void CloseConn();
  int SendLocked(const uint8_t* p, size_t len);
  void RunScript();

  ServerOptions opt_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::atomic<long long> pauseUntilMs_{0};  // steady clock

  mutable std::mutex connMu_;  // guards connFd_ against concurrent sends
  int connFd_ = -1;
  std::condition_variable connCv_;

  StreamDecoder decoder_;
  int connFrames_ = 0;
  size_t scriptNext_ = 0;
  bool scriptRunning_ = false;
  std::chrono::steady_clock::time_point scriptDue_;

  mutable std::mutex framesMu_;
  std::condition_variable framesCv_;
  std::vector<Frame> frames_;
  std::vector<Reassembly> files_;  // under framesMu_
  FILE* record_ = nullptr;
};

}  // namespace accsim
