// The AV channels, the stream commands and the relay of media frames, on
// the real device library object, adapter and relay over the dev_sdk_
// double; frames cross a loopback TCP connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "access_lib.h"
#include "access_util.h"
#include "dispatch_fixture.h"
#include "g711.h"
#include "media_frame.h"
#include "platform/shell_cmd.h"
#include "sdk_adapter.h"
#include "tsan_build.h"
#include "udp_talk.h"

// Heap allocations made by the thread that counts them. The replaced
// operators pair malloc with free; GCC sees them inline and would warn.
// Under TSan the runtime brings its own operators (clang's links them in
// statically): nothing is replaced or counted there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
thread_local bool t_countNew = false;
std::atomic<long> g_newCount{0};
#ifndef VC_TSAN_BUILD

void* operator new(size_t n) {
  if (t_countNew) ++g_newCount;
  void* p = malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  if (t_countNew) ++g_newCount;
  return malloc(n == 0 ? 1 : n);
}
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
#endif

namespace {

// A connected loopback TCP pair: the unit's end and the server's.
struct TcpPair {
  int unit = -1;
  int server = -1;
  sockaddr_in addr{};
  TcpPair() {
    const int l = socket(AF_INET, SOCK_STREAM, 0);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof addr;
    if (bind(l, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(l, 1) != 0 ||
        getsockname(l, reinterpret_cast<sockaddr*>(&addr), &n) != 0) {
      close(l);
      return;
    }
    unit = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(unit, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    server = accept(l, nullptr, nullptr);
    close(l);
  }
  ~TcpPair() {
    if (server >= 0) close(server);
  }
};

// What arrives on `fd` within `ms`.
std::vector<uint8_t> ReadFor(int fd, int ms, size_t want = SIZE_MAX) {
  std::vector<uint8_t> out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::vector<uint8_t> buf(1 << 16);
  while (out.size() < want) {
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0) break;
    pollfd pf = {fd, POLLIN, 0};
    if (poll(&pf, 1, left) <= 0) break;
    const ssize_t n = recv(fd, buf.data(), std::min(buf.size(), want - out.size()), 0);
    if (n <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  return out;
}

// Mini-XML breaks long replies into lines; the tests compare the words.
std::string Flat(std::string s) {
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == '\n') s[i] = ' ';
  return s;
}

std::vector<uint8_t> Payload(size_t n, uint8_t seed) {
  std::vector<uint8_t> p(n);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(seed + i * 7);
  return p;
}

class AvTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    dev.m_pContext = &ctx;
    util.m_pContext = &ctx;
    ctx.accessUtil = &util;
    snprintf(ctx.devid, sizeof ctx.devid, "%s", "{DEV-1}");
    ctx.TransportDefault = 1;
    dev.Start();
    dev.SetRunning();
    // The login is over (handles made, alarm callback started) before a
    // case touches a handle: the login thread writes them until then.
    for (int i = 0; i < 400 && dev.Logins() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(dev.Logins(), 1);
    ASSERT_NE(dev.Handle(1), nullptr);
    Connect(&first);
  }
  void TearDown() override {
    util.StopAllStreams();
    dev.Destroy();
    ctx.accessUtil = nullptr;
    DispatchTest::TearDown();
  }
  void Connect(TcpPair* p) {
    ASSERT_GE(p->server, 0);
    lib->SetSocket(p->unit);
    lib->SetServerAddr(p->addr);
  }
  std::string Start(int ch, int strm, const char* tp, const char* aud = "pcm") {
    return Run("<root ord=\"start_av\" sess=\"3\" ch=\"" + std::to_string(ch) + "\" strm=\"" +
               std::to_string(strm) + "\" tp=\"" + tp + "\" tsk_guid=\"g\" vid_enc=\"h264\" aud_enc=\"" + aud +
               "\" stp=\"preview\"/>")
        .reply1;
  }
  std::string Stop(int ch, int strm, const char* tp) {
    return Run("<root ord=\"stop_av\" sess=\"3\" ch=\"" + std::to_string(ch) + "\" strm=\"" +
               std::to_string(strm) + "\" tp=\"" + tp + "\"/>")
        .reply1;
  }
  static bool Ok(const std::string& reply) { return reply.find("ret=\"ok\"") != std::string::npos; }

  CAccessUtil util;
  TcpPair first;
};

// ---------------------------------------------------------------- slot states

TEST_F(AvTest, SlotStateTable) {
  struct Op {
    char what;  // 'R' request, 'S' stop
    int kind;
    int result;
    int state;
  };
  struct Case {
    const char* name;
    std::vector<Op> ops;
  } cases[] = {
      {"video opens", {{'R', 7, 0, 7}}},
      {"audio then video: audio replaced", {{'R', 6, 0, 6}, {'R', 7, 0, 7}}},
      {"both, stop audio", {{'R', 3, 0, 3}, {'S', 6, 1, 7}}},
      {"both, stop video", {{'R', 3, 0, 3}, {'S', 7, 1, 6}}},
      {"both, stop both", {{'R', 3, 0, 3}, {'S', 3, 0, 0}}},
      {"both, video again", {{'R', 3, 0, 3}, {'R', 7, 0, 3}}},
      {"audio only, stop video refused", {{'R', 6, 0, 6}, {'S', 7, -1, 6}}},
      {"video only, stop audio refused", {{'R', 7, 0, 7}, {'S', 6, -1, 7}}},
      {"video only, stop both", {{'R', 7, 0, 7}, {'S', 3, 0, 0}}},
      {"closed slot", {{'S', 3, 2, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Op& op : c.ops) {
      int rc;
      if (op.what == 'R') {
        MediaReq req{};
        req.kind = op.kind;
        req.transport = 1;
        req.audioCodec = 12;
        int rate = 0;
        rc = util.RequestAVStream(&req, &rate, &first.addr, first.unit);
        if (rc == 0) {
          EXPECT_EQ(rate, 32000);
        }
      } else {
        rc = util.StopAVStream(0, 0, op.kind);
      }
      EXPECT_EQ(rc, op.result) << op.what << op.kind;
      EXPECT_EQ(ctx.devChnl[0].state.load(), op.state) << op.what << op.kind;
      EXPECT_EQ(ctx.devChnl[0].active.load(), op.state != 0 ? 1 : 0);
    }
    util.StopAllStreams();
  }
}

TEST_F(AvTest, FailedOpensLeaveWhatStillRuns) {
  g_double.startVideoResult = -5;
  MediaReq req{};
  req.kind = 7;
  req.transport = 1;
  int rate = 0;
  EXPECT_EQ(util.RequestAVStream(&req, &rate, &first.addr, first.unit), -1);
  EXPECT_EQ(ctx.devChnl[0].state.load(), 0);
  // Both open, video re-opened and failing: audio still runs.
  g_double.startVideoResult = 0;
  req.kind = 3;
  req.audioCodec = 12;
  ASSERT_EQ(util.RequestAVStream(&req, &rate, &first.addr, first.unit), 0);
  g_double.startVideoResult = -5;
  req.kind = 7;
  EXPECT_EQ(util.RequestAVStream(&req, &rate, &first.addr, first.unit), -1);
  EXPECT_EQ(ctx.devChnl[0].state.load(), 6);
  // An audio reader that does not start fails the open and stops its video.
  g_double.startVideoResult = 0;
  g_double.startAudioResult = -5;
  util.StopAllStreams();
  g_journal.Clear();
  req.kind = 3;
  EXPECT_EQ(util.RequestAVStream(&req, &rate, &first.addr, first.unit), -1);
  EXPECT_EQ(ctx.devChnl[0].state.load(), 0);
  EXPECT_TRUE(g_journal.Has("dev_sdk_stop_video(0,0)"));
  // With a level-alarm threshold the main stream's PCM reader already runs
  // (a second start of it would fail): a PCM open uses it and succeeds,
  // and its close leaves it running.
  dev.Handle(0)->threshold = 60;
  g_journal.Clear();
  req.kind = 6;
  EXPECT_EQ(util.RequestAVStream(&req, &rate, &first.addr, first.unit), 0);
  EXPECT_EQ(ctx.devChnl[0].state.load(), 6);
  EXPECT_FALSE(g_journal.Has("dev_sdk_start_audiopcm"));
  EXPECT_EQ(util.StopAVStream(0, 0, 6), 0);
  EXPECT_FALSE(g_journal.Has("dev_sdk_stop_audiopcm"));
  dev.Handle(0)->threshold = 0;
}

// ---------------------------------------------------------------- commands

TEST_F(AvTest, StreamCommandReplies) {
  struct Case {
    const char* name;
    std::string text;
    std::string reply;
    const char* journal;   // must be recorded
    const char* never;     // must not be recorded
  } cases[] = {
      {"channel 1", "<root ord=\"start_av\" sess=\"3\" ch=\"1\" strm=\"0\" tp=\"vd\" tsk_guid=\"g\" vid_enc=\"h264\" aud_enc=\"pcm\"/>",
       Reply("<root ord=\"start_av_ret\" sess=\"3\" ch=\"1\" strm=\"0\" tp=\"vd\" tsk_guid=\"g\" vid_enc=\"h264\" aud_enc=\"pcm\" rate=\"0\" ret=\"failed\" />\n"),
       nullptr, "dev_sdk_start_video"},
      {"video", "<root ord=\"start_av\" sess=\"3\" ch=\"0\" strm=\"1\" tp=\"vd\" tsk_guid=\"g\" vid_enc=\"h265\" aud_enc=\"pcm\" stp=\"preview\"/>",
       Reply("<root ord=\"start_av_ret\" sess=\"3\" ch=\"0\" strm=\"1\" tp=\"vd\" tsk_guid=\"g\" vid_enc=\"h265\" aud_enc=\"pcm\" rate=\"32000\" stp=\"preview\" ret=\"ok\" />\n"),
       "dev_sdk_request_idr(0,1)", nullptr},
      {"stop of a closed slot", "<root ord=\"stop_av\" sess=\"3\" ch=\"0\" strm=\"0\" tp=\"vd\"/>",
       Reply("<root ord=\"stop_av_ret\" sess=\"3\" ch=\"0\" strm=\"0\" tp=\"vd\" ret=\"already\" />\n"), nullptr,
       "dev_sdk_stop_video"},
      {"key frame", "<root ord=\"req_idr\" ch=\"0\" strm=\"1\"/>",
       Reply("<root ord=\"req_idr_ret\" ch=\"0\" strm=\"1\" ret=\"ok\" />\n"), "dev_sdk_request_idr(0,1)", nullptr},
      {"key frame of stream 2", "<root ord=\"req_idr\" ch=\"0\" strm=\"2\"/>",
       Reply("<root ord=\"req_idr_ret\" ch=\"0\" strm=\"2\" ret=\"failed\" />\n"), nullptr, "dev_sdk_request_idr"},
      {"key frame of stream -1", "<root ord=\"req_idr\" ch=\"0\" strm=\"-1\"/>",
       Reply("<root ord=\"req_idr_ret\" ch=\"0\" strm=\"-1\" ret=\"failed\" />\n"), nullptr, "dev_sdk_request_idr"},
      {"mp3 from the PCM reader at 16000", "<root ord=\"start_av\" sess=\"3\" ch=\"0\" strm=\"0\" tp=\"ad\" tsk_guid=\"g\" vid_enc=\"h264\" aud_enc=\"mp3\"/>",
       Reply("<root ord=\"start_av_ret\" sess=\"3\" ch=\"0\" strm=\"0\" tp=\"ad\" tsk_guid=\"g\" vid_enc=\"h264\" aud_enc=\"mp3\" rate=\"16000\" ret=\"ok\" />\n"),
       "dev_sdk_start_audiopcm(0,0)", "dev_sdk_start_audio("},
      {"g711 without denoise at 44100", "<root ord=\"start_av\" sess=\"3\" ch=\"0\" strm=\"0\" tp=\"ad\" tsk_guid=\"g\" vid_enc=\"h264\" aud_enc=\"g711\"/>",
       Reply("<root ord=\"start_av_ret\" sess=\"3\" ch=\"0\" strm=\"0\" tp=\"ad\" tsk_guid=\"g\" vid_enc=\"h264\" aud_enc=\"g711\" rate=\"44100\" ret=\"ok\" />\n"),
       "dev_sdk_start_audiopcm(0,0)", "dev_sdk_start_audio("},
      {"g711a configures the encoder", "<root ord=\"start_av\" sess=\"3\" ch=\"0\" strm=\"0\" tp=\"ad\" tsk_guid=\"g\" vid_enc=\"h264\" aud_enc=\"g711a\"/>",
       Reply("<root ord=\"start_av_ret\" sess=\"3\" ch=\"0\" strm=\"0\" tp=\"ad\" tsk_guid=\"g\" vid_enc=\"h264\" aud_enc=\"g711a\" rate=\"32000\" ret=\"ok\" />\n"),
       "dev_sdk_set_AudioConfig(G.711A,8000,64000,1)", "dev_sdk_request_idr"},
      {"aac too", "<root ord=\"start_av\" sess=\"3\" ch=\"0\" strm=\"1\" tp=\"ad\" tsk_guid=\"g\" vid_enc=\"h264\" aud_enc=\"aac\"/>",
       Reply("<root ord=\"start_av_ret\" sess=\"3\" ch=\"0\" strm=\"1\" tp=\"ad\" tsk_guid=\"g\" vid_enc=\"h264\" aud_enc=\"aac\" rate=\"32000\" ret=\"ok\" />\n"),
       "dev_sdk_set_AudioConfig(AAC,16000,16000,1)", nullptr},
      {"missing tsk_guid", "<root ord=\"start_av\" sess=\"3\" ch=\"0\" strm=\"0\" tp=\"vd\" vid_enc=\"h264\" aud_enc=\"pcm\"/>",
       "", nullptr, "dev_sdk_start_video"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_journal.Clear();
    EXPECT_EQ(Flat(Run(c.text).reply1), c.reply);
    if (c.journal != nullptr) {
      EXPECT_TRUE(g_journal.Has(c.journal));
    }
    if (c.never != nullptr) {
      EXPECT_FALSE(g_journal.Has(c.never));
    }
    util.StopAllStreams();
  }
}

// A start_av or stop_av text on channel 0; stp left out when null.
std::string AvText(const char* ord, int strm, const char* tp, const char* stp) {
  std::string t = std::string("<root ord=\"") + ord + "\" sess=\"3\" ch=\"0\" strm=\"" + std::to_string(strm) +
                  "\" tp=\"" + tp + "\"";
  if (strcmp(ord, "start_av") == 0) t += " tsk_guid=\"g\" vid_enc=\"h264\" aud_enc=\"pcm\"";
  if (stp != nullptr) t += std::string(" stp=\"") + stp + "\"";
  return t + "/>";
}

// An alarm video holds the streams: while it runs, a start of any other
// kind is refused without touching a stream, except a preview or voice
// stream, which ends the hold. Its stop lifts the hold. The replies carry
// stp, when given, between tp (start_av: rate) and ret.
TEST_F(AvTest, AlarmVideoHoldsTheStreamsUntilItsStop) {
  struct Step {
    const char* what;
    std::string text;
    std::string reply;
    int avState;        // m_nAVState after
    const char* never;  // must not be recorded
  };
  const std::string okVideo = "rate=\"32000\" stp=\"alarmvideo\" ret=\"ok\" />\n";
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"held until the stop",
       {{"alarm video", AvText("start_av", 0, "vd", "alarmvideo"),
         Reply("<root ord=\"start_av_ret\" sess=\"3\" ch=\"0\" strm=\"0\" tp=\"vd\" tsk_guid=\"g\" vid_enc=\"h264\" "
               "aud_enc=\"pcm\" " +
               okVideo),
         2, nullptr},
        {"plain audio refused", AvText("start_av", 1, "ad", nullptr),
         Reply("<root ord=\"start_av_ret\" sess=\"3\" ch=\"0\" strm=\"1\" tp=\"ad\" tsk_guid=\"g\" vid_enc=\"h264\" "
               "aud_enc=\"pcm\" rate=\"0\" ret=\"failed\" />\n"),
         2, "dev_sdk_start_audiopcm"},
        {"another stp refused", AvText("start_av", 1, "vd", "record"),
         Reply("<root ord=\"start_av_ret\" sess=\"3\" ch=\"0\" strm=\"1\" tp=\"vd\" tsk_guid=\"g\" vid_enc=\"h264\" "
               "aud_enc=\"pcm\" rate=\"0\" stp=\"record\" ret=\"failed\" />\n"),
         2, "dev_sdk_start_video(0,1"},
        {"stop of the alarm video", AvText("stop_av", 0, "vd", "alarmvideo"),
         Reply("<root ord=\"stop_av_ret\" sess=\"3\" ch=\"0\" strm=\"0\" tp=\"vd\" stp=\"alarmvideo\" ret=\"ok\" />\n"),
         0, nullptr},
        {"plain audio opens again", AvText("start_av", 1, "ad", nullptr),
         Reply("<root ord=\"start_av_ret\" sess=\"3\" ch=\"0\" strm=\"1\" tp=\"ad\" tsk_guid=\"g\" vid_enc=\"h264\" "
               "aud_enc=\"pcm\" rate=\"32000\" ret=\"ok\" />\n"),
         0, nullptr}}},
      {"a second alarm video and a preview pass",
       {{"alarm video", AvText("start_av", 0, "vd", "alarmvideo"),
         Reply("<root ord=\"start_av_ret\" sess=\"3\" ch=\"0\" strm=\"0\" tp=\"vd\" tsk_guid=\"g\" vid_enc=\"h264\" "
               "aud_enc=\"pcm\" " +
               okVideo),
         2, nullptr},
        {"alarm video of stream 1", AvText("start_av", 1, "vd", "alarmvideo"),
         Reply("<root ord=\"start_av_ret\" sess=\"3\" ch=\"0\" strm=\"1\" tp=\"vd\" tsk_guid=\"g\" vid_enc=\"h264\" "
               "aud_enc=\"pcm\" " +
               okVideo),
         2, nullptr},
        {"voice ends the hold", AvText("start_av", 1, "ad", "voice"),
         Reply("<root ord=\"start_av_ret\" sess=\"3\" ch=\"0\" strm=\"1\" tp=\"ad\" tsk_guid=\"g\" vid_enc=\"h264\" "
               "aud_enc=\"pcm\" rate=\"32000\" stp=\"voice\" ret=\"ok\" />\n"),
         1, nullptr},
        {"stop of the voice", AvText("stop_av", 1, "ad", "voice"),
         Reply("<root ord=\"stop_av_ret\" sess=\"3\" ch=\"0\" strm=\"1\" tp=\"ad\" stp=\"voice\" ret=\"ok\" />\n"), 0,
         nullptr},
        {"stop of a closed slot", AvText("stop_av", 1, "ad", "alarmvideo"),
         Reply("<root ord=\"stop_av_ret\" sess=\"3\" ch=\"0\" strm=\"1\" tp=\"ad\" stp=\"alarmvideo\" ret=\"already\" "
               "/>\n"),
         0, nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lib->m_nAVState = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.what);
      g_journal.Clear();
      EXPECT_EQ(Flat(Run(s.text).reply1), s.reply);
      EXPECT_EQ(lib->m_nAVState.load(), s.avState);
      if (s.never != nullptr) {
        EXPECT_FALSE(g_journal.Has(s.never));
      }
    }
    util.StopAllStreams();
  }
}

// An alarm video's start moves the alarm state (1 to 4, 3 to 2) and the
// stop of the streams it held moves it back; a stop with no alarm video
// running leaves it alone.
TEST_F(AvTest, AlarmVideoMovesTheAlarmState) {
  const struct {
    const char* what;
    bool alarmVideo;  // the stream was opened as an alarm video
    int before;       // m_nAlarmState before the start
    int timeout;      // m_nAlarmTimeout before the stop
    int started;      // m_nAlarmState after the start
    int stopped;      // m_nAlarmState after the stop
  } rows[] = {
      {"no alarm", true, 0, -1, 0, 0},
      {"alarm, no time left", true, 1, 0, 4, 0},
      {"alarm ending", true, 3, -1, 2, 3},
      {"2 stays", true, 2, -1, 2, 3},
      {"4 stays", true, 4, -1, 4, 0},
      {"preview leaves it alone", false, 1, -1, 1, 1},
      {"preview leaves 2 alone", false, 2, -1, 2, 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    lib->m_nAVState = 0;
    lib->m_nAlarmState = r.before;
    lib->m_nAlarmTimeout = -1;
    ASSERT_TRUE(Ok(Run(AvText("start_av", 0, "vd", r.alarmVideo ? "alarmvideo" : "preview")).reply1));
    EXPECT_EQ(lib->m_nAlarmState.load(), r.started);
    lib->m_nAlarmTimeout = r.timeout;
    EXPECT_TRUE(Ok(Run(AvText("stop_av", 0, "vd", nullptr)).reply1));
    EXPECT_EQ(lib->m_nAlarmState.load(), r.stopped);
    EXPECT_EQ(lib->m_nAVState.load(), 0);
  }
  // A running alarm (time left) outlives the alarm video's stop.
  lib->m_nAVState = 0;
  lib->m_nAlarmState = 0;
  ASSERT_TRUE(Ok(Run(AvText("start_av", 0, "vd", "alarmvideo")).reply1));
  lib->m_nAlarmState = 1;
  lib->m_nAlarmTimeout = 5;
  EXPECT_TRUE(Ok(Run(AvText("stop_av", 0, "vd", "alarmvideo")).reply1));
  EXPECT_EQ(lib->m_nAlarmState.load(), 1);
  lib->m_nAlarmState = 0;
  lib->m_nAlarmTimeout = -1;
}

// A channel other than 0 never touches a running stream, negative ones
// included.
TEST_F(AvTest, OtherChannelsLeaveTheStreamAlone) {
  ASSERT_TRUE(Ok(Start(0, 0, "vd")));
  for (int ch : {-1, 1, 7}) {
    g_journal.Clear();
    EXPECT_FALSE(Ok(Start(ch, 0, "ad"))) << ch;
    EXPECT_FALSE(Ok(Stop(ch, 0, "vd"))) << ch;
    EXPECT_EQ(ctx.devChnl[0].state.load(), 7) << ch;
    EXPECT_FALSE(g_journal.Has("dev_sdk_stop_video")) << ch;
  }
  EXPECT_TRUE(Ok(Stop(0, 0, "vd")));
  EXPECT_EQ(ctx.devChnl[0].state.load(), 0);
}

// ---------------------------------------------------------------- relay

TEST_F(AvTest, VideoStartsAtAKeyFrameWithItsHeader) {
  ASSERT_TRUE(Ok(Start(0, 0, "vd")));
  const std::vector<uint8_t> p = Payload(1000, 1), k = Payload(2000, 2);
  ASSERT_TRUE(DoubleFeedVideo(0, p.data(), 1000, 0, 40));
  EXPECT_TRUE(ReadFor(first.server, 100).empty()) << "no P-frame before the first key frame";
  ASSERT_TRUE(DoubleFeedVideo(0, k.data(), 2000, 1, 80));
  ASSERT_TRUE(DoubleFeedVideo(0, p.data(), 1000, 0, 120));
  const std::vector<uint8_t> got = ReadFor(first.server, 1000, 2096 + 1096);
  ASSERT_EQ(got.size(), 2096u + 1096u);
  EXPECT_EQ(got[4 + 6], 0x40);
  EXPECT_EQ(got[4 + 7], 1);
  EXPECT_EQ(got[4 + 76] | (got[4 + 77] << 8), 576);
  EXPECT_EQ(got[4 + 78] | (got[4 + 79] << 8), 720);
  EXPECT_EQ(got[4 + 80], 25);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data() + 12), 7), "{DEV-1}");
  EXPECT_TRUE(std::equal(k.begin(), k.end(), got.begin() + 96));
  EXPECT_EQ(got[2096 + 4 + 6], 0x80);
  EXPECT_TRUE(std::equal(p.begin(), p.end(), got.begin() + 2096 + 96));
}

TEST_F(AvTest, AudioRelayedAsItComes) {
  ASSERT_TRUE(Ok(Start(0, 1, "ad")));
  EXPECT_TRUE(g_journal.Has("dev_sdk_start_audiopcm(0,1)"));
  const std::vector<uint8_t> block = Payload(2560, 3);
  ASSERT_TRUE(DoubleFeedAudio(true, 1, block.data(), 2560));
  const std::vector<uint8_t> got = ReadFor(first.server, 1000, 2656);
  ASSERT_EQ(got.size(), 2656u);
  EXPECT_EQ(got[4 + 4], 'a');
  EXPECT_EQ(got[4 + 7], 12);
  EXPECT_EQ(got[4 + 72], 0x40);
  EXPECT_EQ(got[4 + 77], 16);
  EXPECT_EQ(got[4 + 78] | (got[4 + 79] << 8), 32000);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), got.begin() + 96));
}

