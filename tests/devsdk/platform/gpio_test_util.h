// The sandbox's fake GPIO tree: value files tests set and read.
#pragma once

#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/shell_cmd.h"

namespace gpiotest {

inline std::string ValuePath(int gpio) { return "/sys/class/gpio/gpio" + std::to_string(gpio) + "/value"; }

inline void SetValue(int gpio, const std::string& text) {
  std::ofstream(ValuePath(gpio), std::ios::trunc) << text;
}

// The first byte of the value file ('?' when it cannot be read or is empty).
inline char Value(int gpio) {
  std::ifstream in(ValuePath(gpio));
  char c = '?';
  if (!in.get(c)) return '?';
  return c;
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::trunc) << text;
}

// The `back`-th most recent shell line of the runner ("" when none).
inline std::string RecentLine(int back = 0) {
  char line[512];
  return SystemCmdRecent(back, line, sizeof(line)) < 0 ? "" : line;
}

}  // namespace gpiotest
