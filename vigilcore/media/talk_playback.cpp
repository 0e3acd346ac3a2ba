// Talk playback and the broadcast queue. The sync thread's decisions are
// one pass of SyncPass (queue, modes and the time in, what to play and how
// long to wait out); the thread plays outside the queue lock.
#include "talk_playback.h"

#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "dev_sdk.h"
#include "dev_sdk_config.h"
#include "dev_sdk_talk.h"
#include "g711.h"

namespace {

uint32_t RealNowMs() { return dev_sdk_get_run_ms(); }

int64_t RealNowUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void RealSleepUs(uint32_t us) { usleep(us); }

}  // namespace

TalkOps SdkTalkOps() {
  TalkOps ops{};
  ops.stop_audio_play = dev_sdk_stop_audio_play;
  ops.start_talk = dev_sdk_start_talk;
  ops.play_audio = dev_sdk_talk_play_audio;
  ops.play_pcm = dev_sdk_talk_play_pcm;
  ops.playdata = dev_sdk_talk_playdata;
  ops.control_io_output = dev_sdk_control_io_output;
  ops.get_io_output_status = dev_sdk_get_io_output_status;
  ops.control_led = dev_sdk_control_led;
  ops.now_ms = RealNowMs;
  ops.now_us = RealNowUs;
  ops.sleep_us = RealSleepUs;
  return ops;
}

TalkPlayback::TalkPlayback(const TalkOps& ops) : ops_(ops) {}

TalkPlayback::~TalkPlayback() {
  StopSyncThread("~TalkPlayback");
  if (thread_.joinable()) thread_.join();
}

size_t TalkPlayback::Queued() const {
  std::lock_guard<std::mutex> lock(mu_);
  return queue_.size();
}

size_t TalkPlayback::QueuedBytes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return queuedBytes_;
}

void TalkPlayback::DriveOutputs(const char* who, bool stop) {
  for (int n = 1; n <= 3; ++n) {
    const int v = io_[n - 1].load();
    if (v < 0) continue;
    const int level = stop ? 1 - v : v;
    const int rc = ops_.control_io_output(n, level);
    printf("%s:dev_sdk_control_io_output(%d, %d) ret[%d]\n", who, n, level, rc);
  }
  for (int n = 1; n <= 3; ++n) {
    int value = 0;
    const int rc = ops_.get_io_output_status(n, &value);
    printf("dev_sdk_get_io_output_status(%d, %d) ret[%d]\n", n, value, rc);
  }
}

int TalkPlayback::StartDualtalk(int codec, int rate, int io1, int io2, int io3, int mode, int broadcastType,
                                int target) {
  if (dualtalkState_.load() != 0) {
    printf("StartDualtalk dev_sdk_stop_audio_play(%d)\n", codec_.load());
    ops_.stop_audio_play();
  }
  rate_.store(rate);
  io_[0].store(io1);
  io_[1].store(io2);
  io_[2].store(io3);
  codec_.store(codec);
  DriveOutputs("StartDualtalk", false);
  ops_.control_led(100, DEVSDK_LED_FLASH_500MS);
  const int rc = ops_.start_talk(codec == 20 ? 20 : 0);
  printf("KVSDK::StartTalk=%d, %d, %d, %d, %d, %d, s32Ret=%d\n", io1, io2, io3, mode, broadcastType, target, rc);
  const bool broadcast = mode == 1 && broadcastType != 0;
  // The thread of an earlier broadcast ends in any case; a new one starts
  // only for a talk that did start.
  if (broadcast) StopSyncThread("KVSDK::sleep(5000, in StartTalk)");
  if (rc != 0) {
    if (ops_.diag) ops_.diag("CKVSDK", "start dualtalk over 2.2");
    return 0;
  }
  if (broadcast) {
    if (ops_.diag) ops_.diag("CKVSDK", "start dualtalk over");
    stopRequest_.store(0);
    if (broadcastType != 1) noTrimming_.store(1);
    target_.store(target);
    if (broadcastType == 2) {
      syncMode_.store(2);
      syncStart_.store(ops_.now_ms());
    } else {
      syncMode_.store(0);
      syncStart_.store(0);
    }
    StartSyncThread();
    needSyncBroadcast_.store(1);
  }
  if (ops_.diag) ops_.diag("CKVSDK", "start dualtalk over 2.1");
  broadcastType_.store(broadcastType);
  dualtalkState_.store(mode);
  return 1;
}