// Audio coded by the unit's encoder carries the rate the open set it to,
// not the one read before.
TEST_F(AvTest, CodedAudioCarriesTheConfiguredRate) {
  struct Case {
    const char* aud;
    int codec;
    int rate;
  } cases[] = {{"g711a", 2, 8000}, {"aac", 20, 16000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aud);
    g_double.audioConfig.Encode.SampleRate = 44100;
    ASSERT_TRUE(Ok(Start(0, 0, "ad", c.aud)));
    const std::vector<uint8_t> block = Payload(320, 12);
    ASSERT_TRUE(DoubleFeedAudio(false, 0, block.data(), 320));
    const std::vector<uint8_t> got = ReadFor(first.server, 1000, 416);
    ASSERT_EQ(got.size(), 416u);
    EXPECT_EQ(got[4 + 7], c.codec);
    EXPECT_EQ(got[4 + 78] | (got[4 + 79] << 8), c.rate);
    EXPECT_TRUE(Ok(Stop(0, 0, "ad")));
  }
}

// A block of constant magnitude `amp` (alternating sign, or all positive).
std::vector<uint8_t> Square(size_t bytes, int amp, bool alternate = true) {
  std::vector<uint8_t> b(bytes);
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    const int16_t v = static_cast<int16_t>(!alternate || (i / 2) % 2 == 0 ? amp : -amp);
    b[i] = static_cast<uint8_t>(v & 0xFF);
    b[i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  }
  return b;
}

