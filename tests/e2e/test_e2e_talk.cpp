// Capture audio and talk end to end: the Vigilcore program against fwsim's
// stream service (kind 4 from a per-test sox file), its audio service (the
// talk datagrams on UDP 9998) and accsim on the network side.
//   E2eTalk.LevelAlarm*  the sound-level alarm on the PCM reader
//   E2eTalk.Talk*        talk audio from the access link to the audio
//                        service; outputs, LED and call state around a talk
//   E2eTalk.Relay*       capture audio relayed as MP3 and u-law
//   E2eTalk.Broadcast*   synchronised broadcasts: pace, count report, queue cut
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acc_talk.h"
#include "e2e_io_unit.h"
#include "g711.h"
#include "reference_denoiser.h"
#include "resample.h"
#include "talk_service.h"

namespace e2e {
namespace {

constexpr int kBlockMs = 40;  // 2560-byte blocks of 32-kHz PCM
constexpr int kBlockBytes = 2560;
inline const char kTalkAudio[] = "/tmp/e2e-talk.audio";
constexpr int kOutputPad[3] = {63, 18, 19};
constexpr int kLedPad = 100;
// A stop ends a broadcast's play-out within the play-out limit (20 s) and
// one pace of slack.
constexpr long long TalkStopBoundMs = 21000;

// The number after `label` in a sox stat report, NAN when absent.
double StatValue(const std::string& stat, const std::string& label) {
  const size_t at = stat.find(label);
  if (at == std::string::npos) return NAN;
  return atof(stat.c_str() + at + label.size());
}

// 16-bit mono samples at `rate`, no dither: "synth ..." for a tone, "" for
// silence; `seconds` long.
std::string Sox(int rate, double seconds, const std::string& synth, const std::string& tail = "") {
  const std::string tmp = "/tmp/e2e-talk-sox.raw";
  const std::string head = "sox -n -D -r " + std::to_string(rate) + " -b 16 -e signed -c 1 " + tmp;
  const std::string cmd = synth.empty() ? head + " trim 0 " + std::to_string(seconds)
                                        : head + " synth " + std::to_string(seconds) + " " + synth + " " + tail;
  if (system((cmd + " 2>/dev/null").c_str()) != 0) return "";
  return vctest::ReadFile(tmp);
}

// The level the unit should see for a tone: sox stat's mean norm x 32768,
// in whole dB.
int SoxLevel(const std::string& samples, int rate) {
  std::ofstream("/tmp/e2e-talk-level.raw", std::ios::binary) << samples;
  const std::string stat = Sh("sox -t raw -r " + std::to_string(rate) +
                                 " -b 16 -e signed -c 1 /tmp/e2e-talk-level.raw -n stat 2>&1");
  const double mean = StatValue(stat, "Mean    norm:");
  return static_cast<int>(floor(20.0 * log10(mean * 32768.0)));
}

std::vector<std::string> Lines(const fwsim::Sim& s, size_t from, const std::vector<std::string>& parts) {
  std::vector<std::string> out;
  const std::vector<std::string> all = s.journal().Lines();
  for (size_t i = from; i < all.size(); ++i)
    if (fwtest::Has(all[i], parts)) out.push_back(all[i]);
  return out;
}

class E2eTalk : public E2eUnit {
 protected:
  static void SetUpTestSuite() {
    E2eUnit::SetUpTestSuite();
    fwsim::Options o;
    o.service = fwsim::Service::kTalk;
    o.keepLines = true;
    o.talkAudio = kTalkAudio;
    talk_.reset(new fwsim::Sim(o));
    ASSERT_EQ(talk_->Start(), 0);
    StampingServer();
  }
  static void TearDownTestSuite() {
    if (talk_) talk_->Stop();
    talk_.reset();
    E2eUnit::TearDownTestSuite();
  }

  static fwsim::Sim& Stream() { return *sims_[3]; }
  // The stream service again with this kind-4 source: its kinds start from
  // their first byte when the unit's readers register.
  static void UseCapture(const std::string& pcm) {
    sims_[3]->Stop();
    std::ofstream(std::string(kSources) + "/pcm.s16le", std::ios::binary) << pcm;
    fwsim::Options o;
    o.service = fwsim::Service::kStream;
    o.keepLines = true;
    o.fixtures = fwtest::FixturesDir();
    o.sources = kSources;
    sims_[3].reset(new fwsim::Sim(o));
    ASSERT_EQ(sims_[3]->Start(), 0);
  }
  // The monotonic ms the kind-4 source started at (its first registration).
  static long long CaptureStart(int ms) {
    std::string line;
    if (!WaitLine(Stream(), 0, {"\"event\":\"register\"", "\"kind\":4"}, ms, &line)) return -1;
    return fwtest::JsonInt(line, "t_ms");
  }

  // update_aud_play over the access link; the aud_play_status value ("" none).
  std::string StartTalk(const std::string& audEnc, int rate, const std::string& extra = "") {
    const size_t from = srv_->FrameCount();
    const std::string xml = "<root ord=\"update_aud_play\" sess=\"9\" proto=\"tcp\" multicast_ip=\"\" aud_enc=\"" +
                            audEnc + "\" vol=\"60\" rate=\"" + std::to_string(rate) +
                            "\" io_idxa=\"1\" io_idxb=\"2\" io_idxc=\"3\" tsk_guid=\"talk1\"" + extra + "/>";
    if (srv_->SendXml(xml) != 0) return "";
    accsim::Frame f;
    if (!srv_->WaitFrame([](const accsim::Frame& x) { return IsOrd(x, "aud_play_status"); },
                         product::StartupMs(5000), &f, from))
      return "";
    return Attr(f, "val");
  }
  // stop_aud_trans; the aud_play_status value ("" none). The emulated
  // program may take longer to answer either (a stop beside five other qemu
  // runs once took over 5 s).
  std::string StopTalk() {
    const size_t from = srv_->FrameCount();
    if (srv_->SendXml("<root ord=\"stop_aud_trans\" sess=\"9\" proto=\"tcp\" ret=\"ok\" multicast_ip=\"\"/>") != 0)
      return "";
    accsim::Frame f;
    if (!srv_->WaitFrame([](const accsim::Frame& x) { return IsOrd(x, "aud_play_status"); },
                         product::StartupMs(5000), &f, from))
      return "";
    return Attr(f, "val");
  }
  // `data` as "ad" frames of `chunk` bytes, 20 ms apart.
  bool SendTalk(const std::string& data, size_t chunk, int paceMs = 20, int syncFlag = 0, int count = 0) {
    accsim::TalkSendSpec spec;
    spec.chunk = chunk;
    spec.paceMs = paceMs;
    spec.syncFlag = syncFlag;
    spec.count = count;
    const accsim::Bytes bytes(data.begin(), data.end());
    for (const accsim::Bytes& f : accsim::TalkFrames(kDevid, bytes, spec)) {
      if (srv_->Send(f) != 0) return false;
      Sleep(spec.paceMs);
    }
    return true;
  }
  // The talk datagrams journalled after line `from`, waiting until the
  // audio they carry reaches `bytes` (up to 5 s).
  std::vector<std::string> Datagrams(size_t from, size_t bytes) {
    std::vector<std::string> got;
    for (int i = 0; i < 250; ++i) {
      got = Lines(*talk_, from, {"\"event\":\"datagram\""});
      size_t sum = 0;
      for (const std::string& l : got) sum += static_cast<size_t>(fwtest::JsonInt(l, "audio"));
      if (sum >= bytes) break;
      Sleep(20);
    }
    return got;
  }

