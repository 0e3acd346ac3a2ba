// The RS485 port over the sandbox's pty: /dev/ttyS2 is the unit's end,
// /dev/ttyS2-peer the bus device's. Line settings are checked with stty,
// the pass-through with the RS485 thread and a session peer.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "access_session.h"
#include "io_fixture.h"
#include "rs485.h"
#include "service_double.h"
#include "writer_gaps.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using iotest::SessionPeer;

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The bus device's end of the line.
class BusPeer {
 public:
  BusPeer() {
    fd_ = open("/dev/ttyS2-peer", O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ >= 0) {
      termios t{};
      tcgetattr(fd_, &t);
      cfmakeraw(&t);
      tcsetattr(fd_, TCSANOW, &t);
      tcflush(fd_, TCIOFLUSH);
    }
  }
  ~BusPeer() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // Reads until `n` bytes came or `ms` passed.
  Bytes Read(size_t n, int ms) {
    Bytes got;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) != 1) break;
      uint8_t buf[512];
      const ssize_t r = read(fd_, buf, sizeof buf);
      if (r > 0) got.insert(got.end(), buf, buf + r);
    }
    return got;
  }
  void Write(const Bytes& b) {
    size_t done = 0;
    while (done < b.size()) {
      const ssize_t w = write(fd_, b.data() + done, b.size() - done);
      if (w > 0) done += static_cast<size_t>(w);
    }
  }

 private:
  int fd_ = -1;
};

Bytes Pattern(size_t n, int seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(seed)) & 0xFF);
  return b;
}

// Writes `answer` in three pieces 5 ms apart, as a slow device answers;
// the widest gap between two pieces, in ms. A round whose pieces a loaded
// machine held further apart than the silence that ends an answer says
// nothing about reading an answer whole.
constexpr long long kHonestGapMs = kRs485SilenceMs - 5;
long long WritePieces(BusPeer& bus, const Bytes& answer) {
  const size_t third = answer.size() / 3;
  vctest::WriterGaps gaps;
  for (size_t i = 0; i < 3; ++i) {
    gaps.Before();
    bus.Write(Bytes(answer.begin() + static_cast<long>(i * third),
                    i == 2 ? answer.end() : answer.begin() + static_cast<long>((i + 1) * third)));
    gaps.After();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return gaps.WidestMs();
}

TEST(Rs485Port, LineSettingsPerSerialRate) {
  struct Row {
    int rate;
    speed_t speed;
    const char* stty;
  } rows[] = {{2400, B2400, "speed 2400 baud"},     {4800, B4800, "speed 4800 baud"},
              {9600, B9600, "speed 9600 baud"},     {19200, B19200, "speed 19200 baud"},
              {115200, B115200, "speed 115200 baud"}, {1234, B9600, "speed 9600 baud"},
              {0, B9600, "speed 9600 baud"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rate);
    // A pty keeps 8 bits without parity whatever is asked; the rest sticks.
    system("stty -F /dev/ttyS2 19200 cs7 parenb cstopb -clocal icanon echo 2>/dev/null");
    const std::string before = Shell("stty -F /dev/ttyS2 -a");
    ASSERT_NE(before.find(" cstopb"), std::string::npos) << before;
    ASSERT_NE(before.find(" icanon"), std::string::npos) << before;
    const int fd = SetupSerial(5, r.rate, 0);  // whatever port number
    ASSERT_GE(fd, 0);
    const std::string a = Shell("stty -F /dev/ttyS2 -a");
    EXPECT_NE(a.find(r.stty), std::string::npos) << a;
    std::set<std::string> words;
    {
      std::istringstream in(a);
      std::string w;
      while (in >> w) words.insert(w);
    }
    for (const char* flag : {"cs8", "-parenb", "-cstopb", "clocal", "cread", "-icanon", "-echo", "-isig",
                             "-opost", "-icrnl", "-ixon"}) {
      EXPECT_EQ(words.count(flag), 1u) << flag << " in " << a;
    }
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetispeed(&t), r.speed);
    EXPECT_EQ(cfgetospeed(&t), r.speed);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    // Never the controlling terminal.
    EXPECT_EQ(CloseRs485(fd), 0);
  }
  EXPECT_EQ(rs485_speed(1234).text, std::string("error baud rate, use default 9600."));
  EXPECT_EQ(CloseRs485(-1), -1);
  uint8_t b[4];
  int len = 4;
  EXPECT_EQ(ReadRs485(-1, b, &len), -2);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(WriteRs485(-1, b, 4), -2);
}

