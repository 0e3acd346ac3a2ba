// Capture audio's relay step: 600 s of 32-kHz pink noise with a 1-kHz tone
// (made by sox) in 2560-byte blocks through CaptureConverter into a
// counting sink, one row per relayed type: u-law with and without the
// speech preprocessor, MP3, PCM. Each row prints audio seconds per CPU
// second. Beside them, on the same input: sox doing the same conversions
// (its CPU over ours: >= 3 for u-law, >= 0.9 for MP3) and a plain
// lame_encode_buffer loop over the same resampled input (the pipeline's
// MP3 speed over the plain loop's: >= 0.9). Runs inside testbed/devsandbox.
//   bench_capture_audio [seconds]   (600 unless given)
#include <lame/lame.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "capture_audio.h"
#include "resample.h"
#include "sandbox_guard.h"

namespace {

constexpr int kRate = 32000;
constexpr int kBlock = 2560;
const char kInput[] = "/tmp/bench-capture.raw";

double CpuNow() {
  struct timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

double ChildrenCpu() {
  struct rusage ru;
  getrusage(RUSAGE_CHILDREN, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// CPU seconds a shell line and its children took; -1 when it failed.
double ShellCpu(const std::string& cmd) {
  const double before = ChildrenCpu();
  if (system(cmd.c_str()) != 0) return -1;
  return ChildrenCpu() - before;
}

struct Row {
  const char* name;
  int type;
  int denoise;
  const char* sox;  // the same conversion by sox ("" none)
  double minSoxRatio;
};

}  // namespace

int main(int argc, char** argv) {
  const int rc = vctest::RefuseOutsideSandbox(argv[0]);
  if (rc != 0) return rc;
  const int seconds = argc > 1 ? atoi(argv[1]) : 600;
  if (seconds <= 0) return 2;
  const std::string make = "sox -n -D -r 32000 -b 16 -e signed -c 1 -t raw " + std::string(kInput) + " synth " +
                           std::to_string(seconds) + " pinknoise synth " + std::to_string(seconds) +
                           " sine mix 1000 gain -6";
  if (system(make.c_str()) != 0) {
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

  const std::string in = "sox -t raw -r 32000 -b 16 -e signed -c 1 " + std::string(kInput) + " ";
  const Row rows[] = {
      {"u-law/denoise 1", 4, 1, "-r 16000 -e u-law -t raw /dev/null", 3.0},
      {"u-law/denoise 0", 4, 0, "-r 44100 -e u-law -t raw /dev/null", 3.0},
      {"MP3", 22, 0, "-r 16000 -C 32.2 -t mp3 /dev/null", 0.9},
      {"PCM", 12, 0, "", 0},
  };
  int missed = 0;
  double mp3Speed = 0;
  printf("%-16s %12s %14s %12s %10s\n", "row", "audio s", "audio s/CPU s", "sox CPU s", "sox/ours");
  for (const Row& r : rows) {
    CaptureConverter conv;
    if (conv.Open(r.type, r.denoise) < 0) {
      fprintf(stderr, "%s: open failed\n", r.name);
      return 1;
    }
    unsigned long long sink = 0;
    const double t0 = CpuNow();
    for (size_t at = 0; at < data.size(); at += kBlock) {
      const uint8_t* out = nullptr;
      const int n = conv.Convert(bytes + at, kBlock, &out);
      if (n > 0 && out != nullptr) sink += static_cast<unsigned>(n) + out[0];
    }
    const double cpu = CpuNow() - t0;
    const double speed = audioSec / cpu;
    if (r.type == 22) mp3Speed = speed;
    double soxCpu = -1, ratio = 0;
    if (*r.sox) {
      soxCpu = ShellCpu(in + r.sox + " 2>/dev/null");
      ratio = soxCpu > 0 ? soxCpu / cpu : 0;
    }
    printf("%-16s %12.0f %14.1f %12.2f %10.2f   (sink %llu)\n", r.name, audioSec, speed, soxCpu, ratio, sink);
    if (*r.sox && soxCpu < 0) printf("  sox failed (libsox-fmt-mp3 for MP3)\n");
    if (*r.sox && soxCpu > 0 && ratio < r.minSoxRatio) {
      printf("  missed: sox CPU / ours %.2f < %.2f\n", ratio, r.minSoxRatio);
      ++missed;
    }
  }

  // The plain encoder loop: the same resampler output, the same encoder
  // settings, the same 640-sample pieces.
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
  unsigned long long sink = 0;
  const double t0 = CpuNow();
  for (size_t at = 0; at + 640 <= pcmSamples; at += 640) {
    const int n = lame_encode_buffer(lame, pcm.data() + at, pcm.data() + at, 640, mp3.data(),
                                     static_cast<int>(mp3.size()));
    if (n > 0) sink += static_cast<unsigned>(n);
  }
  const double plainCpu = CpuNow() - t0;
  lame_close(lame);
  const double plainSpeed = audioSec / plainCpu;
  const double pipeRatio = mp3Speed / plainSpeed;
  printf("%-16s %12.0f %14.1f   pipeline/plain %.2f   (sink %llu)\n", "plain lame loop", audioSec, plainSpeed,
         pipeRatio, sink);
  if (pipeRatio < 0.9) {
    printf("  missed: pipeline/plain %.2f < 0.90\n", pipeRatio);
    ++missed;
  }
  CaptureDenoiserDestroy();
  remove(kInput);
  if (missed != 0) printf("%d target(s) missed\n", missed);
  return 0;
}
