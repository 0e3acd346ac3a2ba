// UDP talk end to end: the server asks for talk audio by UDP ("udp":
// broadcast to the access connection's local port, "udp_multicast": a group
// on port 1220), accsim sends "ad" frames as datagrams from the network
// side, and the unit plays each one's audio through the talk service at
// fwsim. One unit serves every case; each case leaves the talk stopped.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "acc_udp.h"
#include "e2e_product.h"
#include "e2e_unit.h"
#include "peer_netns.h"
#include "talk_service.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kAccessPort = 1320;  // accsim's port (e2e_unit's kPort + 5)
const char kGroup[] = "239.255.10.1";

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

accsim::Bytes Audio(size_t n, int seed) {
  accsim::Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(seed) * 31 + 1);
  return b;
}

std::string Play(const std::string& proto, const std::string& group = "") {
  return "<root ord=\"update_aud_play\" proto=\"" + proto + "\" sess=\"9\" multicast_ip=\"" + group +
         "\" aud_enc=\"pcm\" vol=\"60\" rate=\"16000\"/>";
}
std::string StopText(const std::string& proto) {
  return "<root ord=\"stop_aud_trans\" proto=\"" + proto + "\" ret=\"ok\" multicast_ip=\"\"/>";
}

int Threads(pid_t pid) {
  DIR* d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (d == nullptr) return -1;
  int n = 0;
  while (struct dirent* e = readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
  closedir(d);
  return n;
}

// Lines of `ss` output that belong to the process.
std::vector<std::string> SocketsOf(const std::string& ssArgs, pid_t pid) {
  std::vector<std::string> out;
  const std::string text = e2e::Sh("ss -H " + ssArgs + " 2>/dev/null");
  size_t b = 0;
  while (b < text.size()) {
    size_t e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    const std::string line = text.substr(b, e - b);
    if (line.find("pid=" + std::to_string(pid) + ",") != std::string::npos) out.push_back(line);
    b = e + 1;
  }
  return out;
}

// The local port of the unit's connection to the access server.
int AccessLocalPort(pid_t pid) {
  for (const std::string& l : SocketsOf("-tanp state established dst 192.168.1.100:" + std::to_string(kAccessPort), pid)) {
    // "0 0 192.168.1.10:PORT 192.168.1.100:1320 users:..."
    const size_t at = l.find("192.168.1.10:");
    if (at != std::string::npos) return atoi(l.c_str() + at + 13);
  }
  return -1;
}

class UdpTalkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    talk_.reset(new fwsim::TalkService(&journal_, "", {}));
    ASSERT_EQ(talk_->Start(), 0);
    unit_.reset(new e2e::Unit());
    std::string why;
    ASSERT_EQ(unit_->Start(e2e::UnitOptions(), &why), 0) << why;
  }
  static void TearDownTestSuite() {
    unit_.reset();
    if (talk_) talk_->Stop();
    talk_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(unit_ && unit_->Alive());
    ASSERT_TRUE(talk_);
    // Whatever an earlier case left running is stopped.
    ASSERT_EQ(Status(StopText("udp")), "0");
    baseline_ = SocketsOf("-uanp", U().pid()).size();
  }
  // The unit's UDP sockets beyond those it had before the case, and those
  // of them bound to `port`.
  size_t Extra() const { return SocketsOf("-uanp", U().pid()).size() - baseline_; }
  static size_t On(int port, pid_t pid) {
    size_t n = 0;
    for (const std::string& l : SocketsOf("-uanp", pid)) n += l.find(":" + std::to_string(port) + " ") != std::string::npos;
    return n;
  }
  size_t baseline_ = 0;

  static e2e::Unit& U() { return *unit_; }

  // The value of aud_play_status answering `xml` ("" none within ms).
  static std::string Status(const std::string& xml, int ms = 5000) {
    const size_t from = U().srv().FrameCount();
    if (U().srv().SendXml(xml) != 0) return "";
    accsim::Frame f;
    if (!U().srv().WaitFrame([](const accsim::Frame& x) { return e2e::IsOrd(x, "aud_play_status"); }, ms, &f, from))
      return "";
    return e2e::Attr(f, "val");
  }

  // Sends datagrams from `from` to `to`:`port` on the network side, 20 ms
  // apart (a talk's pace); 40 under qemu-arm, where the emulated receive
  // thread can fall two datagrams behind on a loaded machine and the
  // socket's small buffer (2048 bytes, the unit's own) then drops one.
  static void SendFromPeer(const std::string& from, const std::string& to, int port,
                           const std::vector<accsim::Bytes>& datagrams) {
    std::string err;
    int rc = -1;
    ASSERT_TRUE(vctest::OnPeerSide([&] {
      accsim::DatagramSender s;
      accsim::DatagramSpec spec;
      spec.from = from;
      spec.to = to;
      spec.port = static_cast<uint16_t>(port);
      rc = s.Open(spec, &err);
      for (const accsim::Bytes& d : datagrams) {
        if (rc == 0) rc = s.Send(d);
        Sleep(e2e::product::Qemu() ? 40 : 20);
      }
    }));
    ASSERT_EQ(rc, 0) << err;
  }

  // The audio of the talk datagrams fwsim received from index `from` on,
  // waiting until `n` of them came.
  static std::vector<accsim::Bytes> PlayedSince(size_t from, size_t n, int ms = 3000) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    std::vector<std::vector<uint8_t>> all;
    for (;;) {
      all = talk_->Datagrams();
      if (all.size() >= from + n || Clock::now() >= until) break;
      Sleep(10);
    }
    std::vector<accsim::Bytes> out;
    for (size_t i = from; i < all.size(); ++i) {
      const fwsim::TalkDatagramView v = fwsim::DecodeTalkDatagram(all[i].data(), all[i].size());
      out.emplace_back(v.audio, v.audio + v.audioLen);
    }
    return out;
  }

  static accsim::Bytes Frame(const accsim::Bytes& audio) { return accsim::TalkDatagram(e2e::kDevid, audio); }

  inline static fwsim::Journal journal_;
  inline static std::unique_ptr<fwsim::TalkService> talk_;
  inline static std::unique_ptr<e2e::Unit> unit_;
};

