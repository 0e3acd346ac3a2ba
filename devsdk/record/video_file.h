// The one reader interface the player reads every record file through, and the
// two parameter blocks it fills. The blocks are plain in-memory records (the
// readers fill them field by field from the file); their layout is pinned so
// that callers built for the unit and for the host agree.
#pragma once

#include <cstddef>
#include <cstdint>

struct VideoStreamParam {
  uint32_t reserved;         // always 0
  char codec[32];            // "H264", "H265", "H.265", "MPEG...", "MP4V"; NUL-terminated
  uint32_t width;
  uint32_t height;
  uint32_t frame_rate;       // frames per second
  uint32_t key_frame_distance;  // frames between key frames (MP4 reader only)
  uint32_t bit_rate;         // bits per second
  uint8_t config[256];       // parameter sets with start codes, or an MPEG-4 VOL
  uint32_t config_length;    // bytes used in config
};

struct AudioStreamParam {
  uint32_t reserved;  // always 0
  char codec[32];     // "PCMU", "PCMA", "G711", "AAC", "MPEG4-GENERIC"
  uint32_t sample_rate;
  uint32_t bits;
  uint32_t channels;
  uint32_t bit_rate;
  uint32_t extra;     // MP4 reader only (8)
};

static_assert(sizeof(VideoStreamParam) == 316, "VideoStreamParam is 316 bytes");
static_assert(offsetof(VideoStreamParam, codec) == 4, "codec at 4");
static_assert(offsetof(VideoStreamParam, width) == 36, "width at 36");
static_assert(offsetof(VideoStreamParam, bit_rate) == 52, "bit rate at 52");
static_assert(offsetof(VideoStreamParam, config) == 56, "config at 56");
static_assert(offsetof(VideoStreamParam, config_length) == 312, "config length at 312");
static_assert(sizeof(AudioStreamParam) == 56, "AudioStreamParam is 56 bytes");
static_assert(offsetof(AudioStreamParam, sample_rate) == 36, "sample rate at 36");
static_assert(offsetof(AudioStreamParam, extra) == 52, "extra at 52");

// Stream flags of GetMeidaParam.
constexpr int kStreamHasVideo = 0x001;
constexpr int kStreamHasAudio = 0x100;

// Abstract reader; the operations are declared in the order of their slots.
class CVideoFile {
 public:
  virtual ~CVideoFile() {}
  // 1 on success; 0 or -1 on failure.
  virtual int Open(const char* path) = 0;
  // 1.
  virtual int Close() = 0;
  // Fills the blocks of the streams the file holds; 0.
  virtual int GetMeidaParam(int* flags, VideoStreamParam* video, AudioStreamParam* audio) = 0;
  virtual int GetFrameCount() = 0;
  // Frames per second.
  virtual int GetFrameRate() = 0;
  virtual int GetFrameInterval() = 0;
  virtual int GetAudioFrameCount() = 0;
  // Whole seconds.
  virtual int GetDuration() = 0;
  // Milliseconds.
  virtual int GetKeyFrameInterval() = 0;
  // Seconds from the start of the file; 0, or -1.
  virtual int SeekTimeOffset(int seconds) = 0;
  // Milliseconds.
  virtual int GetCurrentTime() = 0;
  // *frame is allocated with new[] and owned by the caller (delete[]). Returns
  // the frame length; 0 when no frame was delivered this time (ask again);
  // negative at the end of the file or on an error that ends reading.
  virtual int GetMediaFrame(unsigned char** frame, int* is_video, int* is_key, uint32_t* time_ms) = 0;
  // 0, or negative.
  virtual int MoveNextKeyFrame() = 0;
  virtual int MovePrevKeyFrame() = 0;
};