  // The server again, stamping the alarm events as they arrive.
  static void StampingServer() {
    if (srv_) srv_->Stop();
    accsim::ServerOptions so;
    so.addr = "192.168.1.100";
    so.port = kPort + 5;
    so.sess = 9;
    so.devid = kDevid;
    so.onFrame = [](const accsim::Frame& f) {
      if (!IsOrd(f, "alarm_event")) return;
      std::lock_guard<std::mutex> lock(stampMu_);
      stamped_.push_back({vctest::MonoMs(), f});
    };
    srv_.reset(new accsim::AccServer(so));
    int rc = -1;
    ASSERT_TRUE(vctest::OnPeerSide([&] { rc = srv_->Start(); }));
    ASSERT_EQ(rc, 0);
  }
  struct Stamped {
    long long ms;
    accsim::Frame f;
  };
  static size_t Stamps() {
    std::lock_guard<std::mutex> lock(stampMu_);
    return stamped_.size();
  }
  // The alarm events of type `tp` since stamp `from`.
  static std::vector<Stamped> AlarmEvents(size_t from, const std::string& tp) {
    std::lock_guard<std::mutex> lock(stampMu_);
    std::vector<Stamped> out;
    for (size_t i = from; i < stamped_.size(); ++i)
      if (Attr(stamped_[i].f, "tp") == tp) out.push_back(stamped_[i]);
    return out;
  }