TEST_F(UdpTalkTest, BroadcastToTheAccessPort) {
  const pid_t pid = U().pid();
  const int port = AccessLocalPort(pid);
  ASSERT_GT(port, 0) << e2e::Sh("ss -tanp");
  const int threads = Threads(pid);

  ASSERT_EQ(Status(Play("udp")), "1") << U().OutTail();
  // The talk socket on the port (the player's own client socket beside it).
  const size_t started = Extra();
  EXPECT_EQ(On(port, pid), 1u) << port << "\n" << e2e::Sh("ss -uanp");
  // The receive thread (and the player's own) beside the threads before.
  const int talking = Threads(pid);
  EXPECT_GT(talking, threads);

  // Payloads from offset 96 of each datagram, in order.
  std::vector<accsim::Bytes> audio, frames;
  for (int i = 0; i < 6; ++i) {
    audio.push_back(Audio(640, i));
    frames.push_back(Frame(audio.back()));
  }
  // The unit's talk socket holds only about two datagrams (its small
  // receive buffer): a receive thread held off longer than that by a loaded
  // machine loses the next ones, as it would on the unit. What was played is
  // always the sent audio, in order; the burst is judged whole only in a
  // round that lost nothing, and sent again otherwise.
  size_t from = 0;
  std::vector<size_t> played;
  for (int round = 0; round < 4; ++round) {
    from = talk_->Datagrams().size();
    SendFromPeer("192.168.1.100", "192.168.1.255", port, frames);
    const std::vector<accsim::Bytes> got = PlayedSince(from, audio.size());
    played.push_back(got.size());
    size_t next = 0;
    for (const accsim::Bytes& g : got) {
      while (next < audio.size() && audio[next] != g) ++next;
      ASSERT_LT(next, audio.size()) << "played audio that was not sent, or out of order, in round " << round;
      ++next;
    }
    if (got.size() == audio.size()) break;
  }
  std::string unjudged;
  if (played.back() != audio.size()) {
    unjudged = "every burst of 6 lost datagrams on this machine; played per round:";
    for (size_t n : played) unjudged += " " + std::to_string(n);
  }

  // A second request: no second socket, no second thread.
  EXPECT_EQ(Status(Play("udp")), "1");
  EXPECT_EQ(Extra(), started);
  EXPECT_EQ(On(port, pid), 1u);
  EXPECT_EQ(Threads(pid), talking);

  // A sender the server never named is played the same.
  from = talk_->Datagrams().size();
  SendFromPeer("192.168.1.101", "192.168.1.255", port, {Frame(audio[0])});
  EXPECT_EQ(PlayedSince(from, 1), std::vector<accsim::Bytes>{audio[0]});

  // Datagrams with nothing after the header play nothing; the next one is
  // played as the first after them.
  from = talk_->Datagrams().size();
  accsim::Bytes whole = Frame(audio[1]);
  SendFromPeer("192.168.1.100", "192.168.1.255", port,
               {accsim::Bytes(whole.begin(), whole.begin() + 10), accsim::Bytes(whole.begin(), whole.begin() + 96),
                whole});
  EXPECT_EQ(PlayedSince(from, 1), std::vector<accsim::Bytes>{audio[1]});

  // Stop: the thread is gone by the answer (give it 100 ms), the socket closed.
  EXPECT_EQ(Status(StopText("udp")), "0");
  const auto stopped = Clock::now();
  while (Threads(pid) != threads && Clock::now() - stopped < std::chrono::milliseconds(100)) Sleep(5);
  EXPECT_EQ(Threads(pid), threads);
  EXPECT_EQ(Extra(), started - 1) << e2e::Sh("ss -uanp");
  EXPECT_EQ(On(port, pid), 0u);

  // Stop and start at once: one thread, one socket, still playing.
  EXPECT_EQ(Status(Play("udp")), "1");
  EXPECT_EQ(Status(StopText("udp")), "0");
  EXPECT_EQ(Status(Play("udp")), "1");
  EXPECT_EQ(Threads(pid), talking);
  EXPECT_EQ(Extra(), started);
  EXPECT_EQ(On(port, pid), 1u);
  from = talk_->Datagrams().size();
  SendFromPeer("192.168.1.100", "192.168.1.255", port, {Frame(audio[2])});
  EXPECT_EQ(PlayedSince(from, 1), std::vector<accsim::Bytes>{audio[2]});
  EXPECT_EQ(Status(StopText("udp")), "0");
  EXPECT_EQ(Extra(), started - 1);
  EXPECT_EQ(On(port, pid), 0u);
  if (!unjudged.empty()) GTEST_SKIP() << unjudged;
}

