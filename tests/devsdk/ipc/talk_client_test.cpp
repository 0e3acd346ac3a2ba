// Talk datagrams as the simulated audio service decodes them with its own
// code: both headers field by field, the pieces of long audio, the codec
// name tables.
#include <gtest/gtest.h>
#include <string.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "dev_sdk_talk.h"
#include "platform/clock_util.h"
#include "talk_service.h"

namespace {

class TalkClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(journal_.Open("", true), 0);
    ASSERT_EQ(service_.Start(), 0);
    ASSERT_EQ(talk_socket_init(11), 0);
  }
  void TearDown() override { service_.Stop(); }

  // The datagrams received once `count` have arrived (or 2 s passed).
  std::vector<std::vector<uint8_t>> WaitFor(size_t count) {
    for (int i = 0; i < 200 && service_.Datagrams().size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return service_.Datagrams();
  }

  fwsim::Journal journal_;
  fwsim::TalkService service_{&journal_, "", {}};
};

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

TEST_F(TalkClientTest, HeadersOfTheThreeVariants) {
  const std::vector<uint8_t> audio = Pattern(100);
  ASSERT_EQ(talk_play_pcm(audio.data(), 100), 0);
  ASSERT_EQ(talk_play_audio(audio.data(), 100, 32000, 1), 0);
  ASSERT_EQ(talk_playdata(audio.data(), 100), 0);
  const auto got = WaitFor(3);
  ASSERT_EQ(got.size(), 3u);
  // PCM: 144 bytes, inner header DD AA BB EE 05 00 44 AC 02 00 00 00.
  ASSERT_EQ(got[0].size(), 144u);
  const uint8_t pcmInner[12] = {0xDD, 0xAA, 0xBB, 0xEE, 0x05, 0x00, 0x44, 0xAC, 0x02, 0x00, 0x00, 0x00};
  EXPECT_EQ(memcmp(got[0].data() + 32, pcmInner, 12), 0);
  // Coded: 00 7D and 01 00 at payload bytes 6-9.
  ASSERT_EQ(got[1].size(), 144u);
  const uint8_t words[4] = {0x00, 0x7D, 0x01, 0x00};
  EXPECT_EQ(memcmp(got[1].data() + 32 + 6, words, 4), 0);
  EXPECT_EQ(got[1][36], 3);
  EXPECT_EQ(got[2].size(), 132u);
  const uint32_t now = SystemGetTimeofRunMs();
  for (size_t i = 0; i < got.size(); ++i) {
    const fwsim::TalkDatagramView v = fwsim::DecodeTalkDatagram(got[i].data(), got[i].size());
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.magic, 0xABCDEFDDu);
    EXPECT_EQ(v.index, 11);
    EXPECT_EQ(v.zero8, 0u);
    EXPECT_TRUE(v.zeroTail);
    EXPECT_EQ(v.length, got[i].size() - 32);
    EXPECT_LE(now - v.stamp, 2000u) << "monotonic milliseconds";
    EXPECT_EQ(v.inner, i < 2);
    ASSERT_EQ(v.audioLen, 100u);
    EXPECT_EQ(memcmp(v.audio, audio.data(), 100), 0);
  }
}

// Audio longer than one datagram holds goes in consecutive datagrams of at
// most 4084 bytes, each with both headers, nothing cut.
TEST_F(TalkClientTest, LongAudioInPiecesInOrder) {
  const std::vector<uint8_t> audio = Pattern(8190);
  ASSERT_EQ(talk_play_audio(audio.data(), 8190, 16000, 1), 0);
  const auto got = WaitFor(3);
  ASSERT_EQ(got.size(), 3u);
  const size_t sizes[3] = {4084, 4084, 22};
  std::vector<uint8_t> joined;
  for (size_t i = 0; i < 3; ++i) {
    const fwsim::TalkDatagramView v = fwsim::DecodeTalkDatagram(got[i].data(), got[i].size());
    ASSERT_TRUE(v.inner);
    EXPECT_EQ(v.innerType, 3);
    EXPECT_EQ(v.word1, 16000);
    EXPECT_EQ(v.word2, 1);
    EXPECT_EQ(v.audioLen, sizes[i]);
    EXPECT_EQ(v.length, 12 + sizes[i]);
    joined.insert(joined.end(), v.audio, v.audio + v.audioLen);
  }
  EXPECT_EQ(joined, audio);
}