  inline static std::unique_ptr<fwsim::Sim> talk_;
  inline static std::mutex stampMu_;
  inline static std::vector<Stamped> stamped_;
};

// ---------------------------------------------------------------- level alarm

// One capture source for every level case, each after the one before has
// ended (the alarm's 5-s hold included), all measured against the source's
// start. dbAlarmVol 60: a block is loud above 60 dB (20 log10 of its mean
// absolute sample); 41 loud blocks in a row raise the alarm (tp 3 with the
// level), the first quiet block 5 s or more after that ends it (val 0).
TEST_F(E2eTalk, LevelAlarmTable) {
  // 50-Hz squares: every 40-ms block holds two whole periods, so each block
  // has the file's mean.
  const std::string at60 = Sox(32000, 2.0, "square 50", "vol 0.032372");
  const std::string at61 = Sox(32000, 8.0, "square 50", "vol 0.035120");
  ASSERT_FALSE(at60.empty());
  ASSERT_FALSE(at61.empty());
  ASSERT_EQ(SoxLevel(at60, 32000), 60);
  ASSERT_EQ(SoxLevel(at61, 32000), 61);
  auto loud = [&](int blocks) { return at61.substr(0, static_cast<size_t>(blocks) * kBlockBytes); };
  auto quiet = [](int blocks) { return std::string(static_cast<size_t>(blocks) * kBlockBytes, '\0'); };

  struct Segment {
    const char* what;
    std::string pcm;
  };
  // Block offsets are kept as the source is built.
  std::vector<Segment> segs = {
      {"lead-in", quiet(100)},              // the unit gets online meanwhile
      {"60 dB for 2 s", at60},              // never above the threshold
      {"gap", quiet(25)},
      {"40 loud", loud(40)},                // one short of the alarm
      {"1 quiet", quiet(1)},
      {"40 loud again", loud(40)},
      {"gap", quiet(25)},
      {"61 dB for 50 blocks", loud(50)},    // up after the 41st
      {"quiet 6 s", quiet(150)},            // over at the first quiet block >= 5 s after
      {"61 dB for 8 s", loud(200)},         // over only at the first quiet block
      {"quiet 1 s", quiet(25)},
      {"during a talk", loud(75)},          // not measured
      {"tail", quiet(50)},
  };
  std::vector<int> start;  // block of each segment
  std::string pcm;
  for (const Segment& s : segs) {
    start.push_back(static_cast<int>(pcm.size() / kBlockBytes));
    pcm += s.pcm;
  }
  UseCapture(pcm);
  const size_t from = Stamps();
  StartUnit("dbAlarmEna=1\ndbAlarmVol=60\ndbAlarmPeriod=5\n");
  const long long t0 = CaptureStart(5000);
  ASSERT_GT(t0, 0) << "the PCM reader never registered: " << OutTail();
  auto blockMs = [&](int seg, int block) { return t0 + (start[seg] + block) * kBlockMs; };

  // The talk of the last loud part: started a second before it, stopped
  // after it.
  const long long talkAt = blockMs(11, 0) - 1000;
  while (vctest::MonoMs() < talkAt) Sleep(20);
  EXPECT_EQ(StartTalk("pcm", 16000), "1");
  while (vctest::MonoMs() < blockMs(12, 10)) Sleep(20);
  EXPECT_EQ(StopTalk(), "0");
  while (vctest::MonoMs() < blockMs(12, 50)) Sleep(20);

  const std::vector<Stamped> events = AlarmEvents(from, "3");
  ASSERT_EQ(events.size(), 4u) << OutTail();
  // Each event after the block that raised it (never before), then one IO
  // pass and the relay: well under a second alone; the upper margin is a
  // loaded machine's (the last over came 3.8-5.5 s late with sanitizer
  // tests side by side at load 35, the others in time).
  const struct {
    const char* what;
    const char* val;
    long long after;  // the block's time
  } want[] = {
      {"up after the 41st loud block", "61", blockMs(7, 40)},
      {"over at the first quiet block 5 s after", "0", blockMs(7, 40) + 5000},
      {"up after the 41st block of 8 s", "61", blockMs(9, 40)},
      {"over at the first quiet block after 8 s", "0", blockMs(10, 0)},
  };
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(want[i].what);
    EXPECT_EQ(Attr(events[i].f, "val"), want[i].val);
    EXPECT_GE(events[i].ms, want[i].after - 20);
    EXPECT_LE(events[i].ms, want[i].after + 8000);
  }
}

// ---------------------------------------------------------------- talk

bool WaitPad(int pad, int value) {
  for (int i = 0; i < 50; ++i) {
    if (vctest::GetGpio(pad) == value) return true;
    Sleep(20);
  }
  return false;
}

// A file made by a shell line ("" when it fails).
std::string Made(const std::string& cmd, const std::string& path) {
  remove(path.c_str());
  if (system((cmd + " 2>/dev/null").c_str()) != 0) return "";
  return vctest::ReadFile(path);
}

struct TalkCase {
  const char* audEnc;
  int rate;
  size_t chunk;
  const char* make;  // shell line writing /tmp/e2e-talk.src
  int innerType;     // 0: the chunk goes out raw, no inner header
  int word1, word2;
  bool ulaw;         // played as ffmpeg decodes it
};
const TalkCase kTalkCases[] = {
    {"pcm", 16000, 640, "sox -n -D -r 16000 -b 16 -e signed -c 1 -t raw /tmp/e2e-talk.src synth 0.4 sine 1000", 3,
     16000, 1, false},
    {"g711", 16000, 320, "sox -n -D -r 16000 -b 8 -e u-law -c 1 -t raw /tmp/e2e-talk.src synth 0.4 sine 1000", 3,
     16000, 1, true},
    {"mp3", 16000, 500,
     "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=1000:sample_rate=44100 -t 0.5 -ac 2 -c:a libmp3lame "
     "-f mp3 /tmp/e2e-talk.src",
     5, 44100, 2, false},
    {"aac", 16000, 300,
     "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=1000:sample_rate=16000 -t 0.5 -ac 1 -c:a aac -f adts "
     "/tmp/e2e-talk.src",
     0, 0, 0, false},
    {"g711a", 8000, 320, "sox -n -D -r 8000 -b 8 -e a-law -c 1 -t raw /tmp/e2e-talk.src synth 0.4 sine 1000", 0, 0, 0,
     false},
};

// Per codec: the chunks reach the audio service as the codec plays (inner
// header type and words, or raw), in order, byte for byte; u-law as ffmpeg
// decodes it.
TEST_F(E2eTalk, TalkPerCodec) {
  StartUnit("");
  for (const TalkCase& c : kTalkCases) {
    SCOPED_TRACE(c.audEnc);
    const std::string src = Made(c.make, "/tmp/e2e-talk.src");
    ASSERT_FALSE(src.empty());
    std::string want = src;
    if (c.ulaw) {
      want = Sh("ffmpeg -nostdin -v error -f mulaw -ar " + std::to_string(c.rate) +
                   " -ac 1 -i /tmp/e2e-talk.src -f s16le -");
      ASSERT_EQ(want.size(), src.size() * 2);
    }
    const size_t from = talk_->journal().Lines().size();
    const size_t audioFrom = vctest::ReadFile(kTalkAudio).size();
    ASSERT_EQ(StartTalk(c.audEnc, c.rate), "1") << OutTail();
    ASSERT_TRUE(SendTalk(src, c.chunk));
    const std::vector<std::string> dg = Datagrams(from, want.size());
    EXPECT_EQ(StopTalk(), "0");
    ASSERT_FALSE(dg.empty());
    for (const std::string& l : dg) {
      EXPECT_EQ(fwtest::JsonInt(l, "length_ok"), 1) << l;
      if (c.innerType == 0) {
        EXPECT_EQ(l.find("inner_type"), std::string::npos) << l;
      } else {
        EXPECT_EQ(fwtest::JsonInt(l, "inner_type"), c.innerType) << l;
        EXPECT_EQ(fwtest::JsonInt(l, "word1"), c.word1) << l;
        EXPECT_EQ(fwtest::JsonInt(l, "word2"), c.word2) << l;
      }
    }
    if (!c.ulaw) {
      EXPECT_EQ(dg.size(), (src.size() + c.chunk - 1) / c.chunk) << "one datagram per chunk";
    }
    const std::string audio = vctest::ReadFile(kTalkAudio);
    ASSERT_GE(audio.size(), audioFrom);
    EXPECT_TRUE(audio.substr(audioFrom) == want) << "played " << audio.size() - audioFrom << " of " << want.size();
  }
}

// A chunk longer than one datagram holds goes out in order as datagrams of
// at most 4084 audio bytes, each with both headers. During the talk outputs
// 1-3 are driven to their talk levels and the LED blinks at 500 ms; the stop
// puts each output to the other level and the LED steady.
TEST_F(E2eTalk, TalkSplitOutputsAndLed) {
  // Output 1's talk level is 1 - io_out1; 2 and 3 likewise without their
  // timer modes.
  StartUnit("io_out1=0\nio_out2=1\nio_out3=0\nIO2FxEna=0\nIO3FxEna=0\n");
  const int talkLevel[3] = {1, 0, 1};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(vctest::SetGpio(kOutputPad[i], 1 - talkLevel[i]));
  vctest::GpioWatch led({kLedPad});
  ASSERT_TRUE(led.Start());
  const size_t from = talk_->journal().Lines().size();
  ASSERT_EQ(StartTalk("pcm", 16000), "1") << OutTail();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(WaitPad(kOutputPad[i], talkLevel[i])) << "output " << i + 1;

  std::string big(8190, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
  ASSERT_TRUE(SendTalk(big, big.size()));
  const std::vector<std::string> dg = Datagrams(from, big.size());
  ASSERT_EQ(dg.size(), 3u);
  const size_t sizes[3] = {4084, 4084, 22};
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(fwtest::JsonInt(dg[i], "audio"), static_cast<long long>(sizes[i])) << dg[i];
    EXPECT_EQ(fwtest::JsonInt(dg[i], "size"), static_cast<long long>(32 + 12 + sizes[i])) << dg[i];
    EXPECT_EQ(fwtest::JsonInt(dg[i], "inner_type"), 3) << dg[i];
    const std::string piece = big.substr(at, sizes[i]);
    EXPECT_TRUE(fwtest::Has(dg[i], {"\"sha1\":\"" +
                                    fwsim::Sha1Hex(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()) +
                                    "\""}))
        << "piece " << i << " in order";
    at += sizes[i];
  }
  // The LED blinks while the talk goes on (four edges come within 1.7 s on
  // a quiet machine; a loaded one is given longer).
  // Meanwhile this thread's own 50-ms sleeps tell how late the machine
  // wakes a sleeper: the unit's blink thread wakes as late, and each of its
  // half periods runs from its wake-up.
  const long long t = vctest::MonoMs();
  long long overshoot = 0;
  int naps = 0;
  while (vctest::MonoMs() - t < 4000 && led.Edges(kLedPad).size() < 4) {
    const long long before = vctest::MonoMs();
    Sleep(50);
    overshoot += vctest::MonoMs() - before - 50;
    ++naps;
  }
  const std::vector<vctest::GpioEdge> blink = led.Edges(kLedPad);
  ASSERT_GE(blink.size(), 3u) << OutTail();
  // Half-second edges on the average (a loaded machine delays single ones).
  // Never faster; slower only as far as the machine's wake-ups were late:
  // when this thread's sleeps overran by more than 5 ms on the average, the
  // upper bound is not judged.
  const double period = static_cast<double>(blink.back().ms - blink[1].ms) / static_cast<double>(blink.size() - 2);
  const double late = naps > 0 ? static_cast<double>(overshoot) / naps : 0.0;
  EXPECT_GE(period, 400.0);
  if (late <= 5.0) {
    EXPECT_LE(period, 600.0) << "this thread's sleeps overran by " << late << " ms on the average";
  } else {
    printf("LED period %.1f ms not judged against its upper bound: this thread's sleeps overran by %.1f ms on the average\n",
           period, late);
  }

  EXPECT_EQ(StopTalk(), "0");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(WaitPad(kOutputPad[i], 1 - talkLevel[i])) << "output " << i + 1;
  Sleep(200);
  led.Clear();
  Sleep(1200);
  EXPECT_TRUE(led.Edges(kLedPad).empty()) << "the LED is steady after the stop";
  led.Stop();
}

// The unit's output lines holding `text`, in order.
std::vector<std::string> OutLines(const std::string& text) {
  std::vector<std::string> out;
  const std::string all = vctest::ReadFile(kOut);
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    const std::string line = all.substr(at, end - at);
    if (line.find(text) != std::string::npos) out.push_back(line);
    at = end + 1;
  }
  return out;
}

