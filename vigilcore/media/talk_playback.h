// Talk playback of one device handle: packets played at once, or queued for
// a synchronised broadcast and played by the sync thread at a fixed pace
// once a packet count or a time is reached. The adapter keeps one
// TalkPlayback per handle and forwards StartDualtalk, StopDualtalk,
// SendDualtalkData, PlayTalkData and the sync-talk marks to it.
#pragma once

#include <stdint.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// The device calls talk playback makes; a table so tests record them.
struct TalkOps {
  int (*stop_audio_play)();
  int (*start_talk)(int mode);
  int (*play_audio)(const void* data, int len, int word1, int word2);
  int (*play_pcm)(const void* data, int len);
  int (*playdata)(const void* data, int len);
  int (*control_io_output)(int channel, int value);
  int (*get_io_output_status)(int channel, int* value);
  int (*control_led)(int gpio, int mode);
  uint32_t (*now_ms)();
  int64_t (*now_us)();
  void (*sleep_us)(uint32_t us);
  // Diagnostics log (tag, text); may be null.
  void (*diag)(const char* tag, const char* text);
  // The handle's alarm sink: event code and flag; may be null.
  void (*event)(void* user, int code, int flag);
  void* eventUser;
};
// The SDK's own calls and clocks.
TalkOps SdkTalkOps();

// One queued broadcast packet.
struct TalkPacket {
  uint8_t syncFlag;
  uint8_t target;
  uint32_t stamp;  // ms
  std::vector<unsigned char> data;
};

// What one pass of the sync thread decided: packets to play in order (taken
// off the queue), and how to wait before the next pass.
struct SyncPassResult {
  std::vector<TalkPacket> cleared;  // played first (clearing after a reached target; at a stop, the play-out)
  uint32_t clearPauseUs = 0;        // then this pause
  bool havePacket = false;          // then this packet
  TalkPacket packet;
  bool paced = false;               // then wait out the pace from the pass's start
  uint32_t sleepUs = 0;             // or sleep this long
  bool stopped = false;             // the stop request was seen: the thread ends
};

class TalkPlayback {
 public:
  // Limits of the queue and of the play-out at a stop.
  static constexpr size_t kQueueByteCap = 8u << 20;
  static constexpr uint32_t kPlayOutLimitMs = 20000;
  static constexpr int kTrimAbove = 149;
  static constexpr int kTrimTo = 5;
  static constexpr int kPlayPiece = 8192;
  static constexpr int kUlawPiece = 16000;

  explicit TalkPlayback(const TalkOps& ops);
  ~TalkPlayback();
  TalkPlayback(const TalkPlayback&) = delete;
  TalkPlayback& operator=(const TalkPlayback&) = delete;

  // 1 or 0 as the adapter's operations.
  int StartDualtalk(int codec, int rate, int io1, int io2, int io3, int mode, int broadcastType, int target);
  int StopDualtalk();
  int SendDualtalkData(const unsigned char* data, int len, uint8_t syncFlag, uint8_t target);
  int PlayTalkData(const unsigned char* data, int len);
  int StartSyncTalkData();
  int StopSyncTalkData();
  int DualtalkState() const { return dualtalkState_.load(); }

  // The sync thread's pass at `nowMs`, without sleeping (tests drive it).
  SyncPassResult SyncPass(uint32_t nowMs);
  // The sync thread's start and stop; the thread runs SyncPass with the
  // real clock.
  void StartSyncThread();
  void StopSyncThread(const char* message);
  bool SyncThreadRunning() const { return thread_.joinable(); }
  // Tests: no thread is started; they run SyncPass themselves.
  void SetManualSync(bool manual) { manualSync_ = manual; }

  // For tests and diagnostics.
  int SyncMode() const { return syncMode_.load(); }
  size_t Queued() const;
  size_t QueuedBytes() const;
  long DroppedOverCap() const { return droppedOverCap_.load(); }
  uint32_t PaceUs() const { return rate_.load() == 32000 ? 35200 : 25400; }
  // Prepares the sync state as the thread's start does (queue freed).
  void SyncThreadBegin();

 private:
  void SyncLoop();
  void DriveOutputs(const char* who, bool stop);

  TalkOps ops_;
  std::atomic<int> codec_{0};
  std::atomic<int> rate_{0};
  std::atomic<int> broadcastType_{0};
  std::atomic<int> dualtalkState_{0};
  std::atomic<int> io_[3] = {{-1}, {-1}, {-1}};

  mutable std::mutex mu_;  // the queue
  std::deque<TalkPacket> queue_;
  size_t queuedBytes_ = 0;
  std::atomic<long> droppedOverCap_{0};

  std::atomic<int> syncMode_{0};
  std::atomic<int> target_{0};
  std::atomic<int> targetReached_{0};
  std::atomic<uint32_t> syncStart_{0};
  std::atomic<int> syncTalkMark_{0};
  std::atomic<int> noTrimming_{1};
  std::atomic<int> stopRequest_{0};
  std::atomic<int> needSyncBroadcast_{0};
  std::atomic<int> inLoop_{0};
  int lastMode_ = 0;     // the sync thread's own
  bool played_ = false;  // the sync thread's own
  std::thread thread_;
  bool manualSync_ = false;
};
