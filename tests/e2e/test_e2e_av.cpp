// The alarm service as a whole: the Vigilcore program on the real device
// library, against fwsim's firmware services (in this process) and accsim
// on the network side of the sandbox. Video crosses byte for byte, key-frame
// requests reach the media service, SIGINT ends the program with 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "accsim.h"
#include "fw_test_util.h"
#include "fwsim.h"
#include "peer_netns.h"
#include "platform_conf.h"
#include "sandbox_guard.h"
#include "stream_service.h"

namespace {

constexpr int kPort = 1215;  // accsim listens on kPort + 5
const char kDevid[] = "{E2E00000-0000-0000-0000-000000000001}";
const char kSources[] = "/tmp/e2e-sources";
// In the test's build folder, which outlives the sandbox.
const char kOut[] = VC_E2E_OUT;

using Clock = std::chrono::steady_clock;

// The end of the program's output, for failure messages.
std::string OutTail() {
  const std::string s = vctest::ReadFile(kOut);
  return s.size() > 4000 ? s.substr(s.size() - 4000) : s;
}

bool IsOrd(const accsim::Frame& f, const std::string& ord) {
  std::string v;
  return f.kind == "xm" && accsim::XmlAttr(f.Text(), "ord", &v) && v == ord;
}

std::string Ret(const accsim::Frame& f) {
  std::string v;
  accsim::XmlAttr(f.Text(), "ret", &v);
  return v;
}

class E2eAv : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fwtest::ClearBus();
    mkdir("/tmp/oem", 0755);
    mkdir("/tmp/oem/app", 0755);
    std::ofstream(PLATFORM_CONF_PATH) << "devid=" << kDevid << "\naccessip=192.168.1.100\naccessauxip=192.168.1.101\n"
                                      << "accessport=" << kPort << "\nmodel=qf_dev\nneedLog=0\n";
    // The product marker that lets the sub stream be H.265.
    mkdir("/opt/ch", 0755);
    std::ofstream("/opt/ch/h264-h265.flag") << "";
    std::string err;
    ASSERT_EQ(fwsim::MakeStreamSources(kSources, 4, false, &err), 0) << err;
    const fwsim::Service services[] = {fwsim::Service::kLog, fwsim::Service::kMain, fwsim::Service::kMedia,
                                       fwsim::Service::kStream, fwsim::Service::kAux};
    for (fwsim::Service s : services) {
      fwsim::Options o;
      o.service = s;
      o.keepLines = true;
      o.fixtures = fwtest::FixturesDir();
      o.sources = kSources;
      sims_.emplace_back(new fwsim::Sim(o));
      ASSERT_EQ(sims_.back()->Start(), 0) << fwsim::ServiceName(s);
    }
    accsim::ServerOptions so;
    so.addr = "192.168.1.100";
    so.port = kPort + 5;
    so.sess = 9;
    so.devid = kDevid;
    srv_.reset(new accsim::AccServer(so));
    int rc = -1;
    ASSERT_TRUE(vctest::OnPeerSide([&] { rc = srv_->Start(); }));
    ASSERT_EQ(rc, 0);
    // Line-buffered, so that a failure message shows where the program is.
    remove(kOut);
    // Started as it is: stdbuf's preloaded library would come before the
    // sanitizers' runtime.
    pid_ = fwtest::Spawn({VIGILCORE_PATH}, kOut);
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(srv_->WaitFrame([](const accsim::Frame& f) { return IsOrd(f, "dev_login"); }, 20000))
        << vctest::ReadFile(kOut);
    // The unit takes the login reply before it reads commands.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  static void TearDownTestSuite() {
    if (pid_ > 0) {
      kill(pid_, SIGINT);
      fwtest::WaitChild(pid_, 5000);
      fwtest::StopChild(pid_);
    }
    if (srv_) srv_->Stop();
    for (auto& s : sims_) s->Stop();
    sims_.clear();
    fwtest::ClearBus();
  }

  // In the order SetUpTestSuite starts them: log, main, media, stream, aux.
  static fwsim::Sim& Sim(fwsim::Service s) {
    const size_t i = s == fwsim::Service::kMedia ? 2 : s == fwsim::Service::kStream ? 3 : 1;
    return *sims_[i];
  }

  // Sends a command and waits for its reply after frame `from`.
  static accsim::Frame Command(const std::string& xml, const std::string& replyOrd) {
    const size_t from = srv_->FrameCount();
    EXPECT_EQ(srv_->SendXml(xml), 0);
    accsim::Frame reply;
    EXPECT_TRUE(srv_->WaitFrame([&](const accsim::Frame& f) { return IsOrd(f, replyOrd); }, 5000, &reply, from))
        << replyOrd << "\n" << OutTail();
    return reply;
  }

  static std::vector<accsim::Frame> MediaSince(size_t from, const char* kind, int stream) {
    std::vector<accsim::Frame> out;
    const std::vector<accsim::Frame> all = srv_->Frames();
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].kind == kind && (all[i].streamByte >> 6) == stream) out.push_back(all[i]);
    return out;
  }

  static std::vector<std::unique_ptr<fwsim::Sim>> sims_;
  static std::unique_ptr<accsim::AccServer> srv_;
  static pid_t pid_;
};
std::vector<std::unique_ptr<fwsim::Sim>> E2eAv::sims_;
std::unique_ptr<accsim::AccServer> E2eAv::srv_;
pid_t E2eAv::pid_ = -1;