int TalkPlayback::StopDualtalk() {
  if (dualtalkState_.load() == 1 && broadcastType_.load() != 0) {
    StopSyncThread("KVSDK::usleep(5000, in StopDualtalk)");
    if (ops_.diag) ops_.diag("CKVSDK", "stop dualtalk over 1");
    noTrimming_.store(1);
    syncTalkMark_.store(0);
    syncMode_.store(0);
    targetReached_.store(0);
    target_.store(0);
    syncStart_.store(0);
  }
  const int rc = ops_.stop_audio_play();
  printf("KVSDK::StopDualtalk s32Ret=%d, dev_sdk_control_led(DEVSDK_LED_LIGHT_ALWAYS)\n", rc);
  DriveOutputs("StopDualtalk", true);
  ops_.control_led(100, DEVSDK_LED_LIGHT_ALWAYS);
  if (rc != 0) {
    if (ops_.diag) ops_.diag("CKVSDK", "stop dualtalk over 2.2");
    printf("after dev_sdk_stop_audio_play(false)\n");
    return 0;
  }
  if (ops_.diag) ops_.diag("CKVSDK", "stop dualtalk over 2.1");
  printf("after dev_sdk_stop_audio_play(true)\n");
  dualtalkState_.store(0);
  broadcastType_.store(0);
  printf("after pHandle->dualtalkState = 0;()\n");
  return 1;
}

int TalkPlayback::PlayTalkData(const unsigned char* data, int len) {
  if (data == nullptr || len <= 0) return 0;
  const int codec = codec_.load();
  const int rate = rate_.load();
  int rc = 0;
  switch (codec) {
    case 12:
    case 14:
      rc = ops_.play_audio(data, len, rate, 1);
      break;
    case 4: {
      // Decoded in pieces: a longer packet is played whole, not cut.
      int16_t pcm[kUlawPiece];
      for (int off = 0; off < len && rc == 0; off += kUlawPiece) {
        const int n = std::min(kUlawPiece, len - off);
        const int bytes = G711_DecodeUlaw(pcm, data + off, n);
        rc = ops_.play_audio(pcm, bytes, rate, 1);
      }
      break;
    }
    case 22:
      rc = ops_.play_pcm(data, len);
      break;
    default:
      rc = ops_.playdata(data, len);
      break;
  }
  return rc == 0 ? 1 : 0;
}

int TalkPlayback::SendDualtalkData(const unsigned char* data, int len, uint8_t syncFlag, uint8_t target) {
  if (dualtalkState_.load() == 0) {
    printf("SendDualtalkData dualtalkState = 0\n");
    return 0;
  }
  if (dualtalkState_.load() != 1 || broadcastType_.load() == 0) return PlayTalkData(data, len);
  if (data == nullptr || len <= 0) return 1;
  TalkPacket packet;
  packet.syncFlag = syncFlag;
  packet.target = target;
  packet.stamp = ops_.now_ms();
  packet.data.assign(data, data + len);
  std::unique_lock<std::mutex> lock(mu_, std::try_to_lock);
  if (!lock.owns_lock()) {
    if (syncFlag == 0) {
      printf("==================>pthread_mutex_trylock != 0, and drop 1\n");
      return 1;
    }
    for (int i = 0; i < 19 && !lock.owns_lock(); ++i) {
      ops_.sleep_us(1000);
      lock.try_lock();
    }
    if (!lock.owns_lock()) {
      printf("==================>pthread_mutex_trylock != 0, and drop 2\n");
      return 1;
    }
  }
  // A queue that is never trimmed (time-started broadcasts) stays bounded.
  if (queuedBytes_ + static_cast<size_t>(len) > kQueueByteCap) {
    droppedOverCap_.fetch_add(1);
    return 1;
  }
  queue_.push_back(std::move(packet));
  queuedBytes_ += static_cast<size_t>(len);
  const int size = static_cast<int>(queue_.size());
  const uint32_t stamp = queue_.back().stamp;
  lock.unlock();
  printf("SendDualtalkData sync to 1(%u), len=%d\n", stamp, len);
  if (syncFlag != 0 && syncMode_.load() == 0) {
    noTrimming_.store(0);
    syncMode_.store(syncFlag);
    target_.store(target);
    syncStart_.store(stamp);
    printf(">>>>>>>>>>>>>>>>>>>1. list_size[%d] Ts[%u]\n", size, stamp);
    return 1;
  }
  if (syncMode_.load() == 1 && size > target_.load()) {
    targetReached_.store(1);
    syncTalkMark_.store(1);
    syncMode_.store(3);
    if (ops_.event != nullptr) {
      printf("send sycn target to server\n");
      ops_.event(ops_.eventUser, 44, 1);
    }
  }
  return 1;
}

