#include "record/avi_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/slog.h"
#include "base/wire_le.h"
#include "record/key_seconds.h"

namespace {

using devsdk::GetLe32;

constexpr uint32_t Fourcc(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[3])) << 24;
}

constexpr uint32_t kVideoChunk = Fourcc("00dc");
constexpr uint32_t kAudioChunk = Fourcc("01wb");
constexpr uint32_t kIdx1 = Fourcc("idx1");
constexpr uint32_t kXvid = Fourcc("XVID");
constexpr uint32_t kKeyFlag = 16;

// Header sizes and the 'movi' fourcc's offset of the recorder's two layouts.
constexpr size_t kVideoOnlyHeader = 5672;
constexpr size_t kAvHeader = 9896;

bool IsStartCode4(const unsigned char* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1; }

void SetName(char* out, size_t size, const char* name) { std::snprintf(out, size, "%s", name); }

// An MPEG-4 VOP start code whose coding type (top two bits) is I.
bool IsMpeg4KeyFrame(const unsigned char* b, uint32_t len) {
  if (len > 4 && b[3] == 0xB6 && (b[4] & 0xC0) == 0) return true;
  if (len > 22 && b[3] == 0x01 && b[21] == 0xB6 && (b[22] & 0xC0) == 0) return true;
  return false;
}

}  // namespace

int IsH264KeyFrame(const unsigned char* b, int len) {
  if (!b || len <= 6 || !IsStartCode4(b)) return 0;
  int t = b[4] & 0x1F;
  if (t == 5 || t == 7 || t == 8) return 1;
  if (t == 1 && ((b[5] & 0xB0) == 0xB0 || b[5] == 0x88 || (b[5] & 0x4C) == 0x4C)) return 1;
  return 0;
}

CAviFile::CAviFile() = default;

CAviFile::~CAviFile() { Close(); }

int CAviFile::Open(const char* path) {
  if (file_) {
    SLOG(8, 7, "file already open!");
    return 0;
  }
  return ReadHeader(path);
}

int CAviFile::Close() {
  delete[] index_;
  index_ = nullptr;
  index_entries_ = 0;
  delete[] key_table_;
  key_table_ = nullptr;
  key_table_size_ = 0;
  if (file_) std::fclose(file_);
  file_ = nullptr;
  return 1;
}

int CAviFile::Fail() {
  Close();
  return 0;
}

// The tracked position is the file's own, so stepping over unknown bytes
// always moves towards the end.
void CAviFile::Track() {
  off_t at = ftello(file_);
  position_ = at < 0 ? data_end_ : static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(at), UINT32_MAX));
}

int CAviFile::SeekTo(uint32_t pos) {
  if (fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0) return -1;
  position_ = pos;
  return 0;
}

