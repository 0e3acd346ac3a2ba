#include "record/qfl_file.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/slog.h"
#include "base/wire_le.h"
#include "record/key_seconds.h"

namespace {

using devsdk::GetLe32;

uint16_t GetLe16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// A codec name field: at most 31 characters, always terminated.
void CopyName(char* out, const unsigned char* p) {
  std::memcpy(out, p, 31);
  out[31] = '\0';
}

void ParseVideoInfo(const unsigned char* p, QflVideoInfo* v) {
  CopyName(v->codec, p);
  v->width = GetLe32(p + 32);
  v->height = GetLe32(p + 36);
  v->frame_rate = GetLe32(p + 40);
  v->bit_rate = GetLe32(p + 44);
  std::memcpy(v->config, p + 48, sizeof v->config);
  // The configuration field holds 256 bytes; a longer length is the writer's fault.
  v->config_length = std::min<uint32_t>(GetLe32(p + 304), sizeof v->config);
}

void ParseAudioInfo(const unsigned char* p, QflAudioInfo* a) {
  CopyName(a->codec, p);
  a->sample_rate = GetLe32(p + 32);
  a->bits = GetLe32(p + 36);
  a->channels = GetLe32(p + 40);
  a->bit_rate = GetLe32(p + 44);
}

bool ReadAt(FILE* f, uint64_t offset, unsigned char* out, size_t len) {
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return fread(out, 1, len, f) == len;
}

// The tail-less scan's window: the whole frame buffer.
constexpr size_t kQflScanWindow = kQflFrameBufferSize;

// The frame headers of a file without its tail, read through a window by
// pread(). Counting frames needs their headers only: each read starts at the
// header it is needed for, so a payload that runs past the window's end is
// stepped over, and a byte is read at most once (a header cut by the window's
// end is read again). A read costs more than copying a few KiB does (on some
// machines a few microseconds), so the window is large: stepping over
// smaller payloads would cost a read each. A smaller file needs no more than
// itself. The window is the reader's frame buffer, free while Open scans.
class HeaderWalker {
 public:
  HeaderWalker(int fd, uint64_t size, unsigned char* window, size_t capacity)
      : fd_(fd), size_(size), cap_(static_cast<size_t>(std::min<uint64_t>(size, capacity))), window_(window) {}

  // The header of the frame at *at into h, moving *at onto the next frame
  // magic (in 4-byte steps) when the header there is damaged, as the frame
  // reader does: 0, 1 at the end of the file, -1 when the file ends first.
  int Next(uint64_t* at, unsigned char* h) {
    if (*at >= size_) return 1;
    const unsigned char* p = Span(*at, kQflFrameHeaderSize);
    if (!p) return -1;
    if (GetLe32(p) != QFL_FRAME_MAGIC) {
      // The words are looked at where they lie in the window, a window at a time.
      uint64_t q = *at;
      for (;;) {
        const unsigned char* w = Span(q, 4);
        if (!w) return -1;
        const size_t words = static_cast<size_t>(window_at_ + window_len_ - q) / 4;
        size_t k = 0;
        while (k < words && GetLe32(w + 4 * k) != QFL_FRAME_MAGIC) ++k;
        q += 4 * k;
        if (k < words) break;
      }
      *at = q;
      p = Span(q, kQflFrameHeaderSize);
      if (!p) return -1;
    }
    std::memcpy(h, p, kQflFrameHeaderSize);
    return 0;
  }

