// libFuzzer target: datagram bytes through the UDP receive step and talk
// playback (sync flag and target from the bytes, the clock injected) into
// recorded talk datagrams; nothing is sent or played.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "talk_playback.h"
#include "udp_talk.h"

namespace {

uint32_t g_now = 0;
size_t g_played = 0;

TalkOps FuzzOps() {
  TalkOps o{};
  o.stop_audio_play = [] { return 0; };
  o.start_talk = [](int) { return 0; };
  o.play_audio = [](const void*, int len, int, int) { g_played += static_cast<size_t>(len); return 0; };
  o.play_pcm = [](const void*, int len) { g_played += static_cast<size_t>(len); return 0; };
  o.playdata = [](const void*, int len) { g_played += static_cast<size_t>(len); return 0; };
  o.control_io_output = [](int, int) { return 0; };
  o.get_io_output_status = [](int, int* v) { *v = 0; return 0; };
  o.control_led = [](int, int) { return 0; };
  o.now_ms = [] { return g_now; };
  o.now_us = [] { return static_cast<int64_t>(g_now) * 1000; };
  o.sleep_us = [](uint32_t us) { g_now += us / 1000; };
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
  vcfuzz::RefuseOutsideSandbox(argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 40000) return 0;
  static const int kCodecs[] = {12, 14, 4, 22, 2, 20};
  const int codec = kCodecs[data[0] % 6];
  const int type = data[1] % 3;
  g_now = 0xFFFFFF00u + data[2];  // across the 32-bit wrap
  TalkPlayback t(FuzzOps());
  t.SetManualSync(true);
  if (t.StartDualtalk(codec, (data[1] & 0x80) ? 32000 : 16000, -1, -1, -1, 1, type, data[2] % 5) != 1) return 0;
  // The input is a run of datagrams, each led by a 2-byte length.
  size_t p = 3;
  while (p + 2 <= size) {
    const size_t n = std::min<size_t>(static_cast<size_t>(data[p]) | (static_cast<size_t>(data[p + 1]) << 8), size - p - 2);
    const uint8_t* d = data + p + 2;
    UdpTalkAudio a{};
    if (UdpTalkDatagramAudio(d, n, &a)) {
      vcfuzz::Check(a.data >= d && a.len > 0 && a.data + a.len == d + n);
      t.SendDualtalkData(a.data, a.len, static_cast<uint8_t>(a.formatLow), static_cast<uint8_t>(a.formatHigh));
    }
    const SyncPassResult r = t.SyncPass(g_now);
    vcfuzz::Check(!r.stopped);
    for (const TalkPacket& c : r.cleared) t.PlayTalkData(c.data.data(), static_cast<int>(c.data.size()));
    if (r.havePacket) t.PlayTalkData(r.packet.data.data(), static_cast<int>(r.packet.data.size()));
    g_now += 10 + (n % 300);
    p += 2 + n;
  }
  t.StopDualtalk();
  return 0;
}