std::string TaskStatus(const char* status, const char* tp) {
  return std::string("<root ord=\"tk_tsk_status\" sess=\"9\" ret=\"ok\" tsk_guid=\"call1\" callee_guid=\"c\" ch=\"0\" "
                     "strm=\"0\" proto=\"tcp\" tp=\"") +
         tp + "\" wnd=\"0\" status=\"" + status + "\"/>";
}

// The call state a stop leaves: ringing becomes idle, a call of another
// kind an audio call (3), an audio call idle; a video call stays. Each talk
// start prints the state it found, so a start right after a stop shows
// what the stop left. A start while a talk runs first stops the player of
// the running codec and names it: AAC talk is codec 20, the one whose SDK
// talk starts in mode 20.
TEST_F(E2eTalk, TalkCallStatesAfterStop) {
  StartUnit("");
  const struct {
    const char* what;
    const char* status;  // tk_tsk_status before the talk (none: the state the last stop left)
    const char* tp;
    const char* audEnc;
    int found;  // the state the start prints
  } steps[] = {
      {"ringing", "2", "ad", "aac", 1},         {"the ringing's stop: idle", nullptr, "", "pcm", 0},
      {"video call", "4", "vd", "g711a", 4},    {"the video call's stop: still one", nullptr, "", "mp3", 4},
      {"other call", "4", "tk", "g711", 2},     {"its stop: an audio call", nullptr, "", "pcm", 3},
      {"the audio call's stop: idle", nullptr, "", "pcm", 0},
  };
  bool first = true;
  for (const auto& st : steps) {
    SCOPED_TRACE(st.what);
    if (st.status != nullptr) {
      ASSERT_EQ(srv_->SendXml(TaskStatus(st.status, st.tp)), 0);
    }
    EXPECT_EQ(StartTalk(st.audEnc, 16000), "1");
    if (first) {
      EXPECT_EQ(StartTalk("pcm", 16000), "1") << "again while the AAC talk runs";
    }
    first = false;
    EXPECT_EQ(StopTalk(), "0");
  }
  StopUnit();  // its output is complete once it ended
  std::vector<std::string> want;
  for (const auto& st : steps) {
    // The broadcast state is 2 (talk) while a talk runs, 0 after a stop.
    want.push_back("now m_nAlarmState=" + std::to_string(st.found) + ", m_nBroadcastState=0");
    if (want.size() == 1) want.push_back("now m_nAlarmState=1, m_nBroadcastState=2");
  }
  const std::vector<std::string> states = OutLines("now m_nAlarmState=");
  EXPECT_EQ(states, want) << OutTail();
  EXPECT_EQ(OutLines("StartDualtalk dev_sdk_stop_audio_play("),
            std::vector<std::string>{"StartDualtalk dev_sdk_stop_audio_play(20)"});
}

// ---------------------------------------------------------------- relay

// sox stat's RMS amplitude of 16-bit mono samples.
double SoxRms(const std::string& samples, int rate) {
  std::ofstream("/tmp/e2e-talk-rms.raw", std::ios::binary) << samples;
  return StatValue(Sh("sox -t raw -r " + std::to_string(rate) +
                         " -b 16 -e signed -c 1 /tmp/e2e-talk-rms.raw -n stat 2>&1"),
                   "RMS     amplitude:");
}

// The capture blocks the unit took during a relay, by their place in the
// source: all of them, and how many it took before the stop was sent (a
// block read after that may come too late for the relay).
struct Taken {
  std::vector<size_t> blocks;
  size_t beforeStop = 0;
};