int TalkPlayback::StartSyncTalkData() {
  printf("recv StartSyncTalkData\n");
  syncTalkMark_.store(1);
  return 0;
}

int TalkPlayback::StopSyncTalkData() {
  syncTalkMark_.store(0);
  return 0;
}

void TalkPlayback::SyncThreadBegin() {
  printf(".......................ready in sync thread......\n");
  inLoop_.store(1);
  std::deque<TalkPacket> old;
  {
    std::lock_guard<std::mutex> lock(mu_);
    old.swap(queue_);
    queuedBytes_ = 0;
  }
  for (const TalkPacket& p : old) {
    if (!p.data.empty()) printf("==================>thread first delete, and drop\n");
  }
  if (ops_.diag) ops_.diag("CKVSDK", ".......................ready in sync thread");
  lastMode_ = 0;
  played_ = false;
}

SyncPassResult TalkPlayback::SyncPass(uint32_t nowMs) {
  SyncPassResult r;
  const uint32_t pace = PaceUs();
  if (stopRequest_.load() != 0) {
    r.stopped = true;
    std::deque<TalkPacket> rest;
    {
      std::lock_guard<std::mutex> lock(mu_);
      rest.swap(queue_);
      queuedBytes_ = 0;
    }
    for (TalkPacket& p : rest) {
      if (lastMode_ == 2) {
        r.cleared.push_back(std::move(p));
      } else {
        printf("==================>thread 4 delete, and drop=%d\n", lastMode_);
      }
    }
    return r;
  }
  if (needSyncBroadcast_.load() == 0) {
    printf(".......................need_sync_broadcast=false......++++++++++++++++++++++++++\n");
    r.sleepUs = pace;
    return r;
  }
  std::unique_lock<std::mutex> lock(mu_);
  if (queue_.empty()) {
    lock.unlock();
    printf("......broadcast_data_list=size(0)...(%u)...%d, %d\n", nowMs, stopRequest_.load(),
           needSyncBroadcast_.load());
    r.sleepUs = pace;
    return r;
  }
  if (targetReached_.load() != 0 && syncTalkMark_.load() != 0) {
    int passes = 0;
    const size_t target = static_cast<size_t>(std::max(0, target_.load()));
    while (!queue_.empty() && queue_.front().syncFlag == 0) {
      ++passes;
      const size_t size = queue_.size();
      if (size > target + 1) {
        if (lastMode_ == 2) {
          r.cleared.push_back(std::move(queue_.front()));
        } else {
          printf("==================>thread 2 delete, and drop\n");
        }
      } else if (size == target + 1) {
        r.cleared.push_back(std::move(queue_.front()));
      } else {
        r.clearPauseUs = 10000;
        break;
      }
      queue_.pop_front();
    }
    queuedBytes_ = 0;
    for (const TalkPacket& p : queue_) queuedBytes_ += p.data.size();
    printf(".......................clear target package....%d..\n", passes);
    targetReached_.store(0);
    if (queue_.empty()) return r;
  }
  const int mode = syncMode_.load();
  const uint32_t d = nowMs - syncStart_.load();  // unsigned: the 32-bit clock may wrap
  const int size = static_cast<int>(queue_.size());
  if (mode == 1 || mode == 3) {
    if (d > 199) {
      targetReached_.store(1);
      syncTalkMark_.store(1);
      printf("2.1. enough 200ms dura[%u] list_size[%d]\n", d, size);
    } else if (mode == 1) {
      printf("2. no enough 200ms dura[%u] list_size[%d]\n", d, size);
      r.sleepUs = 10000;
      return r;
    }
  } else if (mode == 2) {
    const int64_t wait = static_cast<int64_t>(target_.load()) * 1000;
    if (static_cast<int64_t>(d) < wait && !played_) {
      printf("3. time no enough %ds dura[%u] list_size[%d]\n", target_.load(), d, size);
      lastMode_ = 2;
      r.sleepUs = 10000;
      return r;
    }
  }
  syncMode_.store(0);
  r.havePacket = true;
  r.packet = std::move(queue_.front());
  queue_.pop_front();
  queuedBytes_ -= r.packet.data.size();
  if (noTrimming_.load() == 0 && queue_.size() > static_cast<size_t>(kTrimAbove)) {
    while (queue_.size() > static_cast<size_t>(kTrimTo)) {
      if (!queue_.front().data.empty()) printf("==================>thread 3 delete, and drop\n");
      queuedBytes_ -= queue_.front().data.size();
      queue_.pop_front();
    }
  }
  r.paced = true;
  lastMode_ = mode;
  played_ = true;
  return r;
}

