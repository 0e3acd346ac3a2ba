// The stream relay across a broken and a stalled server connection: after
// a new registration (the unit gave the old connection up on a broken
// frame, the server closed it) both open streams go on by themselves on the
// new socket, each from a key frame it asked for; a server that stops reading
// for 8 s never gets a frame cut, and video flows again afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_unit.h"

namespace {

struct StreamFile {
  int strm;
  const char* file;
  const char* format;
} const kStreams[] = {{0, "main.h264", "h264"}, {1, "sub.h265", "hevc"}};

class E2eLink : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    unit_.reset(new e2e::Unit);
    e2e::UnitOptions o;
    o.streamFaults = {"key-on-request"};
    std::string why;
    ASSERT_EQ(unit_->Start(o, &why), 0) << why;
    for (const StreamFile& s : kStreams) ASSERT_EQ(unit_->StartAv(s.strm, "vd"), "ok") << unit_->OutTail();
  }
  static void TearDownTestSuite() { unit_.reset(); }
  static std::unique_ptr<e2e::Unit> unit_;
};
std::unique_ptr<e2e::Unit> E2eLink::unit_;

TEST_F(E2eLink, OpenStreamsFollowANewConnection) {
  e2e::Unit& u = *unit_;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  fwsim::Sim& media = u.sim(fwsim::Service::kMedia);
  const size_t mediaFrom = media.journal().Lines().size();
  const size_t from = u.srv().FrameCount();
  const int accepted = u.srv().Accepted();
  // A command just before (the silence rule counts from it), then a length
  // word no frame has: the unit gives the connection up, the server closes
  // it, the unit registers again a round period later.
  ASSERT_EQ(e2e::Ret(u.Command("<root ord=\"req_idr\" ch=\"0\" strm=\"0\"/>", "req_idr_ret")), "ok");
  ASSERT_EQ(u.srv().Send({0x10, 0x10, 0x10, 0x10}), 0);
  u.srv().Disconnect();
  accsim::Frame login;
  ASSERT_TRUE(u.srv().WaitAccepted(accepted + 1, 30000)) << u.OutTail();
  ASSERT_TRUE(u.srv().WaitFrame([](const accsim::Frame& f) { return e2e::IsOrd(f, "dev_login"); }, 10000, &login, from));
  // Frames from the new registration on.
  size_t at = from;
  const std::vector<accsim::Frame> all = u.srv().Frames();
  while (at < all.size() && !e2e::IsOrd(all[at], "dev_login")) ++at;
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  for (const StreamFile& s : kStreams) u.WaitMedia(at, "vd", s.strm, 20, 7500);
  for (const StreamFile& s : kStreams) {
    SCOPED_TRACE(s.file);
    const std::vector<accsim::Frame> frames = u.MediaSince(at, "vd", s.strm);
    ASSERT_GE(frames.size(), 20u) << "the stream goes on without a new start_av\n" << u.OutTail();
    EXPECT_EQ(frames[0].FrameType(), 1) << "from a key frame";
    EXPECT_EQ(e2e::VideoRunsFromKeyFrames(frames, s.file), "");
    EXPECT_EQ(e2e::DecodeErrors(e2e::Concat(frames), s.format), "");
    // Asked for, after the connection was lost.
    const std::string word = std::string("\"segment\":\"dd000000" "00000000") + (s.strm ? "01000000" : "00000000");
    EXPECT_FALSE(e2e::JournalHas(media, {"\"cmd\":294", word}, mediaFrom).empty());
  }
}

TEST_F(E2eLink, StalledServerGetsWholeFrames) {
  e2e::Unit& u = *unit_;
  const size_t from = u.srv().FrameCount();
  u.srv().PauseReading(8000);
  std::this_thread::sleep_for(std::chrono::milliseconds(8000 + 2500));
  for (const StreamFile& s : kStreams) u.WaitMedia(from, "vd", s.strm, 20, 7500);
  ASSERT_TRUE(u.srv().Connected()) << u.OutTail();
  const std::vector<accsim::Frame> all = u.srv().Frames();
  for (size_t i = from; i < all.size(); ++i) {
    EXPECT_TRUE(all[i].magicOk) << i;
    EXPECT_EQ(all[i].error, "") << i;
  }
  // Each stream holds whole source frames (the relay's own drops resume at
  // a key frame: the relay's unit tables). Not checked here: a reader left
  // behind while its frame waited for the socket is moved on by the
  // firmware to its oldest frame, a gap the frames do not show.
  for (const StreamFile& s : kStreams) {
    SCOPED_TRACE(s.file);
    const std::vector<accsim::Frame> frames = u.MediaSince(from, "vd", s.strm);
    ASSERT_GE(frames.size(), 20u) << u.OutTail();
    EXPECT_EQ(e2e::VideoRunsFromKeyFrames(frames, s.file, true), "");
  }
  // Video flows again after the stall.
  const size_t after = u.srv().FrameCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  u.WaitMedia(after, "vd", 0, 10, 4000);
  EXPECT_GE(u.MediaSince(after, "vd", 0).size(), 10u);
}

}  // namespace
