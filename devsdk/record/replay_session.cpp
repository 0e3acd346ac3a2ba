#include "record/replay_session.h"

#include <stdio.h>
#include <string.h>

#include <list>

#include "base/slog.h"
#include "dev_sdk_record.h"
#include "record/record_search.h"
#include "record/replayer.h"

namespace {

// The session whose frame callback or next-file step this thread is in: a
// stop from there would join the thread it runs on.
thread_local RecPlaySession* tl_session = nullptr;

class InSession {
 public:
  explicit InSession(RecPlaySession* s) : prev_(tl_session) { tl_session = s; }
  ~InSession() { tl_session = prev_; }
  InSession(const InSession&) = delete;
  InSession& operator=(const InSession&) = delete;

 private:
  RecPlaySession* prev_;
};

// Stops and deletes the player; the session mutex only guards the pointer,
// so a frame callback may still take it while the loader thread is joined.
void StopPlayer(RecPlaySession* s) {
  pthread_mutex_lock(&s->mutex);
  CReplayer* p = s->player;
  s->player = nullptr;
  pthread_mutex_unlock(&s->mutex);
  if (p != nullptr) {
    p->Stop();
    delete p;
  }
}

// Ends the next-file step and the player; the caller holds nothing.
void Halt(RecPlaySession* s) {
  std::thread next;
  {
    std::lock_guard<std::mutex> lock(s->next_mutex);
    s->stopping = true;
    next = std::move(s->next_thread);
  }
  if (next.joinable()) next.join();
  std::lock_guard<std::mutex> lock(s->start_mutex);
  StopPlayer(s);
}

int Lookup(RecPlaySession* s, const struct tm& t, char* path, int* offset) {
  recplay_lock(s);
  int rc = GetRecordFileAndOffset(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, path,
                                  offset);
  recplay_unlock(s);
  return rc;
}

// After the last file of a day the next file is the first of the next day
// that holds recordings.
int LookupNextDay(RecPlaySession* s, const struct tm& t, char* path, int* offset) {
  int32_t midnight = RecordLocalToEpoch(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, 0, 0, 0);
  std::list<int32_t> days;
  GetHasRecordDateList(&days);
  for (int32_t d : days) {
    if (d <= midnight) continue;
    time_t dt = d;
    struct tm n;
    if (localtime_r(&dt, &n) == nullptr) return -1;
    n.tm_hour = n.tm_min = n.tm_sec = 0;
    return Lookup(s, n, path, offset);
  }
  return -1;
}

// new_recplay with the session's start lock held; `next` when the next-file
// step asks.
int NewRecplayLocked(RecPlaySession* s, uint64_t time_ms, bool next) {
  StopPlayer(s);
  s->first_video = 1;
  time_t t = static_cast<time_t>(time_ms / 1000);
  struct tm lt;
  if (localtime_r(&t, &lt) == nullptr) return -1;
  printf("Play %04d-%02d-%02d %02d:%02d:%02d\n", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min,
         lt.tm_sec);
  char path[128] = {0};
  int offset = 0;
  if (Lookup(s, lt, path, &offset) != 0 && (!next || LookupNextDay(s, lt, path, &offset) != 0)) {
    printf("not find video file at this pos.\n");
    return -1;
  }
  printf("fileNameStr:%s \n", path);
  int duration = GetFileDuration(path, nullptr);
  if (duration == -1) duration = 600;
  struct tm ft;
  if (recplay_parse_file_time(path, &ft) != 0) {
    SLOG(8, 7, "File name invalid:%s.", path);
    return -1;
  }
  int32_t start = RecordLocalToEpoch(ft.tm_year + 1900, ft.tm_mon + 1, ft.tm_mday, ft.tm_hour, ft.tm_min, ft.tm_sec);
  printf("stamp:%u\n", static_cast<unsigned>(start));
  s->start_ms = static_cast<uint64_t>(static_cast<int64_t>(start)) * 1000;
  printf("start Play %04d-%02d-%02d %02d:%02d:%02d, %llu\n", ft.tm_year + 1900, ft.tm_mon + 1, ft.tm_mday,
         ft.tm_hour, ft.tm_min, ft.tm_sec, static_cast<unsigned long long>(s->start_ms));
  s->duration_ms = duration * 1000;
  CReplayer* p = new CReplayer(path, s);
  p->SetCallbacks(replay_isneed_wait, replay_readerror_db, Replay_SendVideoFrame, Replay_SendAudioFrame);
  if (p->Start(offset) != 0) {
    SLOG(8, 7, "player start failed..");
    delete p;
    return -1;
  }
  const VideoStreamParam& v = p->video();
  const AudioStreamParam& a = p->audio();
  pthread_mutex_lock(&s->mutex);
  s->player = p;
  s->video_codec = RecPlayVideoCodecId(v.codec);
  s->audio_codec = RecPlayAudioCodecId(a.codec);
  s->width = static_cast<int32_t>(v.width);
  s->height = static_cast<int32_t>(v.height);
  s->frame_rate = static_cast<int32_t>(v.frame_rate);
  s->sample_rate = static_cast<int32_t>(a.sample_rate);
  s->channels = static_cast<int32_t>(a.channels);
  pthread_mutex_unlock(&s->mutex);
  return 0;
}

bool Contains(const char* text, size_t cap, const char* part) {
  char buf[64];
  size_t n = strnlen(text, cap < sizeof(buf) - 1 ? cap : sizeof(buf) - 1);
  memcpy(buf, text, n);
  buf[n] = 0;
  return strstr(buf, part) != nullptr;
}

}  // namespace

