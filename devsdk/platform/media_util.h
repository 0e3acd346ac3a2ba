// Media helpers the SDK, the OSD code and the media processes share:
// resolution names, per-stream frame statistics, picture copies into an
// exchange buffer, voice-prompt files and the key allow-list file.
#pragma once

#include <stdint.h>

#include <atomic>

extern "C" {

void ResGetDmt(const char* name, const char* norm, int* width, int* height);
// Norm 1 is "PAL", anything else "NTSC".
void ResGetDmtByNorm(const char* name, int norm, int* width, int* height);
// "2592X1944" is "5MP", "1920X1536" "3MP", anything else copied; at most
// size - 1 characters.
char* ResNameFromSize(const char* size, char* buf, int buf_size);

}  // extern "C"

struct MediaStatistics {
  uint32_t frames;
  uint32_t bytes;
  uint32_t frames_since;
  uint32_t bytes_since;
  uint32_t start_ms;
  uint32_t last_print_ms;
  uint32_t fps_total, kbps_total;
  uint32_t fps_interval, kbps_interval;
  uint32_t i_bytes, p_bytes;
  uint32_t i_max, p_max;
  uint32_t i_min, p_min;
  uint32_t i_count, p_count;
};

// One picture handed between a producer and its consumer. The consumer
// clears data_valid after use and sets handling while it works on the data;
// the copies never overwrite a valid or handled picture.
struct FrameDataBuffer {
  unsigned char* data;
  int capacity;
  int length;
  std::atomic<int32_t> data_valid;
  std::atomic<int32_t> handling;
  uint16_t width;   // bytes per line
  uint16_t height;  // lines
};

// A rectangle in percent of the picture, and one in pixels.
struct RegionPercent {
  int x, y, w, h;
};
struct RegionPixels {
  uint16_t x, y, w, h;
};

// /tmp/limit.config: 24 bytes, little-endian.
struct LimitConfig {
  int32_t enable;
  int32_t keys[5];
};

enum { kPromptCount = 11, kPromptPathSize = 128 };

void MediaStatic_init(MediaStatistics* st);
void MediaStatic_add(MediaStatistics* st, uint32_t size, int key_frame);
// Prints the stream's figures (a header first when asked) to standard
// output (mode 0) or the library log (1), then starts a new interval.
void MediaStatic_cal(int index, MediaStatistics* st, int header, int mode);
// The same at a given monotonic time.
void MediaStatic_cal_at(int index, MediaStatistics* st, int header, int mode, uint32_t now_ms);

// 0, or -1 while the buffer holds or handles a picture, or when its block
// cannot grow (the buffer is then empty).
int CopyFrameData(const unsigned char* picture, int length, FrameDataBuffer* buf, int width, int height);
// A cut-out of the picture by percent (or the whole picture); `out`, when
// given, receives the cut in pixels. -1 also for a picture shorter than
// width x height.
int CopyFrameRegion(const unsigned char* picture, int length, FrameDataBuffer* buf, int width, int height,
                    const RegionPercent* pct, RegionPixels* out);
void FrameDataBufferFree(FrameDataBuffer* buf);

// Each out buffer holds kPromptPathSize bytes.
int GetVoiceConfigPrompts(const char* language, char out[kPromptCount][kPromptPathSize]);
int GetBindPrompts(const char* language, char out[2][kPromptPathSize]);

int IsKeyLimited(int32_t key);
// enable < 1 removes the file; otherwise it is written whole (mode 0644).
void SaveLimitConfig(const LimitConfig* cfg);
