#include "record/replayer.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <climits>

#include "base/slog.h"
#include "platform/clock_util.h"
#include "record/avi_file.h"
#include "record/mp4_file.h"
#include "record/qfl_file.h"

namespace replay_pace {

int32_t Nominal(uint32_t frame_rate) {
  if (frame_rate == 0) return 40;
  return static_cast<int32_t>(1000 / frame_rate);
}

int32_t FastInterval(int32_t nominal, int32_t n) {
  if (n == 0) n = 1;
  int32_t v = nominal / n;
  return v < 10 ? 10 : v;
}

int32_t SlowInterval(int32_t nominal, int32_t n) {
  if (n == 0) n = 1;
  int64_t v = static_cast<int64_t>(nominal) * n;  // a huge n must not wrap
  if (v > INT32_MAX) v = INT32_MAX;
  return v < 10 ? 10 : static_cast<int32_t>(v);
}

bool Release(int64_t elapsed_ms, int64_t target_ms) { return !(elapsed_ms > 0 && target_ms - elapsed_ms >= 11); }

int32_t KeepCarry(int64_t carry) { return (carry < -200 || carry > 100) ? 0 : static_cast<int32_t>(carry); }

bool CatchUp(int32_t interval, int32_t nominal, int32_t speed, int64_t since_key_ms, int32_t key_interval) {
  return interval <= nominal && speed > 1 && since_key_ms > key_interval / speed;
}

}  // namespace replay_pace

