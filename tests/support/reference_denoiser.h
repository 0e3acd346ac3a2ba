// The tests' own speech preprocessor: a speexdsp state set as the capture
// relay sets its own (640-sample frames at 16000 Hz, denoise on at -10 dB,
// gain control off with its level at 8000, no dereverberation), to hold the
// relay's denoised frames against.
#pragma once

#include <speex/speex_preprocess.h>
#include <stdint.h>

namespace vctest {

class ReferenceDenoiser {
 public:
  ReferenceDenoiser() : st_(speex_preprocess_state_init(640, 16000)) {
    int on = 1, off = 0, suppress = -10;
    float agcLevel = 8000, zero = 0;
    speex_preprocess_ctl(st_, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(st_, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
    speex_preprocess_ctl(st_, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(st_, SPEEX_PREPROCESS_SET_AGC_LEVEL, &agcLevel);
    speex_preprocess_ctl(st_, SPEEX_PREPROCESS_SET_DEREVERB, &off);
    speex_preprocess_ctl(st_, SPEEX_PREPROCESS_SET_DEREVERB_DECAY, &zero);
    speex_preprocess_ctl(st_, SPEEX_PREPROCESS_SET_DEREVERB_LEVEL, &zero);
  }
  ~ReferenceDenoiser() { speex_preprocess_state_destroy(st_); }
  ReferenceDenoiser(const ReferenceDenoiser&) = delete;
  ReferenceDenoiser& operator=(const ReferenceDenoiser&) = delete;

  // One 640-sample frame, in place.
  void Run(int16_t* frame) { speex_preprocess_run(st_, frame); }

 private:
  SpeexPreprocessState* st_;
};

}  // namespace vctest