// The video of each stream crosses byte for byte from its first frame (a
// key frame) on, every header as the frame it carries.
TEST_F(E2eAv, VideoCrossesByteForByte) {
  struct Case {
    int strm;
    const char* file;
    int codec;
    int width, height;
    uint8_t byte72;
  } cases[] = {{0, "main.h264", 1, 720, 576, 0x00}, {1, "sub.h265", 3, 640, 360, 0x40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string s = std::to_string(c.strm);
    const size_t from = srv_->FrameCount();
    accsim::Frame r = Command("<root ord=\"start_av\" sess=\"9\" ch=\"0\" strm=\"" + s +
                                  "\" tp=\"vd\" tsk_guid=\"t1\" vid_enc=\"h264\" aud_enc=\"pcm\"/>",
                              "start_av_ret");
    ASSERT_EQ(Ret(r), "ok");
    // Two seconds of video, then stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    r = Command("<root ord=\"stop_av\" sess=\"9\" ch=\"0\" strm=\"" + s + "\" tp=\"vd\"/>", "stop_av_ret");
    EXPECT_EQ(Ret(r), "ok");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const size_t afterStop = srv_->FrameCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(MediaSince(afterStop, "vd", c.strm).empty()) << "no frame after the stop";

    const std::vector<accsim::Frame> frames = MediaSince(from, "vd", c.strm);
    ASSERT_GE(frames.size(), 20u);
    std::vector<fwsim::SourcePacket> packets;
    std::string err;
    ASSERT_EQ(fwsim::ProbePackets(std::string(kSources) + "/" + c.file, &packets, &err), 0) << err;
    const std::string src = vctest::ReadFile(std::string(kSources) + "/" + c.file);
    // The relay starts at a key frame; find it in the source and go on from there.
    size_t pi = 0;
    while (pi < packets.size() &&
           src.compare(packets[pi].pos, frames[0].body.size(),
                       std::string(frames[0].body.begin(), frames[0].body.end())) != 0) {
      ++pi;
    }
    ASSERT_LT(pi, packets.size()) << "the first frame is one of the source's";
    for (size_t i = 0; i < frames.size(); ++i, ++pi) {
      SCOPED_TRACE(i);
      const fwsim::SourcePacket& p = packets[pi % packets.size()];
      const accsim::Frame& f = frames[i];
      ASSERT_EQ(f.body.size(), p.size);
      EXPECT_EQ(std::string(f.body.begin(), f.body.end()), src.substr(p.pos, p.size));
      EXPECT_EQ(f.byte6 >> 6, p.key ? 1 : 2);
      EXPECT_EQ(f.codec, c.codec);
      EXPECT_EQ(f.streamByte, c.byte72);
      EXPECT_EQ(f.le76, c.height);
      EXPECT_EQ(f.le78, c.width);
      EXPECT_EQ(f.fps, 25);
      EXPECT_EQ(f.n, 92 + f.body.size());
      EXPECT_EQ(f.devid, kDevid);
    }
    EXPECT_TRUE(packets[(pi - frames.size()) % packets.size()].key) << "the relay starts at a key frame";
  }
}

// req_idr reaches the media service as its key-frame request; a stream
// outside 0..1 is refused and nothing is sent.
TEST_F(E2eAv, KeyFrameRequests) {
  fwsim::Sim& media = Sim(fwsim::Service::kMedia);
  const size_t before = media.journal().Lines().size();
  accsim::Frame r = Command("<root ord=\"req_idr\" ch=\"0\" strm=\"1\"/>", "req_idr_ret");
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
  r = Command("<root ord=\"req_idr\" ch=\"0\" strm=\"2\"/>", "req_idr_ret");
  EXPECT_EQ(Ret(r), "failed");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::vector<std::string> lines = media.journal().Lines();
  for (size_t i = mid; i < lines.size(); ++i) EXPECT_EQ(lines[i].find("\"cmd\":294"), std::string::npos);
}

// SIGINT ends the program with status 0 after it closed its streams; no
// reboot was asked for.
TEST_F(E2eAv, ZzSigintEndsWithZero) {
  accsim::Frame r = Command("<root ord=\"start_av\" sess=\"9\" ch=\"0\" strm=\"0\" tp=\"vd\" tsk_guid=\"t\" "
                            "vid_enc=\"h264\" aud_enc=\"pcm\"/>",
                            "start_av_ret");
  ASSERT_EQ(Ret(r), "ok");
  const auto t0 = Clock::now();
  kill(pid_, SIGINT);
  const int status = fwtest::WaitChild(pid_, 5000);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  pid_ = -1;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(ms, 2000);
  bool unregistered = false;
  for (const std::string& l : Sim(fwsim::Service::kStream).journal().Lines())
    unregistered = unregistered || l.find("\"event\":\"unregister\"") != std::string::npos;
  EXPECT_TRUE(unregistered);
}

}  // namespace