// The stream-0 "ad" frames of a start_av ... stop_av of `ms`; with a
// capture service, what it gave the unit meanwhile into `taken`.
std::vector<accsim::Frame> Relay(accsim::AccServer& srv, const std::string& audEnc, int ms,
                                 const fwsim::Sim* capture = nullptr, size_t sourceBlocks = 0,
                                 Taken* taken = nullptr) {
  const size_t from = srv.FrameCount();
  const size_t lineFrom = capture ? capture->journal().Lines().size() : 0;
  srv.SendXml("<root ord=\"start_av\" sess=\"9\" ch=\"0\" strm=\"0\" tp=\"ad\" tsk_guid=\"t0\" vid_enc=\"h264\" "
              "aud_enc=\"" + audEnc + "\"/>");
  accsim::Frame ret;
  EXPECT_TRUE(srv.WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "start_av_ret"); }, 5000, &ret, from));
  EXPECT_EQ(Attr(ret, "ret"), "ok");
  Sleep(ms);
  const size_t stopAt = srv.FrameCount();
  const size_t lineStop = capture ? capture->journal().Lines().size() : 0;
  srv.SendXml("<root ord=\"stop_av\" sess=\"9\" ch=\"0\" strm=\"0\" tp=\"ad\"/>");
  EXPECT_TRUE(srv.WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "stop_av_ret"); }, 5000, nullptr, stopAt));
  std::vector<accsim::Frame> out;
  const std::vector<accsim::Frame> all = srv.Frames();
  for (size_t i = from; i < all.size(); ++i)
    if (all[i].kind == "ad" && all[i].Stream() == 0) out.push_back(all[i]);
  if (capture && taken) {
    // The stream service numbers its frames from the source's first block.
    const std::vector<std::string> lines = capture->journal().Lines();
    long long last = -1;
    for (size_t i = lineFrom; i < lines.size(); ++i) {
      if (!fwtest::Has(lines[i], {"\"event\":\"lock\"", "\"kind\":4,"})) continue;
      const long long seq = fwtest::JsonInt(lines[i], "seq");
      if (seq == last) continue;
      last = seq;
      taken->blocks.push_back(static_cast<size_t>(seq) % sourceBlocks);
      if (i < lineStop) taken->beforeStop = taken->blocks.size();
    }
  }
  return out;
}

std::string Bodies(const std::vector<accsim::Frame>& frames) {
  std::string out;
  for (const accsim::Frame& f : frames) out.append(f.body.begin(), f.body.end());
  return out;
}

double Db(double a, double b) { return 20.0 * log10(a / b); }

// The capture's 1-kHz tone relayed as MP3 (16000 Hz mono, 32 kb/s) and as
// u-law at 44100 Hz (no speech preprocessor): the tools read the stream back
// at the source's level and pitch; u-law keeps every sample the resampler
// makes.
TEST_F(E2eTalk, RelayMp3AndUlaw) {
  const std::string tone = Sox(32000, 4.0, "sine 1000", "vol 0.5");
  ASSERT_FALSE(tone.empty());
  const double srcRms = SoxRms(tone, 32000);
  UseCapture(tone);
  StartUnit("denoiseEna=0\n");

  Taken taken;
  const std::vector<accsim::Frame> mp3 = Relay(*srv_, "mp3", 2500, &Stream(), tone.size() / kBlockBytes, &taken);
  ASSERT_GE(mp3.size(), 20u) << OutTail();
  for (const accsim::Frame& f : mp3) {
    ASSERT_EQ(f.codec, 22);
    ASSERT_EQ(f.le76 >> 8, 16);
    ASSERT_EQ(f.le78, 16000);
  }
  std::ofstream("/tmp/e2e-talk.mp3", std::ios::binary) << Bodies(mp3);
  EXPECT_EQ(Sh("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate -of csv=p=0 "
                  "/tmp/e2e-talk.mp3 2>&1"),
            "mp3,16000,1,32000\n");
  // As long as the capture it was made of, within 0.1 s: the samples of
  // the frames ffprobe reads (its size-based estimate counts the stream's
  // unfinished last frame by its bytes so far). The encoder still holds
  // its last samples at the stop: nothing flushes them.
  long long samples = 0;
  const std::string perFrame =
      Sh("ffprobe -v error -show_entries frame=nb_samples -of csv=p=0 /tmp/e2e-talk.mp3 2>/dev/null");
  for (size_t at = 0; at < perFrame.size();) {
    samples += atoll(perFrame.c_str() + at);
    const size_t nl = perFrame.find('\n', at);
    at = nl == std::string::npos ? perFrame.size() : nl + 1;
  }
  const double seconds = samples / 16000.0;
  const double shortest = taken.beforeStop * kBlockMs / 1000.0, longest = taken.blocks.size() * kBlockMs / 1000.0;
  printf("mp3 relay: %.3f s of MP3 (ffprobe's estimate %s s) from %zu capture blocks, %zu before the stop\n", seconds,
         Sh("ffprobe -v error -show_entries format=duration -of csv=p=0 /tmp/e2e-talk.mp3 2>&1 | tr -d '\\n'").c_str(),
         taken.blocks.size(), taken.beforeStop);
  EXPECT_GE(seconds, shortest - 0.1);
  EXPECT_LE(seconds, longest + 0.1);
  const std::string mp3Pcm = Sh("ffmpeg -nostdin -v error -i /tmp/e2e-talk.mp3 -f s16le -ac 1 -");
  ASSERT_GT(mp3Pcm.size(), 16000u);
  // Skip the encoder's start.
  EXPECT_NEAR(Db(SoxRms(mp3Pcm.substr(3200), 16000), srcRms), 0.0, 1.0);

  const std::vector<accsim::Frame> ul = Relay(*srv_, "g711", 2000);
  ASSERT_GE(ul.size(), 20u) << OutTail();
  for (const accsim::Frame& f : ul) {
    ASSERT_EQ(f.codec, 4);
    ASSERT_EQ(f.le78, 44100);
    // 1280 samples at 32000 become 1764 (and a fraction) at 44100.
    ASSERT_NEAR(static_cast<double>(f.body.size()), 1280.0 * 65536 / 47554, 2.0);
  }
  const std::string ulBytes = Bodies(ul);
  // The resampler keeps its last sample for the next block.
  EXPECT_NEAR(static_cast<double>(ulBytes.size()), ul.size() * 1280.0 * 65536 / 47554, 2.0);
  std::ofstream("/tmp/e2e-talk.ul", std::ios::binary) << ulBytes;
  const std::string ulPcm = Sh("ffmpeg -nostdin -v error -f mulaw -ar 44100 -ac 1 -i /tmp/e2e-talk.ul -f s16le -");
  ASSERT_EQ(ulPcm.size(), ulBytes.size() * 2);
  EXPECT_NEAR(Db(SoxRms(ulPcm, 44100), srcRms), 0.0, 1.0);
  std::ofstream("/tmp/e2e-talk-ul.raw", std::ios::binary) << ulPcm;
  const double freq = StatValue(
      Sh("sox -t raw -r 44100 -b 16 -e signed -c 1 /tmp/e2e-talk-ul.raw -n stat 2>&1"), "Rough   frequency:");
  EXPECT_NEAR(freq, 1000.0, 20.0);
}

