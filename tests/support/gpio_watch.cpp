#include "gpio_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vctest {

namespace {

std::string ValuePath(int gpio) { return "/sys/class/gpio/gpio" + std::to_string(gpio) + "/value"; }

}  // namespace

int64_t MonoMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int GetGpio(int gpio) {
  int fd = open(ValuePath(gpio).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char c = 0;
  ssize_t n = read(fd, &c, 1);
  close(fd);
  return n == 1 && (c == '0' || c == '1') ? c - '0' : -1;
}

bool SetGpio(int gpio, int value) {
  int fd = open(ValuePath(gpio).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  const char text[2] = {static_cast<char>('0' + (value != 0)), '\n'};
  const bool ok = write(fd, text, 2) == 2;
  close(fd);
  return ok;
}

GpioWatch::GpioWatch(std::vector<int> gpios) : gpios_(std::move(gpios)) {}

GpioWatch::~GpioWatch() { Stop(); }

bool GpioWatch::Start() {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) return false;
  for (int g : gpios_) {
    const int wd = inotify_add_watch(fd_, ValuePath(g).c_str(), IN_CLOSE_WRITE | IN_MODIFY);
    if (wd < 0) return false;
    wd_.push_back(wd);
    last_.push_back(GetGpio(g));
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void GpioWatch::Stop() {
  if (thread_.joinable()) {
    const char c = 'x';
    if (write(wake_[1], &c, 1) != 1) perror("gpio watch wake");
    thread_.join();
  }
  for (int* p : {&fd_, &wake_[0], &wake_[1]}) {
    if (*p >= 0) close(*p);
    *p = -1;
  }
}

void GpioWatch::Run() {
  alignas(struct inotify_event) char buf[4096];
  for (;;) {
    struct pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[1].revents != 0) return;
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) continue;
    const int64_t now = MonoMs();
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + off);
      off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
      for (size_t i = 0; i < wd_.size(); ++i) {
        if (wd_[i] != ev->wd) continue;
        const int v = GetGpio(gpios_[i]);
        // A truncating write shows an empty file first: only digits count.
        if (v < 0 || v == last_[i]) continue;
        last_[i] = v;
        std::lock_guard<std::mutex> lock(mu_);
        edges_.push_back({gpios_[i], v, now});
      }
    }
  }
}

std::vector<GpioEdge> GpioWatch::Edges(int gpio) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<GpioEdge> out;
  for (const GpioEdge& e : edges_)
    if (gpio < 0 || e.gpio == gpio) out.push_back(e);
  return out;
}

void GpioWatch::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  edges_.clear();
}

}  // namespace vctest
