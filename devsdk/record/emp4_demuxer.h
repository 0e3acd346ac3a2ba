// A small ISO base media file demuxer for the unit's recordings: one H.264 or
// H.265 video track and at most one AAC or G.711 audio track, 32-bit chunk
// offsets, a size per sample. Samples come out in time order, H.264 in
// start-code form with the parameter sets in front of key frames, AAC behind
// an ADTS header.
#pragma once

#include <stdint.h>

#include "record/emp4_util.h"

enum Emp4FrameType { EMP4_FRAME_VIDEO = 0, EMP4_FRAME_AUDIO = 1 };

struct Emp4DemuxerSample {
  uint32_t offset;
  uint32_t iskey_and_time_off;  // bit 0 key frame, bits 1-31 time in ms from the track start
};

struct Emp4TrackInfo {
  // video
  int codec;
  uint32_t width;
  uint32_t height;
  uint32_t frame_rate;
  uint32_t key_frame_distance;
  uint32_t param_len;
  unsigned char params[128];
  // audio
  int present;
  int audio_codec;
  int unused;
  uint32_t sample_rate;
  uint32_t channels;
};

struct Emp4Demuxer;
typedef Emp4Demuxer* Emp4Handle;

// duration[0] whole seconds, duration[1] the movie's creation time.
Emp4Handle Emp4DemuxerOpen(const char* path, Emp4TrackInfo* video, Emp4TrackInfo* audio, uint32_t duration[2]);
void Emp4DemuxerClose(Emp4Handle h);
// The sample's length, or an Emp4ErrCode; *data lies in the demuxer's buffer
// and stays valid until the next call.
int Emp4DemuxerReadFrame(Emp4Handle h, unsigned char** data, int* type, int* is_key, uint32_t* time_ms);
// To the key sample at or before the time: 0, or EMP4_ERR_READ_FRAME (reads
// then give no sample) when the time lies after the last video sample.
int Emp4DemuxerSeek(Emp4Handle h, uint32_t time_ms);
