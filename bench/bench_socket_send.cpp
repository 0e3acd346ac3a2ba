// SocketSend against a plain send() loop: 100 KB "vd" frames to a loopback
// reader, frames per second and bytes per second, and their ratio.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "access_frame.h"
#include "sandbox_guard.h"

namespace {

constexpr size_t kPayload = 100 * 1024;

// A loopback TCP connection whose far end a thread drains as fast as it can.
class LoopbackSink {
 public:
  LoopbackSink() {
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (lfd < 0 || bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(lfd, 1) != 0 ||
        getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
      if (lfd >= 0) close(lfd);
      return;
    }
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      close(fd_);
      fd_ = -1;
    }
    peer_ = accept(lfd, nullptr, nullptr);
    close(lfd);
    reader_ = std::thread([this] {
      std::vector<char> buf(256 * 1024);
      while (recv(peer_, buf.data(), buf.size(), 0) > 0) {
      }
    });
  }
  ~LoopbackSink() {
    if (fd_ >= 0) close(fd_);  // the reader sees the end and stops
    if (reader_.joinable()) reader_.join();
    if (peer_ >= 0) close(peer_);
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int peer_ = -1;
  std::thread reader_;
};

AccessFrame VideoFrame() {
  std::vector<uint8_t> payload(kPayload);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 31);
  return AccessFrame::Media(MakeVideoFrameHeader(std::string(38, 'd'), true, false, 0, 1920, 1080, 25,
                                                 PackFrameTimeNow()),
                            payload.data(), payload.size());
}

void Finish(benchmark::State& state, const AccessFrame& f) {
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.size()));
}

void BM_SocketSend(benchmark::State& state) {
  LoopbackSink sink;
  const AccessFrame f = VideoFrame();
  for (auto _ : state) {
    if (SocketSend(sink.fd(), f.data(), f.size()) != static_cast<int>(f.size())) {
      state.SkipWithError("SocketSend failed");
      break;
    }
  }
  Finish(state, f);
}

void BM_PlainSend(benchmark::State& state) {
  LoopbackSink sink;
  const AccessFrame f = VideoFrame();
  for (auto _ : state) {
    size_t off = 0;
    while (off < f.size()) {
      ssize_t n = send(sink.fd(), f.data() + off, f.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    if (off != f.size()) {
      state.SkipWithError("send failed");
      break;
    }
  }
  Finish(state, f);
}

BENCHMARK(BM_SocketSend)->UseRealTime();
BENCHMARK(BM_PlainSend)->UseRealTime();

// Prints as usual and keeps each run's real time per frame for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.iterations > 0 && r.run_type == Run::RT_Iteration)
        perFrameNs_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio() const {
    auto a = perFrameNs_.find("BM_SocketSend/real_time");
    auto b = perFrameNs_.find("BM_PlainSend/real_time");
    if (a == perFrameNs_.end() || b == perFrameNs_.end() || a->second <= 0) return;
    printf("SocketSend throughput / plain send() throughput: %.3f\n", b->second / a->second);
  }

 private:
  std::map<std::string, double> perFrameNs_;
};

}  // namespace

int main(int argc, char** argv) {
  // Like every program of the tree, only inside testbed/devsandbox.
  if (int refused = vctest::RefuseOutsideSandbox(argv[0])) return refused;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  return 0;
}