// Splits what arrived into frames: (header, payload) pairs.
std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> Frames(const std::vector<uint8_t>& in) {
  std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> out;
  size_t off = 0;
  while (off + 4 + 92 <= in.size()) {
    const size_t n = (size_t(in[off]) << 24) | (size_t(in[off + 1]) << 16) | (size_t(in[off + 2]) << 8) | in[off + 3];
    if (n < 92 || off + 4 + n > in.size()) break;
    out.emplace_back(std::vector<uint8_t>(in.begin() + off + 4, in.begin() + off + 4 + 92),
                     std::vector<uint8_t>(in.begin() + off + 4 + 92, in.begin() + off + 4 + n));
    off += 4 + n;
  }
  return out;
}

// MP3 and u-law are made from the PCM reader's 32000-Hz blocks: the header
// carries the converted rate, the payload the converted size.
TEST_F(AvTest, CapturedAudioConvertedPerType) {
  struct Case {
    const char* aud;
    int denoise;
    int codec;
    int rate;
    int blockBytes;
    int blocks;
    int firstPayload;  // bytes of the first frame's payload; 0: not fixed
  } cases[] = {
      {"g711", 0, 4, 44100, 1280, 1, 881},
      {"g711", 1, 4, 16000, 1280, 1, 320},
      {"g711", 1, 4, 16000, 2560, 1, 640},
      {"mp3", 0, 22, 16000, 2560, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.aud) + " denoise " + std::to_string(c.denoise));
    dev.Handle(0)->denoise = c.denoise;
    ASSERT_TRUE(Ok(Start(0, 0, "ad", c.aud)));
    const std::vector<uint8_t> block = Square(static_cast<size_t>(c.blockBytes), 1000, false);
    for (int i = 0; i < c.blocks; ++i) ASSERT_TRUE(DoubleFeedAudio(true, 0, block.data(), c.blockBytes));
    const auto frames = Frames(ReadFor(first.server, 500));
    ASSERT_FALSE(frames.empty());
    for (const auto& f : frames) {
      EXPECT_EQ(f.first[7], c.codec);
      EXPECT_EQ(f.first[77], 16);
      EXPECT_EQ(f.first[78] | (f.first[79] << 8), c.rate);
    }
    const std::vector<uint8_t>& p = frames[0].second;
    if (c.firstPayload != 0) {
      EXPECT_EQ(static_cast<int>(p.size()), c.firstPayload);
    }
    if (c.codec == 4 && c.denoise == 0) {
      // Resampled, not denoised: the samples keep their magnitude.
      int near = 0;
      for (uint8_t code : p) near += std::abs(std::abs(G711_UlawToLinear(code)) - 1000) <= 64 ? 1 : 0;
      EXPECT_GT(near, static_cast<int>(p.size()) * 9 / 10);
    }
    if (c.codec == 22) {
      ASSERT_GE(p.size(), 2u);
      EXPECT_EQ(p[0], 0xFF);  // an MPEG audio frame sync
      EXPECT_EQ(p[1] & 0xE0, 0xE0);
    }
    EXPECT_TRUE(Ok(Stop(0, 0, "ad")));
  }
}

