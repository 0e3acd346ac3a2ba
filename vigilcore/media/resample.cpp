// The linear resampler. Working buffers live in the context, sized for the
// largest block the stream readers deliver (20480 bytes); a longer input is
// worked through in pieces of that size, with the same result, so a call
// never allocates.
#include "resample.h"

#include <stdio.h>
#include <string.h>

#include <new>

namespace {

constexpr int kBlockBytes = 20480;
constexpr int kMaxFrames = kBlockBytes / 2;  // mono input

void ChannelInit(ResampleChannel* ch, double ratio) {
  const double inverse = 1.0 / ratio;
  int factor = static_cast<int>(inverse);
  if (factor == 0) factor = 1;
  ch->factor = factor;
  ch->step = static_cast<int32_t>(inverse / factor * 65536.0);
  ch->position = 65536;
  ch->last = 0;
  ch->countdown = factor;
  ch->sum = 0;
  ch->scale = 65536 / factor;
}

// Sums every `factor` consecutive samples (carried across calls).
int Decimate(ResampleChannel* ch, int16_t* out, const int16_t* in, int n) {
  int k = 0;
  for (int i = 0; i < n; ++i) {
    ch->sum += in[i];
    if (--ch->countdown == 0) {
      out[k++] = static_cast<int16_t>((static_cast<int64_t>(ch->sum) * ch->scale) >> 16);
      ch->countdown = ch->factor;
      ch->sum = 0;
    }
  }
  return k;
}

// Output k lies at the 16.16 position `position + k * step`, counted from the
// sample before in[0] (`last`, carried from the previous call): between
// input pos >> 16 - 1 and pos >> 16, at fraction pos & 0xFFFF. The outputs
// are those that lie before in[n - 1]'s successor, at most `cap`; the count
// is known before the loop, so the loop holds no branch on the position.
int FractionalResample(ResampleChannel* ch, int16_t* out, int cap, const int16_t* in, int n) {
  if (n <= 0) return 0;
  const int64_t step = ch->step;
  const int64_t start = ch->position;
  const int64_t end = static_cast<int64_t>(n) << 16;
  int64_t count = start < end ? (end - start + step - 1) / step : 0;
  const bool capped = count > cap;
  if (capped) count = cap;
  const int16_t last = ch->last;
  // Weights add up to 65536: each sum lies between the two samples' times
  // 65536, inside 32 bits.
  auto mix = [](int a, int b, int32_t frac) { return static_cast<int16_t>((a * (65536 - frac) + b * frac) >> 16); };
  int k = 0;
  int64_t pos = start;
  for (; k < count && pos < 65536; ++k, pos += step) out[k] = mix(last, in[0], static_cast<int32_t>(pos));
  for (; k < count; ++k, pos += step) {
    const int i = static_cast<int>(pos >> 16);
    out[k] = mix(in[i - 1], in[i], static_cast<int32_t>(pos & 0xFFFF));
  }
  if (capped) {
    // Stopped short: the next call goes on from the input the last output
    // reached (the rest of this one is not used).
    const int i = static_cast<int>(pos >> 16);
    ch->position = static_cast<int32_t>(pos - (static_cast<int64_t>(i) << 16));
    if (i > 0) ch->last = in[i - 1];
  } else {
    ch->position = static_cast<int32_t>(pos - end);
    ch->last = in[n - 1];
  }
  return static_cast<int>(count);
}

}  // namespace

struct ResampleContext {
  int inChannels;
  int outChannels;
  double ratio;
  int filtered;
  ResampleChannel channel[2];
  int chunkFrames;  // input frames worked per piece
  int outCap;       // samples per output buffer
  int16_t* in[2];
  int16_t* dec[2];
  int16_t* out[2];
};

