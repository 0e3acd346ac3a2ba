// The media client against fwsim's media service in-process: the bytes of
// each request kind on queue 2 and in the media segment, answers, and the
// refusals (not started, stopped, too long, unknown kind, failed exchange).
#include "ipc/media_client.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "fwsim.h"

namespace {

// "name":"..." of a journal line.
std::string JsonStr(const std::string& line, const std::string& name) {
  std::string key = "\"" + name + "\":\"";
  size_t at = line.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return line.substr(at, line.find('"', at) - at);
}

long long JsonNum(const std::string& line, const std::string& name) {
  std::string key = "\"" + name + "\":";
  size_t at = line.find(key);
  if (at == std::string::npos) return -999999;
  return std::stoll(line.substr(at + key.size()));
}

std::string HexLe(std::initializer_list<int32_t> words) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (int32_t w : words)
    for (int i = 0; i < 4; ++i) {
      uint8_t b = static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * i));
      s += d[b >> 4];
      s += d[b & 15];
    }
  return s;
}

std::string HexText(const std::string& t) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (unsigned char c : t) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

void RemoveChannel2() {
  key_t k = ftok("/opt/ch", 2);
  int q = msgget(k, 0);
  if (q >= 0) msgctl(q, IPC_RMID, nullptr);
  int s = shmget(k, 0, 0);
  if (s >= 0) shmctl(s, IPC_RMID, nullptr);
}

class MediaClient : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveChannel2();
    control_ = "/tmp/media.control";
    std::remove(control_.c_str());
    fwsim::Options o;
    o.service = fwsim::Service::kMedia;
    o.keepLines = true;
    o.control = control_;
    sim_.reset(new fwsim::Sim(o));
    ASSERT_EQ(sim_->Start(), 0);
    ASSERT_EQ(MediaMsgInit(11), 0);
  }
  void TearDown() override {
    MediaMsgExit();
    sim_->Stop();
    RemoveChannel2();
  }
  // The next journal line of the media service's `event` after `from` lines.
  std::string Next(const char* event, size_t from, int ms = 2000) {
    std::string out;
    size_t seen = 0;
    sim_->journal().WaitFor(
        [&](const std::string& l) {
          return seen++ >= from && l.find(std::string("\"event\":\"") + event + "\"") != std::string::npos;
        },
        ms, &out);
    return out;
  }
  size_t Lines() const { return sim_->journal().Lines().size(); }
  size_t Requests() const {
    size_t n = 0;
    for (const std::string& l : sim_->journal().Lines())
      if (l.find("\"event\":\"req\"") != std::string::npos) ++n;
    return n;
  }
  std::unique_ptr<fwsim::Sim> sim_;
  std::string control_;
};