// The level alarm on the PCM reader of stream 0: up after the 41st loud
// block, nothing while a talk runs, and coded-reader blocks are relayed
// under their type but never measured, while PCM blocks are not relayed
// under a coded type.
TEST_F(AvTest, LevelAlarmAndTheTwoReaders) {
  struct Events {
    std::mutex mu;
    std::vector<std::pair<int, int>> seen;  // (flag, level) of code 29
  } events;
  EventSinkFn sink = [](AlarmReportItem* ev, void* user) {
    Events* e = static_cast<Events*>(user);
    std::lock_guard<std::mutex> lock(e->mu);
    if (ev->Alarm_code == 29) e->seen.emplace_back(ev->Alarm_flag, ev->Alarm_level);
    return 0;
  };
  auto count = [&events] {
    std::lock_guard<std::mutex> lock(events.mu);
    return events.seen.size();
  };
  SdkHandle* h = dev.Handle(0);
  h->threshold = 60;
  h->level = LevelAlarm{};
  h->level.threshold = 60;
  h->level.holdSec = 5;
  g_journal.Clear();
  ASSERT_EQ(StartAlarmCallback(dev.Adapter(), h, 0, sink, &events), 1);
  ASSERT_TRUE(g_journal.Has("dev_sdk_start_audiopcm(0,0)"));
  const std::vector<uint8_t> loud = Square(2560, 1123);   // level 61
  const std::vector<uint8_t> edge = Square(2560, 1000);   // level 60: quiet
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(DoubleFeedAudio(true, 0, edge.data(), 2560));
  EXPECT_EQ(count(), 0u);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(DoubleFeedAudio(true, 0, loud.data(), 2560));
  EXPECT_EQ(count(), 0u);
  ASSERT_TRUE(DoubleFeedAudio(true, 0, loud.data(), 2560));
  ASSERT_EQ(count(), 1u);
  EXPECT_EQ(events.seen[0], std::make_pair(1, 61));

  // During a talk the blocks are not measured.
  h->level = LevelAlarm{};
  h->level.threshold = 60;
  ASSERT_EQ(SdkStartDualtalk(dev.Adapter(), h, 0, 12, 16000, -1, -1, -1, -1, -1, -1, 2, 0, 0), 0);
  EXPECT_EQ(SdkGetDualtalkState(dev.Adapter(), h), 2);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(DoubleFeedAudio(true, 0, loud.data(), 2560));
  EXPECT_EQ(count(), 1u);
  ASSERT_EQ(SdkStopDualtalk(dev.Adapter(), h, 0), 0);
  EXPECT_EQ(SdkGetDualtalkState(dev.Adapter(), h), 0);

  // A coded type open beside the level alarm's reader.
  ASSERT_TRUE(Ok(Start(0, 0, "ad", "g711a")));
  ASSERT_TRUE(DoubleFeedAudio(true, 0, loud.data(), 2560));
  EXPECT_TRUE(ReadFor(first.server, 200).empty());
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(DoubleFeedAudio(false, 0, loud.data(), 2560));
  const auto frames = Frames(ReadFor(first.server, 1000, 50 * 2656));
  EXPECT_EQ(frames.size(), 50u);
  for (const auto& f : frames) EXPECT_EQ(f.first[7], 2);
  EXPECT_EQ(count(), 1u);
  EXPECT_TRUE(Ok(Stop(0, 0, "ad")));
  // The close leaves the level alarm's reader running.
  EXPECT_FALSE(g_journal.Has("dev_sdk_stop_audiopcm(0,0)"));
  h->alarmSink = nullptr;
}

