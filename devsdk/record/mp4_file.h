// The CVideoFile reader of MP4 record files, on the MP4 demuxer.
#pragma once

#include "record/emp4_demuxer.h"
#include "record/video_file.h"

class CMp4File : public CVideoFile {
 public:
  CMp4File();
  ~CMp4File() override;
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

 private:
  Emp4Handle handle_ = nullptr;
  char path_[256] = {};
  int audio_present_ = 0;
  int flags_ = 0;
  VideoStreamParam video_{};
  AudioStreamParam audio_{};
  int duration_ = 0;
};
