// The alarm service as a whole: the Vigilcore program on the real device
// library, against fwsim's firmware services (in this process) and accsim
// on the network side of the sandbox. Video crosses byte for byte (also
// with audio beside it, and from a service that scribbles on unlocked
// frames), key-frame requests reach the media service, SIGINT ends the
// program with 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "accsim.h"
#include "e2e_product.h"
#include "e2e_unit.h"
#include "fw_test_util.h"
#include "fwsim.h"
#include "peer_netns.h"
#include "platform_conf.h"
#include "sandbox_guard.h"
#include "stream_service.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Ret;

struct VideoCase {
  int strm;
  const char* tp;  // "vd", or "av" (with PCM audio)
  const char* file;
  const char* codecName;
  int codec;
  int width, height;
  uint8_t byte72;
};
const VideoCase kVideo[] = {
    {0, "vd", "main.h264", "h264", 1, 720, 576, 0x00},
    {1, "vd", "sub.h265", "hevc", 3, 640, 360, 0x40},
    {0, "av", "main.h264", "h264", 1, 720, 576, 0x00},
    {1, "av", "sub.h265", "hevc", 3, 640, 360, 0x40},
};

// The frames the stream service handed the unit's reader of `kind` since
// journal line `from`, as runs of sequence numbers ("12-40 42-60"): where a
// check fails, this tells a frame the service skipped from one the unit lost.
std::string LockedRuns(const fwsim::Sim& stream, int kind, size_t from) {
  std::string out;
  long first = -1, last = -1;
  auto flush = [&] {
    if (first < 0) return;
    out += (out.empty() ? "" : " ") + std::to_string(first) + (last > first ? "-" + std::to_string(last) : "");
  };
  for (const std::string& l : e2e::JournalHas(stream, {"\"event\":\"lock\""}, from)) {
    if (fwtest::JsonInt(l, "kind") != kind) continue;
    const long seq = static_cast<long>(fwtest::JsonInt(l, "seq"));
    if (first >= 0 && (seq == last || seq == last + 1)) {
      last = seq;
      continue;
    }
    flush();
    first = last = seq;
  }
  flush();
  return out;
}

// Opens the case's stream for two seconds and checks what crossed: from
// its first frame (a key frame) on the source's packets byte for byte,
// every header as the frame it carries, the whole a stream ffprobe reads
// frame for frame; nothing after stop_av, the reader unregistered.
void CheckVideo(e2e::Unit& u, const VideoCase& c) {
  SCOPED_TRACE(std::string(c.file) + " " + c.tp);
  fwsim::Sim& stream = u.sim(fwsim::Service::kStream);
  const size_t from = u.srv().FrameCount();
  const size_t journalAtStart = stream.journal().Lines().size();
  ASSERT_EQ(u.StartAv(c.strm, c.tp), "ok") << u.OutTail();
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  // A loaded machine may have relayed fewer frames by now: up to 5 s more.
  u.WaitMedia(from, "vd", c.strm, 20, 5000);
  if (strcmp(c.tp, "av") == 0) u.WaitMedia(from, "ad", c.strm, 20, 5000);
  const size_t journalAtStop = stream.journal().Lines().size();
  EXPECT_EQ(u.StopAv(c.strm, c.tp), "ok");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const size_t afterStop = u.srv().FrameCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(u.MediaSince(afterStop, "vd", c.strm).empty()) << "no frame after the stop";
  EXPECT_FALSE(e2e::JournalHas(stream, {"\"event\":\"unregister\""}, journalAtStop).empty());

  const std::vector<accsim::Frame> frames = u.MediaSince(from, "vd", c.strm);
  ASSERT_GE(frames.size(), 20u);
  if (strcmp(c.tp, "av") == 0) {
    const std::vector<accsim::Frame> audio = u.MediaSince(from, "ad", c.strm);
    EXPECT_GE(audio.size(), 20u) << "PCM audio beside the video";
    for (const accsim::Frame& f : audio) EXPECT_EQ(f.codec, 12);
  }
  std::vector<fwsim::SourcePacket> packets;
  std::string err;
  ASSERT_EQ(fwsim::ProbePackets(std::string(e2e::kSources) + "/" + c.file, &packets, &err), 0) << err;
  const std::string src = vctest::ReadFile(std::string(e2e::kSources) + "/" + c.file);
  // The relay starts at a key frame; find it in the source and go on from there.
  size_t pi = 0;
  while (pi < packets.size() &&
         src.compare(packets[pi].pos, frames[0].body.size(), std::string(frames[0].body.begin(), frames[0].body.end())) != 0) {
    ++pi;
  }
  ASSERT_LT(pi, packets.size()) << "the first frame is one of the source's";
  EXPECT_TRUE(packets[pi].key) << "the relay starts at a key frame";
  // On a loaded machine (and under qemu-arm) the reader can fall behind the
  // stream service's ring and lose frames there; each run after such a gap
  // starts at a key frame, and goes on from it byte for byte.
  // The unit's standard output reaches its file in blocks: its skip lines
  // so far (all of them are in the output file the build folder keeps).
  std::string skips;
  {
    std::istringstream tail(u.OutTail());
    for (std::string l; std::getline(tail, l);)
      if (l.find("skipped") != std::string::npos) skips += l + "; ";
  }
  SCOPED_TRACE("frames the service handed out: " + LockedRuns(stream, c.strm, journalAtStart) +
               "; the unit's skips so far: " + skips);
  EXPECT_EQ(e2e::VideoRunsFromKeyFrames(frames, c.file), "");
  auto sameAs = [&](const accsim::Frame& f, const fwsim::SourcePacket& p) {
    return f.body.size() == p.size && src.compare(p.pos, p.size, std::string(f.body.begin(), f.body.end())) == 0;
  };
  for (size_t i = 0; i < frames.size(); ++i, ++pi) {
    SCOPED_TRACE(i);
    const accsim::Frame& f = frames[i];
    if (!sameAs(f, packets[pi % packets.size()])) {
      for (size_t k = 0; k < packets.size(); ++k) {
        if (sameAs(f, packets[k])) pi = k;
      }
    }
    const fwsim::SourcePacket& p = packets[pi % packets.size()];
    ASSERT_EQ(f.body.size(), p.size);
    ASSERT_EQ(std::string(f.body.begin(), f.body.end()), src.substr(p.pos, p.size));
    EXPECT_EQ(f.byte6 >> 6, p.key ? 1 : 2);
    EXPECT_EQ(f.codec, c.codec);
    EXPECT_EQ(f.streamByte, c.byte72);
    EXPECT_EQ(f.le76, c.height);
    EXPECT_EQ(f.le78, c.width);
    EXPECT_EQ(f.fps, 25);
    EXPECT_EQ(f.n, 92 + f.body.size());
    EXPECT_EQ(f.devid, e2e::kDevid);
  }
  const std::string cat = std::string("/tmp/e2e-relayed.") + c.codecName;
  std::ofstream(cat, std::ios::binary) << e2e::Concat(frames);
  EXPECT_EQ(e2e::Sh("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                    "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " + cat + " 2>&1"),
            std::string(c.codecName) + "," + std::to_string(c.width) + "," + std::to_string(c.height) + "," +
                std::to_string(frames.size()) + "\n");
}

class E2eAv : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    unit_.reset(new e2e::Unit);
    std::string why;
    ASSERT_EQ(unit_->Start(e2e::UnitOptions(), &why), 0) << why;
  }
  static void TearDownTestSuite() { unit_.reset(); }
  static std::unique_ptr<e2e::Unit> unit_;
};
std::unique_ptr<e2e::Unit> E2eAv::unit_;