TEST(Rs485Port, AnswerArrivingInPiecesIsReadWholeAndBounded) {
  BusPeer bus;
  ASSERT_TRUE(bus.ok());
  const int fd = SetupSerial(2, 9600, 0);
  ASSERT_GE(fd, 0);
  const Bytes answer = Pattern(90, 3);
  uint8_t buf[kRs485BufSize];
  int len = sizeof buf;
  bool judged = false;
  for (int round = 0; round < 5 && !judged; ++round) {
    long long widest = 0;
    std::thread dev([&] { widest = WritePieces(bus, answer); });
    len = sizeof buf;
    const int rc = ReadRs485(fd, buf, &len);
    dev.join();
    if (widest >= kHonestGapMs) {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      DiscardRs485Input(fd);
      continue;
    }
    judged = true;
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Bytes(buf, buf + len), answer);
  }

  // 300 bytes at once: the first 256; the rest is what the next write discards.
  const Bytes big = Pattern(300, 9);
  bus.Write(big);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  len = sizeof buf;
  EXPECT_EQ(ReadRs485(fd, buf, &len), 0);
  EXPECT_EQ(Bytes(buf, buf + len), Bytes(big.begin(), big.begin() + 256));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(DiscardRs485Input(fd), 44);
  len = sizeof buf;
  const auto t0 = Clock::now();
  EXPECT_EQ(ReadRs485(fd, buf, &len), -1) << "silence";
  EXPECT_EQ(len, 0);
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(950));
  CloseRs485(fd);
  if (!judged) GTEST_SKIP() << "the pieces never came 5 ms apart";
}

// Every byte goes out within the write's limit: a line that takes a few
// bytes at a time gets the rest next, and one that takes nothing fails.
TEST(Rs485Port, WriteSendsEveryByteWithinItsLimit) {
  struct Row {
    const char* what;
    bool drained;
    int want;
  } rows[] = {{"read as it comes", true, 0}, {"never read", false, -1}};
  // Far more than the sender's buffer: one write() takes only a part.
  const Bytes data = Pattern(64 * 1024, 5);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    const int small = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK);
    Bytes got;
    std::thread reader([&] {
      if (!r.drained) return;
      uint8_t buf[1024];
      while (got.size() < data.size()) {
        pollfd p{sv[1], POLLIN, 0};
        if (poll(&p, 1, 2000) != 1) break;
        const ssize_t n = read(sv[1], buf, sizeof buf);
        if (n <= 0) break;
        got.insert(got.end(), buf, buf + n);
      }
    });
    const auto t0 = Clock::now();
    EXPECT_EQ(WriteRs485(sv[0], data.data(), static_cast<int>(data.size())), r.want);
    const auto took = Clock::now() - t0;
    reader.join();
    if (r.drained) {
      EXPECT_EQ(got.size(), data.size());
      EXPECT_TRUE(got == data);
    } else {
      EXPECT_GE(took, std::chrono::milliseconds(950));
      EXPECT_LT(took, std::chrono::milliseconds(1800)) << "bounded by its limit";
    }
    close(sv[0]);
    close(sv[1]);
  }
}

