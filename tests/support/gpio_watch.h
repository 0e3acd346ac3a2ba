// Watches the sandbox's fake GPIO tree: every change of a watched pad's
// value file is recorded with a monotonic stamp, so scenario tests can check
// edges and their timing (a pulse's length, a flicker's period).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vctest {

struct GpioEdge {
  int gpio;
  int value;     // the digit the file holds after the write
  int64_t ms;    // CLOCK_MONOTONIC milliseconds
};

class GpioWatch {
 public:
  explicit GpioWatch(std::vector<int> gpios);
  ~GpioWatch();
  GpioWatch(const GpioWatch&) = delete;
  GpioWatch& operator=(const GpioWatch&) = delete;

  bool Start();
  void Stop();
  // Edges of one pad (value changes only), oldest first; all pads for gpio < 0.
  std::vector<GpioEdge> Edges(int gpio = -1) const;
  void Clear();

 private:
  void Run();

  std::vector<int> gpios_;
  std::vector<int> last_;
  std::vector<int> wd_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<GpioEdge> edges_;
};

// Writes a pad's value file as the hardware would change it ("0" or "1").
bool SetGpio(int gpio, int value);
// The pad's value digit, or -1.
int GetGpio(int gpio);
int64_t MonoMs();

}  // namespace vctest