int CAviFile::ReadHeader(const char* path) {
  if (!path) return 0;
  std::snprintf(path_, sizeof path_, "%s", path);
  file_ = std::fopen(path_, "rb");
  if (!file_) return 0;
  struct stat st;
  if (fstat(fileno(file_), &st) != 0) return Fail();
  file_size_ = static_cast<uint64_t>(st.st_size);
  video_ = VideoStreamParam();
  audio_ = AudioStreamParam();
  video_frames_ = key_frames_ = audio_frames_ = 0;
  current_time_ = 0;

  std::vector<unsigned char> hbuf(kAvHeader);
  unsigned char* h = hbuf.data();
  unsigned char main[88];
  if (std::fread(main, 1, sizeof main, file_) != sizeof main) {
    SLOG(8, 7, "read avi file header failed. maybe bad avi file.");
    return Fail();
  }
  std::rewind(file_);
  const uint32_t streams = GetLe32(main + 56);
  size_t header_size = 0;
  if (streams == 2) {
    stream_flags_ = kStreamHasVideo | kStreamHasAudio;
    header_size = kAvHeader;
    if (std::fread(h, 1, kAvHeader, file_) != kAvHeader) {
      SLOG(8, 7, "read avi file av header failed. maybe bad avi file.");
      return Fail();
    }
  } else if (streams == 1) {
    stream_flags_ = kStreamHasVideo;
    header_size = kVideoOnlyHeader;
    if (std::fread(h, 1, kVideoOnlyHeader, file_) != kVideoOnlyHeader) {
      SLOG(8, 7, "read avi file video header failed. maybe bad avi file.");
      return Fail();
    }
  } else {
    SLOG(8, 7, "avi_header.dwStreams = %d, maybe bad avi file.", static_cast<int>(streams));
    return Fail();
  }
  data_start_ = static_cast<uint32_t>(header_size - 4);
  position_ = data_start_;
  const uint64_t end = uint64_t{data_start_} + GetLe32(h + data_start_ - 4);

  SetName(video_.codec, sizeof video_.codec, GetLe32(h + 112) == kXvid ? "MP4V" : "H264");
  video_.width = GetLe32(h + 64);
  video_.height = GetLe32(h + 68);
  uint32_t rate = GetLe32(h + 132);
  // A rate the recorder never writes (0, or beyond any camera) plays at 25.
  if (rate < 1 || rate > 1000) rate = 25;
  video_.frame_rate = rate;
  video_.bit_rate = GetLe32(h + 36) * 8;
  if (streams == 2) {
    SetName(audio_.codec, sizeof audio_.codec, GetLe32(h + 4360) == 1 ? "G711" : "AAC");
    audio_.bits = 16;
    audio_.channels = static_cast<uint32_t>(h[4422] | (h[4423] << 8));
    audio_.sample_rate = GetLe32(h + 4424);
    audio_.bit_rate = audio_.channels * audio_.sample_rate * 128;
  }

  // The index follows the 'movi' list.
  unsigned char w[8];
  if (end + 8 > file_size_ || fseeko(file_, static_cast<off_t>(end), SEEK_SET) != 0 ||
      std::fread(w, 1, 4, file_) != 4) {
    SLOG(8, 7, "read index flag failed.");
    return Fail();
  }
  data_end_ = static_cast<uint32_t>(end);
  if (GetLe32(w) != kIdx1) {
    SLOG(8, 7, "bad index flag: %x", GetLe32(w));
    return Fail();
  }
  if (std::fread(w + 4, 1, 4, file_) != 4) {
    SLOG(8, 7, "read index flag failed.");
    return Fail();
  }
  const uint32_t entries = GetLe32(w + 4) / 16;
  const uint64_t bytes = uint64_t{entries} * 16;
  if (bytes > file_size_ - (end + 8)) {
    SLOG(8, 7, "read index failed.");
    return Fail();
  }
  std::vector<unsigned char> raw(bytes);
  if (bytes && std::fread(raw.data(), 1, bytes, file_) != bytes) {
    SLOG(8, 7, "read index failed.");
    return Fail();
  }
  index_ = new IndexEntry[entries ? entries : 1];
  index_entries_ = 0;
  for (uint32_t e = 0; e < entries; ++e) {
    const unsigned char* p = raw.data() + 16 * size_t{e};
    IndexEntry x = {GetLe32(p), GetLe32(p + 4), GetLe32(p + 8), GetLe32(p + 12)};
    // An entry whose chunk lies outside the 'movi' data is not the recorder's.
    if (x.offset < 4 || uint64_t{data_start_} + x.offset + 8 + x.size > data_end_) continue;
    index_[index_entries_++] = x;
  }

  for (uint32_t e = 0; e < index_entries_; ++e) {
    if (index_[e].fourcc == kVideoChunk) {
      ++video_frames_;
      if (index_[e].flags == kKeyFlag) ++key_frames_;
    } else if (index_[e].fourcc == kAudioChunk) {
      ++audio_frames_;
    }
  }
  frame_rate_ = static_cast<int32_t>(rate);
  frame_interval_ = 1000 / frame_rate_;
  duration_ = video_frames_ / frame_rate_;
  SLOG(8, 7, "video frame: %d, video keyframe count: %d, audio frame: %d, framerate: %d, duration: %d s",
       video_frames_, key_frames_, audio_frames_, frame_rate_, duration_);

  key_table_size_ = static_cast<uint32_t>(duration_) + 100;
  key_table_ = new uint32_t[key_table_size_]();
  const IndexEntry* first_key = nullptr;
  uint32_t latest = 0;
  uint32_t i = 0;
  int32_t m = 0;
  for (uint32_t e = 0; e < index_entries_; ++e) {
    const IndexEntry& x = index_[e];
    if (x.fourcc != kVideoChunk) continue;
    if (x.flags == kKeyFlag) {
      latest = data_start_ + x.offset;
      if (!first_key) first_key = &x;
    }
    if (i < key_table_size_) key_table_[i] = latest;
    if (m % frame_rate_ == 0) ++i;
    ++m;
  }

  if (first_key && ReadConfig(*first_key) != 0) return Fail();

  delete[] index_;
  index_ = nullptr;
  index_entries_ = 0;
  if (SeekTo(data_start_) != 0) return Fail();
  return 1;
}