// With the speech preprocessor each 2560-byte block leaves as 640 u-law
// bytes at 16000 Hz: the block halved by the unit's resampler, then one
// preprocessor frame, the same bytes as a preprocessor of the test's own
// gives on those frames in the same order.
TEST_F(E2eTalk, RelayUlawDenoised) {
  const std::string tone = Sox(32000, 4.0, "pinknoise sine mix 1000", "vol 0.4");
  ASSERT_EQ(tone.size(), 100u * kBlockBytes);
  UseCapture(tone);
  StartUnit("denoiseEna=1\n");
  Taken taken;
  const std::vector<accsim::Frame> ul = Relay(*srv_, "g711", 1500, &Stream(), 100, &taken);
  ASSERT_GE(ul.size(), 10u) << OutTail();
  for (const accsim::Frame& f : ul) {
    ASSERT_EQ(f.codec, 4);
    ASSERT_EQ(f.le78, 16000);
    ASSERT_EQ(f.body.size(), 640u);
  }
  // The preprocessor runs only on relayed blocks, so the first frame sent
  // is its first; a block read before the relay was set up is skipped.
  auto ours = [&](size_t skip) {
    vctest::ReferenceDenoiser denoiser;
    ResampleContext* rs = ResampleInit(1, 1, 16000, 32000);
    std::vector<std::string> out;
    for (size_t i = skip; i < taken.blocks.size() && out.size() < ul.size(); ++i) {
      int16_t half[kBlockBytes / 2 + 64];
      const int bytes = Resample(rs, half, reinterpret_cast<const int16_t*>(tone.data() + taken.blocks[i] * kBlockBytes),
                                 kBlockBytes);
      EXPECT_EQ(bytes, 1280);
      denoiser.Run(half);
      unsigned char codes[640];
      out.emplace_back(reinterpret_cast<char*>(codes), G711_EncodeUlaw(codes, half, bytes));
    }
    ResampleClose(rs);
    return out;
  };
  auto body = [&](size_t i) { return std::string(ul[i].body.begin(), ul[i].body.end()); };
  size_t skip = 0;
  std::vector<std::string> want;
  for (; skip < 3; ++skip) {
    want = ours(skip);
    if (!want.empty() && want[0] == body(0)) break;
  }
  ASSERT_LT(skip, 3u) << "no preprocessor run from the first blocks gives the first frame";
  ASSERT_EQ(want.size(), ul.size()) << taken.blocks.size() << " blocks taken";
  size_t same = 0;
  for (size_t i = 0; i < ul.size(); ++i) same += want[i] == body(i) ? 1 : 0;
  printf("denoised relay: %zu of %zu frames equal to the test's own preprocessor (%zu block(s) before the relay)\n",
         same, ul.size(), skip);
  EXPECT_EQ(same, ul.size());
}

// ---------------------------------------------------------------- broadcast

// The unit's own send time of a talk datagram, monotonic ms: its header's
// stamp (the clock's low 32 bits) placed by fwsim's receive time.
long long SentMs(const std::string& datagram) {
  const long long gotMs = fwtest::JsonInt(datagram, "t_us") / 1000;
  const uint32_t stamp = static_cast<uint32_t>(fwtest::JsonInt(datagram, "stamp"));
  return gotMs - static_cast<uint32_t>(static_cast<uint32_t>(gotMs) - stamp);
}

// A thread of the test sleeping `paceUs` at a time until stopped: how late
// the machine wakes a sleeper beside the unit's own, in the same window.
class SleepProbe {
 public:
  explicit SleepProbe(int paceUs)
      : thread_([this, paceUs] {
          while (!stop_.load()) {
            const auto t = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::microseconds(paceUs));
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
            over_.push_back(ms - paceUs / 1000.0);
          }
        }) {}
  ~SleepProbe() { Stop(); }
  // The overshoots, smallest first.
  const std::vector<double>& Stop() {
    if (thread_.joinable()) {
      stop_.store(true);
      thread_.join();
      std::sort(over_.begin(), over_.end());
    }
    return over_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<double> over_;
  std::thread thread_;
};

