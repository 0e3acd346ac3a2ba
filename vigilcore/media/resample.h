// Linear audio resampler on interleaved 16-bit samples: decimation by a
// whole factor, then linear interpolation, state kept across calls.
#pragma once

#include <stdint.h>

struct ResampleChannel {
  int32_t step;       // 16.16 fixed point
  int32_t position;   // 16.16 fixed point
  int16_t last;
  int32_t factor;     // decimation factor
  int32_t countdown;
  int32_t sum;
  int32_t scale;      // 65536 / factor
};

struct ResampleContext;

// Null for more than 2 input channels ("Resampling with input channels
// greater than 2 unsupported."), and for layouts or rates it cannot give.
ResampleContext* ResampleInit(int outChannels, int inChannels, int outRate, int inRate);
// Output length in bytes; 0 for a null context ("context = 0"). `output`
// holds the whole result (about bytes * ratio * out / in, plus 16 frames)
// and lies apart from `input` (mono to mono is written straight into it).
int Resample(ResampleContext* ctx, int16_t* output, const int16_t* input, int bytes);
// 0; frees the context (null is accepted).
int ResampleClose(ResampleContext* ctx);