// After a reconnection both open slots go on on the new socket, each from
// a key frame that is asked for.
TEST_F(AvTest, BothSlotsFollowANewConnectionFromAKeyFrame) {
  ASSERT_TRUE(Ok(Start(0, 0, "vd")));
  ASSERT_TRUE(Ok(Start(0, 1, "vd")));
  const std::vector<uint8_t> k = Payload(500, 4), p = Payload(300, 5);
  for (int s = 0; s < 2; ++s) ASSERT_TRUE(DoubleFeedVideo(s, k.data(), 500, 1, 40));
  ASSERT_EQ(ReadFor(first.server, 1000, 2 * 596).size(), 2u * 596u);

  TcpPair second;
  Connect(&second);
  g_journal.Clear();
  ASSERT_EQ(util.SetChannelSocket(&second.addr, second.unit), 0);
  EXPECT_TRUE(g_journal.Has("dev_sdk_request_idr(0,0)"));
  EXPECT_TRUE(g_journal.Has("dev_sdk_request_idr(0,1)"));
  for (int s = 0; s < 2; ++s) {
    EXPECT_EQ(ctx.devChnl[s].sock.load(), second.unit) << s;
    ASSERT_TRUE(DoubleFeedVideo(s, p.data(), 300, 0, 80));
  }
  EXPECT_TRUE(ReadFor(second.server, 100).empty()) << "P-frames wait for the key frame";
  for (int s = 0; s < 2; ++s) ASSERT_TRUE(DoubleFeedVideo(s, k.data(), 500, 1, 120));
  const std::vector<uint8_t> got = ReadFor(second.server, 1000, 2 * 596);
  ASSERT_EQ(got.size(), 2u * 596u);
  EXPECT_EQ(got[4 + 72], 0x00);
  EXPECT_EQ(got[596 + 4 + 72], 0x40);
  EXPECT_EQ(got[596 + 4 + 7], 3) << "the sub stream is H.265";
  EXPECT_TRUE(ReadFor(first.server, 50).empty());
}

// A slot whose socket is no longer the session's sends nothing on it: the
// number may already name another connection.
TEST_F(AvTest, NothingGoesOnAStaleSocket) {
  ASSERT_TRUE(Ok(Start(0, 0, "vd")));
  TcpPair second;
  Connect(&second);  // the session moved on; the slot has not been told
  const std::vector<uint8_t> k = Payload(500, 6);
  ASSERT_TRUE(DoubleFeedVideo(0, k.data(), 500, 1, 40));
  EXPECT_TRUE(ReadFor(second.server, 100).empty());
  EXPECT_TRUE(ReadFor(first.server, 50).empty());
}

// A frame the area cannot take is dropped; the stream goes on at the next
// key frame, which is asked for. The largest frame goes out whole.
TEST_F(AvTest, OversizeFrameDroppedThenKeyFrame) {
  ASSERT_TRUE(Ok(Start(0, 1, "vd")));
  const std::vector<uint8_t> k = Payload(100, 7), big = Payload(786337, 8);
  ASSERT_TRUE(DoubleFeedVideo(1, k.data(), 100, 1, 40));
  ASSERT_EQ(ReadFor(first.server, 1000, 196).size(), 196u);
  g_journal.Clear();
  ASSERT_TRUE(DoubleFeedVideo(1, big.data(), 786337, 0, 80));
  EXPECT_TRUE(g_journal.Has("dev_sdk_request_idr(0,1)"));
  ASSERT_TRUE(DoubleFeedVideo(1, k.data(), 100, 0, 120));
  EXPECT_TRUE(ReadFor(first.server, 100).empty());
  std::thread feed([&] { DoubleFeedVideo(1, big.data(), 786336, 1, 160); });
  const std::vector<uint8_t> got = ReadFor(first.server, 3000, 786336 + 96);
  feed.join();
  ASSERT_EQ(got.size(), 786336u + 96u);
  EXPECT_EQ(got[0], 0x00);
  EXPECT_EQ(got[1], 0x0B);  // N = 92 + 786336 = 0x000BFFFC
  EXPECT_EQ(got[2], 0xFF);
  EXPECT_EQ(got[3], 0xFC);
  EXPECT_TRUE(std::equal(big.begin(), big.begin() + 786336, got.begin() + 96));
}

// A P-frame whose time jumped away from the clock is dropped by the drift
// guard like any other drop: the key frame is asked for and the P-frames
// that follow wait for it.
TEST_F(AvTest, DriftedFrameDroppedThenKeyFrame) {
  ASSERT_TRUE(Ok(Start(0, 0, "vd")));
  const std::vector<uint8_t> k = Payload(100, 14), p = Payload(60, 15);
  ASSERT_TRUE(DoubleFeedVideo(0, k.data(), 100, 1, 40));
  ASSERT_EQ(ReadFor(first.server, 1000, 196).size(), 196u);
  g_journal.Clear();
  ASSERT_TRUE(DoubleFeedVideo(0, p.data(), 60, 0, 60040));  // a minute ahead of the clock
  EXPECT_TRUE(g_journal.Has("dev_sdk_request_idr(0,0)"));
  ASSERT_TRUE(DoubleFeedVideo(0, p.data(), 60, 0, 60080));
  EXPECT_TRUE(ReadFor(first.server, 100).empty()) << "no P-frame without its reference";
  ASSERT_TRUE(DoubleFeedVideo(0, k.data(), 100, 1, 60120));
  const std::vector<uint8_t> got = ReadFor(first.server, 1000, 196);
  ASSERT_EQ(got.size(), 196u);
  EXPECT_EQ(got[4 + 6], 0x40);
}