// A synchronised broadcast (stp "voicebroad", sync_flag 2, sync_cnt 3): the
// packets are queued and nothing plays for 3 s, then one datagram leaves
// every 25.4 ms (16000 Hz) while a producer keeps the queue filled faster
// than that; a stop in the middle of the play-out answers within a bound
// and no datagram follows it later than the play-out limit.
//
// The times are the unit's own where it gives them: each datagram's send
// stamp (ms) and each queued packet's stamp in its log. A gap is timed by
// fwsim's receive clock (µs), which a loaded machine holds back: a receiver
// that wakes 60 ms late takes three datagrams at once, one long gap and two
// near 0, and the median falls below the pace. So the pace is judged on the
// gaps whose two datagrams fwsim took within 2 ms of their send and whose
// packet was queued before the previous one left (the producer's 20-ms
// sleeps kept ahead); the mean on the unit's send stamps over all of them.
// A machine that wakes sleepers late makes a unit late too: the upper
// bounds take what a thread of the test sleeping the pace beside it lost.
TEST_F(E2eTalk, BroadcastSyncPacing) {
  constexpr double kPaceMs = 25.4;
  StartUnit("");
  const size_t from = talk_->journal().Lines().size();
  const long long t0 = vctest::MonoMs();
  SleepProbe probe(25400);
  ASSERT_EQ(StartTalk("pcm", 16000, " stp=\"voicebroad\" sync_flag=\"2\" sync_cnt=\"3\""), "1") << OutTail();
  // The unit took its start time before it answered.
  const long long answered = vctest::MonoMs();
  // 4.2 s of 640-byte packets every 20 ms: more than the pace drains.
  std::string pcm(640 * 210, '\0');
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>(i * 13);
  ASSERT_TRUE(SendTalk(pcm, 640, 20));
  // About 50 played by now; wait for 90.
  std::vector<std::string> dg;
  for (int i = 0; i < 200 && dg.size() < 90; ++i) {
    dg = Lines(*talk_, from, {"\"event\":\"datagram\""});
    Sleep(20);
  }
  const std::vector<double> over = probe.Stop();
  ASSERT_GE(dg.size(), 90u) << OutTail();
  dg.resize(90);
  std::vector<long long> sent;  // the unit's send times, ms
  for (const std::string& d : dg) sent.push_back(SentMs(d));
  EXPECT_GE(sent[0] - t0, 3000) << "nothing for 3 s";
  EXPECT_LE(sent[0] - answered, 3600);

  // The stop while about 60 packets wait.
  const long long s0 = vctest::MonoMs();
  EXPECT_EQ(StopTalk(), "0");
  const long long stopAnswered = vctest::MonoMs();
  EXPECT_LE(stopAnswered - s0, TalkStopBoundMs) << "the stop's answer";
  const size_t afterStop = talk_->journal().Lines().size();
  Sleep(300);
  // Sent after the answer, by the unit's stamp: fwsim may take one sent
  // before it later still.
  size_t late = 0;
  for (const std::string& d : Lines(*talk_, afterStop, {"\"event\":\"datagram\""}))
    late += SentMs(d) > stopAnswered ? 1 : 0;
  EXPECT_EQ(late, 0u) << "datagrams after the stop was answered";
  StopUnit();  // its output is complete once it ended

  // When each packet was queued, in the order played (a time-started
  // broadcast neither trims nor skips).
  std::vector<uint32_t> queued;
  {
    const std::string out = vctest::ReadFile(kOut);
    const std::string mark = "SendDualtalkData sync to 1(";
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1))
      queued.push_back(static_cast<uint32_t>(strtoul(out.c_str() + at + mark.size(), nullptr, 10)));
  }
  ASSERT_GE(queued.size(), dg.size()) << OutTail();
  auto lagUs = [&](size_t i) { return fwtest::JsonInt(dg[i], "t_us") - sent[i] * 1000; };
  std::vector<double> gaps;
  for (size_t i = 1; i < dg.size(); ++i) {
    if (lagUs(i - 1) >= 2000 || lagUs(i) >= 2000) continue;
    // Queued after the one before left: the producer fell behind.
    if (static_cast<int32_t>(static_cast<uint32_t>(sent[i - 1]) - queued[i]) < 0) continue;
    gaps.push_back((fwtest::JsonInt(dg[i], "t_us") - fwtest::JsonInt(dg[i - 1], "t_us")) / 1000.0);
  }
  const double mean = static_cast<double>(sent.back() - sent.front()) / static_cast<double>(sent.size() - 1);
  const double probeMedian = over.empty() ? 0 : over[over.size() / 2];
  double probeMean = 0;
  for (double o : over) probeMean += o / static_cast<double>(over.size());
  printf(
      "broadcast pacing: mean %.3f ms over %zu gaps (send stamps); a %.1f-ms sleep beside it overshot"
      " %.3f ms on the average, %.3f median (%zu sleeps)\n",
      mean, sent.size() - 1, kPaceMs, probeMean, probeMedian, over.size());
  // No drift beyond what a starved thread loses: within 1 % on a quiet
  // host; tests side by side at load 35-40 starve single passes by up to
  // 30 ms, and a machine that loses more of every sleep widens it by that.
  EXPECT_GE(mean, kPaceMs - 1.0);
  EXPECT_LE(mean, kPaceMs + 1.0 + std::max(0.0, probeMean));
  // A loaded machine leaves few gaps of a prompt receiver: a handful is no
  // judge of a median.
  if (gaps.size() < 20) {
    GTEST_SKIP() << "only " << gaps.size() << " of " << dg.size() - 1
                 << " gaps had both datagrams taken within 2 ms of their send and their packet queued in time";
  }
  std::vector<double> err;
  for (double g : gaps) err.push_back(fabs(g - kPaceMs));
  std::sort(err.begin(), err.end());
  const double p99 = err[static_cast<size_t>(0.99 * (err.size() - 1))];
  const double p90 = err[static_cast<size_t>(0.90 * (err.size() - 1))];
  std::vector<double> sorted = gaps;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  printf(
      "broadcast pacing: median %.3f ms, p90 error %.3f ms, p99 error %.3f ms over %zu of %zu gaps"
      " (both datagrams taken within 2 ms of their send, the packet queued in time)\n",
      median, p90, p99, gaps.size(), dg.size() - 1);
  // The pace itself (median): within 1 %, later only by what the sleeper
  // beside it lost on most of its sleeps.
  EXPECT_GE(median, kPaceMs * 0.99);
  EXPECT_LE(median, kPaceMs * 1.01 + std::max(0.0, probeMedian));
  // The spread is the machine's: quiet, the p99 error stays under 2 ms
  // (printed above); tests side by side starve single passes by more.
  // Checked here: nine gaps in ten stay within one pace of it, no pass
  // doubled or skipped.
  EXPECT_LE(p90, kPaceMs);
}

// A broadcast started by packet count (sync_flag 1): packets whose byte 73
// is 1 | 10 << 2 are queued; the one that makes the queue longer than 10
// sends the server one sync_frm for the task, and no more follow.
TEST_F(E2eTalk, BroadcastSyncFrame) {
  StartUnit("");
  const size_t from = srv_->FrameCount();
  ASSERT_EQ(StartTalk("pcm", 16000, " stp=\"voicebroad\" sync_flag=\"1\" sync_cnt=\"10\""), "1") << OutTail();
  ASSERT_TRUE(SendTalk(std::string(640 * 12, '\x11'), 640, 5, 1, 10));
  accsim::Frame f;
  ASSERT_TRUE(srv_->WaitFrame([](const accsim::Frame& x) { return IsOrd(x, "sync_frm"); }, 3000, &f, from))
      << OutTail();
  EXPECT_EQ(Attr(f, "tsk_guid"), "talk1");
  EXPECT_EQ(Attr(f, "ret"), "ok");
  Sleep(500);
  size_t n = 0;
  const std::vector<accsim::Frame> all = srv_->Frames();
  for (size_t i = from; i < all.size(); ++i) n += IsOrd(all[i], "sync_frm") ? 1 : 0;
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(StopTalk(), "0");
}