int CAviFile::ReadConfig(const IndexEntry& key) {
  const uint64_t at = uint64_t{data_start_} + key.offset + 8;
  SLOG(8, 7, "seek to first video key frame, offset = %d", static_cast<int>(at));
  if (fseeko(file_, static_cast<off_t>(at), SEEK_SET) != 0) return -1;
  if (std::strcmp(video_.codec, "MP4V") == 0) {
    if (std::fread(video_.config, 1, 18, file_) != 18) {
      SLOG(8, 7, "read vol of MP4V failed");
      return -1;
    }
    video_.config_length = 18;
    return 0;
  }
  // The parameter sets lie in the frame itself: never take bytes of the next chunk.
  const size_t n = std::min<size_t>(sizeof video_.config, key.size);
  unsigned char b[sizeof video_.config];
  if (std::fread(b, 1, n, file_) != n) {
    SLOG(8, 7, "read sps and pps of H264 failed");
    return -1;
  }
  size_t len = 0;
  bool found = false;
  for (size_t k = 0; k + 5 <= n; ++k) {
    if (IsStartCode4(b + k) && (b[k + 4] & 0x1F) == 8) {
      // The PPS runs up to the next start code (3- or 4-byte).
      size_t end = n;
      for (size_t j = k + 5; j + 3 <= n; ++j) {
        if (b[j] == 0 && b[j + 1] == 0 && b[j + 2] == 1) {
          end = (j > k + 5 && b[j - 1] == 0) ? j - 1 : j;
          break;
        }
      }
      len = end;
      found = true;
      SLOG(8, 7, "found pps, offset = %d, config_len = %d", static_cast<int>(k), static_cast<int>(len));
      break;
    }
  }
  if (!found) {
    SLOG(8, 7, "pps not found, use default config len.");
    len = std::min<size_t>(video_.width >= 704 ? 114 : 86, n);
  }
  std::memcpy(video_.config, b, len);
  video_.config_length = static_cast<uint32_t>(len);
  return 0;
}

int CAviFile::GetMediaFrame(unsigned char** frame, int* is_video, int* is_key, uint32_t* time_ms) {
  if (!file_) {
    SLOG(8, 7, "CAviFile file not open!!!");
    return -1;
  }
  if (position_ >= data_end_) {
    SLOG(8, 7, "CAviFile meida data reach end!!!");
    return -2;
  }
  unsigned char w[4];
  if (std::fread(w, 1, 4, file_) != 4) {
    SLOG(8, 7, "CAviFile read flag failed!!!");
    Track();
    return -2;
  }
  const uint32_t fourcc = GetLe32(w);
  if (fourcc != kVideoChunk && fourcc != kAudioChunk) {
    SLOG(8, 7, "read bad flag = 0x%x", fourcc);
    // Only the 'movi' fourcc (where Open and a seek to the start leave the
    // file) is stepped over; anywhere else a chunk must begin, and stepping
    // 4 bytes at a time through the rest would deliver nothing for minutes.
    const bool at_movi = position_ == data_start_;
    Track();
    return at_movi ? 0 : -2;
  }
  if (std::fread(w, 1, 4, file_) != 4) {
    SLOG(8, 7, "CAviFile read len failed!!!");
    Track();
    return -2;
  }
  Track();
  const uint32_t size = GetLe32(w);
  if (size > kAviMaxChunk) {
    SLOG(8, 7, "CAviFile frame len = %d is too large!!!", static_cast<int>(size));
    return -3;
  }
  // A chunk running past the 'movi' data holds no frame of this file.
  if (uint64_t{position_} + size > data_end_ || size == 0) {
    SLOG(8, 7, "CAviFile read frame failed!!!");
    fseeko(file_, static_cast<off_t>(std::min<uint64_t>(uint64_t{position_} + size, data_end_)), SEEK_SET);
    Track();
    return 0;
  }
  unsigned char* data = new unsigned char[size];
  if (std::fread(data, 1, size, file_) != size) {
    SLOG(8, 7, "CAviFile read frame failed!!!");
    delete[] data;
    Track();
    return 0;
  }
  // RIFF writers pad an odd-sized chunk to an even length with a zero byte;
  // the unit's recorder writes the next chunk's fourcc ('0') right there.
  if (size & 1) {
    int pad = std::fgetc(file_);
    if (pad != 0 && pad != EOF) std::ungetc(pad, file_);
  }
  Track();
  int video = 0;
  int key = 1;
  if (fourcc == kVideoChunk) {
    video = 1;
    current_time_ += frame_interval_;
    key = std::strcmp(video_.codec, "MP4V") == 0 ? (IsMpeg4KeyFrame(data, size) ? 1 : 0)
                                                  : IsH264KeyFrame(data, static_cast<int>(size));
  }
  if (frame) *frame = data; else delete[] data;
  if (is_video) *is_video = video;
  if (is_key) *is_key = key;
  if (time_ms) *time_ms = static_cast<uint32_t>(current_time_);
  return static_cast<int>(size);
}