// Three threads send at once: no datagram carries another's bytes.
TEST_F(TalkClientTest, ConcurrentSendersKeepTheirOwnBytes) {
  constexpr int kEach = 40;
  auto sender = [](uint8_t fill) {
    std::vector<uint8_t> a(3000, fill);
    for (int i = 0; i < kEach; ++i) {
      talk_play_pcm(a.data(), 3000);
      usleep(500);
    }
  };
  std::thread a(sender, 0x11), b(sender, 0x22), c(sender, 0x33);
  a.join();
  b.join();
  c.join();
  // Loopback UDP may drop some under load: what arrives is checked.
  const auto got = WaitFor(3 * kEach);
  EXPECT_GT(got.size(), 0u);
  EXPECT_LE(got.size(), static_cast<size_t>(3 * kEach));
  for (const auto& d : got) {
    const fwsim::TalkDatagramView v = fwsim::DecodeTalkDatagram(d.data(), d.size());
    ASSERT_EQ(v.audioLen, 3000u);
    for (size_t i = 1; i < v.audioLen; ++i) ASSERT_EQ(v.audio[i], v.audio[0]);
  }
}

TEST(TalkCodecNames, Tables) {
  struct Case {
    const char* name;
    int type;
  };
  const Case cases[] = {{"PCMA", 2}, {"g711a", 2}, {"G.711A", 2}, {"pcmu", 0}, {"G711", 0}, {"g.711", 0},
                        {"PCM", 3},  {"mpeg4-generic", 1}, {"AACG4-GENERIC", 1}, {"aac", 1}, {"MP4A", 1},
                        {"OPUS", -1}, {"", -1}, {"PCMUX", -1}};
  for (const Case& c : cases) EXPECT_EQ(GetAudioCodecType(c.name), c.type) << c.name;
  EXPECT_EQ(GetAudioCodecType(nullptr), -1);
  const char* names[] = {"G.711U", "AAC", "G.711A", "PCM", "OPUS"};
  for (int t = 0; t < 5; ++t) EXPECT_STREQ(GetAudioCodecName(t), names[t]);
  EXPECT_STREQ(GetAudioCodecName(5), "unknown");
  EXPECT_STREQ(GetAudioCodecName(-1), "unknown");
}

TEST(TalkSha1, KnownDigests) {
  EXPECT_EQ(fwsim::Sha1Hex(reinterpret_cast<const uint8_t*>("abc"), 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(fwsim::Sha1Hex(nullptr, 0), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

}  // namespace

namespace {

int ReadStatusFile(size_t* size) {
  int v = -1;
  FILE* f = fopen("/tmp/audio.status", "rb");
  if (f == nullptr) return -2;
  *size = fread(&v, 1, sizeof v, f);
  fclose(f);
  return v;
}

TEST(AudioPlayStatus, WritesOneIntAndFollowsNoLink) {
  unlink("/tmp/audio.status");
  size_t size = 0;
  for (int v : {0, 1, 2}) {
    WriteAudioPlayStatus(v);
    EXPECT_EQ(ReadStatusFile(&size), v);
    EXPECT_EQ(size, sizeof(int));
  }
  // A link at the path: nothing is written through it.
  unlink("/tmp/audio.status");
  FILE* f = fopen("/tmp/audio_status_target", "w");
  ASSERT_NE(f, nullptr);
  fputs("keep", f);
  fclose(f);
  ASSERT_EQ(symlink("/tmp/audio_status_target", "/tmp/audio.status"), 0);
  WriteAudioPlayStatus(2);
  char buf[8] = {};
  f = fopen("/tmp/audio_status_target", "r");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fread(buf, 1, sizeof buf - 1, f), 4u);
  fclose(f);
  EXPECT_STREQ(buf, "keep");
  unlink("/tmp/audio.status");
  unlink("/tmp/audio_status_target");
}

}  // namespace
