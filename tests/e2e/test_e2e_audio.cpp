// Audio streams end to end: start_av of "ad" with each audio encoding the
// unit relays as the firmware delivers it. PCM comes from the 32-kHz reader,
// G.711 A-law and AAC from the coded reader after the unit stored the
// matching Audio configuration; the source's bytes cross unchanged and the
// tools read them back. Encodings the capture converter makes are not here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_unit.h"
#include "fw_test_util.h"
#include "sandbox_guard.h"
#include "stream_service.h"

namespace {

struct AudioCase {
  const char* audEnc;
  bool aac;          // the stream service's kind 2 is the AAC source
  int codec;         // header byte 7
  int readerId;      // registered with the stream service (stream 0)
  int rate;          // header bytes 78-79
  const char* file;  // the source in e2e::kSources
  size_t block;      // fixed source block, 0: ffprobe's packets
  const char* encodeType, *sampleRate, *bitRate;  // the Audio part stored ("" none)
};
const AudioCase kCases[] = {
    {"pcm", false, 12, 1610, 32000, "pcm.s16le", 2560, "", "", ""},
    {"g711a", false, 2, 1608, 8000, "audio.alaw", 320, "G.711A", "8000", "64000"},
    {"aac", true, 20, 1608, 16000, "audio.aac", 0, "AAC", "16000", "16000"},
};

// Two seconds of the case's audio on stream 0; the bytes, headers, reader
// and stored configuration checked, the whole read back by sox or ffmpeg.
void CheckAudio(e2e::Unit& u, const AudioCase& c) {
  SCOPED_TRACE(c.audEnc);
  fwsim::Sim& stream = u.sim(fwsim::Service::kStream);
  fwsim::Sim& main = u.sim(fwsim::Service::kMain);
  const size_t streamFrom = stream.journal().Lines().size(), mainFrom = main.journal().Lines().size();
  const size_t from = u.srv().FrameCount();
  ASSERT_EQ(u.StartAv(0, "ad", c.audEnc), "ok") << u.OutTail();
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  // A loaded machine may have relayed fewer frames by now: up to 5 s more.
  u.WaitMedia(from, "ad", 0, 10, 5000);
  EXPECT_EQ(u.StopAv(0, "ad"), "ok");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  EXPECT_FALSE(e2e::JournalHas(stream, {"\"event\":\"register\"", "\"id\":" + std::to_string(c.readerId)}, streamFrom)
                   .empty());
  if (*c.encodeType) {
    EXPECT_FALSE(e2e::JournalHas(main, {"\"kind\":\"set\"", "\"part\":\"Audio\"", c.encodeType, c.sampleRate, c.bitRate},
                                 mainFrom)
                     .empty())
        << "the Audio configuration is stored";
  }
  const std::vector<accsim::Frame> frames = u.MediaSince(from, "ad", 0);
  ASSERT_GE(frames.size(), 10u);
  for (const accsim::Frame& f : frames) {
    ASSERT_EQ(f.codec, c.codec);
    ASSERT_EQ(f.le78, c.rate);
    ASSERT_EQ(f.n, 92 + f.body.size());
    if (c.codec == 12) {
      ASSERT_EQ(f.le76 >> 8, 16) << "16-bit samples";
    }
  }

  // The source cut as the stream service cuts it.
  const std::string src = vctest::ReadFile(std::string(e2e::kSources) + "/" + c.file);
  std::vector<fwsim::SourcePacket> packets;
  if (c.block > 0) {
    for (size_t at = 0; at + c.block <= src.size(); at += c.block) packets.push_back({at, c.block, true});
  } else {
    std::string err;
    ASSERT_EQ(fwsim::ProbePackets(std::string(e2e::kSources) + "/" + c.file, &packets, &err), 0) << err;
  }
  ASSERT_FALSE(packets.empty());
  const std::string first(frames[0].body.begin(), frames[0].body.end());
  size_t pi = 0;
  while (pi < packets.size() && (packets[pi].size != first.size() || src.compare(packets[pi].pos, first.size(), first) != 0))
    ++pi;
  ASSERT_LT(pi, packets.size()) << "the first frame is one of the source's";
  for (size_t i = 0; i < frames.size(); ++i, ++pi) {
    const fwsim::SourcePacket& p = packets[pi % packets.size()];
    ASSERT_EQ(std::string(frames[i].body.begin(), frames[i].body.end()), src.substr(p.pos, p.size)) << i;
  }

  const std::string cat = std::string("/tmp/e2e-audio.") + c.audEnc;
  const std::string bytes = e2e::Concat(frames);
  std::ofstream(cat, std::ios::binary) << bytes;
  if (c.codec == 12) {
    const std::string stat = e2e::Sh("sox -t raw -r 32000 -e signed -b 16 -c 1 " + cat + " -n stat 2>&1");
    const size_t at = stat.find("Length (seconds):");
    ASSERT_NE(at, std::string::npos) << stat;
    EXPECT_NEAR(atof(stat.c_str() + at + 17), bytes.size() / 64000.0, 0.001) << stat;
  } else {
    const std::string fmt = c.codec == 2 ? "-f alaw -sample_rate 8000 " : "";
    EXPECT_EQ(e2e::Sh("ffmpeg -nostdin -v error " + fmt + "-i " + cat + " -f null - 2>&1"), "") << "decodes cleanly";
    EXPECT_EQ(e2e::Sh("ffprobe -v error " + fmt + "-show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " +
                      cat + " 2>&1"),
              std::string(c.codec == 2 ? "pcm_alaw" : "aac") + "," + std::to_string(c.rate) + ",1\n");
  }
}

TEST(E2eAudio, RelayedAsDelivered) {
  e2e::Unit u;
  std::string why;
  ASSERT_EQ(u.Start(e2e::UnitOptions(), &why), 0) << why;
  for (const AudioCase& c : kCases)
    if (!c.aac) CheckAudio(u, c);
}

TEST(E2eAudio, AacRelayedAsDelivered) {
  e2e::Unit u;
  e2e::UnitOptions o;
  o.aac = true;
  std::string why;
  ASSERT_EQ(u.Start(o, &why), 0) << why;
  for (const AudioCase& c : kCases)
    if (c.aac) CheckAudio(u, c);
}

}  // namespace
