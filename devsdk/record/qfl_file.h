// Reader of the unit's own QFL record files: a 404-byte header, frames of a
// 24-byte header and payload, and (in a complete file) a key-frame index and
// a 416-byte tail. A file cut short is scanned once to build the counts and
// the index.
#pragma once

#include <cstdint>
#include <cstdio>

#include "record/video_file.h"

constexpr uint32_t QFL_FRAME_MAGIC = 0xDCFEAB02u;
constexpr uint32_t QFL_TAIL_MAGIC = 0xDCFEAB03u;

// The stream description of the header and the tail, decoded field by field.
struct QflVideoInfo {
  char codec[32];
  uint32_t width;
  uint32_t height;
  uint32_t frame_rate;
  uint32_t bit_rate;
  uint8_t config[256];
  uint32_t config_length;
};

struct QflAudioInfo {
  char codec[32];
  uint32_t sample_rate;
  uint32_t bits;
  uint32_t channels;
  uint32_t bit_rate;
};

struct QflFileHeader {
  uint16_t first_frame_offset;
  uint16_t stream_flags;
  QflVideoInfo video;
  QflAudioInfo audio;
  int32_t inversion_switch;
  int32_t inversion_stride;
  int32_t inversion_start;
};

struct QflFileTail {
  uint32_t magic;
  uint32_t duration_ms;
  uint32_t index_offset;
  uint32_t video_frames;
  uint32_t audio_frames;
  uint32_t key_frames;
  QflVideoInfo video;
  QflAudioInfo audio;
};

// Word 1: last indexed second; word 3 + s: offset of second s's first indexed frame.
struct QflKeyFrameIndex {
  uint32_t words[1803];
};

constexpr size_t kQflHeaderSize = 404;
constexpr size_t kQflTailSize = 416;
constexpr size_t kQflIndexSize = 7212;
constexpr size_t kQflFrameHeaderSize = 24;
constexpr size_t kQflFrameBufferSize = 524288;
constexpr int kQflIndexSeconds = 1800;

class CQflFile : public CVideoFile {
 public:
  CQflFile();
  ~CQflFile() override;
  CQflFile(const CQflFile&) = delete;
  CQflFile& operator=(const CQflFile&) = delete;

  int Open(const char* path) override;
  int Close() override;
  int GetMeidaParam(int* flags, VideoStreamParam* video, AudioStreamParam* audio) override;
  int GetFrameCount() override;
  int GetFrameRate() override;
  int GetFrameInterval() override;
  int GetAudioFrameCount() override;
  int GetDuration() override;
  int GetKeyFrameInterval() override;
  int SeekTimeOffset(int seconds) override;
  int GetCurrentTime() override;
  int GetMediaFrame(unsigned char** frame, int* is_video, int* is_key, uint32_t* time_ms) override;
  int MoveNextKeyFrame() override;
  int MovePrevKeyFrame() override;

  int ReadFileInfo();
  // One frame into the frame buffer: 0, 1 at the end of the file, -1 on a
  // short or oversized frame.
  int ReadFrame(uint32_t* frame_pos);

 private:
  struct FrameInfo {
    uint32_t time_ms = 0;
    uint32_t length = 0;
    uint16_t key = 0;
    uint16_t media = 0;
  };

  static void ParseFrameHeader(const unsigned char* h, FrameInfo* f);
  bool IndexWordUsable(uint32_t word) const;
  int IndexLimit() const;
  int SeekTo(uint32_t pos);

  int32_t inversion_switch_ = 0;
  int32_t inversion_stride_ = 0;
  int32_t inversion_start_ = 2;
  char path_[256] = {};
  FILE* file_ = nullptr;
  int32_t video_frames_ = 0;
  int32_t key_frames_ = 0;
  int32_t audio_frames_ = 0;
  int32_t frame_interval_ = 40;
  int32_t frame_rate_ = 25;
  int32_t duration_ = 0;
  uint32_t position_ = 0;
  int32_t current_time_ = 0;
  QflFileHeader header_ = {};
  QflFileTail tail_ = {};
  QflKeyFrameIndex index_ = {};
  uint8_t tail_present_ = 0;
  uint64_t file_size_ = 0;
  uint32_t duration_ms_ = 0;
  const QflVideoInfo* video_info_ = nullptr;
  const QflAudioInfo* audio_info_ = nullptr;
  FrameInfo frame_ = {};
  uint8_t* frame_buffer_ = nullptr;
};
