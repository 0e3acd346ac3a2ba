// Reader of the AVI record files the unit's recorder writes: a fixed header
// layout (one video stream, or video and audio), one 'movi' list of chunks
// and an idx1 index, read once at open for the counts and a per-second
// key-frame table.
#pragma once

#include <cstdint>
#include <cstdio>

#include "record/video_file.h"

// 1 when an H.264 access unit in Annex B form starts with a key NAL (or a
// slice header that the recorder marks as one).
int IsH264KeyFrame(const unsigned char* buffer, int length);

constexpr uint32_t kAviMaxChunk = 512000;

class CAviFile : public CVideoFile {
 public:
  CAviFile();
  ~CAviFile() override;
  CAviFile(const CAviFile&) = delete;
  CAviFile& operator=(const CAviFile&) = delete;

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

  // The work of Open: 1, or 0 with the file closed.
  int ReadHeader(const char* path);

 private:
  struct IndexEntry {
    uint32_t fourcc;
    uint32_t flags;
    uint32_t offset;
    uint32_t size;
  };

  int Fail();
  void Track();
  int SeekTo(uint32_t pos);
  int ReadConfig(const IndexEntry& first_key);

  char path_[256] = {};
  FILE* file_ = nullptr;
  uint32_t data_start_ = 0;
  uint32_t position_ = 0;
  int32_t current_time_ = 0;
  uint32_t data_end_ = 0;
  IndexEntry* index_ = nullptr;
  uint32_t index_entries_ = 0;
  int32_t stream_flags_ = 0;
  VideoStreamParam video_ = {};
  AudioStreamParam audio_ = {};
  int32_t video_frames_ = 0;
  int32_t key_frames_ = 0;
  int32_t audio_frames_ = 0;
  uint32_t* key_table_ = nullptr;
  uint32_t key_table_size_ = 0;
  int32_t duration_ = 0;
  int32_t frame_rate_ = 25;
  int32_t frame_interval_ = 40;
  uint64_t file_size_ = 0;
};
