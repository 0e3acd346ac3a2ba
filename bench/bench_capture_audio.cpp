// Capture audio's relay step: 60 s of 32-kHz pink noise with a 1-kHz tone
// (made by sox) in 2560-byte blocks through CaptureConverter into a
// counting sink, one row per relayed type: u-law with and without the
// speech preprocessor, MP3, PCM. Each row prints audio seconds per CPU
// second. Each target is judged on interleaved pairs of CPU time against a
// yardstick on the same input: sox doing the same conversion (its CPU less a
// one-second run's, over ours: >= 3 for u-law without the preprocessor, >= 0.9
// for MP3); for u-law with the preprocessor, whose speexdsp step alone costs
// more than sox's whole conversion, a plain loop calling the same resampler,
// preprocessor and u-law encoder (its CPU over ours: >= 0.9); and a plain
// lame_encode_buffer loop over the same resampled input (the pipeline's MP3
// speed over the plain loop's: >= 0.9). Runs inside testbed/devsandbox.
//   bench_capture_audio [seconds]   (60 unless given)
#include <lame/lame.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_pairs.h"
#include "capture_audio.h"
#include "g711.h"
#include "reference_denoiser.h"
#include "resample.h"
#include "sandbox_guard.h"

namespace {

constexpr int kRate = 32000;
constexpr int kBlock = 2560;
const char kInput[] = "/tmp/bench-capture.raw";
const char kShort[] = "/tmp/bench-capture-1s.raw";

using benchpairs::Clock;

double CpuNow() { return benchpairs::Now(Clock::kProcessCpu); }

// CPU seconds a shell line and its children took; -1 when it failed.
double ShellCpu(const std::string& cmd) {
  const double before = CpuNow();
  if (system(cmd.c_str()) != 0) return -1;
  return CpuNow() - before;
}

struct Row {
  const char* name;
  int type;
  int denoise;
  const char* sox;  // the same conversion by sox ("" none)
  double minRatio;  // against sox, or against the plain loop for u-law/denoise 1
};

// One pass of the converter over the input: CPU seconds; the bytes out in *sink.
double ConvertPass(const Row& r, const uint8_t* bytes, size_t size, unsigned long long* sink) {
  CaptureConverter conv;
  if (conv.Open(r.type, r.denoise) < 0) return -1;
  const double t0 = CpuNow();
  for (size_t at = 0; at < size; at += kBlock) {
    const uint8_t* out = nullptr;
    const int n = conv.Convert(bytes + at, kBlock, &out);
    if (n > 0 && out != nullptr) *sink += static_cast<unsigned>(n) + out[0];
  }
  return CpuNow() - t0;
}

// The plain u-law loop with the preprocessor: each block resampled to 16 kHz,
// every 640 samples through the preprocessor, then the u-law encoder.
double PlainUlawPass(const uint8_t* bytes, size_t size, vctest::ReferenceDenoiser* st, unsigned long long* sink) {
  ResampleContext* rs = ResampleInit(1, 1, 16000, 32000);
  std::vector<int16_t> in(kBlock / 2), pcm(16000);
  std::vector<unsigned char> out(16000);
  const double t0 = CpuNow();
  for (size_t at = 0; at < size; at += kBlock) {
    memcpy(in.data(), bytes + at, kBlock);
    const int pcmBytes = Resample(rs, pcm.data(), in.data(), kBlock);
    for (int off = 0; off + kDenoiseFrame <= pcmBytes / 2; off += kDenoiseFrame) st->Run(pcm.data() + off);
    const int n = G711_EncodeUlaw(out.data(), pcm.data(), pcmBytes);
    if (n > 0) *sink += static_cast<unsigned>(n) + out[0];
  }
  const double cpu = CpuNow() - t0;
  ResampleClose(rs);
  return cpu;
}

// The plain encoder loop: the same resampler output, the same encoder
// settings, the same 640-sample pieces.
double PlainLamePass(const std::vector<int16_t>& pcm, size_t samples, unsigned long long* sink) {
  lame_t lame = lame_init();
  lame_set_mode(lame, MONO);
  lame_set_quality(lame, 2);
  lame_set_in_samplerate(lame, 16000);
  lame_set_out_samplerate(lame, 16000);
  lame_set_num_channels(lame, 1);
  lame_set_brate(lame, 32);
  lame_set_VBR(lame, vbr_off);
  lame_init_params(lame);
  std::vector<unsigned char> mp3(16000);
  const double t0 = CpuNow();
  for (size_t at = 0; at + 640 <= samples; at += 640) {
    const int n =
        lame_encode_buffer(lame, pcm.data() + at, pcm.data() + at, 640, mp3.data(), static_cast<int>(mp3.size()));
    if (n > 0) *sink += static_cast<unsigned>(n);
  }
  const double cpu = CpuNow() - t0;
  lame_close(lame);
  return cpu;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rc = vctest::RefuseOutsideSandbox(argv[0]);
  if (rc != 0) return rc;
  const int seconds = argc > 1 ? atoi(argv[1]) : 60;
  if (seconds <= 1) return 2;
  auto make = [](const char* path, int s) {
    const std::string cmd = "sox -n -D -r 32000 -b 16 -e signed -c 1 -t raw " + std::string(path) + " synth " +
                            std::to_string(s) + " pinknoise synth " + std::to_string(s) + " sine mix 1000 gain -6";
    return system(cmd.c_str()) == 0;
  };
  if (!make(kInput, seconds) || !make(kShort, 1)) {
    fprintf(stderr, "sox could not make the input\n");
    return 1;
  }
  std::string data = vctest::ReadFile(kInput);
  data.resize(data.size() / kBlock * kBlock);
  const double audioSec = static_cast<double>(data.size()) / (2.0 * kRate);
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  if (CaptureDenoiserCreate() != 0) {
    fprintf(stderr, "no speech preprocessor\n");
    return 1;
  }
  benchpairs::PinHere();

  const Row rows[] = {
      {"u-law/denoise 1", 4, 1, "", 0.9},
      {"u-law/denoise 0", 4, 0, "-r 44100 -e u-law -t raw /dev/null", 3.0},
      {"MP3", 22, 0, "-r 16000 -C 32.2 -t mp3 /dev/null", 0.9},
      {"PCM", 12, 0, "", 0},
  };
  // sox's CPU for a conversion of the input, less that of the one-second
  // input (its start), scaled back to the whole input's length.
  auto sox = [seconds](const char* args) {
    auto run = [args](const char* in) {
      return ShellCpu("sox -t raw -r 32000 -b 16 -e signed -c 1 " + std::string(in) + " " + args + " 2>/dev/null");
    };
    const double all = run(kInput), one = run(kShort);
    return all > 0 && one >= 0 && all > one ? (all - one) * seconds / (seconds - 1) : -1.0;
  };
  vctest::ReferenceDenoiser plainDenoiser;  // set up as the relay sets its own
  double mp3Cpu = 0;
  for (const Row& r : rows) {
    unsigned long long sink = 0, plainSink = 0;
    std::vector<double> ours;
    // Passes enough for a tenth of a CPU second a turn: a shorter one is
    // mostly the clock's noise.
    const double first = ConvertPass(r, bytes, data.size(), &sink);
    const int reps = first > 0 && first < 0.1 ? static_cast<int>(0.1 / first) + 1 : 1;
    auto side = [&] {
      double c = 0;
      for (int i = 0; i < reps; ++i) c += ConvertPass(r, bytes, data.size(), &sink);
      ours.push_back(c / reps);
      return c / reps;
    };
    benchpairs::Pairs p;
    p.clock = Clock::kProcessCpu;
    p.pairs = 11;
    p.target = {true, r.minRatio};
    if (r.denoise == 1) {
      p.label = std::string(r.name) + ": ratio plain resample + preprocessor + u-law loop / ours";
      p.Run(side, [&] { return PlainUlawPass(bytes, data.size(), &plainDenoiser, &plainSink); });
    } else if (*r.sox) {
      p.label = std::string(r.name) + ": ratio sox CPU / ours";
      p.note = "sox less a one-second run";
      p.Run(side, [&] { return sox(r.sox); });
    } else {
      side();
    }
    const double cpu = Median(ours);
    if (r.type == 22) mp3Cpu = cpu;
    printf("%-16s %.0f s of audio, %.1f audio s per CPU s   (sink %llu)\n", r.name, audioSec, audioSec / cpu, sink);
  }

  // The resampler output the plain encoder loop starts from.
  std::vector<int16_t> pcm(data.size() / 4 + 16000);
  size_t pcmSamples = 0;
  {
    ResampleContext* rs = ResampleInit(1, 1, 16000, 32000);
    std::vector<int16_t> block(kBlock / 2);
    for (size_t at = 0; at < data.size(); at += kBlock) {
      memcpy(block.data(), bytes + at, kBlock);
      pcmSamples += static_cast<size_t>(Resample(rs, pcm.data() + pcmSamples, block.data(), kBlock) / 2);
    }
    ResampleClose(rs);
  }
  unsigned long long sink = 0;
  const Row mp3 = rows[2];
  benchpairs::Pairs p;
  p.clock = Clock::kProcessCpu;
  p.pairs = 9;
  p.label = "MP3: ratio pipeline speed / plain lame loop";
  p.target = {true, 0.9};
  p.Run([&] { return ConvertPass(mp3, bytes, data.size(), &sink); },
        [&] { return PlainLamePass(pcm, pcmSamples, &sink); });
  printf("(MP3 pipeline %.2f CPU s, sink %llu)\n", mp3Cpu, sink);
  CaptureDenoiserDestroy();
  remove(kInput);
  remove(kShort);
  return 0;
}
