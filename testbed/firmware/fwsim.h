// fwsim: the simulated firmware services of the unit. One service a run:
// main (main control on queue 1, the system segment and the shared
// configuration copy), media (queue 2 and its segment), stream (queue 21),
// log (the UDP log collector), aux (the communication link and queue 6),
// talk (the audio service on UDP 9998) and web (queue 3: the time-zone
// notice, journalled as cmd, len and text; fault "absent" creates no queue,
// "full" never reads). Tests run a service in-process (Sim); the fwsim
// program wraps the same object, and its keeper runs main as `yarvel`,
// stream as `cmemstreamd` and aux as `zembo_server`.
//
// Journal events of main: start, mark (the shared copy is filled), idle
// (queue 1 found empty for the first time: ready for requests), req, answer,
// fault, exit.
//
// Faults, given with --fault or as lines of the control file (re-read for
// every request), each "WORD[=VALUE] [cmd=N[,N...]]" (no cmd=: every request):
//   slow=MS          answer MS milliseconds late
//   silent           never answer
//   wrong-cmd-first  answer once with cmd+1000 first, then rightly
//   wrong-cmd-only   answer only with cmd+1000
//   result=N         answer with result N (payload as usual)
//   offset=N         announce the payload at N (written there only if it fits)
//   length=N         announce N payload bytes
//   body60           answer with a 60-byte body
//   bad-xml          an XML answer that is not well formed
//   jam              fill queue 1 until sends with IPC_NOWAIT fail, then stop reading
//   remove-queue     remove queue 1, then stop reading
//   exit[=STATUS]    end the process
// jam, remove-queue and exit without cmd= act as soon as they are seen (the
// control file is also looked at while idle); with cmd= they act on that
// request. From the control file each of these three is done once: fwsim
// deletes its line when it acts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fw_wire.h"
#include "stream_service.h"

// Media service (queue 2 and its segment): each record and segment payload
// is journaled ("req"; "idr" for a key-frame request); commands that want an
// answer get one, with result 0 or the result=N fault's. The aux service:
// aux_service.h.

namespace fwsim {

enum class Service { kMain, kMedia, kStream, kLog, kAux, kTalk, kWeb };
enum class MarkMode { kNow, kLater, kNever };

struct Options {
  Service service = Service::kMain;
  std::string fixtures;            // folder of main/<id>.xml, main/cmd<N>.bin, image.fields
  std::string fields;              // field fixture of the image ("" = fixtures/image.fields)
  std::string journal;             // "" = none
  std::string control;             // control file ("" = none)
  std::vector<std::string> faults; // each like a control-file line
  MarkMode mark = MarkMode::kNow;
  int markDelayMs = 0;             // kLater
  bool keepLines = false;          // keep journal lines in memory (in-process tests)
  // Stream service (stream_service.h): --sources DIR, --segment BYTES,
  // --aac, --private-data 0|1, --stream-fault SPEC. Private data is off
  // also when the MediaConfig fixture (main/500.xml) disables it.
  std::string sources;
  size_t segmentSize = 2 * 1024 * 1024;
  bool aac = false;
  bool privateData = true;
  std::vector<std::string> streamFaults;
  bool inProcess = true;  // the program clears it
  int port = -1;                   // aux: TCP port (-1 = the fixture's PTZPort, else 8091)
  std::string talkAudio;           // talk: file the played audio is appended to
  // main: command 1043 writes this JPEG to the named directory/file in three
  // pieces 60 ms apart, then appends "alarm 23:1:PATH" to `auxControl` (the
  // aux service's control file). Faults (cmd=1043): snap-grows (a piece
  // every 40 ms for 30 s, reported after the first; a gap of 60 ms or more
  // between two pieces is journalled as "snap_gap"), snap-empty (an empty
  // file), snap-no-event (no report), snap-other-path (another path reported).
  std::string snapJpeg;
  std::string auxControl;
};

// Command line: --service NAME [--fixtures DIR] [--fields FILE] [--journal FILE]
// [--control FILE] [--fault SPEC]... [--mark now|never|MS] [--keeper] and the
// service's own options (fwsim's usage text); 0, 1 for --help, -1 with `err`.
int ParseArgs(int argc, char** argv, Options* out, bool* keeper, std::string* err);

// The record service's and the adapter services' command line, which takes
// only --service NAME [--journal FILE] [--fault SPEC]... [--keeper]; 0, 1 for
// --help, -1 with `err`. The service's name is not looked at here.
struct QueueServiceArgs {
  std::string service;
  std::string journal;  // "" = none
  std::vector<std::string> faults;
  bool keeper = false;
};
int ParseQueueServiceArgs(int argc, char** argv, QueueServiceArgs* out, std::string* err);
const char* ServiceName(Service s);

struct Fault {
  std::string word;
  long value = 0;
  bool hasValue = false;
  std::vector<int> cmds;  // empty: every request
  std::string line;       // as written (control-file lines are deleted by it)
  bool Matches(int cmd) const;
};
// One fault line; -1 with `err` when it is not understood.
int ParseFault(const std::string& line, Fault* out, std::string* err);

// Field fixture: "OFFSET WIDTH VALUE" a line, OFFSET in the image, VALUE a
// decimal or 0x number (width 1, 2 or 4, little-endian) or a "quoted text"
// (NUL-padded to WIDTH, at most WIDTH-1 bytes); '#' starts a comment.
int LoadFields(const std::string& path, Bytes* image, std::string* err);

// The journal: one JSON object a line, appended with one write per line so
// that a keeper and its child can share the file.
class Journal {
 public:
  Journal() = default;
  ~Journal();
  int Open(const std::string& path, bool keepLines);
  // `fields` are JSON members without braces (",\"k\":v..." or "").
  void Write(const char* service, const char* event, const std::string& fields);
  std::vector<std::string> Lines() const;
  bool WaitFor(const std::function<bool(const std::string&)>& match, int timeoutMs, std::string* out = nullptr) const;

