// UDP talk: the frame-header table, which datagrams reach the player, and
// the socket and thread over starts and stops on the loopback.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tsan_build.h"
#include "udp_talk.h"

namespace {
// TSan runs threads of its own in the process: the counts mean nothing there.
constexpr bool kCountThreads = !vctest::kTsanBuild;
}  // namespace

namespace {

TEST(UdpTalkFrames, HeaderLengthAndKindTables) {
  struct Case {
    const char* kind;
    int len;
    int code;
  };
  const Case cases[] = {{"vd", 92, 1}, {"ad", 92, 2}, {"av", 92, 3}, {"md", 92, 5}, {"fl", 76, 6},
                        {"xd", 76, 7}, {"js", 76, 4}, {"zz", 72, 4}, {"adx", 72, 4}, {"", 72, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetFrameHeadLen(c.kind), c.len) << c.kind;
    EXPECT_EQ(GetFrameKindCode(c.kind), c.code) << c.kind;
  }
}

// A datagram: BE32 length, the header with the kind at offset 4 and the
// format byte at 73, then the audio.
std::vector<uint8_t> Datagram(const char* kind, int headLen, size_t audio, uint8_t format, uint8_t fill = 0x5A) {
  std::vector<uint8_t> d(4 + static_cast<size_t>(headLen) + audio, 0);
  const uint32_t len = static_cast<uint32_t>(d.size() - 4);
  d[0] = static_cast<uint8_t>(len >> 24);
  d[1] = static_cast<uint8_t>(len >> 16);
  d[2] = static_cast<uint8_t>(len >> 8);
  d[3] = static_cast<uint8_t>(len);
  memcpy(d.data() + 8, kind, strlen(kind));
  if (headLen > 73) d[4 + 73] = format;
  for (size_t i = 4 + static_cast<size_t>(headLen); i < d.size(); ++i) d[i] = fill;
  return d;
}

TEST(UdpTalkFrames, WhatReachesThePlayer) {
  UdpTalkAudio a{};
  std::vector<uint8_t> d = Datagram("ad", 92, 320, 1 | (10 << 2));
  ASSERT_TRUE(UdpTalkDatagramAudio(d.data(), d.size(), &a));
  EXPECT_EQ(a.data, d.data() + 96);
  EXPECT_EQ(a.len, 320);
  EXPECT_EQ(a.formatLow, 1);
  EXPECT_EQ(a.formatHigh, 10);
  // 4 + header bytes or fewer: nothing to play.
  for (size_t n : {size_t{0}, size_t{10}, size_t{95}, size_t{96}}) {
    d = Datagram("ad", 92, 0, 0);
    d.resize(n);
    EXPECT_FALSE(UdpTalkDatagramAudio(d.data(), d.size(), &a)) << n;
  }
  d = Datagram("fl", 76, 1, 0);
  ASSERT_TRUE(UdpTalkDatagramAudio(d.data(), d.size(), &a));
  EXPECT_EQ(a.len, 1);
  // A 72-byte header ends before byte 73: the format reads as 0.
  d = Datagram("zz", 72, 1, 0, 0xFF);
  ASSERT_TRUE(UdpTalkDatagramAudio(d.data(), d.size(), &a));
  EXPECT_EQ(a.formatLow, 0);
  EXPECT_EQ(a.formatHigh, 0);
}

int ThreadCount() {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return -1;
  while (struct dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// A joined thread's task can linger in /proc for a moment (under qemu-arm
// the emulator's host thread ends after the guest's join returns).
int ThreadCountSettled(int want) {
  int n = ThreadCount();
  for (int i = 0; i < 200 && n != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    n = ThreadCount();
  }
  return n;
}

class UdpTalkTest : public ::testing::Test {
 protected:
  UdpTalk::Hooks Hooks() {
    UdpTalk::Hooks h;
    h.startTalk = [this] { ++starts; return startResult; };
    h.stopTalk = [this] { ++stops; return 0; };
    h.play = [this](const UdpTalkAudio& a) {
      std::lock_guard<std::mutex> lock(mu);
      played.emplace_back(a.data, a.data + a.len);
    };
    return h;
  }
  void Send(uint16_t port, const std::vector<uint8_t>& d) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(s, d.data(), d.size(), 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
    close(s);
  }
  size_t WaitPlayed(size_t n) {
    for (int i = 0; i < 600; ++i) {
      {
        std::lock_guard<std::mutex> lock(mu);
        if (played.size() >= n) return played.size();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard<std::mutex> lock(mu);
    return played.size();
  }

  int starts = 0, stops = 0, startResult = 0;
  std::mutex mu;
  std::vector<std::vector<uint8_t>> played;
};

TEST_F(UdpTalkTest, BroadcastPlaysInOrderAndStartsOnce) {
  const int before = ThreadCount();
  UdpTalk t(Hooks());
  ASSERT_EQ(t.RequestBroadcast(45000), 0);
  EXPECT_EQ(t.Mode(), 1);
  const int sock = t.Socket();
  // A second request does nothing and reports success.
  ASSERT_EQ(t.RequestBroadcast(45000), 0);
  EXPECT_EQ(t.Socket(), sock);
  EXPECT_EQ(starts, 1);
  if (kCountThreads) {
    EXPECT_EQ(ThreadCountSettled(before + 1), before + 1);
  }
  // Paced by what was played: the socket's receive buffer is kept at 2048
  // bytes, so a slow (sanitized, loaded) receiver would drop a burst.
  for (uint8_t i = 0; i < 5; ++i) {
    Send(45000, Datagram("ad", 92, 100 + i, 0, i));
    ASSERT_EQ(WaitPlayed(i + 1u), i + 1u);
  }
  Send(45000, Datagram("ad", 92, 0, 0));  // header only: not played
  Send(45000, std::vector<uint8_t>(10, 0));
  ASSERT_EQ(WaitPlayed(5), 5u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  {
    std::lock_guard<std::mutex> lock(mu);
    ASSERT_EQ(played.size(), 5u);
    for (uint8_t i = 0; i < 5; ++i) EXPECT_EQ(played[i], std::vector<uint8_t>(100 + i, i));
  }
  EXPECT_EQ(ntohl(t.Peer().sin_addr.s_addr), INADDR_LOOPBACK);
  // The stop wakes the thread: it is gone at once, and the socket closed.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(t.StopBroadcast(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
  EXPECT_FALSE(t.ThreadRunning());
  if (kCountThreads) {
    EXPECT_EQ(ThreadCountSettled(before), before);
  }
  EXPECT_EQ(t.Socket(), -1);
  EXPECT_EQ(stops, 1);
  // Stop and start at once: one thread.
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(t.RequestBroadcast(45000), 0);
    ASSERT_EQ(t.StopBroadcast(), 0);
  }
  ASSERT_EQ(t.RequestBroadcast(45000), 0);
  if (kCountThreads) {
    EXPECT_EQ(ThreadCountSettled(before + 1), before + 1);
  }
  EXPECT_EQ(t.StopMulticast(), 0);  // not that mode: nothing
  EXPECT_EQ(t.Mode(), 1);
}

// A port already bound: a holder with SO_REUSEADDR shares it (the option is
// set before the bind, where it counts); one without holds it: three tries
// a pause apart, then -3, nothing left open or running. The real pause is
// 1 s.
TEST_F(UdpTalkTest, HeldPort) {
  {
    UdpTalk fresh(Hooks());
    EXPECT_EQ(fresh.bindTries, 3);
    EXPECT_EQ(fresh.bindPauseMs, 1000u);
  }
  struct Case {
    bool holderReuses;
    int result;
  } cases[] = {{true, 0}, {false, -3}};
  uint16_t port = 45011;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holderReuses ? "holder with SO_REUSEADDR" : "holder without");
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    const int one = 1;
    if (c.holderReuses) {
      ASSERT_EQ(setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one), 0);
    }
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(holder, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0);
    UdpTalk t(Hooks());
    t.bindPauseMs = 100;
    starts = 0;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(t.RequestBroadcast(port), c.result);
    const auto took = std::chrono::steady_clock::now() - t0;
    if (c.result == 0) {
      EXPECT_EQ(t.Mode(), 1);
      EXPECT_EQ(starts, 1);
      EXPECT_LT(took, std::chrono::milliseconds(100)) << "bound at the first try";
      EXPECT_EQ(t.StopBroadcast(), 0);
    } else {
      // Two pauses between the three tries.
      EXPECT_GE(took, std::chrono::milliseconds(200));
      EXPECT_LT(took, std::chrono::milliseconds(300 + 500));
      EXPECT_EQ(t.Mode(), 0);
      EXPECT_FALSE(t.ThreadRunning());
      EXPECT_EQ(starts, 0);
      close(holder);
      EXPECT_EQ(t.RequestBroadcast(port), 0) << "free again";
      EXPECT_EQ(t.StopBroadcast(), 0);
    }
    if (c.holderReuses) close(holder);
    ++port;
  }
}

TEST_F(UdpTalkTest, FailedTalkStartClosesTheSocket) {
  UdpTalk t(Hooks());
  startResult = -1;
  EXPECT_EQ(t.RequestBroadcast(45002), -1);
  EXPECT_EQ(t.Mode(), 0);
  EXPECT_FALSE(t.ThreadRunning());
  // The port is free again.
  startResult = 0;
  EXPECT_EQ(t.RequestBroadcast(45002), 0);
}

TEST_F(UdpTalkTest, MulticastNeedsAGroup) {
  UdpTalk t(Hooks());
  EXPECT_EQ(t.RequestMulticast(""), -4);
  EXPECT_EQ(t.RequestMulticast("not an address"), -4);
  EXPECT_EQ(t.Mode(), 0);
}

}  // namespace