 private:
  // The n bytes at `at` inside the window, read there when needed; null when
  // the file ends first.
  const unsigned char* Span(uint64_t at, size_t n) {
    if (at >= window_at_ && at + n <= window_at_ + window_len_) return window_ + (at - window_at_);
    // No more than the file holds, so that its end costs no extra read.
    const size_t len = static_cast<size_t>(std::min<uint64_t>(cap_, at < size_ ? size_ - at : 0));
    size_t got = 0;
    while (got < len) {
      const ssize_t r = pread(fd_, window_ + got, len - got, static_cast<off_t>(at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    window_at_ = at;
    window_len_ = got;
    return n <= got ? window_ : nullptr;
  }

  int fd_;
  uint64_t size_;
  size_t cap_;  // the window: the buffer, or the whole of a smaller file
  unsigned char* window_;
  uint64_t window_at_ = 0;
  size_t window_len_ = 0;
};

}  // namespace

CQflFile::CQflFile() : frame_buffer_(new uint8_t[kQflFrameBufferSize]) {}

CQflFile::~CQflFile() {
  Close();
  delete[] frame_buffer_;
}

int CQflFile::Open(const char* path) {
  if (file_) {
    SLOG(8, 7, "file already open!");
    return -1;
  }
  if (!path) return -1;
  std::snprintf(path_, sizeof path_, "%s", path);
  file_ = std::fopen(path_, "rb");
  if (!file_) return -1;
  // Frames are read header then payload: a larger buffer saves a read per frame.
  setvbuf(file_, nullptr, _IOFBF, 64 * 1024);
  struct stat st;
  if (fstat(fileno(file_), &st) != 0) {
    Close();
    return -1;
  }
  file_size_ = static_cast<uint64_t>(st.st_size);
  if (file_size_ < kQflHeaderSize) {
    SLOG(8, 7, "filesize %d error.!", static_cast<int>(file_size_));
    Close();
    return -1;
  }
  if (ReadFileInfo() != 0) {
    SLOG(8, 7, "ReadFileInfo error.!");
    Close();
    return -1;
  }
  inversion_switch_ = header_.inversion_switch;
  inversion_stride_ = header_.inversion_stride;
  inversion_start_ = header_.inversion_start;
  video_info_ = tail_present_ ? &tail_.video : &header_.video;
  audio_info_ = tail_present_ ? &tail_.audio : &header_.audio;
  duration_ms_ = tail_.duration_ms;
  if (SeekTo(header_.first_frame_offset) != 0) {
    Close();
    return -1;
  }
  return 1;
}

int CQflFile::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  return 1;
}

int CQflFile::SeekTo(uint32_t pos) {
  if (fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0) return -1;
  position_ = pos;
  return 0;
}

int CQflFile::ReadFileInfo() {
  header_ = QflFileHeader();
  tail_ = QflFileTail();
  index_ = QflKeyFrameIndex();
  tail_present_ = 0;
  video_frames_ = audio_frames_ = key_frames_ = 0;

  unsigned char h[kQflHeaderSize];
  if (!ReadAt(file_, 0, h, sizeof h)) return -1;
  header_.first_frame_offset = GetLe16(h + 4);
  header_.stream_flags = GetLe16(h + 6);
  ParseVideoInfo(h + 8, &header_.video);
  ParseAudioInfo(h + 316, &header_.audio);
  header_.inversion_switch = static_cast<int32_t>(GetLe32(h + 372));
  header_.inversion_stride = static_cast<int32_t>(GetLe32(h + 376));
  header_.inversion_start = static_cast<int32_t>(GetLe32(h + 380));

  if (file_size_ > kQflHeaderSize + kQflTailSize) {
    unsigned char t[kQflTailSize];
    if (!ReadAt(file_, file_size_ - kQflTailSize, t, sizeof t)) return -1;
    uint32_t index_offset = GetLe32(t + 8);
    // A tail whose index lies outside the file is a damaged tail: scan instead.
    if (GetLe32(t) == QFL_TAIL_MAGIC && uint64_t{index_offset} + kQflIndexSize <= file_size_) {
      unsigned char idx[kQflIndexSize];
      if (!ReadAt(file_, index_offset, idx, sizeof idx)) return -1;
      for (size_t w = 0; w < 1803; ++w) index_.words[w] = GetLe32(idx + 4 * w);
      tail_.magic = QFL_TAIL_MAGIC;
      tail_.duration_ms = GetLe32(t + 4);
      tail_.index_offset = index_offset;
      tail_.video_frames = GetLe32(t + 12);
      tail_.audio_frames = GetLe32(t + 16);
      tail_.key_frames = GetLe32(t + 20);
      ParseVideoInfo(t + 24, &tail_.video);
      ParseAudioInfo(t + 332, &tail_.audio);
      video_frames_ = static_cast<int32_t>(tail_.video_frames);
      audio_frames_ = static_cast<int32_t>(tail_.audio_frames);
      key_frames_ = static_cast<int32_t>(tail_.key_frames);
      tail_present_ = 1;
    }
  }

  if (!tail_present_) {
    SLOG(8, 7, "No tail found. try to scan whole file.");
    HeaderWalker walker(fileno(file_), file_size_, frame_buffer_, kQflScanWindow);
    uint64_t at = header_.first_frame_offset;
    bool first = true;
    uint32_t first_time = 0;
    const bool has_video = (header_.stream_flags & 0x1) != 0;
    unsigned char fh[kQflFrameHeaderSize];
    while (walker.Next(&at, fh) == 0) {
      ParseFrameHeader(fh, &frame_);
      // An oversized frame or one the file cuts short ends the scan, as it ends reading.
      if (frame_.length > kQflFrameBufferSize - kQflFrameHeaderSize ||
          at + kQflFrameHeaderSize + frame_.length > file_size_)
        break;
      const uint32_t pos = static_cast<uint32_t>(at);
      at += kQflFrameHeaderSize + frame_.length;
      if (frame_.media != 0) {
        ++audio_frames_;
      } else {
        ++video_frames_;
        if (frame_.key == 1) ++key_frames_;
      }
      if (first) {
        first_time = frame_.time_ms;
        first = false;
      }
      uint32_t rel = frame_.time_ms - first_time;
      tail_.duration_ms = rel;
      bool candidate = has_video ? (frame_.key == 1 && frame_.media == 0) : (frame_.media == 1);
      uint32_t s = rel / 1000;
      if (candidate && s < static_cast<uint32_t>(kQflIndexSeconds)) {
        if (index_.words[3 + s] == 0) index_.words[3 + s] = pos;
        uint32_t last = index_.words[1];
        for (uint32_t g = last + 1; g < s; ++g) index_.words[3 + g] = index_.words[3 + last];
        index_.words[1] = s;
      }
    }
  }

  duration_ = static_cast<int32_t>(tail_.duration_ms / 1000);
  const QflVideoInfo& v = tail_present_ ? tail_.video : header_.video;
  frame_rate_ = static_cast<int32_t>(v.frame_rate);
  frame_interval_ = frame_rate_ != 0 ? 1000 / frame_rate_ : 40;
  SLOG(8, 7, "Got video frame = %d, audio frame = %d, key video frame = %d, video framerate = %d, interval = %d.",
       video_frames_, audio_frames_, key_frames_, frame_rate_, frame_interval_);
  return 0;
}

void CQflFile::ParseFrameHeader(const unsigned char* h, FrameInfo* f) {
  f->time_ms = GetLe32(h + 4);
  f->length = GetLe32(h + 12);
  f->key = GetLe16(h + 16);
  f->media = GetLe16(h + 18);
}

int CQflFile::ReadFrame(uint32_t* frame_pos) {
  off_t at = ftello(file_);
  if (at < 0 || static_cast<uint64_t>(at) >= file_size_) return 1;
  unsigned char h[kQflFrameHeaderSize];
  if (fread(h, 1, sizeof h, file_) != sizeof h) return -1;
  if (GetLe32(h) != QFL_FRAME_MAGIC) {
    // Damaged header: find the next magic at a 4-byte step from here (the
    // word here is not it), looking through a block of words per read.
    if (fseeko(file_, at + 4, SEEK_SET) != 0) return -1;
    unsigned char block[4096];
    off_t q = at + 4;
    for (bool found = false; !found;) {
      const size_t got = fread(block, 1, sizeof block, file_);
      for (size_t k = 0; k + 4 <= got; k += 4, q += 4) {
        if (GetLe32(block + k) == QFL_FRAME_MAGIC) {
          found = true;
          break;
        }
      }
      if (!found && got < sizeof block) return -1;  // the file ends without one
    }
    at = q;
    if (fseeko(file_, at, SEEK_SET) != 0) return -1;
    if (fread(h, 1, sizeof h, file_) != sizeof h) return -1;
  }
  ParseFrameHeader(h, &frame_);
  if (frame_.length > kQflFrameBufferSize - kQflFrameHeaderSize) return -1;
  if (fread(frame_buffer_, 1, frame_.length, file_) != frame_.length) return -1;
  if (frame_pos) *frame_pos = static_cast<uint32_t>(at);
  return 0;
}

int CQflFile::GetMediaFrame(unsigned char** frame, int* is_video, int* is_key, uint32_t* time_ms) {
  if (!file_) {
    SLOG(8, 7, "CQflFile:: file not open!!!");
    return -1;
  }
  uint32_t pos = 0;
  if (ReadFrame(&pos) != 0) return -1;
  const uint32_t len = frame_.length;
  unsigned char* out = nullptr;
  if (len > 0) {
    out = new unsigned char[len];
    std::memcpy(out, frame_buffer_, len);
  }
  int key = 0;
  int video = 0;
  if (frame_.media == 0) {
    video = 1;
    key = frame_.key == 1 ? 1 : 0;
    if (out && inversion_switch_ > 0 && inversion_stride_ > 0) {
      const int64_t n = inversion_stride_;
      int64_t p = n * inversion_start_;
      if (p < 0) p = ((p % n) + n) % n;  // the first position of the series inside the payload
      for (; p < static_cast<int64_t>(len); p += n) out[p] = static_cast<unsigned char>(~out[p]);
    }
  }
  if (frame) *frame = out; else delete[] out;
  if (is_video) *is_video = video;
  if (is_key) *is_key = key;
  if (time_ms) *time_ms = frame_.time_ms;
  off_t after = ftello(file_);
  position_ = after < 0 ? 0 : static_cast<uint32_t>(after);
  return static_cast<int>(len);
}

int CQflFile::IndexLimit() const { return std::min(duration_ < 0 ? 0 : duration_, kQflIndexSeconds); }

// Index words point at a frame header; 0 (seconds before the first indexed
// frame) starts at the file start and resynchronises onto the first frame.
bool CQflFile::IndexWordUsable(uint32_t word) const {
  uint64_t frames_end = tail_present_ ? tail_.index_offset : file_size_;
  return word == 0 || (word >= header_.first_frame_offset && word < frames_end);
}

int CQflFile::SeekTimeOffset(int seconds) {
  if (!file_) {
    SLOG(8, 7, "CQflFile::SeekTimeOffset() file not open!!!");
    return -1;
  }
  if (static_cast<uint32_t>(seconds) >= static_cast<uint32_t>(duration_) || seconds >= kQflIndexSeconds) {
    SLOG(8, 7, "CQflFile::SeekTimeOffset(): nTimeOffset=%d > m_nDuration = %d", seconds, duration_);
    return -1;
  }
  uint32_t word = index_.words[3 + seconds];
  if (!IndexWordUsable(word) || SeekTo(word) != 0) return -1;
  current_time_ = seconds * 1000;
  return 0;
}

int CQflFile::MoveNextKeyFrame() {
  if (!file_) {
    SLOG(8, 7, "CQflFile::MoveNextKeyFrame() file not open!!!");
    return -1;
  }
  if (position_ >= file_size_) {
    SLOG(8, 7, "CQflFile::MoveNextKeyFrame() meida data reach end!!!");
    return -2;
  }
  if (duration_ == 0) return -1;
  const int s = NextKeySecond(index_.words + 3, IndexLimit(), position_);
  if (s < 0) return -1;
  uint32_t word = index_.words[3 + s];
  if (!IndexWordUsable(word) || SeekTo(word) != 0) return -1;
  current_time_ = s * 1000;
  return 0;
}

int CQflFile::MovePrevKeyFrame() {
  if (!file_) {
    SLOG(8, 7, "CQflFile::MovePrevKeyFrame() file not open!!!");
    return -1;
  }
  if (duration_ <= 1) return -1;
  // No earlier second with another key frame: there is nothing to go back to.
  const int t = PrevKeySecond(index_.words + 3, IndexLimit(), position_);
  if (t < 0) return -1;
  uint32_t word = index_.words[3 + t];
  if (!IndexWordUsable(word) || SeekTo(word) != 0) return -1;
  current_time_ = t * 1000;
  SLOG(8, 7, "MovePrevKeyFrame(): keyframe off= %d, i = %d", static_cast<int>(word), t);
  return 0;
}

int CQflFile::GetMeidaParam(int* flags, VideoStreamParam* video, AudioStreamParam* audio) {
  const int f = header_.stream_flags;
  if ((f & kStreamHasVideo) && video && video_info_) {
    video->reserved = 0;
    std::memcpy(video->codec, video_info_->codec, sizeof video->codec);
    video->width = video_info_->width;
    video->height = video_info_->height;
    video->frame_rate = video_info_->frame_rate;
    video->bit_rate = video_info_->bit_rate;
    std::memcpy(video->config, video_info_->config, sizeof video->config);
    video->config_length = video_info_->config_length;
  }
  if ((f & kStreamHasAudio) && audio && audio_info_) {
    audio->reserved = 0;
    std::memcpy(audio->codec, audio_info_->codec, sizeof audio->codec);
    audio->sample_rate = audio_info_->sample_rate;
    audio->bits = audio_info_->bits;
    audio->channels = audio_info_->channels;
    audio->bit_rate = audio_info_->bit_rate;
  }
  if (flags) *flags = f;
  return 0;
}

int CQflFile::GetFrameCount() { return static_cast<int>(index_.words[1]); }
int CQflFile::GetFrameRate() { return frame_rate_; }
int CQflFile::GetFrameInterval() { return frame_interval_; }
int CQflFile::GetAudioFrameCount() { return audio_frames_; }
int CQflFile::GetDuration() { return duration_; }
int CQflFile::GetCurrentTime() { return current_time_; }

int CQflFile::GetKeyFrameInterval() {
  if (key_frames_ <= 0) return 4000;
  return static_cast<int>(int64_t{duration_} * 1000 / key_frames_);
}