// The stream service moves a reader left behind on to its oldest frame; the
// unit sees the jump in the frames' times (25 fps: 40 ms a frame). A
// P-frame after a gap is dropped like any other drop (key frame asked for,
// P-frames held to it); a rate that falls is no gap once it is steady.
TEST_F(AvTest, SkippedFramesAreADropUntilTheNextKeyFrame) {
  struct Step {
    int type;  // 1 key
    double pts;
    bool relayed;
    bool asks;  // a key-frame request goes out
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"steady", {{1, 40, true, false}, {0, 80, true, false}, {0, 120, true, false}, {0, 160, true, false}}},
      {"one frame missing", {{1, 40, true, false}, {0, 80, true, false}, {0, 160, false, true}, {0, 200, false, false},
                             {1, 240, true, false}, {0, 280, true, false}}},
      {"a second lost", {{1, 40, true, false}, {0, 1080, false, true}, {1, 1120, true, false}}},
      {"a key frame after the gap", {{1, 40, true, false}, {0, 80, true, false}, {1, 400, true, false},
                                     {0, 440, true, false}}},
      {"half a period late", {{1, 40, true, false}, {0, 99, true, false}, {0, 120, true, false}}},
      {"time going back", {{1, 4000, true, false}, {0, 40, true, false}, {0, 80, true, false}}},
      {"rate halved, then steady", {{1, 40, true, false}, {0, 80, true, false}, {0, 160, false, true},
                                    {1, 240, true, false}, {0, 320, true, false}, {0, 400, true, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Ok(Start(0, 0, "vd")));
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& st = c.steps[i];
      const std::vector<uint8_t> body = Payload(200, static_cast<uint8_t>(20 + i));
      g_journal.Clear();
      ASSERT_TRUE(DoubleFeedVideo(0, body.data(), 200, st.type, st.pts));
      const std::vector<uint8_t> got = ReadFor(first.server, st.relayed ? 1000 : 60, 296);
      EXPECT_EQ(got.size(), st.relayed ? 296u : 0u);
      if (st.relayed && got.size() == 296u) {
        EXPECT_TRUE(std::equal(body.begin(), body.end(), got.begin() + 96));
      }
      EXPECT_EQ(g_journal.Has("dev_sdk_request_idr(0,0)"), st.asks);
    }
    EXPECT_TRUE(Ok(Stop(0, 0, "vd")));
  }
}

// The session socket may carry a number past what an fd_set holds (a unit
// with many connections and files open): the relay's wait still works.
TEST_F(AvTest, SessionSocketNumberedPastTheSelectLimit) {
  rlimit rl{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
  const rlim_t want = FD_SETSIZE + 200;
  if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < want) GTEST_SKIP() << "descriptor limit " << rl.rlim_max;
  if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < want) {
    rl.rlim_cur = want;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &rl), 0);
  }
  TcpPair high;
  ASSERT_GE(high.server, 0);
  const int fd = fcntl(high.unit, F_DUPFD_CLOEXEC, FD_SETSIZE + 100);
  ASSERT_GE(fd, FD_SETSIZE);
  close(high.unit);
  high.unit = fd;
  Connect(&high);
  ASSERT_TRUE(Ok(Start(0, 0, "vd")));
  const std::vector<uint8_t> k = Payload(300, 16);
  ASSERT_TRUE(DoubleFeedVideo(0, k.data(), 300, 1, 40));
  const std::vector<uint8_t> got = ReadFor(high.server, 1000, 396);
  ASSERT_EQ(got.size(), 396u);
  EXPECT_TRUE(std::equal(k.begin(), k.end(), got.begin() + 96));
  util.StopAllStreams();
  Connect(&first);
  close(fd);
}

// Relaying a frame takes nothing from the heap once the first is out.
TEST_F(AvTest, NoAllocationPerRelayedFrame) {
  if (vctest::kTsanBuild) GTEST_SKIP() << "the TSan runtime's own operator new is not counted";
  ASSERT_TRUE(Ok(Start(0, 0, "vd")));
  const std::vector<uint8_t> k = Payload(4000, 13);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    std::vector<uint8_t> buf(1 << 16);
    while (!done.load()) {
      pollfd pf = {first.server, POLLIN, 0};
      if (poll(&pf, 1, 50) > 0) recv(first.server, buf.data(), buf.size(), 0);
    }
  });
  long after = -1;
  std::thread feed([&] {
    for (int i = 0; i < 1000; ++i) {
      DoubleFeedVideo(0, k.data(), 4000, 1, 40.0 * i);
      if (i == 0) {
        g_newCount = 0;
        t_countNew = true;
      }
    }
    t_countNew = false;
    after = g_newCount.load();
  });
  feed.join();
  done = true;
  reader.join();
  EXPECT_EQ(after, 0);
}

