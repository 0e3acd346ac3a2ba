// MP4 record files through the CVideoFile interface.
#include "record/mp4_file.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/slog.h"

CMp4File::CMp4File() {}

CMp4File::~CMp4File() { Close(); }

int CMp4File::Open(const char* path) {
  video_.reserved = 0;
  audio_.reserved = 0;
  // The demuxer keeps the path in a 128-byte field.
  if (!path || std::strlen(path) > 127) return 0;
  Close();
  std::snprintf(path_, sizeof(path_), "%s", path);
  Emp4TrackInfo v{}, a{};
  uint32_t duration[2] = {0, 0};
  handle_ = Emp4DemuxerOpen(path, &v, &a, duration);
  if (!handle_) {
    SLOG(8, 7, "Demux open fail..");
    return 0;
  }
  video_ = VideoStreamParam{};
  audio_ = AudioStreamParam{};
  std::snprintf(video_.codec, sizeof(video_.codec), "%s", v.codec == EMP4_CODEC_H265 ? "H265" : "H264");
  video_.width = v.width;
  video_.height = v.height;
  video_.frame_rate = v.frame_rate;
  video_.key_frame_distance = v.key_frame_distance;
  video_.bit_rate = 800;
  std::memcpy(video_.config, v.params, v.param_len);
  video_.config_length = v.param_len;
  flags_ = kStreamHasVideo;
  audio_present_ = 0;
  if (a.present) {
    const char* name = a.audio_codec == EMP4_CODEC_ULAW   ? "PCMU"
                       : a.audio_codec == EMP4_CODEC_ALAW ? "PCMA"
                                                          : "MPEG4-GENERIC";
    std::snprintf(audio_.codec, sizeof(audio_.codec), "%s", name);
    audio_.sample_rate = a.sample_rate;
    audio_.channels = a.channels;
    audio_.bits = 16;
    audio_.bit_rate = 64000;
    audio_.extra = 8;
    audio_present_ = 1;
    flags_ |= kStreamHasAudio;
  }
  duration_ = static_cast<int>(duration[0]);
  return 1;
}

int CMp4File::Close() {
  Emp4DemuxerClose(handle_);
  handle_ = nullptr;
  return 1;
}

int CMp4File::GetMeidaParam(int* flags, VideoStreamParam* video, AudioStreamParam* audio) {
  if (flags) *flags = flags_;
  if (video) *video = video_;
  if (audio) *audio = audio_;
  return 0;
}

int CMp4File::GetFrameCount() { return 1000; }
int CMp4File::GetFrameRate() { return static_cast<int>(video_.frame_rate); }
int CMp4File::GetFrameInterval() { return static_cast<int>(video_.key_frame_distance); }
int CMp4File::GetAudioFrameCount() { return 1000; }
int CMp4File::GetDuration() { return duration_; }

int CMp4File::GetKeyFrameInterval() {
  if (video_.frame_rate == 0) return 4000;
  return static_cast<int>(video_.key_frame_distance * 1000u / video_.frame_rate);
}

int CMp4File::SeekTimeOffset(int seconds) {
  if (!handle_ || seconds < 0) return -1;
  int r = Emp4DemuxerSeek(handle_, static_cast<uint32_t>(seconds) * 1000u);
  if (r != 0) {
    SLOG(8, 7, "Seek fail, err code:%d", r);
    return -1;
  }
  return 0;
}

int CMp4File::GetCurrentTime() { return 0; }

int CMp4File::GetMediaFrame(unsigned char** frame, int* is_video, int* is_key, uint32_t* time_ms) {
  if (frame) *frame = nullptr;
  if (!handle_) return -1;
  unsigned char* data = nullptr;
  int type = 0, key = 0;
  uint32_t t = 0;
  int len = Emp4DemuxerReadFrame(handle_, &data, &type, &key, &t);
  if (len < 0) {
    SLOG(8, 7, "Emp4DemuxerReadFrame err code:%d", len);
    return -1;
  }
  unsigned char* copy = new (std::nothrow) unsigned char[len > 0 ? len : 1];
  if (!copy) return -1;
  if (len > 0) std::memcpy(copy, data, static_cast<size_t>(len));
  if (frame) *frame = copy; else delete[] copy;
  if (is_video) *is_video = type == EMP4_FRAME_VIDEO ? 1 : 0;
  if (is_key) *is_key = key;
  if (time_ms) *time_ms = t;
  return len;
}

int CMp4File::MoveNextKeyFrame() { return 0; }
int CMp4File::MovePrevKeyFrame() { return 0; }
