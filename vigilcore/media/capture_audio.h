// Capture audio: the sound-level alarm and the conversions of the relay
// (resampling, noise suppression, MP3, G.711 u-law). The adapter keeps one
// LevelAlarm and one CaptureConverter per SdkHandle: its PCM-reader entry
// measures each block (LevelStep) and relays it through Convert for the
// PCM types; its coded-audio entry relays coded blocks as they came and
// never measures them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <lame/lame.h>

#include "resample.h"

constexpr int kCaptureBlockMax = 20480;  // bytes the readers hand over at most
constexpr int kDenoiseFrame = 640;       // samples at 16000 Hz

// Level of one block in dB (20 log10 of the mean absolute sample, truncated
// toward zero, so below 0 for a mean under 1; 0 when silent);
// kLevelNotMeasured when the block holds no whole sample.
// Blocks over kCaptureBlockMax bytes are measured on their first
// kCaptureBlockMax bytes.
constexpr int kLevelNotMeasured = -1000;
int BlockLevel(const uint8_t* block, int bytes);

struct LevelAlarm {
  int threshold = 0;  // dB; off at 0 or below
  int holdSec = 0;
  int loudCount = 0;
  uint32_t startMs = 0;
  bool on = false;
};

enum class LevelEvent { kNone, kUp, kOver };

// One block's step at nowMs (32-bit milliseconds, wrap allowed). `hasSink`:
// an alarm sink is set (without one nothing goes up or over, as the unit
// does).
LevelEvent LevelStep(LevelAlarm* a, int level, uint32_t nowMs, bool hasSink);

// Which reader's blocks a stream of audio type `type` relays: the PCM reader
// for 12, 14, 4, 22; the coded-audio reader for every other type.
bool PcmReaderRelays(int type);
inline bool CodedReaderRelays(int type) { return !PcmReaderRelays(type); }

// The process-wide speech preprocessor (created with the adapter, freed by
// its release); 0 or -1.
int CaptureDenoiserCreate();
void CaptureDenoiserDestroy();

class CaptureConverter {
 public:
  CaptureConverter() = default;
  ~CaptureConverter() { Close(); }
  CaptureConverter(const CaptureConverter&) = delete;
  CaptureConverter& operator=(const CaptureConverter&) = delete;

  // The open's audio preparation: 22 makes the MP3 encoder and a 32000 →
  // 16000 resampler, 4 a resampler to 16000 (44100 when denoise < 1).
  // Returns the out rate (16000, 44100, or 32000 for other types), -1 when
  // the resampler cannot be made.
  int Open(int type, int denoise);
  void Close();

  // The payload of one PCM block, in buffers of the converter (valid until
  // the next call); 0 bytes: send nothing. Other types: the block as it came.
  int Convert(const uint8_t* block, int bytes, const uint8_t** out);

 private:
  int type_ = 0;
  int denoise_ = 0;
  ResampleContext* resampler_ = nullptr;
  lame_t lame_ = nullptr;
  int16_t pcm_[16000];            // resampled, 32000 bytes
  unsigned char coded_[16000];    // MP3 or u-law out
};