TEST_F(MediaClient, RequestBytes) {
  std::string path = "/tmp/oem/mp3/offline.mp3";
  unsigned char motion[429];
  for (size_t i = 0; i < sizeof motion; ++i) motion[i] = static_cast<unsigned char>(i * 7);
  struct Row {
    const char* name;
    std::function<int()> call;
    int result;
    int cmd, src, flag, length;
    std::string data;     // expected prefix of the 240 data bytes (hex)
    std::string segment;  // expected segment payload prefix (hex), "" = none
  } rows[] = {
      {"key frame for stream 1", [] { return MediaMsgRequestIdr(1); }, 0, 294, 0, 1, 240, "",
       HexLe({221, 0, 1}) + std::string(2 * 228, '0')},
      {"play a prompt 3 times", [&] { return SetPlayAudioFileStart(path.c_str(), 3, 0, 3); }, 0, 305, 0, 0, 0,
       HexLe({3, 0}) + HexText(path) + "00", ""},
      {"stop the prompt", [] { return SetPlayAudioFileStop(); }, 0, 306, 0, 0, 0, std::string(2 * 240, '0'), ""},
      {"kind 5 is command 262", [] { return MediaMsgCmd260(5, 7); }, 0, 262, 11, 0, 0, HexLe({7}), ""},
      {"selector 1 is command 258", [] { return MediaMsgCmd257(1, -2); }, 0, 258, 11, 0, 0, HexLe({-2}), ""},
      {"kind 3 is command 270", [] { return MediaMsgCmd267(3, 9); }, 0, 270, 11, 0, 0, HexLe({9}), ""},
      {"one byte", [] { return MediaMsgCmd285(0xab); }, 0, 285, 11, 0, 0, "ab00", ""},
      {"seven words carry their length", [] {
         int32_t w[7] = {1, 2, 3, 4, 5, 6, 7};
         return MediaMsgCmd301(w);
       }, 0, 301, 11, 0, 28, HexLe({1, 2, 3, 4, 5, 6, 7}), ""},
      {"motion record in the segment", [&] { return SetEncMotionConfig(motion); }, 0, 272, 11, 1, 429, "",
       HexText(std::string(reinterpret_cast<char*>(motion), sizeof motion))},
      {"time zone text", [] { return MediaMsgNotifyTimeZoneChange("CST-8"); }, 0, 1052, 0, 0, 0,
       HexText("CST-8") + "00", ""},
      {"snapshot", [] { return SetSnapJpegMsg(1, 2, "/tmp", "a.jpg"); }, 0, 295, 0, 0, 0,
       HexLe({1, 2}) + HexText("/tmp") + std::string(2 * 60, '0') + HexText("a.jpg") + "00", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    size_t from = Lines();
    EXPECT_EQ(r.call(), r.result);
    std::string req = Next("req", from);
    ASSERT_FALSE(req.empty());
    EXPECT_EQ(JsonNum(req, "type"), 2);
    EXPECT_EQ(JsonNum(req, "size"), 260);
    EXPECT_EQ(JsonNum(req, "cmd"), r.cmd);
    EXPECT_EQ(JsonNum(req, "src"), r.src);
    EXPECT_EQ(JsonNum(req, "ret"), 0);
    EXPECT_EQ(JsonNum(req, "flag"), r.flag);
    EXPECT_EQ(JsonNum(req, "length"), r.length);
    EXPECT_EQ(JsonStr(req, "data").substr(0, r.data.size()), r.data);
    if (!r.segment.empty()) {
      EXPECT_EQ(JsonStr(req, "segment").substr(0, r.segment.size()), r.segment);
    }
  }
  // The key-frame request went on towards the stream service.
  EXPECT_EQ(JsonNum(Next("idr", 0), "stream"), 1);
  // The second value of the prompt request sits at data offset 136.
  std::string play;
  for (const std::string& l : sim_->journal().Lines())
    if (JsonNum(l, "cmd") == 305 && l.find("\"req\"") != std::string::npos) play = JsonStr(l, "data");
  EXPECT_EQ(play.substr(2 * 136, 8), HexLe({3}));
}

TEST_F(MediaClient, AnswersCarryTheServiceResult) {
  std::ofstream(control_) << "result=-7 cmd=259\n";
  EXPECT_EQ(MediaMsgCmd259(1), -7);
  EXPECT_EQ(MediaMsgCmd280(1), 0);
  EXPECT_EQ(MediaMsgCmd304(), 0);
}

TEST_F(MediaClient, RefusedRequestsSendNothing) {
  const std::string long_path = "/tmp/oem/mp3/" + std::string(115, 'p');  // 128 characters
  const std::string dir64(64, 'd');
  struct Row {
    const char* name;
    std::function<int()> call;
  } rows[] = {
      {"kind outside 0..3", [] { return MediaMsgCmd267(4, 1); }},
      {"negative kind", [] { return MediaMsgCmd267(-1, 1); }},
      {"path of 128 characters", [&] { return SetPlayAudioFileStart(long_path.c_str(), 1, 0, 3); }},
      {"no path", [] { return SetPlayAudioFileStart(nullptr, 1, 0, 3); }},
      {"directory of 64 characters", [&] { return SetSnapJpegMsg(0, 0, dir64.c_str(), "a.jpg"); }},
      {"name of 64 characters", [&] { return SetSnapJpegMsg(0, 0, "/tmp", dir64.c_str()); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    size_t before = Requests();
    EXPECT_EQ(r.call(), -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Requests(), before);
  }
  // 127 characters still go.
  EXPECT_EQ(SetPlayAudioFileStart(long_path.substr(1).c_str(), 1, 0, 3), 0);
  EXPECT_FALSE(Next("req", 0).empty());
}

TEST_F(MediaClient, StoppedClientSendsNothing) {
  ASSERT_EQ(MediaMsgExit(), 0);
  size_t before = Requests();
  EXPECT_EQ(MediaMsgRequestIdr(0), -1);
  EXPECT_EQ(MediaMsgCmd259(1), -1);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(Requests(), before);
  // Started again, the requests carry the new index.
  ASSERT_EQ(MediaMsgInit(12), 0);
  size_t from = Lines();
  EXPECT_EQ(MediaMsgCmd259(1), 0);
  EXPECT_EQ(JsonNum(Next("req", from), "src"), 12);
}

TEST_F(MediaClient, OsdTextIsCutToTheBlock) {
  const std::string text(300, 'x');
  size_t from = Lines();
  EXPECT_EQ(MediaMsgSetOsdText(1, 5, 0x1234, 0x0056, text.c_str()), 0);
  std::string seg = JsonStr(Next("req", from), "segment");
  ASSERT_EQ(seg.size(), 480u);
  EXPECT_EQ(seg.substr(0, 8), HexLe({217}));
  // channel, 1, x and y as 16 bits, the two colours, 128, the value.
  EXPECT_EQ(seg.substr(8, 56), HexLe({1, 1}) + "34125600" + HexLe({0, 0xff0000, 128, 5}));
  EXPECT_EQ(seg.substr(64, 2 * 207), HexText(std::string(207, 'x')));
  EXPECT_EQ(seg.substr(478, 2), "00");
}

TEST_F(MediaClient, FailedExchangesReturnMinusOne) {
  // The service stays silent; the queue disappears while the client waits.
  std::ofstream(control_) << "silent cmd=259\n";
  std::thread remover([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    RemoveChannel2();
  });
  EXPECT_EQ(MediaMsgCmd259(1), -1);
  remover.join();
  // With the queue gone the send fails.
  EXPECT_EQ(MediaMsgCmd302(1), -1);
  EXPECT_EQ(MediaMsgRequestIdr(0), -1);
}

TEST(MediaClientStart, RequestBeforeStartIsRefused) {
  MediaMsgExit();
  EXPECT_EQ(MediaMsgCmd304(), -1);
  EXPECT_EQ(SetPlayAudioFileStop(), -1);
}

}  // namespace