namespace {

int MonoResample(ResampleContext* c, int idx, int16_t* out, const int16_t* in, int n) {
  ResampleChannel* ch = &c->channel[idx];
  if (ch->factor > 1) {
    n = Decimate(ch, c->dec[idx], in, n);
    in = c->dec[idx];
  }
  if (ch->step == 65536) {
    memcpy(out, in, static_cast<size_t>(n) * 2);
    return n;
  }
  return FractionalResample(ch, out, c->outCap, in, n);
}

int ResamplePiece(ResampleContext* c, int16_t* output, const int16_t* input, int frames) {
  const int ic = c->inChannels;
  // Mono to mono: straight from the input into the output.
  if (ic == 1 && c->outChannels == 1) return MonoResample(c, 0, output, input, frames);
  if (ic == 1) {
    memcpy(c->in[0], input, static_cast<size_t>(frames) * 2);
  } else if (c->filtered == 1) {
    for (int i = 0; i < frames; ++i) c->in[0][i] = static_cast<int16_t>((input[2 * i] + input[2 * i + 1]) >> 1);
  } else {
    for (int i = 0; i < frames; ++i) {
      c->in[0][i] = input[2 * i];
      c->in[1][i] = input[2 * i + 1];
    }
  }
  int outFrames = 0;
  for (int f = 0; f < c->filtered; ++f) outFrames = MonoResample(c, f, c->out[f], c->in[f], frames);
  const int16_t* left = c->out[0];
  const int16_t* right = c->filtered == 2 ? c->out[1] : c->out[0];
  switch (c->outChannels) {
    case 1:
      memcpy(output, left, static_cast<size_t>(outFrames) * 2);
      break;
    case 2:
      for (int i = 0; i < outFrames; ++i) {
        output[2 * i] = left[i];
        output[2 * i + 1] = right[i];
      }
      break;
    default:  // 6
      for (int i = 0; i < outFrames; ++i) {
        int16_t* o = output + 6 * i;
        o[0] = left[i];
        o[1] = static_cast<int16_t>(left[i] / 2 + right[i] / 2);
        o[2] = right[i];
        o[3] = o[4] = o[5] = 0;
      }
      break;
  }
  return outFrames * c->outChannels;
}

}  // namespace

ResampleContext* ResampleInit(int outChannels, int inChannels, int outRate, int inRate) {
  if (inChannels > 2) {
    printf("Resampling with input channels greater than 2 unsupported.\n");
    return nullptr;
  }
  if (inChannels < 1 || (outChannels != 1 && outChannels != 2 && outChannels != 6) || outRate <= 0 ||
      inRate <= 0) {
    return nullptr;
  }
  auto* c = new (std::nothrow) ResampleContext();
  if (c == nullptr) return nullptr;
  c->inChannels = inChannels;
  c->outChannels = outChannels;
  c->ratio = static_cast<double>(static_cast<float>(outRate) / static_cast<float>(inRate));
  c->filtered = inChannels < outChannels ? inChannels : outChannels;
  if (c->filtered > 2) c->filtered = 2;
  for (int f = 0; f < c->filtered; ++f) ChannelInit(&c->channel[f], c->ratio);
  c->chunkFrames = kMaxFrames / inChannels;
  const ResampleChannel& ch = c->channel[0];
  const int64_t decimated = c->chunkFrames / ch.factor + 1;
  const int64_t cap = decimated * 65536 / (ch.step > 0 ? ch.step : 1) + 16;
  if (ch.step <= 0 || cap > (1 << 24)) {
    delete c;
    return nullptr;
  }
  c->outCap = static_cast<int>(cap);
  bool ok = true;
  for (int f = 0; f < c->filtered; ++f) {
    c->in[f] = new (std::nothrow) int16_t[c->chunkFrames];
    c->dec[f] = new (std::nothrow) int16_t[c->chunkFrames];
    c->out[f] = new (std::nothrow) int16_t[c->outCap];
    ok = ok && c->in[f] != nullptr && c->dec[f] != nullptr && c->out[f] != nullptr;
  }
  if (!ok) {
    ResampleClose(c);
    return nullptr;
  }
  return c;
}

int Resample(ResampleContext* ctx, int16_t* output, const int16_t* input, int bytes) {
  if (ctx == nullptr) {
    printf("context = 0\n");
    return 0;
  }
  if (bytes <= 0 || output == nullptr || input == nullptr) return 0;
  int frames = bytes / (2 * ctx->inChannels);
  if (ctx->inChannels == ctx->outChannels && ctx->ratio == 1.0) {
    const size_t n = static_cast<size_t>(frames) * 2 * ctx->inChannels;
    memcpy(output, input, n);
    return static_cast<int>(n);
  }
  int written = 0;
  while (frames > 0) {
    const int piece = frames < ctx->chunkFrames ? frames : ctx->chunkFrames;
    written += ResamplePiece(ctx, output + written, input, piece);
    input += piece * ctx->inChannels;
    frames -= piece;
  }
  return written * 2;
}

int ResampleClose(ResampleContext* ctx) {
  if (ctx == nullptr) return 0;
  for (int f = 0; f < 2; ++f) {
    delete[] ctx->in[f];
    delete[] ctx->dec[f];
    delete[] ctx->out[f];
  }
  delete ctx;
  return 0;
}
