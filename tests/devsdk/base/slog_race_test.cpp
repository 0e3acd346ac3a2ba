// The first lines of a process, sent from many threads at once, share one log
// socket. Alone in its executable so that no earlier line made the socket.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

#include "base/slog.h"
#include "slog_listener.h"

TEST(SlogSocket, ConcurrentFirstLinesShareOneSocket) {
  vctest::SlogListener listener;
  ASSERT_TRUE(listener.bound());
  FILE* gate = fopen("/tmp/slog11", "w");
  ASSERT_TRUE(gate);
  fclose(gate);
  ASSERT_EQ(0, slog_init(11));
  slog_set_level(8);

  constexpr int kThreads = 16;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (!go.load()) {
      }
      slog_print(8, 7, "thread %d\n", i);
    });
  }
  while (ready.load() < kThreads) {
  }
  go.store(true);
  for (auto& t : threads) t.join();

  std::set<uint16_t> ports;
  for (int i = 0; i < kThreads; ++i) {
    vctest::SlogDatagram d;
    ASSERT_TRUE(listener.Next(&d)) << "datagram " << i;
    ports.insert(d.from_port);
  }
  EXPECT_EQ(1u, ports.size()) << "lines left from more than one socket";
  unlink("/tmp/slog11");
}
