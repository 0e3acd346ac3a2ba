// The IO-alarm notifier: the packet's bytes, and the TCP exchange against a
// listener on loopback that is there, late, or resets.
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "access_lib.h"
#include "io_alarm_notifier.h"
#include "service_context.h"
#include "service_double.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes Packet(const char* name) {
  uint8_t p[kIoAlarmPacketSize];
  EXPECT_EQ(BuildIoAlarmPacket(name, p), kIoAlarmPacketSize);
  return Bytes(p, p + sizeof p);
}

TEST(IoAlarmPacket, Bytes) {
  // "door": FF 01, 100 LE, length 4 LE, the name zero-padded to 32, FE and the
  // byte sum of bytes 0-38 (0x41A) modulo 256.
  Bytes want(40, 0);
  const uint8_t head[] = {0xFF, 0x01, 0x64, 0x00, 0x04, 0x00, 'd', 'o', 'o', 'r'};
  memcpy(want.data(), head, sizeof head);
  want[38] = 0xFE;
  want[39] = 0x1A;
  EXPECT_EQ(Packet("door"), want);

  struct Row {
    std::string name;
    size_t len;
  } rows[] = {{"", 0}, {std::string(31, 'a'), 31}, {std::string(32, 'b'), 32},
              {std::string(40, 'c'), 32}, {std::string(300, 'd'), 32}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name.size());
    const Bytes p = Packet(r.name.c_str());
    EXPECT_EQ(p[4] | p[5] << 8, static_cast<int>(r.len));
    EXPECT_EQ(std::string(p.begin() + 6, p.begin() + 6 + static_cast<long>(r.len)), r.name.substr(0, r.len));
    for (size_t i = 6 + r.len; i < 38; ++i) EXPECT_EQ(p[i], 0) << i;
    EXPECT_EQ(p[38], 0xFE);
    unsigned sum = 0;
    for (size_t i = 0; i < 39; ++i) sum += p[i];
    EXPECT_EQ(p[39], sum & 0xFF);
  }
}