void TalkPlayback::SyncLoop() {
  SyncThreadBegin();
  auto playPacket = [this](const TalkPacket& p) {
    // Played in pieces of the play buffer's size: nothing is cut.
    for (size_t off = 0; off < p.data.size(); off += kPlayPiece) {
      const int n = static_cast<int>(std::min<size_t>(kPlayPiece, p.data.size() - off));
      PlayTalkData(p.data.data() + off, n);
    }
  };
  // A paced pass counts from the previous pass's deadline while it is less
  // than a pace late: late wake-ups then do not add up over a broadcast.
  int64_t dueUs = -1;
  for (;;) {
    const int64_t nowUs = ops_.now_us();
    const int64_t startUs = dueUs >= 0 && nowUs >= dueUs && nowUs - dueUs < PaceUs() ? dueUs : nowUs;
    dueUs = -1;
    SyncPassResult r = SyncPass(ops_.now_ms());
    if (r.stopped) {
      // The rest of a time-started broadcast is played out, paced, but for
      // at most kPlayOutLimitMs.
      const uint32_t begin = ops_.now_ms();
      size_t i = 0;
      for (; i < r.cleared.size(); ++i) {
        if (ops_.now_ms() - begin >= kPlayOutLimitMs) break;
        const int64_t t0 = ops_.now_us();
        playPacket(r.cleared[i]);
        printf("==================>thread 4 play, and drop\n");
        const int64_t spent = ops_.now_us() - t0;
        if (spent < PaceUs()) ops_.sleep_us(static_cast<uint32_t>(PaceUs() - spent));
      }
      if (i < r.cleared.size()) {
        printf("sync thread play-out over time, %zu packets freed\n", r.cleared.size() - i);
        if (ops_.diag) ops_.diag("CKVSDK", "play-out over time, rest freed");
      }
      inLoop_.store(0);
      if (ops_.diag) ops_.diag("CKVSDK", ".......ready out sync thread......over");
      printf(".......................ready out sync thread......over\n");
      return;
    }
    for (const TalkPacket& p : r.cleared) playPacket(p);
    if (r.clearPauseUs != 0) ops_.sleep_us(r.clearPauseUs);
    if (r.havePacket) playPacket(r.packet);
    if (r.paced) {
      const int64_t spent = ops_.now_us() - startUs;
      if (spent < PaceUs()) {
        dueUs = startUs + PaceUs();
        ops_.sleep_us(static_cast<uint32_t>(PaceUs() - spent));
      } else {
        ops_.sleep_us(10000);
      }
    } else if (r.sleepUs != 0) {
      ops_.sleep_us(r.sleepUs);
    }
  }
}

void TalkPlayback::StartSyncThread() {
  if (thread_.joinable()) return;
  if (manualSync_) {
    SyncThreadBegin();
    return;
  }
  thread_ = std::thread([this] { SyncLoop(); });
}

void TalkPlayback::StopSyncThread(const char* message) {
  if (!thread_.joinable()) return;
  if (stopRequest_.load() != 0 && needSyncBroadcast_.load() != 1) return;
  stopRequest_.store(1);
  needSyncBroadcast_.store(0);
  if (inLoop_.load() != 0) {
    printf("%s\n", message);
    while (inLoop_.load() != 0) ops_.sleep_us(50000);
  }
  ops_.sleep_us(200000);
  thread_.join();
}