namespace {

int64_t NowMs() {
  SysTimePair tv{};
  SystemGetTimeofRun(&tv, nullptr);
  return static_cast<int64_t>(tv.sec) * 1000 + tv.usec / 1000;
}

void SleepMs(int ms) {
  if (ms > 0) usleep(static_cast<useconds_t>(ms) * 1000);
}

class MutexGuard {
 public:
  explicit MutexGuard(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
  ~MutexGuard() { pthread_mutex_unlock(m_); }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;

 private:
  pthread_mutex_t* m_;
};

CVideoFile* ReaderFor(const char* path) {
  if (strstr(path, ".qfl") || strstr(path, ".QFL")) return new CQflFile();
  if (strstr(path, ".mp4") || strstr(path, ".MP4")) return new CMp4File();
  if (strstr(path, ".avi") || strstr(path, ".AVI")) return new CAviFile();
  return nullptr;
}

}  // namespace

CReplayer::CReplayer(const char* path, void* owner) : owner_(owner) {
  memset(path_, 0, sizeof(path_));
  if (path != nullptr) strncpy(path_, path, sizeof(path_) - 1);
  pthread_mutex_init(&mutex_, nullptr);
}

CReplayer::~CReplayer() {
  Stop();
  pthread_mutex_destroy(&mutex_);
}

void CReplayer::SetCallbacks(ReplayOwnerCb hold_back, ReplayOwnerCb end, ReplayVideoCb video, ReplayAudioCb audio) {
  hold_back_ = hold_back;
  end_cb_ = end;
  video_cb_ = video;
  audio_cb_ = audio;
}

int CReplayer::Start(int offset_s) {
  SLOG(8, 7, "Start!!!");
  if (running_.load() != 0) return -1;
  CVideoFile* reader = ReaderFor(path_);
  if (reader == nullptr) {
    SLOG(8, 7, "not support %s", path_);
    return -1;
  }
  if (reader->Open(path_) < 1) {
    SLOG(8, 7, "open video file %s failed!!!", path_);
    delete reader;
    return -1;
  }
  int flags = 0;
  VideoStreamParam v{};
  AudioStreamParam a{};
  if (reader->GetMeidaParam(&flags, &v, &a) < 0) {
    SLOG(8, 7, "GetMeidaParam of video file %s failed!!!", path_);
    reader->Close();
    delete reader;
    return -1;
  }
  {
    MutexGuard lock(&mutex_);
    reader_ = reader;
    stream_flags_ = flags;
    video_ = v;
    audio_ = a;
    duration_ = reader_->GetDuration();
    frame_interval_ = NominalLocked();
    // The start offset is sought before the thread reads its first frame.
    reader_->SeekTimeOffset(0);
    if (offset_s != 0) reader_->SeekTimeOffset(offset_s);
    key_frame_interval_ = reader_->GetKeyFrameInterval();
    end_ = 0;
  }
  running_.store(1);
  try {
    thread_ = std::thread([this] { LoaderThread(this); });
  } catch (...) {
    SLOG(8, 7, "pthread_create LoaderThread failed, err = %s", strerror(errno));
    running_.store(0);
    MutexGuard lock(&mutex_);
    reader_->Close();
    delete reader_;
    reader_ = nullptr;
    return -1;
  }
  return 0;
}

int CReplayer::Stop() {
  SLOG(8, 7, "Stop!!!");
  if (running_.exchange(0) == 0 && !thread_.joinable()) return 0;
  if (thread_.joinable() && !OnLoaderThread()) thread_.join();
  MutexGuard lock(&mutex_);
  if (reader_ != nullptr) {
    reader_->Close();
    delete reader_;
    reader_ = nullptr;
  }
  return 0;
}

bool CReplayer::OnLoaderThread() const { return thread_.joinable() && thread_.get_id() == std::this_thread::get_id(); }

bool CReplayer::Ready() { return reader_ != nullptr && running_.load() != 0; }

int CReplayer::Seek(int seconds) {
  MutexGuard lock(&mutex_);
  if (!Ready()) return -1;
  SLOG(8, 7, "SEEK to %d", seconds);
  pause_ = 0;
  skip_ = 0;
  reader_->SeekTimeOffset(seconds);
  return 0;
}

int CReplayer::Pause() {
  MutexGuard lock(&mutex_);
  if (!Ready()) return -1;
  SLOG(8, 7, "PAUSE!!!");
  pause_ = 1;
  return 0;
}

int CReplayer::Resume() {
  MutexGuard lock(&mutex_);
  if (!Ready()) return -1;
  SLOG(8, 7, "Resume!!!");
  pause_ = 0;
  skip_ = 0;
  end_ = 0;
  return 0;
}

int CReplayer::Fast(int n) {
  MutexGuard lock(&mutex_);
  if (!Ready()) return -1;
  SLOG(8, 7, "Fast speed = %d!!!", n);
  speed_ = n == 0 ? 1 : n;
  pause_ = 0;
  skip_ = 0;
  frame_interval_ = replay_pace::FastInterval(NominalLocked(), speed_);
  return 0;
}

int CReplayer::Slow(int n) {
  MutexGuard lock(&mutex_);
  if (!Ready()) return -1;
  SLOG(8, 7, "Slow speed = %d!!!", n);
  speed_ = n == 0 ? 1 : n;
  pause_ = 0;
  skip_ = 0;
  frame_interval_ = replay_pace::SlowInterval(NominalLocked(), speed_);
  return 0;
}

int CReplayer::FrameSkip() {
  MutexGuard lock(&mutex_);
  if (!Ready()) return -1;
  SLOG(8, 7, "FrameSkip!!!");
  pause_ = 0;
  end_ = 0;
  skip_ = 1;
  speed_ = 1;
  frame_interval_ = NominalLocked();
  return 0;
}

int CReplayer::IsEnd() {
  MutexGuard lock(&mutex_);
  return end_;
}

int32_t CReplayer::frame_interval() {
  MutexGuard lock(&mutex_);
  return frame_interval_;
}

int32_t CReplayer::speed() {
  MutexGuard lock(&mutex_);
  return speed_;
}

void* CReplayer::LoaderThread(void* player) {
  pthread_setname_np(pthread_self(), "LoaderThread");
  static_cast<CReplayer*>(player)->Loop();
  return nullptr;
}

void CReplayer::Loop() {
  SLOG(8, 7, "enter main thread...");
  int64_t reference = 0;  // monotonic ms of the last paced video frame; 0: none yet
  int64_t key_time = 0;   // monotonic ms the last key frame was read
  int64_t carry = 0;
  for (;;) {
    if (running_.load() == 0) {
      SLOG(8, 7, "exited main loop.");
      return;
    }
    int32_t key_interval, interval, pause, speed, skip, nominal;
    {
      MutexGuard lock(&mutex_);
      key_interval = key_frame_interval_;
      interval = frame_interval_;
      pause = pause_;
      speed = speed_;
      skip = skip_;
      nominal = NominalLocked();
    }
    if (pause) {
      SleepMs(interval);
      continue;
    }
    if (hold_back_ != nullptr && hold_back_(owner_) >= 1) {
      SleepMs(1);
      continue;
    }
    unsigned char* frame = nullptr;
    int is_video = 0, is_key = 0;
    uint32_t time_ms = 0;
    int len;
    {
      MutexGuard lock(&mutex_);
      len = reader_ != nullptr ? reader_->GetMediaFrame(&frame, &is_video, &is_key, &time_ms) : -1;
    }
    if (len < 0) {
      delete[] frame;
      frame = nullptr;
      {
        MutexGuard lock(&mutex_);
        pause_ = 1;
        end_ = 1;
        if (reader_ != nullptr) reader_->SeekTimeOffset(0);
      }
      if (end_cb_ != nullptr) end_cb_(owner_);
    } else if (len > 0) {
      if (!is_video) {
        if (speed == 1 && !skip && audio_cb_ != nullptr)
          audio_cb_(owner_, frame, len, static_cast<int32_t>(time_ms));
      } else {
        int64_t now = NowMs();
        if (is_key) key_time = now;
        if (reference == 0) {
          reference = now;
          carry = 0;
        } else {
          int64_t target = carry + interval;
          int64_t elapsed = now - reference;
          while (!replay_pace::Release(elapsed, target) && running_.load() != 0) {
            SleepMs(10);
            now = NowMs();
            elapsed = now - reference;
          }
          carry = replay_pace::KeepCarry(target - elapsed);
          reference = now;
        }
        if (video_cb_ != nullptr) video_cb_(owner_, frame, len, static_cast<int32_t>(time_ms), is_key);
        int64_t after = NowMs();
        if (key_time != 0 && replay_pace::CatchUp(interval, nominal, speed, after - key_time, key_interval)) {
          SLOG(4, 7, "usetime %d, keyframe interval = %d, speed = %d, seek next keyframe!!!",
               static_cast<int>(after - key_time), key_interval, speed);
          {
            MutexGuard lock(&mutex_);
            if (reader_ != nullptr) reader_->MoveNextKeyFrame();
          }
          reference = after;
          carry = 0;
        }
      }
      delete[] frame;
    } else {
      delete[] frame;
    }
    SleepMs(10);
    MutexGuard lock(&mutex_);
    if (skip) {
      SLOG(8, 7, "got skip flag, pause loading...");
      skip_ = 0;
      pause_ = 1;
    }
  }
}