 private:
  int fd_ = -1;
  bool keep_ = false;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::string> lines_;
};

int64_t MonoMs();

class TalkService;

class Sim {
 public:
  explicit Sim(Options o);
  ~Sim();
  Sim(const Sim&) = delete;
  Sim& operator=(const Sim&) = delete;

  // Creates the service's queues and segments and starts its thread; 0 or -1.
  int Start();
  void Stop();
  const Journal& journal() const { return journal_; }
  // Requests of the main service served so far.
  int Served() const { return served_.load(); }
  // Set by an exit fault: the status the process should end with.
  int ExitStatus() const { return exitStatus_.load(); }
  bool Exited() const { return exited_.load(); }
  // The stream service while it runs, else nullptr.
  StreamService* stream() { return stream_.get(); }

 private:
  void MainLoop();
  void QueueLoop(int qid, long type, size_t body, const char* service);
  void LogLoop();
  void MediaLoop();
  void WebLoop();
  void ServeMain(const uint8_t* body, size_t n);
  void Answer(const SysRecord& req, int cmd, int result, int flag, const Bytes& payload,
              const std::vector<Fault>& faults);
  bool BuildAnswer(const SysRecord& req, const uint8_t* payload, int* flag, Bytes* out, int* result);
  std::vector<Fault> CurrentFaults(int cmd);
  bool ImmediateActions(const std::vector<Fault>& faults, int cmd);
  void DropControlLine(const std::string& line);
  void DoJam();
  void Idle();
  bool SleepMs(long ms);
  void MarkCopy();
  void StartSnapshot(const uint8_t* payload, const std::vector<Fault>& faults);
  std::string ReadFixture(const std::string& name, bool* found) const;

  Options opt_;
  Journal journal_;
  std::unique_ptr<StreamService> stream_;
  std::thread thread_;
  std::thread markThread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> stuck_{false};
  std::atomic<int> served_{0};
  std::atomic<int> exitStatus_{0};
  std::atomic<bool> exited_{false};

  int qid_ = -1;
  int sysShm_ = -1;
  uint8_t* sys_ = nullptr;
  int cfgShm_ = -1;
  uint8_t* cfg_ = nullptr;
  int mediaShm_ = -1;
  int udp_ = -1;
  std::unique_ptr<class AuxService> aux_;
  Bytes image_;
  std::vector<std::string> xmlSets_;  // by index of ModuleParts(); "" = fixture
  std::vector<bool> xmlSet_;
  std::string replayName_;
  std::vector<Fault> optFaults_;
  std::vector<bool> optDone_;
  int64_t controlSeen_ = 0;
  int drained_ = 0;  // jam filler read since the start
  std::unique_ptr<TalkService> talk_;
  std::mutex snapMu_;
  std::vector<std::thread> snapThreads_;
};

// Appends text to the aux service's control file, which the service takes
// by renaming it away, reading it and deleting it. Under an exclusive flock,
// written only into the file still named path: a writer that opened it just
// before the service took it would otherwise write into the deleted file.
bool AppendControl(const std::string& path, const std::string& text);

}  // namespace fwsim