// While the connection is down frames are dropped; the first one after it
// comes back is a key frame.
TEST_F(AvTest, InactiveSlotDropsAndResumesAtAKeyFrame) {
  ASSERT_TRUE(Ok(Start(0, 0, "vd")));
  const std::vector<uint8_t> k = Payload(100, 9), p = Payload(50, 10);
  ASSERT_TRUE(DoubleFeedVideo(0, k.data(), 100, 1, 40));
  ASSERT_EQ(ReadFor(first.server, 1000, 196).size(), 196u);
  util.SetChannelActive(0);
  ASSERT_TRUE(DoubleFeedVideo(0, p.data(), 50, 0, 80));
  util.SetChannelActive(1);
  ASSERT_TRUE(DoubleFeedVideo(0, p.data(), 50, 0, 120));
  EXPECT_TRUE(ReadFor(first.server, 100).empty());
  ASSERT_TRUE(DoubleFeedVideo(0, k.data(), 100, 1, 160));
  EXPECT_EQ(ReadFor(first.server, 1000, 196).size(), 196u);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- device library object

TEST(DeviceLib, NoLoginWithoutTheRunningFlagAndOneDestroy) {
  ResetDouble();
  ServiceContext ctx;
  CDeviceLib dev;
  dev.m_pContext = &ctx;
  ctx.deviceLib = &dev;
  dev.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(dev.Handle(0), nullptr);
  EXPECT_EQ(ctx.sdkLoggedIn.load(), 0);
  EXPECT_TRUE(g_journal.Has("dev_sdk_init(2)"));
  EXPECT_TRUE(g_journal.Has("dev_sdk_set_audio_volumn(0,0)"));
  // The login thread is joined, not cancelled, and promptly.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(DestroyDeviceSdkInstance(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  EXPECT_TRUE(g_journal.Has("dev_sdk_release"));
  EXPECT_EQ(DestroyDeviceSdkInstance(), -1);
  EXPECT_EQ(dev.Destroy(), -1);
}

// A second login replaces the handles, but the readers started on the old
// one keep calling back with it: it must outlive them.
TEST_F(AvTest, ReloginKeepsTheOldHandleForItsReaders) {
  ASSERT_TRUE(Ok(Start(0, 0, "vd")));
  SdkHandle* old = dev.Handle(0);
  const int logins = dev.Logins();
  ctx.sdkLoggedIn = 0;
  for (int i = 0; i < 2000 && dev.Logins() == logins; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_NE(dev.Handle(0), old) << "logged in again";
  const std::vector<uint8_t> k = Payload(100, 11);
  ASSERT_TRUE(DoubleFeedVideo(0, k.data(), 100, 1, 40));
  EXPECT_EQ(ReadFor(first.server, 1000, 196).size(), 196u);
}

}  // namespace

// ---------------------------------------------------------------- IO and logs

std::vector<std::string> g_shellLines;
int RecordShell(const char* api, const char* line, int timeout_ms, int* result) {
  (void)timeout_ms;
  g_shellLines.push_back(std::string(api) + ":" + line);
  *result = 0;
  return 1;
}

std::string ReadWhole(const char* path) {
  std::string out;
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

// The IO state reader, the input-alarm sound action, the audio output
// switch (its mknod line recorded, never run) and the adapter's log.
TEST(AdapterOps, IoStateSoundActionAudioSwitchAndLog) {
  g_double.ioIn[1] = 1;
  g_double.ioOut[3] = 1;
  struct IoCase {
    int input;
    int channel;
    int want;
  } io[] = {{1, 2, 1}, {1, 1, 0}, {0, 3, 1}, {0, 2, 0}};
  for (const IoCase& c : io) {
    int v = -1;
    EXPECT_EQ(GetIoState(0, 0, c.input, c.channel, &v), 1);
    EXPECT_EQ(v, c.want) << c.input << "/" << c.channel;
  }

  g_journal.Clear();
  EXPECT_EQ(SetInputAlarmAudioAction(0, 0, 0, 2, 1, 3, "/tmp/a.mp3"), 1);
  EXPECT_FALSE(g_journal.Has("dev_sdk_set_input_alarm_audio_action"));
  EXPECT_EQ(SetInputAlarmAudioAction(0, 0, 1, 2, 1, 3, "/tmp/a.mp3"), 1);
  EXPECT_TRUE(g_journal.Has("dev_sdk_set_input_alarm_audio_action(2,1,3,/tmp/a.mp3)"));
  // A name longer than the record's field is cut inside it.
  const std::string longName(200, 'n');
  EXPECT_EQ(SetInputAlarmAudioAction(0, 0, 1, 1, 0, 0, longName.c_str()), 1);
  EXPECT_TRUE(g_journal.Has("dev_sdk_set_input_alarm_audio_action(1,0,0," + std::string(127, 'n') + ")"));

  SetShellRecorder(RecordShell);
  struct SwitchCase {
    int value;
    int output;
    int result;
    std::string bytes;  // what /dev/io holds afterwards
  } sw[] = {{1, 0, 1, std::string("\x01\x00", 2)}, {0, 1, 1, std::string("\x00\x01", 2)}, {1, 2, 0, ""}};
  for (const SwitchCase& c : sw) {
    SCOPED_TRACE(c.output);
    g_shellLines.clear();
    FILE* f = fopen("/dev/io", "wb");  // the sandbox's stand-in
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(CtrlAudioOutput(c.value, 0, c.output), c.result);
    EXPECT_EQ(ReadWhole("/dev/io"), c.bytes);
    if (c.output <= 1) {
      ASSERT_EQ(g_shellLines.size(), 1u);
      EXPECT_EQ(g_shellLines[0], "SystemCmd:mknod /dev/io c 97 0");
    } else {
      EXPECT_TRUE(g_shellLines.empty());
    }
  }
  SetShellRecorder(nullptr);

  WriteKvsdkLog(0, "talk over");
  EXPECT_NE(ReadWhole(kBugLogPath).find("talk over"), std::string::npos);
  EXPECT_NE(ReadWhole(kBugLogPath).find("CKVSDK"), std::string::npos);
}

// ---------------------------------------------------------------- talk commands

// update_aud_play and stop_aud_trans on the started device library: the
// outputs, LED and player calls, the replies, and the alarm and broadcast
// states.
TEST_F(AvTest, TalkOnTheAccessLink) {
  ctx.io_out1 = 0;
  ctx.io_out2 = 1;
  ctx.IO2FxEna = 1;  // output 2 active at io_out2
  ctx.io_out3 = 0;
  ctx.normalCapVol = 40;
  ctx.talkCapVol = 60;
  ctx.normalPlayVol = 50;
  auto play = [](const char* aud, const char* extra = "") {
    return std::string("<root ord=\"update_aud_play\" proto=\"tcp\" sess=\"3\" tsk_guid=\"g\" multicast_ip=\"\" aud_enc=\"") +
           aud + "\" vol=\"70\" rate=\"16000\" io_idxa=\"1\" io_idxb=\"2\" io_idxc=\"3\" " + extra + "/>";
  };
  const std::string stop = "<root ord=\"stop_aud_trans\" proto=\"tcp\" ret=\"ok\" multicast_ip=\"\"/>";
  g_journal.Clear();
  DispatchResult r = Run(play("pcm"));
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(Flat(r.reply1), Reply("<root ord=\"update_aud_play_ret\" tsk_guid=\"g\" ret=\"ok\" />\n"));
  EXPECT_EQ(Flat(r.reply2), Reply("<root ord=\"aud_play_status\" val=\"1\" />\n"));
  for (const char* line : {"dev_sdk_control_io_output(1,1)", "dev_sdk_control_io_output(2,1)",
                           "dev_sdk_control_io_output(3,1)", "dev_sdk_control_led(100,1)", "dev_sdk_start_talk(0)",
                           "dev_sdk_set_audio_volumn(60,70)"}) {
    EXPECT_TRUE(g_journal.Has(line)) << line;
  }
  EXPECT_EQ(lib->m_nBroadcastState.load(), 2);
  EXPECT_EQ(lib->TaskGuid(), "g");
  EXPECT_EQ(lib->SyncGuid(), "g");
  const std::vector<uint8_t> audio = Payload(100, 1);
  EXPECT_EQ(dev.PlayTalkAudio(audio.data(), 100, 0, 0), 0);
  EXPECT_TRUE(g_journal.Has("dev_sdk_talk_play_audio(100,16000,1)"));

  // Each alarm state after the stop.
  struct StateCase {
    int before;
    int after;
  } states[] = {{1, 0}, {0, 0}, {2, 3}, {3, 0}, {4, 4}};
  for (const StateCase& c : states) {
    SCOPED_TRACE(c.before);
    if (c.before != 1) {
      ASSERT_NE(Run(play("pcm")).reply2.find("val=\"1\""), std::string::npos);
    }
    lib->m_nAlarmState = c.before;
    g_journal.Clear();
    r = Run(stop);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(Flat(r.reply1), Reply("<root ord=\"aud_play_status\" val=\"0\" />\n"));
    EXPECT_EQ(lib->m_nAlarmState.load(), c.after);
    EXPECT_EQ(lib->m_nBroadcastState.load(), 0);
    EXPECT_EQ(lib->SyncGuid(), "");
    for (const char* line : {"dev_sdk_stop_audio_play", "dev_sdk_control_io_output(1,0)",
                             "dev_sdk_control_io_output(2,0)", "dev_sdk_control_io_output(3,0)",
                             "dev_sdk_control_led(100,100)"}) {
      EXPECT_TRUE(g_journal.Has(line)) << line;
    }
  }

  // Codecs: aac starts the player in its own mode; mp3 plays as PCM.
  g_journal.Clear();
  ASSERT_EQ(Run(play("aac")).rc, 0);
  EXPECT_TRUE(g_journal.Has("dev_sdk_start_talk(20)"));
  Run(stop);
  ASSERT_EQ(Run(play("mp3")).rc, 0);
  EXPECT_EQ(dev.PlayTalkAudio(audio.data(), 100, 0, 0), 0);
  EXPECT_TRUE(g_journal.Has("dev_sdk_talk_play_pcm(100)"));
  Run(stop);

  // An alarm talk runs: a new request starts nothing.
  lib->m_nBroadcastState = 3;
  g_journal.Clear();
  r = Run(play("pcm"));
  EXPECT_EQ(Flat(r.reply1), Reply("<root ord=\"update_aud_play_ret\" tsk_guid=\"g\" ret=\"ok\" />\n"));
  EXPECT_EQ(Flat(r.reply2), Reply("<root ord=\"aud_play_status\" val=\"0\" />\n"));
  EXPECT_FALSE(g_journal.Has("dev_sdk_start_talk"));
  lib->m_nBroadcastState = 0;

  // A failed player start.
  g_double.startTalkResult = -1;
  r = Run(play("pcm"));
  EXPECT_EQ(Flat(r.reply2), Reply("<root ord=\"aud_play_status\" val=\"0\" />\n"));
  EXPECT_EQ(lib->m_nBroadcastState.load(), 0);
  g_double.startTalkResult = 0;

  // Multicast without a group, or no aud_enc: only the failure reply.
  struct Failed {
    std::string text;
  } failed[] = {
      {"<root ord=\"update_aud_play\" proto=\"udp_multicast\" sess=\"3\" multicast_ip=\"\" aud_enc=\"pcm\" vol=\"1\" rate=\"16000\"/>"},
      {"<root ord=\"update_aud_play\" proto=\"tcp\" sess=\"3\" multicast_ip=\"\" vol=\"1\" rate=\"16000\"/>"},
  };
  for (const Failed& c : failed) {
    r = Run(c.text);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(Flat(r.reply1), Reply("<root ord=\"update_aud_play_ret\" ret=\"failed\" />\n"));
    EXPECT_EQ(r.reply2, "");
  }
  // Missing required attributes: no reply.
  for (const char* text : {"<root ord=\"update_aud_play\" sess=\"3\" multicast_ip=\"\" aud_enc=\"pcm\" vol=\"1\" rate=\"1\"/>",
                           "<root ord=\"update_aud_play\" proto=\"tcp\" sess=\"3\" multicast_ip=\"\" aud_enc=\"pcm\" rate=\"1\"/>",
                           "<root ord=\"stop_aud_trans\" proto=\"tcp\" multicast_ip=\"\"/>"}) {
    r = Run(text);
    EXPECT_EQ(r.rc, -1) << text;
    EXPECT_EQ(r.reply1, "") << text;
  }
}

// update_aud_play carries texts for fields of 16 (proto), 64 (tsk_guid) and
// 32 (multicast_ip) bytes: a text one byte shorter than its field is taken
// whole; one that fills the field or more is refused with no reply, and
// nothing starts.
TEST_F(AvTest, UpdateAudPlayTextsAtTheirFieldLimits) {
  struct Row {
    std::string proto, guid, group;
    bool taken;
  } rows[] = {
      // Any proto but the two UDP ones is talk on the access link.
      {std::string(15, 'p'), "g", "", true},
      {std::string(16, 'p'), "g", "", false},
      {std::string(17, 'p'), "g", "", false},
      {"tcp", std::string(63, 'g'), "", true},
      {"tcp", std::string(64, 'g'), "", false},
      {"tcp", std::string(65, 'g'), "", false},
      {"tcp", "g", std::string(31, '1'), true},
      {"tcp", "g", std::string(32, '1'), false},
      {"tcp", "g", std::string(33, '1'), false},
  };
  const std::string stop = "<root ord=\"stop_aud_trans\" proto=\"tcp\" ret=\"ok\" multicast_ip=\"\"/>";
  for (const Row& row : rows) {
    SCOPED_TRACE("proto " + std::to_string(row.proto.size()) + ", tsk_guid " + std::to_string(row.guid.size()) +
                 ", multicast_ip " + std::to_string(row.group.size()));
    lib->SetTaskGuid("before");
    g_journal.Clear();
    const DispatchResult r = Run("<root ord=\"update_aud_play\" proto=\"" + row.proto + "\" sess=\"3\" tsk_guid=\"" +
                                 row.guid + "\" multicast_ip=\"" + row.group +
                                 "\" aud_enc=\"pcm\" vol=\"70\" rate=\"16000\"/>");
    if (row.taken) {
      EXPECT_EQ(r.rc, 0);
      EXPECT_EQ(Flat(r.reply1), Reply("<root ord=\"update_aud_play_ret\" tsk_guid=\"" + row.guid + "\" ret=\"ok\" />\n"));
      EXPECT_EQ(Flat(r.reply2), Reply("<root ord=\"aud_play_status\" val=\"1\" />\n"));
      EXPECT_TRUE(g_journal.Has("dev_sdk_start_talk(0)"));
      EXPECT_EQ(lib->TaskGuid(), row.guid);
      ASSERT_EQ(Run(stop).rc, 0);
    } else {
      EXPECT_EQ(r.rc, -1);
      EXPECT_EQ(r.reply1, "");
      EXPECT_EQ(r.reply2, "");
      EXPECT_FALSE(g_journal.Has("dev_sdk_start_talk"));
      EXPECT_EQ(lib->TaskGuid(), "before");
    }
    EXPECT_EQ(lib->m_nBroadcastState.load(), 0);
  }
}

// "udp": one socket on the access connection's local port and one receive
// thread, whatever the number of requests; the datagrams' audio is played;
// the stop ends the thread and closes the socket.
TEST_F(AvTest, UdpTalkThroughTheCommands) {
  // A free port stands for the access connection's local port.
  const int probe = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&a), &n), 0);
  close(probe);
  ctx.localPort = ntohs(a.sin_port);
  const std::string play =
      "<root ord=\"update_aud_play\" proto=\"udp\" sess=\"3\" multicast_ip=\"\" aud_enc=\"pcm\" vol=\"70\" rate=\"16000\"/>";
  DispatchResult r = Run(play);
  EXPECT_EQ(Flat(r.reply2), Reply("<root ord=\"aud_play_status\" val=\"1\" />\n"));
  ASSERT_EQ(ctx.talkMode.load(), 1);
  ASSERT_NE(util.Udp(), nullptr);
  EXPECT_TRUE(util.Udp()->ThreadRunning());
  const int sock = util.Udp()->Socket();
  r = Run(play);
  EXPECT_EQ(Flat(r.reply2), Reply("<root ord=\"aud_play_status\" val=\"1\" />\n"));
  EXPECT_EQ(util.Udp()->Socket(), sock);

  // One "ad" access frame in a datagram: played from offset 96.
  std::vector<uint8_t> d(4 + 92 + 200, 0);
  d[2] = 0x01;
  d[3] = 0x24;  // 92 + 200
  d[4] = 0xF0;
  d[5] = 0xE1;
  d[6] = 0xC3;
  d[7] = 0x87;
  d[8] = 'a';
  d[9] = 'd';
  const int tx = socket(AF_INET, SOCK_DGRAM, 0);
  g_journal.Clear();
  ASSERT_EQ(sendto(tx, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a), static_cast<ssize_t>(d.size()));
  bool played = false;
  for (int i = 0; i < 200 && !played; ++i) {
    played = g_journal.Has("dev_sdk_talk_play_audio(200,16000,1)");
    if (!played) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(played);
  close(tx);

  const auto t0 = std::chrono::steady_clock::now();
  r = Run("<root ord=\"stop_aud_trans\" proto=\"udp\" ret=\"ok\" multicast_ip=\"\"/>");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
  EXPECT_EQ(Flat(r.reply1), Reply("<root ord=\"aud_play_status\" val=\"0\" />\n"));
  EXPECT_EQ(ctx.talkMode.load(), 0);
  EXPECT_FALSE(util.Udp()->ThreadRunning());
  EXPECT_EQ(util.Udp()->Socket(), -1);
  EXPECT_EQ(fcntl(sock, F_GETFD), -1);  // closed
}