// The port never becomes the controlling terminal of a process that has
// none (a session leader opening a tty would otherwise take it).
TEST(Rs485Port, NeverTheControllingTerminal) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    const int fd = SetupSerial(2, 9600, 0);
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    _exit(fd < 0 ? 2 : tty >= 0 ? 1 : 0);
  }
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0) << (WEXITSTATUS(st) == 1 ? "the port became the controlling terminal" : "no port");
}

class Rs485Thread : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDouble();
    ASSERT_TRUE(bus.ok());
    s.ctx.serialRate = 9600;
  }
  void TearDown() override { StopThread(); }
  void StartThread() {
    th = std::thread([this] { rs485_trans_thread(&s.lib); });
  }
  void StopThread() {
    if (!th.joinable()) return;
    s.lib.m_bStop = 1;
    s.lib.WakeAll();
    th.join();
  }
  void Queue(const Bytes& data, int port = 1) {
    TransparentReq r;
    r.serialPort = port;
    r.ready = 1;
    r.len = static_cast<int>(data.size());
    memcpy(r.data, data.data(), data.size());
    {
      std::lock_guard<std::mutex> lock(s.lib.rs485Mutex);
      s.lib.rs485List.push_back(r);
    }
    s.lib.NotifySleepers();  // as the command's receiver does
  }
  bool WaitOpen(int ms = 2000) {
    for (int i = 0; i < ms / 10; ++i) {
      if (s.lib.m_bSerialOpen.load() != 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The next xd frame's data and serial port.
  bool NextAnswer(Bytes* data, std::string* port, int ms = 2000) {
    accsim::Frame f;
    if (!s.Next(&f, ms)) return false;
    EXPECT_EQ(f.kind, "xd");
    accsim::XmlAttr(f.xml, "serialport", port);
    std::string ord;
    accsim::XmlAttr(f.xml, "ord", &ord);
    EXPECT_EQ(ord, "transparent");
    *data = f.data;
    return true;
  }

  BusPeer bus;
  SessionPeer s;
  std::thread th;
};

TEST_F(Rs485Thread, BinaryRequestAndAnswerPassThrough) {
  StartThread();
  ASSERT_TRUE(WaitOpen());
  Bytes req(256);
  for (size_t i = 0; i < req.size(); ++i) req[i] = static_cast<uint8_t>(i);  // NULs and all
  const Bytes answer = Pattern(60, 1);
  bool judged = false;
  for (int round = 0; round < 5 && !judged; ++round) {
    Queue(req, 1);
    EXPECT_EQ(bus.Read(256, 2000), req);
    const long long widest = WritePieces(bus, answer);
    Bytes got;
    std::string port;
    ASSERT_TRUE(NextAnswer(&got, &port));
    accsim::Frame more;
    const bool second = s.Next(&more, 300);
    if (widest >= kHonestGapMs) {
      while (s.Next(&more, 100)) {
      }
      continue;
    }
    judged = true;
    EXPECT_EQ(got, answer) << "one frame for the whole answer";
    EXPECT_EQ(port, "2");
    EXPECT_FALSE(second);
  }
  if (!judged) GTEST_SKIP() << "the pieces never came 5 ms apart";
}

TEST_F(Rs485Thread, LongAnswerIsCutAndItsRestNeverReachesTheNextRequest) {
  StartThread();
  ASSERT_TRUE(WaitOpen());
  Queue(Bytes{1, 2, 3});
  ASSERT_EQ(bus.Read(3, 2000).size(), 3u);
  const Bytes big = Pattern(300, 5);
  bus.Write(big);
  Bytes got;
  std::string port;
  ASSERT_TRUE(NextAnswer(&got, &port));
  EXPECT_EQ(got, Bytes(big.begin(), big.begin() + 256));
  Queue(Bytes{4, 5});
  ASSERT_EQ(bus.Read(2, 2000), (Bytes{4, 5}));
  const Bytes second = Pattern(10, 77);
  bus.Write(second);
  ASSERT_TRUE(NextAnswer(&got, &port));
  EXPECT_EQ(got, second);
}

TEST_F(Rs485Thread, SilentDeviceSendsNothingAndRequestsGoInOrder) {
  StartThread();
  ASSERT_TRUE(WaitOpen());
  Queue(Bytes{9});
  ASSERT_EQ(bus.Read(1, 2000), Bytes{9});
  accsim::Frame f;
  EXPECT_FALSE(s.Next(&f, 1300)) << "no answer, nothing sent";
  // Two requests back to back: written in order, one per pass.
  Queue(Bytes{0xA1});
  Queue(Bytes{0xB2});
  const auto t0 = Clock::now();
  ASSERT_EQ(bus.Read(1, 2000), Bytes{0xA1});
  bus.Write(Bytes{0x11});
  Bytes got;
  std::string port;
  ASSERT_TRUE(NextAnswer(&got, &port));
  EXPECT_EQ(got, Bytes{0x11});
  ASSERT_EQ(bus.Read(1, 2000), Bytes{0xB2});
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(100));
  bus.Write(Bytes{0x22});
  ASSERT_TRUE(NextAnswer(&got, &port));
  EXPECT_EQ(got, Bytes{0x22});
}

TEST_F(Rs485Thread, OfflineRequestWaitsAndStopClosesThePort) {
  s.ctx.bDeviceOnline = 0;
  StartThread();
  Queue(Bytes{7, 7});
  EXPECT_TRUE(bus.Read(2, 800).empty());
  EXPECT_EQ(s.lib.m_bSerialOpen.load(), 0);
  s.ctx.bDeviceOnline = 1;
  ASSERT_TRUE(WaitOpen());
  EXPECT_EQ(bus.Read(2, 2000), (Bytes{7, 7}));
  const int fd = s.lib.m_nSerialFd.load();
  ASSERT_GE(fd, 0);
  StopThread();
  EXPECT_EQ(s.lib.m_bSerialOpen.load(), 0);
  EXPECT_EQ(s.lib.m_nSerialFd.load(), -1);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "descriptor closed";
}

TEST(Rs485Serial, OpenAndCloseKeepFlagAndDescriptorTogether) {
  SessionPeer s;
  s.ctx.serialRate = 19200;
  const int fd = s.lib.OpenSerial();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(s.lib.m_nSerialFd.load(), fd);
  EXPECT_EQ(s.lib.m_bSerialOpen.load(), 1);
  // Opening again does not leak the first descriptor.
  const int fd2 = s.lib.OpenSerial();
  ASSERT_GE(fd2, 0);
  if (fd2 != fd) {
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  }
  s.lib.CloseSerial();
  EXPECT_EQ(s.lib.m_bSerialOpen.load(), 0);
  EXPECT_EQ(s.lib.m_nSerialFd.load(), -1);
  EXPECT_EQ(fcntl(fd2, F_GETFD), -1);
  s.lib.CloseSerial();  // closing twice is harmless
}

TEST(Rs485Queue, BurstIsCappedAtTheQueueBound) {
  SessionPeer s;
  const Bytes wire = accsim::EncodeData("xd", "srv", "<root ord=\"transparent\" serialport=\"2\" />",
                                        Bytes{1, 2, 3});
  auto buf = std::make_unique<RecvBuffer>();
  int queued = 0;
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(write(s.fd(), wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
    RecvFrameInfo info;
    ASSERT_EQ(s.lib.RecvMessage(s.lib.Socket(), buf.get(), &info), 0);
    if (parse_message_kvtrans(&s.lib, &info) == 0) ++queued;
  }
  // The port answers one request per 100 ms: 32 queued are some 3 s of work.
  EXPECT_EQ(queued, 32);
  std::lock_guard<std::mutex> lock(s.lib.rs485Mutex);
  EXPECT_EQ(s.lib.rs485List.size(), 32u);
}

}  // namespace
