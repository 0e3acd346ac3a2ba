#include "capture_audio.h"

#include <math.h>
#include <speex/speex_preprocess.h>
#include <stdio.h>
#include <string.h>

#include <mutex>

#include "g711.h"

namespace {

std::mutex g_denoiserMutex;
SpeexPreprocessState* g_denoiser = nullptr;

// Every whole 640-sample frame, and a short rest through a zero-padded
// scratch frame, so no stale or undenoised samples go out.
void Denoise(int16_t* pcm, int samples) {
  std::lock_guard<std::mutex> lock(g_denoiserMutex);
  if (g_denoiser == nullptr) return;
  int off = 0;
  for (; off + kDenoiseFrame <= samples; off += kDenoiseFrame) speex_preprocess_run(g_denoiser, pcm + off);
  if (off < samples) {
    int16_t scratch[kDenoiseFrame] = {};
    memcpy(scratch, pcm + off, static_cast<size_t>(samples - off) * 2);
    speex_preprocess_run(g_denoiser, scratch);
    memcpy(pcm + off, scratch, static_cast<size_t>(samples - off) * 2);
  }
}

}  // namespace

int BlockLevel(const uint8_t* block, int bytes) {
  if (block == nullptr || bytes < 2) return kLevelNotMeasured;
  if (bytes > kCaptureBlockMax) bytes = kCaptureBlockMax;
  const int n = bytes / 2;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const int16_t s = static_cast<int16_t>(block[2 * i] | (block[2 * i + 1] << 8));
    sum += s < 0 ? -static_cast<double>(s) : s;
  }
  const double mean = sum / n;
  return mean > 0 ? static_cast<int>(20 * log10(mean)) : 0;
}

LevelEvent LevelStep(LevelAlarm* a, int level, uint32_t nowMs, bool hasSink) {
  if (level > a->threshold) {
    printf("AUDIO_LSA=%02d > %02d\n", level, a->threshold);
    if (++a->loudCount > 40) {
      a->loudCount = 0;
      if (!a->on) {
        a->startMs = nowMs;
        if (hasSink) {
          a->on = true;
          printf(">>>>>>>>>>>>>>>>>>>>>>>AUDIO_LSA up=%02d\n", level);
          return LevelEvent::kUp;
        }
      }
    }
    return LevelEvent::kNone;
  }
  LevelEvent e = LevelEvent::kNone;
  // Unsigned: the 32-bit clock may wrap while the alarm is up.
  if (a->on && nowMs - a->startMs > static_cast<uint32_t>(a->holdSec) * 1000u) {
    a->startMs = 0;
    a->on = false;
    if (hasSink) {
      printf("=================AUDIO_LSA=%02d over\n", level);
      e = LevelEvent::kOver;
    }
  }
  a->loudCount = 0;
  if (level > 0) {
    printf("AUDIO_LSA db val=%02d,", level);
    for (int i = 0; i < level; ++i) putchar('|');
    putchar('\n');
  }
  return e;
}

bool PcmReaderRelays(int type) { return type == 12 || type == 14 || type == 4 || type == 22; }

int CaptureDenoiserCreate() {
  std::lock_guard<std::mutex> lock(g_denoiserMutex);
  if (g_denoiser != nullptr) return 0;
  g_denoiser = speex_preprocess_state_init(kDenoiseFrame, 16000);
  if (g_denoiser == nullptr) return -1;
  int on = 1, off = 0, suppress = -10;
  float agcLevel = 8000, zero = 0;
  speex_preprocess_ctl(g_denoiser, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(g_denoiser, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
  speex_preprocess_ctl(g_denoiser, SPEEX_PREPROCESS_SET_AGC, &off);
  speex_preprocess_ctl(g_denoiser, SPEEX_PREPROCESS_SET_AGC_LEVEL, &agcLevel);
  speex_preprocess_ctl(g_denoiser, SPEEX_PREPROCESS_SET_DEREVERB, &off);
  speex_preprocess_ctl(g_denoiser, SPEEX_PREPROCESS_SET_DEREVERB_DECAY, &zero);
  speex_preprocess_ctl(g_denoiser, SPEEX_PREPROCESS_SET_DEREVERB_LEVEL, &zero);
  return 0;
}

void CaptureDenoiserDestroy() {
  std::lock_guard<std::mutex> lock(g_denoiserMutex);
  if (g_denoiser != nullptr) speex_preprocess_state_destroy(g_denoiser);
  g_denoiser = nullptr;
}

int CaptureConverter::Open(int type, int denoise) {
  Close();
  type_ = type;
  denoise_ = denoise;
  if (type == 22) {
    lame_ = lame_init();
    if (lame_ != nullptr) {
      lame_set_mode(lame_, MONO);
      lame_set_quality(lame_, 2);
      lame_set_in_samplerate(lame_, 16000);
      lame_set_out_samplerate(lame_, 16000);
      lame_set_num_channels(lame_, 1);
      lame_set_brate(lame_, 32);
      lame_set_VBR(lame_, vbr_off);
      if (lame_init_params(lame_) < 0) printf("lame_init_params fail\n");
    }
    resampler_ = ResampleInit(1, 1, 16000, 32000);
    return resampler_ != nullptr ? 16000 : -1;
  }
  if (type == 4) {
    const int rate = denoise < 1 ? 44100 : 16000;
    resampler_ = ResampleInit(1, 1, rate, 32000);
    return resampler_ != nullptr ? rate : -1;
  }
  return 32000;
}

void CaptureConverter::Close() {
  if (lame_ != nullptr) lame_close(lame_);
  lame_ = nullptr;
  ResampleClose(resampler_);
  resampler_ = nullptr;
}

int CaptureConverter::Convert(const uint8_t* block, int bytes, const uint8_t** out) {
  *out = nullptr;
  if (block == nullptr || bytes <= 0) return 0;
  if (type_ != 22 && type_ != 4) {
    *out = block;
    return bytes;
  }
  if (resampler_ == nullptr) return 0;
  // The buffers are sized for the readers' largest block.
  if (bytes > kCaptureBlockMax) bytes = kCaptureBlockMax;
  bytes &= ~1;
  int16_t in[kCaptureBlockMax / 2];
  memcpy(in, block, static_cast<size_t>(bytes));
  const int pcmBytes = Resample(resampler_, pcm_, in, bytes);
  const int samples = pcmBytes / 2;
  if (type_ == 22) {
    if (lame_ == nullptr || samples <= 0) return 0;
    const int declared = static_cast<int>(1.25 * samples + 7200);
    const int n = lame_encode_buffer(lame_, pcm_, pcm_, samples, coded_,
                                     declared < static_cast<int>(sizeof coded_) ? declared : static_cast<int>(sizeof coded_));
    if (n <= 0) return 0;
    *out = coded_;
    return n;
  }
  if (denoise_ == 1) Denoise(pcm_, samples);
  const int n = G711_EncodeUlaw(coded_, pcm_, pcmBytes);
  *out = coded_;
  return n;
}