int CAviFile::SeekTimeOffset(int seconds) {
  if (!file_) {
    SLOG(8, 7, "CAviFile::SeekTimeOffset() file not open!!!");
    return -1;
  }
  if (static_cast<uint32_t>(seconds) >= static_cast<uint32_t>(duration_)) {
    SLOG(8, 7, "CAviFile::SeekTimeOffset(): nTimeOffset=%d > m_nDuration = %d", seconds, duration_);
    return -1;
  }
  int s = seconds;
  const uint32_t pos = key_table_[s];
  // No key frame at or before this second: there is nothing to start from.
  if (pos == 0) return -1;
  while (s + 1 < duration_ && key_table_[s + 1] == pos) ++s;
  if (SeekTo(pos) != 0) return -1;
  current_time_ = s * 1000;
  return 0;
}

int CAviFile::MoveNextKeyFrame() {
  if (!file_) {
    SLOG(8, 7, "CAviFile::MoveNextKeyFrame() file not open!!!");
    return -1;
  }
  if (position_ >= data_end_) {
    SLOG(8, 7, "CAviFile::MoveNextKeyFrame() meida data reach end!!!");
    return -2;
  }
  if (!key_table_) {
    SLOG(8, 7, "CAviFile::MoveNextKeyFrame(): m_nVideoKeyFrameOffset = NULL!!!");
    return -3;
  }
  if (duration_ == 0) return -1;
  const int s = NextKeySecond(key_table_, duration_, position_);
  if (s < 0 || SeekTo(key_table_[s]) != 0) return -1;
  current_time_ = s * 1000;
  return 0;
}

int CAviFile::MovePrevKeyFrame() {
  if (!file_) {
    SLOG(8, 7, "CAviFile::MovePrevKeyFrame() file not open!!!");
    return -1;
  }
  if (position_ <= data_start_) {
    SLOG(8, 7, "CAviFile::MovePrevKeyFrame() meida data reach start!!!");
    return -2;
  }
  if (duration_ <= 1 || !key_table_) return -1;
  const int t = PrevKeySecond(key_table_, duration_, position_);
  // No earlier key frame (or only the seconds before the first one).
  if (t < 0 || key_table_[t] == 0) return -1;
  if (SeekTo(key_table_[t]) != 0) return -1;
  current_time_ = t * 1000;
  SLOG(8, 7, "MovePrevKeyFrame(): keyframe off= %d, i = %d", static_cast<int>(key_table_[t]), t);
  return 0;
}

int CAviFile::GetMeidaParam(int* flags, VideoStreamParam* video, AudioStreamParam* audio) {
  if (flags) *flags = stream_flags_;
  if (video) *video = video_;
  if (audio) *audio = audio_;
  return 0;
}

int CAviFile::GetFrameCount() { return video_frames_; }
int CAviFile::GetFrameRate() { return frame_rate_; }
int CAviFile::GetFrameInterval() { return frame_interval_; }
int CAviFile::GetAudioFrameCount() { return audio_frames_; }
int CAviFile::GetDuration() { return duration_; }
int CAviFile::GetCurrentTime() { return current_time_; }

int CAviFile::GetKeyFrameInterval() {
  if (key_frames_ <= 0) return 4000;
  return static_cast<int>(int64_t{duration_} * 1000 / key_frames_);
}
