// What the benchmarks that run the Vigilcore program share: its CPU and
// memory figures from /proc, and fwsim's firmware services in this process.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>

#include "accsim.h"
#include "fw_test_util.h"
#include "fwsim.h"

namespace benchprog {

// User and system CPU of `pid` and its reaped children, in seconds (-1: gone).
inline double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream f(text.substr(close + 2));
  std::vector<std::string> v;
  std::string w;
  while (f >> w) v.push_back(w);
  // Fields 14-17 (utime, stime, cutime, cstime) are 11-14 after the state.
  if (v.size() < 15) return -1;
  double ticks = 0;
  for (int i = 11; i <= 14; ++i) ticks += std::stod(v[i]);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A "Key:  N kB" line of /proc/<pid>/status (-1: none).
inline long StatusKib(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const size_t n = strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return atol(line.c_str() + n + 1);
  return -1;
}

// The log, main, media, stream and aux services on the standard fixtures and
// `sources`; false (with the reason printed) when one does not start.
inline bool StartFirmware(const std::string& sources, std::vector<std::unique_ptr<fwsim::Sim>>* sims) {
  for (fwsim::Service s : {fwsim::Service::kLog, fwsim::Service::kMain, fwsim::Service::kMedia,
                           fwsim::Service::kStream, fwsim::Service::kAux}) {
    fwsim::Options o;
    o.service = s;
    o.fixtures = fwtest::FixturesDir();
    o.sources = sources;
    sims->emplace_back(new fwsim::Sim(o));
    if (sims->back()->Start() != 0) {
      fprintf(stderr, "fwsim %s does not start\n", fwsim::ServiceName(s));
      return false;
    }
  }
  return true;
}

// SIGINT to the program (killed when it is not gone within 5 s), then the
// server and the firmware services stop.
inline void StopAll(pid_t pid, accsim::AccServer* srv, std::vector<std::unique_ptr<fwsim::Sim>>* sims) {
  kill(pid, SIGINT);
  if (fwtest::WaitChild(pid, 5000) == -1) fwtest::StopChild(pid);
  srv->Stop();
  for (auto& s : *sims) s->Stop();
  fwtest::ClearBus();
}

}  // namespace benchprog
