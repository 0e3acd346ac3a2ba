#include "proc_util.h"

#include <unistd.h>

#include <sstream>
#include <string>

#include "sandbox_guard.h"

namespace gwtest {

long long StartedMs(int pid) {
  const std::string stat = vctest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t at = stat.rfind(')');
  if (at == std::string::npos || at + 2 > stat.size()) return -1;
  // Fields after the name: the state is field 3, the start time field 22.
  std::istringstream in(stat.substr(at + 2));
  std::string field;
  int i = 3;
  while (i <= 22 && (in >> field)) ++i;
  if (i <= 22) return -1;
  return std::stoll(field) * 1000 / sysconf(_SC_CLK_TCK);
}

}  // namespace gwtest
