// One running unit for the whole-system scenarios: fwsim's firmware services
// in the test process, accsim on the network side of the sandbox and the
// Vigilcore program, registered. A scenario that needs other firmware
// behaviour starts its own unit with other options.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "accsim.h"
#include "e2e_product.h"
#include "fwsim.h"

namespace e2e {

extern const char kDevid[];
extern const char kSources[];

struct UnitOptions {
  std::vector<std::string> streamFaults;  // the stream service's
  bool aac = false;                       // kind 2 is the AAC source
  std::vector<std::string> auxFaults;
  std::string auxControl;                 // the aux service's control file
};

class Unit {
 public:
  Unit() = default;
  ~Unit() { Stop(); }
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  // Firmware, server and program up, the login answered; 0, else -1 with why.
  int Start(const UnitOptions& o, std::string* why);
  void Stop();
  // SIGINT to the program; its wait status (-1: not ended within ms).
  int Interrupt(int ms, long long* tookMs);

  accsim::AccServer& srv() { return *srv_; }
  fwsim::Sim& sim(fwsim::Service s);
  pid_t pid() const { return pid_; }
  // The program still runs.
  bool Alive();

  // Sends a command and waits up to 5 s for the reply with `replyOrd`.
  accsim::Frame Command(const std::string& xml, const std::string& replyOrd);
  // start_av / stop_av with their "ret".
  std::string StartAv(int strm, const std::string& tp, const std::string& audEnc = "pcm");
  std::string StopAv(int strm, const std::string& tp);
  std::vector<accsim::Frame> MediaSince(size_t from, const char* kind, int stream) const;
  // Waits up to `ms` until MediaSince holds at least `n` frames: a loaded
  // machine relays fewer in a fixed time. False when they did not come.
  bool WaitMedia(size_t from, const char* kind, int stream, size_t n, int ms) const;
  // The end of the program's output, for failure messages.
  std::string OutTail() const;

 private:
  std::vector<std::unique_ptr<fwsim::Sim>> sims_;
  std::vector<fwsim::Service> kinds_;
  std::unique_ptr<accsim::AccServer> srv_;
  pid_t pid_ = -1;
  std::string out_;
};

bool IsOrd(const accsim::Frame& f, const std::string& ord);
std::string Ret(const accsim::Frame& f);
std::string Attr(const accsim::Frame& f, const char* name);
// The bodies of `frames` one after the other.
std::string Concat(const std::vector<accsim::Frame>& frames);
// Video frames of one stream checked against the source `file` (in
// kSources): each frame is the source's next packet after the one before
// it, or a key frame of the source (a run after a gap starts at a key
// frame). "" when they are, else what broke. With `wholeOnly` each frame
// need only be one of the source's, whole, with its key bits.
std::string VideoRunsFromKeyFrames(const std::vector<accsim::Frame>& frames, const std::string& file,
                                   bool wholeOnly = false);
// ffmpeg's complaints decoding `bytes` as `format` ("" when it decodes cleanly).
std::string DecodeErrors(const std::string& bytes, const std::string& format);
// Lines of a journal that hold every one of `parts`, from line `from` on.
std::vector<std::string> JournalHas(const fwsim::Sim& s, const std::vector<std::string>& parts, size_t from = 0);

}  // namespace e2e