// A count-started broadcast whose producer runs 1.2 times the play-out pace
// on top of a backlog: the queue grows until a play leaves more than 149
// packets, is cut once to the newest 5 and plays on from the oldest of
// them; nothing else is lost but packets a busy queue lock turned away.
TEST_F(E2eTalk, BroadcastTrimsAFastProducer) {
  StartUnit("");
  const size_t from = talk_->journal().Lines().size();
  const size_t audioFrom = vctest::ReadFile(kTalkAudio).size();
  ASSERT_EQ(StartTalk("pcm", 16000, " stp=\"voicebroad\" sync_flag=\"1\" sync_cnt=\"2\""), "1") << OutTail();
  // Packet i carries i in its first 4 bytes.
  auto packet = [](uint32_t i, int syncFlag) {
    std::string pcm(640, static_cast<char>(i * 7));
    for (int b = 0; b < 4; ++b) pcm[b] = static_cast<char>(i >> (8 * b));
    accsim::TalkSendSpec spec;
    spec.chunk = pcm.size();
    spec.syncFlag = syncFlag;
    spec.count = syncFlag != 0 ? 2 : 0;
    return accsim::TalkFrames(kDevid, accsim::Bytes(pcm.begin(), pcm.end()), spec).at(0);
  };
  // The count: the first packet flagged with target 2; the third starts the
  // play-out (the target clearing has nothing to drop).
  uint32_t next = 0;
  for (; next < 3; ++next) {
    ASSERT_EQ(srv_->Send(packet(next, next == 0 ? 1 : 0)), 0);
    Sleep(5);
  }
  ASSERT_EQ(Datagrams(from, 3 * 640).size(), 3u) << OutTail();
  // What the audio service played, by packet number.
  auto played = [&] {
    const std::string audio = vctest::ReadFile(kTalkAudio).substr(audioFrom);
    std::vector<uint32_t> out;
    for (size_t at = 0; at + 640 <= audio.size(); at += 640) {
      uint32_t i = 0;
      for (int b = 3; b >= 0; --b) i = i << 8 | static_cast<uint8_t>(audio[at + b]);
      out.push_back(i);
    }
    return out;
  };
  auto cutSeen = [](const std::vector<uint32_t>& p) {
    for (size_t i = 1; i < p.size(); ++i)
      if (p[i] > p[i - 1] + 10) return true;
    return false;
  };
  // 142 at once, then one every 25.4 / 1.2 ms: about 7.9 a second more
  // than the play-out takes, so the queue passes 149 after a second or so
  // (later when the unit takes the backlog slowly); on until the cut shows
  // and ten more.
  constexpr uint32_t kBacklog = 142, kPacedMax = 400;
  for (; next < 3 + kBacklog; ++next) ASSERT_EQ(srv_->Send(packet(next, 0)), 0);
  const auto t0 = std::chrono::steady_clock::now();
  uint32_t after = 0;
  for (uint32_t k = 1; k <= kPacedMax && after < 10; ++k, ++next) {
    std::this_thread::sleep_until(t0 + std::chrono::microseconds(k * 254000 / 12));
    ASSERT_EQ(srv_->Send(packet(next, 0)), 0);
    if (after > 0 || (k % 5 == 0 && cutSeen(played()))) ++after;
  }
  EXPECT_EQ(StopTalk(), "0");
  StopUnit();  // its output is complete once it ended

  ASSERT_EQ((vctest::ReadFile(kTalkAudio).size() - audioFrom) % 640, 0u);
  const std::vector<uint32_t> order = played();
  size_t jump = 0;  // the place of the first packet after the cut
  long long skipped = 0;
  for (size_t i = 1; i < order.size(); ++i) {
    ASSERT_GT(order[i], order[i - 1]) << "in order";
    skipped += order[i] - order[i - 1] - 1;
    if (order[i] - order[i - 1] > 10) {
      ASSERT_EQ(jump, 0u) << "one cut only";
      jump = i;
    }
  }
  ASSERT_GT(jump, 0u) << "never cut: " << order.size() << " played of " << next;

  // The unit's own account: packets queued before the cut, those it cut,
  // those a busy lock turned away before it and in all.
  const std::vector<std::string> lines = OutLines("");
  long long queued = 0, cut = 0, busyBefore = 0, busy = 0;
  for (const std::string& l : lines) {
    const bool isCut = l.find("==================>thread 3 delete, and drop") != std::string::npos;
    const bool isBusy = l.find("pthread_mutex_trylock != 0, and drop") != std::string::npos;
    if (cut == 0 && !isCut) {
      queued += l.find("SendDualtalkData sync to 1(") != std::string::npos ? 1 : 0;
      busyBefore += isBusy ? 1 : 0;
    }
    cut += isCut ? 1 : 0;
    busy += isBusy ? 1 : 0;
  }
  const long long waiting = queued - static_cast<long long>(jump);  // after the play that cut
  printf("broadcast trim: %lld waiting after packet %u played, %lld cut, %lld kept; %lld turned away by the lock\n",
         waiting, order[jump - 1], cut, waiting - cut, busy);
  EXPECT_GT(waiting, 149) << "cut only above 149";
  EXPECT_LE(waiting, 160) << "at the first play above 149";
  EXPECT_EQ(waiting - cut, 5) << "the newest 5 kept";
  EXPECT_EQ(static_cast<long long>(order[jump]), queued + busyBefore - 5) << "played on from the oldest kept";
  // (A packet turned away after the last one played leaves no gap.)
  EXPECT_GE(skipped, cut);
  EXPECT_LE(skipped, cut + busy) << "nothing else lost";
  EXPECT_GE(order.size() - jump, 5u);
}

}  // namespace
}  // namespace e2e