int32_t RecPlayVideoCodecId(const char* codec) {
  if (Contains(codec, 32, "H265") || Contains(codec, 32, "H.265")) return 2;
  if (Contains(codec, 32, "MPEG")) return 3;
  return 1;
}

int32_t RecPlayAudioCodecId(const char* codec) {
  if (Contains(codec, 32, "PCMU")) return 102;
  if (Contains(codec, 32, "PCMA")) return 101;
  return 110;
}

RecPlaySession* recplay_init(RecPlaySession* s, void* handle, pthread_mutex_t* replay_mutex, RecPlayFrameCb cb) {
  s->owner = handle;
  s->player = nullptr;
  s->frame_cb = cb;
  s->replay_mutex = replay_mutex;
  pthread_mutex_init(&s->mutex, nullptr);
  return s;
}

int recplay_stop(RecPlaySession* s) {
  if (tl_session == s) return -1;
  Halt(s);
  std::lock_guard<std::mutex> lock(s->next_mutex);
  s->stopping = false;
  return 0;
}

int recplay_destroy(RecPlaySession* s) {
  if (tl_session == s) return -1;
  Halt(s);
  pthread_mutex_destroy(&s->mutex);
  return 0;
}

int new_recplay(RecPlaySession* s, uint64_t time_ms) {
  if (tl_session == s) return -1;
  std::lock_guard<std::mutex> lock(s->start_mutex);
  return NewRecplayLocked(s, time_ms, false);
}

int recplay_play_at(RecPlaySession* s, uint64_t time_ms) {
  if (tl_session == s) return -1;
  Halt(s);
  std::lock_guard<std::mutex> lock(s->start_mutex);
  {
    std::lock_guard<std::mutex> next(s->next_mutex);
    s->stopping = false;
  }
  return NewRecplayLocked(s, time_ms, false);
}

int recplay_parse_file_time(const char* path, struct tm* out) {
  if (path == nullptr || out == nullptr) return -1;
  const char* slash = strrchr(path, '/');
  if (slash == nullptr || slash - path < 8) return -1;
  int y, mo, d, h, mi, se;
  if (sscanf(slash - 8, "%04d%02d%02d/%02d%02d%02d", &y, &mo, &d, &h, &mi, &se) != 6) return -1;
  memset(out, 0, sizeof(*out));
  out->tm_year = y - 1900;
  out->tm_mon = mo - 1;
  out->tm_mday = d;
  out->tm_hour = h;
  out->tm_min = mi;
  out->tm_sec = se;
  out->tm_isdst = -1;
  return 0;
}

void recplay_send_frame(RecPlaySession* s, void* handle, bool first, int is_video, const unsigned char* data,
                        int length, uint64_t time_ms, int is_key) {
  if (s->frame_cb == nullptr) return;
  InSession in(s);
  s->frame_cb(handle, first, is_video, data, length, time_ms, is_key);
}

void recplay_lock(RecPlaySession* s) {
  if (s->replay_mutex != nullptr) pthread_mutex_lock(s->replay_mutex);
}
void recplay_unlock(RecPlaySession* s) {
  if (s->replay_mutex != nullptr) pthread_mutex_unlock(s->replay_mutex);
}

void Replay_SendVideoFrame(void* session, const unsigned char* data, int length, int32_t offset_ms, int is_key) {
  RecPlaySession* s = static_cast<RecPlaySession*>(session);
  uint64_t t = s->start_ms + static_cast<uint64_t>(static_cast<int64_t>(offset_ms));
  bool first = s->first_video != 0;
  s->first_video = 0;
  recplay_send_frame(s, s->owner, first, 1, data, length, t, is_key);
}

void Replay_SendAudioFrame(void* session, const unsigned char* data, int length, int32_t offset_ms) {
  RecPlaySession* s = static_cast<RecPlaySession*>(session);
  uint64_t t = s->start_ms + static_cast<uint64_t>(static_cast<int64_t>(offset_ms));
  recplay_send_frame(s, s->owner, false, 0, data, length, t, 0);
}

int replay_isneed_wait(void*) { return 0; }

// On the loader thread at the end of a file: only starts the next-file step.
int replay_readerror_db(void* owner) {
  RecPlaySession* s = static_cast<RecPlaySession*>(owner);
  std::thread old;
  {
    std::lock_guard<std::mutex> lock(s->next_mutex);
    if (s->stopping) return 0;
    old = std::move(s->next_thread);
  }
  // The previous step started this player and ends without waiting for it.
  if (old.joinable()) old.join();
  std::lock_guard<std::mutex> lock(s->next_mutex);
  if (s->stopping) return 0;
  s->next_thread = std::thread([s] { replay_next_thread(s); });
  return 0;
}

void* replay_next_thread(void* session) {
  RecPlaySession* s = static_cast<RecPlaySession*>(session);
  pthread_setname_np(pthread_self(), "replay_next_thread");
  printf("Play next file\n");
  InSession in(s);
  std::lock_guard<std::mutex> lock(s->start_mutex);
  {
    std::lock_guard<std::mutex> next(s->next_mutex);
    if (s->stopping) return nullptr;
  }
  NewRecplayLocked(s, s->start_ms + static_cast<uint64_t>(static_cast<int64_t>(s->duration_ms)) + 1000, true);
  return nullptr;
}
