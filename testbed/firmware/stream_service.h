// fwsim's stream service: queue 21 and the CMEM block (key 17).
//
// It creates the segment and its 1024-byte header, and writes the frames of
// each stream kind into the frame memory behind it, a ring: each frame whole
// (from 0 when it does not fit before the end), never over a locked frame.
// Each (kind, reader id) has a cursor; a newly registered reader starts at
// its kind's newest key frame (a live stream's viewer begins at the latest
// picture it can decode, not seconds back at the ring's tail, which the
// writer is about to reuse); a reader left behind skips to the oldest frame
// of its kind. A kind starts at its source's first byte when a
// reader first registers for it, paced at the source's rate. A lock from a
// reader it does not know (registered before a restart) registers it.
//
// Sources are made by ffmpeg (MakeStreamSources) and cut into frames where
// ffprobe puts the packets; fwsim parses no codec:
//   kind 0 main.h264 (H.264 720x576, 25 fps), kind 1 sub.h265 (H.265
//   640x360, 25 fps), kind 2 audio.alaw (8 kHz, 320-byte blocks) or
//   audio.aac (ADTS), kind 4 pcm.s16le (32 kHz mono, 2560-byte blocks).
// While private data is on, 16 bytes end each video frame.
//
// Key frames on request: a file /tmp/fwsim-stream-idr.<kind> (any content;
// the media service writes it for each key-frame request, a test may too)
// makes that kind skip to its next key frame while `key-on-request` is set
// (else the request is journaled as ignored, so that a stream read from its
// start stays the source byte for byte); the service removes the file.
// RequestKey() skips in-process.
//
// Faults (Options::streamFaults, --stream-fault), one a line:
//   silent                 never answer
//   slow=MS                answer MS milliseconds late
//   killed=N               after N lock requests: the process dies of SIGKILL
//                          (in-process: the service goes silent)
//   diff_time=V[,V...]     successive registrations answer these diff_times
//   overwrite-after-unlock scribble over each frame after its unlock
//   key-on-request         honour key-frame requests (not a fault: an option)
//   wrong=ROW              every 10th frame (seq % 10 == 5) or every request
//                          of the row's kind is answered wrongly:
//     past-end     offset + length past the frame memory
//     len0         length 0
//     len-neg      length -5
//     split        a frame split at the ring's end (offset near the end)
//     vol300       GetStreamVol length 300
//     vol-neg      GetStreamVol length -1
//     offset0      nOffset 0 in the header
//     offset-past  nOffset past the segment
// Journal events (service "stream"): start, register, unregister, lock,
// unlock, vol, idr, blocked, wrong, killed, req (other commands), reply-lost
// (no room in the queue for a reply).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fw_wire.h"

namespace fwsim {

class Journal;

constexpr int kCmemKeyId = 17;
constexpr size_t kCmemHeader = 1024;
constexpr size_t kDefaultSegment = 2 * 1024 * 1024;

struct SourcePacket {
  size_t pos = 0;
  size_t size = 0;
  bool key = false;
};

struct StreamSource {
  int kind = 0;
  Bytes data;
  std::vector<SourcePacket> packets;
  int periodMs = 40;
  bool video = false;
};

// Makes the sources of `seconds` seconds in `dir` with ffmpeg; the aac file
// only when `aac`. 0 or -1 with err.
int MakeStreamSources(const std::string& dir, int seconds, bool aac, std::string* err);
// Frame bounds and key flags of a file from ffprobe.
int ProbePackets(const std::string& path, std::vector<SourcePacket>* out, std::string* err);
// The sources of `dir` (audio.aac for kind 2 when `aac`).
int LoadStreamSources(const std::string& dir, bool aac, std::vector<StreamSource>* out, std::string* err);

struct StreamOptions {
  size_t segmentSize = kDefaultSegment;
  std::string sources;  // folder; made with 4 s of media when empty or missing
  bool aac = false;
  bool privateData = true;
  std::vector<std::string> faults;
  bool inProcess = true;
};

class StreamService {
 public:
  StreamService(Journal* journal, StreamOptions o);
  ~StreamService();
  int Start(std::string* err);
  void Stop();
  void RequestKey(int kind);
  int qid() const { return qid_; }
  int shmid() const { return shmid_; }
  size_t FrameMemorySize() const { return memSize_; }
  // Source of a kind, or nullptr.
  const StreamSource* Source(int kind) const;

 private:
  struct Entry {
    int kind;
    uint64_t seq;
    size_t offset;
    size_t length;
    int type;
    double pts;
    int locks;
  };
  struct Cursor {
    uint64_t next = 0;
    bool locked = false;
    uint64_t lockedSeq = 0;
  };
  struct KindState {
    bool started = false;
    size_t packet = 0;
    uint64_t seq = 0;  // next frame's
    int64_t due = 0;
    uint64_t frames = 0;
  };

  void Serve();
  void Writer();
  bool WriteFrame(int kind, KindState* ks, const StreamSource& src);
  void Reply(uint8_t* body, int result);
  void HandleLock(uint8_t* body, int kind, int id);
  // The kind's writer runs from its source's first byte on (mu_ held).
  KindState& StartKind(int kind);
  const Entry* Find(int kind, uint64_t seq) const;
  // The kind's newest key frame in the ring (any audio frame), or nullptr.
  const Entry* NewestKey(int kind) const;
  Entry* FindMutable(int kind, uint64_t seq);
  void CheckKeyFiles();
  std::string WrongRow() const;

  Journal* journal_;
  StreamOptions opt_;
  std::vector<StreamSource> sources_;
  std::thread server_, writer_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  int qid_ = -1;
  int shmid_ = -1;
  uint8_t* seg_ = nullptr;
  size_t segSize_ = 0;
  uint8_t* mem_ = nullptr;
  size_t memSize_ = 0;
  size_t writePos_ = 0;
  std::vector<Entry> ring_;  // oldest first
  std::map<std::pair<int, int>, Cursor> cursors_;
  std::map<int, KindState> kinds_;
  std::vector<double> diffTimes_;
  size_t diffNext_ = 0;
  bool silent_ = false, overwrite_ = false, keyOnRequest_ = false;
  long slowMs_ = 0, killAfter_ = -1, locks_ = 0;
  std::string wrong_;
};

}  // namespace fwsim