// The video of each stream crosses byte for byte from its first frame (a
// key frame) on, alone and with PCM audio beside it.
TEST_F(E2eAv, VideoCrossesByteForByte) {
  for (const VideoCase& c : kVideo) CheckVideo(*unit_, c);
}

// req_idr reaches the media service as its key-frame request; a stream
// outside 0..1 is refused and nothing is sent. start_av of video asks for
// one too.
TEST_F(E2eAv, KeyFrameRequests) {
  e2e::Unit& u = *unit_;
  fwsim::Sim& media = u.sim(fwsim::Service::kMedia);
  const size_t before = media.journal().Lines().size();
  accsim::Frame r = u.Command("<root ord=\"req_idr\" ch=\"0\" strm=\"1\"/>", "req_idr_ret");
  EXPECT_EQ(Ret(r), "ok");
  std::string line;
  ASSERT_TRUE(media.journal().WaitFor(
      [&, n = size_t(0)](const std::string& l) mutable {
        return n++ >= before && l.find("\"cmd\":294") != std::string::npos;
      },
      3000, &line));
  EXPECT_EQ(fwtest::JsonInt(line, "src"), 0) << "no answer wanted";
  EXPECT_EQ(fwtest::JsonInt(line, "flag"), 1);
  EXPECT_EQ(fwtest::JsonInt(line, "length"), 240);
  EXPECT_NE(line.find("\"segment\":\"dd000000" "00000000" "01000000"), std::string::npos) << line;

  const size_t mid = media.journal().Lines().size();
  r = u.Command("<root ord=\"req_idr\" ch=\"0\" strm=\"2\"/>", "req_idr_ret");
  EXPECT_EQ(Ret(r), "failed");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(e2e::JournalHas(media, {"\"cmd\":294"}, mid).empty());

  const size_t atStart = media.journal().Lines().size();
  ASSERT_EQ(u.StartAv(0, "vd"), "ok");
  EXPECT_TRUE(media.journal().WaitFor(
      [&, n = size_t(0)](const std::string& l) mutable {
        return n++ >= atStart && l.find("\"segment\":\"dd000000" "00000000" "00000000") != std::string::npos;
      },
      3000));
  EXPECT_EQ(u.StopAv(0, "vd"), "ok");
}

// SIGINT ends the program with status 0 after it closed its streams; no
// reboot was asked for.
TEST_F(E2eAv, ZzSigintEndsWithZero) {
  e2e::Unit& u = *unit_;
  ASSERT_EQ(u.StartAv(0, "vd"), "ok");
  long long ms = 0;
  const int status = u.Interrupt(5000, &ms);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(ms, 2000);
  EXPECT_FALSE(e2e::JournalHas(u.sim(fwsim::Service::kStream), {"\"event\":\"unregister\""}).empty());
  EXPECT_EQ(vctest::ReadFile(vctest::SandboxJournal()).find("reboot"), std::string::npos);
}

// A service that scribbles over each frame once it is unlocked: the relay
// copied it under the lock, so the stream still crosses byte for byte.
TEST(E2eAvOverwrite, FramesCopiedUnderTheLock) {
  e2e::Unit u;
  e2e::UnitOptions o;
  o.streamFaults = {"overwrite-after-unlock"};
  std::string why;
  ASSERT_EQ(u.Start(o, &why), 0) << why;
  CheckVideo(u, kVideo[0]);
}

}  // namespace
