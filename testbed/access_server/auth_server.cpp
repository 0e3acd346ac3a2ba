#include "auth_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

namespace accsim {
namespace {

bool Addr(const std::string& ip, int port, sockaddr_in* out) {
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(static_cast<uint16_t>(port));
  return inet_pton(AF_INET, ip.c_str(), &out->sin_addr) == 1;
}

}  // namespace

int SendAuthDatagram(const std::string& from, const std::string& to, int port, const Bytes& bytes) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in src, dst;
  int rc = -1;
  if (Addr(from, 0, &src) && Addr(to, port, &dst) &&
      bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) == 0 &&
      sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&dst), sizeof dst) ==
          static_cast<ssize_t>(bytes.size()))
    rc = 0;
  close(fd);
  return rc;
}

AuthServer::AuthServer(AuthServerOptions o) : opt_(std::move(o)) {}
AuthServer::~AuthServer() { Stop(); }

int AuthServer::Start() {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0) return -1;
  int one = 1;
  setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a;
  if (!Addr(opt_.addr, opt_.port, &a) || bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listen_, 4) != 0) {
    close(listen_);
    listen_ = -1;
    return -1;
  }
  thread_ = std::thread([this] { Loop(); });
  return 0;
}

void AuthServer::Stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  if (listen_ >= 0) close(listen_);
  listen_ = -1;
  CloseClient();
}

void AuthServer::CloseClient() {
  int fd = client_.exchange(-1);
  if (fd >= 0) close(fd);
}

int AuthServer::Send(const std::string& text) {
  int fd = client_.load();
  if (fd < 0) return -1;
  Bytes b = EncodeXml("", text);
  return send(fd, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size()) ? 0 : -1;
}

std::vector<Frame> AuthServer::Frames() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_;
}

std::vector<std::string> AuthServer::Lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

int AuthServer::WaitFrame(const std::function<bool(const Frame&)>& match, int timeoutMs, size_t from) const {
  std::unique_lock<std::mutex> lock(mu_);
  int found = -1;
  cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    for (size_t i = from; i < frames_.size(); ++i)
      if (match(frames_[i])) {
        found = static_cast<int>(i);
        return true;
      }
    return false;
  });
  return found;
}

void AuthServer::Loop() {
  StreamDecoder dec;
  int conn = 0;
  while (!stop_.load()) {
    pollfd p[2] = {{listen_, POLLIN, 0}, {client_.load(), POLLIN, 0}};
    int nfds = (opt_.silent || p[1].fd < 0) ? 1 : 2;
    if (poll(p, static_cast<nfds_t>(nfds), 50) <= 0) continue;
    if (p[0].revents & POLLIN) {
      int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        CloseClient();
        client_.store(fd);
        dec = StreamDecoder();
        ++conn;
        connections_.fetch_add(1);
      }
      continue;
    }
    if (nfds == 2 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      uint8_t buf[4096];
      ssize_t n = recv(p[1].fd, buf, sizeof buf, 0);
      if (n <= 0) {
        if (client_.load() == p[1].fd) CloseClient();
        continue;
      }
      dec.Feed(buf, static_cast<size_t>(n));
      Frame f;
      while (dec.Next(&f) == StreamDecoder::kFrame) {
        std::string line = FrameJson(f, conn);
        if (!opt_.record.empty()) std::ofstream(opt_.record, std::ios::app) << line << "\n";
        std::lock_guard<std::mutex> lock(mu_);
        frames_.push_back(f);
        lines_.push_back(line);
        cv_.notify_all();
      }
    }
  }
}

}  // namespace accsim