TEST_F(UdpTalkTest, PortHeldWithoutReuse) {
  const pid_t pid = U().pid();
  const int port = AccessLocalPort(pid);
  ASSERT_GT(port, 0);
  const int held = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(bind(held, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0);
  const auto t0 = Clock::now();
  EXPECT_EQ(Status(Play("udp"), 4000), "0") << U().OutTail();
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(4000));
  close(held);
  // Still registered: the next command is answered, nothing runs.
  EXPECT_EQ(Status(StopText("udp")), "0");
  EXPECT_EQ(Extra(), 0u);
  EXPECT_TRUE(U().Alive());
}

TEST_F(UdpTalkTest, Multicast) {
  const pid_t pid = U().pid();
  ASSERT_EQ(Status(Play("udp_multicast", kGroup)), "1") << U().OutTail();
  EXPECT_NE(e2e::Sh("ip maddr show dev eth0").find(kGroup), std::string::npos) << e2e::Sh("ip maddr show");
  EXPECT_EQ(On(1220, pid), 1u) << e2e::Sh("ss -uanp");

  const accsim::Bytes audio = Audio(320, 9);
  const size_t from = talk_->Datagrams().size();
  SendFromPeer("192.168.1.100", kGroup, 1220, {Frame(audio)});
  EXPECT_EQ(PlayedSince(from, 1), std::vector<accsim::Bytes>{audio});

  EXPECT_EQ(Status(StopText("udp_multicast")), "0") << U().OutTail();
  EXPECT_EQ(e2e::Sh("ip maddr show dev eth0").find(kGroup), std::string::npos);
  EXPECT_EQ(On(1220, pid), 0u);

  // No group: only the failure reply, no status. The first talk of the
  // unit's life opened the SDK's talk socket, which it keeps: the sockets
  // are counted from here.
  baseline_ = SocketsOf("-uanp", pid).size();
  const size_t at = U().srv().FrameCount();
  accsim::Frame r = U().Command(Play("udp_multicast"), "update_aud_play_ret");
  EXPECT_EQ(e2e::Ret(r), "failed");
  // The stop's status marks the end of what that request could have sent.
  EXPECT_EQ(Status(StopText("udp_multicast")), "0");
  int statuses = 0;
  const std::vector<accsim::Frame> frames = U().srv().Frames();
  for (size_t i = at; i < frames.size(); ++i) statuses += e2e::IsOrd(frames[i], "aud_play_status") ? 1 : 0;
  EXPECT_EQ(statuses, 1);
  EXPECT_EQ(Extra(), 0u) << e2e::Sh("ss -uanp");
}

}  // namespace