int Listen(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int PortOf(int fd) {
  sockaddr_in a{};
  socklen_t l = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
  return ntohs(a.sin_port);
}

// Everything one accepted connection carries until its end, or -1 bytes
// when nothing connects within `ms`.
Bytes AcceptAll(int lfd, int ms, bool* connected) {
  Bytes got;
  *connected = false;
  pollfd p{lfd, POLLIN, 0};
  if (poll(&p, 1, ms) != 1) return got;
  const int c = accept(lfd, nullptr, nullptr);
  if (c < 0) return got;
  *connected = true;
  uint8_t buf[256];
  for (;;) {
    pollfd q{c, POLLIN, 0};
    if (poll(&q, 1, 4000) != 1) break;
    const ssize_t n = read(c, buf, sizeof buf);
    if (n <= 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  close(c);
  return got;
}

class Notifier : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDouble();
    lib.m_pContext = &ctx;
    bInThd = 0;
  }
  void Stop() {
    lib.m_bStop = 1;
    lib.WakeAll();
  }
  ServiceContext ctx;
  CAccessLib lib;
};

TEST_F(Notifier, SendsOnePacketAndCloses) {
  const int lfd = Listen(0);
  ASSERT_GE(lfd, 0);
  IoAlarmTarget t{"127.0.0.1", PortOf(lfd), "door"};
  int rc = 99;
  bInThd = 1;  // as the starter leaves it
  std::thread th([&] { rc = io_alarm_thread(&lib, t); });
  bool connected = false;
  const Bytes got = AcceptAll(lfd, 3000, &connected);
  th.join();
  EXPECT_TRUE(connected);
  EXPECT_EQ(got, Packet("door"));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(bInThd.load(), 0);
  close(lfd);
}

TEST_F(Notifier, LateListenerGetsOnePacketAndNoSecondNotifierStarts) {
  int lfd = Listen(0);
  ASSERT_GE(lfd, 0);
  const int port = PortOf(lfd);
  close(lfd);  // refused until it comes back
  IoAlarmNotifier n;
  const auto t0 = Clock::now();
  ASSERT_TRUE(n.Start(&lib, IoAlarmTarget{"127.0.0.1", port, "gate"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(n.Start(&lib, IoAlarmTarget{"127.0.0.1", port, "other"})) << "one notifier at a time";
  std::this_thread::sleep_for(std::chrono::milliseconds(1700));
  lfd = Listen(port);
  ASSERT_GE(lfd, 0);
  bool connected = false;
  const Bytes got = AcceptAll(lfd, 4000, &connected);
  EXPECT_TRUE(connected);
  EXPECT_EQ(got, Packet("gate")) << "one packet, no bytes sent twice";
  n.Join();
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(7));
  EXPECT_EQ(bInThd.load(), 0);
  // Nothing more connects.
  EXPECT_TRUE(AcceptAll(lfd, 300, &connected).empty());
  EXPECT_FALSE(connected);
  close(lfd);
}

// Two presses in one breath (two starters, no pause between them): the
// first starter's flag refuses the second before any notifier thread runs.
TEST_F(Notifier, BackToBackStartsRunOneNotifier) {
  const int lfd = Listen(0);
  ASSERT_GE(lfd, 0);
  const IoAlarmTarget t{"127.0.0.1", PortOf(lfd), "door"};
  IoAlarmNotifier a, b;
  const bool first = a.Start(&lib, t);
  const bool second = b.Start(&lib, t);
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  bool connected = false;
  EXPECT_EQ(AcceptAll(lfd, 3000, &connected), Packet("door"));
  a.Join();
  b.Join();
  EXPECT_TRUE(AcceptAll(lfd, 300, &connected).empty());
  EXPECT_FALSE(connected) << "a second notifier connected";
  EXPECT_EQ(bInThd.load(), 0);
  close(lfd);
}

// The test binary is linked with --wrap=send: the notifier's sends come here.
// While armed, the first send waits until the test has reset the peer, so
// the packet meets a connection the peer has already given up; every try is
// stamped with its result.
struct SendTry {
  Clock::time_point at;
  ssize_t result;
  int error;
};
struct SendGate {
  std::mutex mu;
  std::condition_variable cv;
  bool armed = false;
  bool released = false;
  int fd = -1;  // the socket of the held send
  std::vector<SendTry> tries;
};
SendGate g_gate;

}  // namespace

extern "C" ssize_t __real_send(int fd, const void* buf, size_t len, int flags);
extern "C" ssize_t __wrap_send(int fd, const void* buf, size_t len, int flags) {
  std::unique_lock<std::mutex> lock(g_gate.mu);
  if (!g_gate.armed) {
    lock.unlock();
    return __real_send(fd, buf, len, flags);
  }
  if (g_gate.fd < 0) {
    g_gate.fd = fd;
    g_gate.cv.notify_all();
  }
  g_gate.cv.wait_for(lock, std::chrono::seconds(10), [] { return g_gate.released; });
  const ssize_t r = __real_send(fd, buf, len, flags);
  const int e = errno;
  g_gate.tries.push_back({Clock::now(), r, e});
  errno = e;
  return r;
}

namespace {

// The peer accepts and resets the connection before the packet is sent:
// every send fails, the notifier gives up after three tries a second apart
// and ends without a packet.
TEST_F(Notifier, ResettingPeerEndsWithinItsBound) {
  const int lfd = Listen(0);
  ASSERT_GE(lfd, 0);
  {
    std::lock_guard<std::mutex> lock(g_gate.mu);
    g_gate.armed = true;
    g_gate.released = false;
    g_gate.fd = -1;
    g_gate.tries.clear();
  }
  int rc = 99;
  std::atomic<bool> ended{false};
  bInThd = 1;
  std::thread th([&] {
    rc = io_alarm_thread(&lib, IoAlarmTarget{"127.0.0.1", PortOf(lfd), "x"});
    ended = true;
  });
  // Whatever fails below, the notifier is let go, stopped and joined.
  struct Finish {
    CAccessLib* lib;
    std::thread* th;
    ~Finish() {
      {
        std::lock_guard<std::mutex> lock(g_gate.mu);
        g_gate.armed = false;
        g_gate.released = true;
        g_gate.cv.notify_all();
      }
      if (th->joinable()) {
        lib->m_bStop = 1;
        lib->WakeAll();
        th->join();
      }
    }
  } finish{&lib, &th};
  pollfd p{lfd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 3000), 1);
  const int c = accept(lfd, nullptr, nullptr);
  ASSERT_GE(c, 0);
  int fd = -1;
  {
    std::unique_lock<std::mutex> lock(g_gate.mu);
    g_gate.cv.wait_for(lock, std::chrono::seconds(5), [] { return g_gate.fd >= 0; });
    fd = g_gate.fd;
  }
  ASSERT_GE(fd, 0) << "the notifier never sent";
  linger lg{1, 0};
  setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  close(c);  // reset
  // The reset has reached the notifier's socket before its packet goes.
  pollfd q{fd, POLLIN, 0};
  EXPECT_EQ(poll(&q, 1, 3000), 1);
  const auto released = Clock::now();
  {
    std::lock_guard<std::mutex> lock(g_gate.mu);
    g_gate.released = true;
    g_gate.cv.notify_all();
  }
  // A notifier that kept trying is stopped, so that the count shows it.
  while (!ended.load() && Clock::now() - released < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const bool endedAlone = ended.load();
  if (!endedAlone) Stop();
  th.join();
  EXPECT_TRUE(endedAlone) << "still trying 10 s after the reset";
  std::vector<SendTry> tries;
  {
    std::lock_guard<std::mutex> lock(g_gate.mu);
    tries = g_gate.tries;
  }
  ASSERT_EQ(tries.size(), 3u);
  for (size_t i = 0; i < tries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tries[i].result, -1);
    EXPECT_TRUE(tries[i].error == ECONNRESET || tries[i].error == EPIPE) << strerror(tries[i].error);
    if (i > 0) {
      EXPECT_GE(tries[i].at - tries[i - 1].at, std::chrono::milliseconds(950)) << "a second apart";
    }
  }
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(bInThd.load(), 0);
  close(lfd);
}

TEST_F(Notifier, StopEndsTheConnectLoop) {
  int lfd = Listen(0);
  const int port = PortOf(lfd);
  close(lfd);
  int rc = 99;
  bInThd = 1;
  std::thread th([&] { rc = io_alarm_thread(&lib, IoAlarmTarget{"127.0.0.1", port, "x"}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto t0 = Clock::now();
  Stop();
  th.join();
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(bInThd.load(), 0);
}

TEST_F(Notifier, BadAddressEndsAtOnce) {
  bInThd = 1;
  EXPECT_EQ(io_alarm_thread(&lib, IoAlarmTarget{"not.an.addr", 5000, "x"}), -1);
  EXPECT_EQ(bInThd.load(), 0);
}

}  // namespace
