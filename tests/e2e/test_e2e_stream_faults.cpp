// A stream service that answers wrongly: frames announced outside the
// frame memory, of length 0 or below, split at the ring's end, bad stream
// heads and segment offsets. The unit reads nothing outside (the ASan build
// runs this too), unlocks every frame, lives on and resumes video at a key
// frame. A silent service does not keep SIGINT from ending the program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e_unit.h"
#include "fw_test_util.h"

namespace {

struct Row {
  const char* row;
  bool frames;  // video still flows (the row spoils single frames)
};
const Row kRows[] = {
    {"past-end", true}, {"len0", true},    {"len-neg", true}, {"split", true},
    {"vol300", true},   {"vol-neg", true}, {"offset0", false}, {"offset-past", false},
};

TEST(E2eStreamFaults, WrongAnswersAreDroppedAndUnlocked) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.row);
    e2e::Unit u;
    e2e::UnitOptions o;
    o.streamFaults = {std::string("wrong=") + r.row, "key-on-request"};
    std::string why;
    ASSERT_EQ(u.Start(o, &why), 0) << why;
    const size_t from = u.srv().FrameCount();
    const std::string ret = u.StartAv(0, "vd");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // A loaded machine may have relayed fewer frames by now: up to 5 s more.
    if (r.frames) u.WaitMedia(from, "vd", 0, 10, 5000);
    u.StopAv(0, "vd");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(u.Alive()) << u.OutTail();
    const fwsim::Sim& stream = u.sim(fwsim::Service::kStream);
    for (const std::string& w : e2e::JournalHas(stream, {"\"event\":\"wrong\""})) {
      const long long seq = fwtest::JsonInt(w, "seq");
      EXPECT_FALSE(e2e::JournalHas(stream, {"\"event\":\"unlock\"", "\"kind\":0", "\"seq\":" + std::to_string(seq) + "}"})
                       .empty())
          << "frame " << seq << " unlocked";
    }
    const std::vector<accsim::Frame> frames = u.MediaSince(from, "vd", 0);
    if (!r.frames) continue;
    EXPECT_EQ(ret, "ok");
    ASSERT_GE(frames.size(), 10u) << u.OutTail();
    EXPECT_EQ(e2e::VideoRunsFromKeyFrames(frames, "main.h264"), "");
    EXPECT_EQ(e2e::DecodeErrors(e2e::Concat(frames), "h264"), "");
  }
}

TEST(E2eStreamFaults, SilentServiceDoesNotHoldSigint) {
  e2e::Unit u;
  e2e::UnitOptions o;
  o.streamFaults = {"silent"};
  std::string why;
  ASSERT_EQ(u.Start(o, &why), 0) << why;
  ASSERT_EQ(u.srv().SendXml("<root ord=\"start_av\" sess=\"9\" ch=\"0\" strm=\"0\" tp=\"vd\" tsk_guid=\"t\" "
                            "vid_enc=\"h264\" aud_enc=\"pcm\"/>"),
            0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long long ms = 0;
  const int status = u.Interrupt(5000, &ms);
  ASSERT_NE(status, -1) << u.OutTail();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(ms, 2000);
}

}  // namespace
