// Dummies under the firmware services' names, and the sandbox journal.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "proc_children.h"
#include "sandbox_guard.h"

namespace vctest {

constexpr const char* kServices[] = {
    "halvix",        "quorl_server",  "wennox_server", "corlip_server",  "mavrin_server", "jasmel_server",
    "sulvet_publish", "pluvet_server", "vusk_server",   "Gatewarden",     "Vigilcore",     "trel_main",
    "nimbot_reader", "grisel_server", "trudik_server", "almeth_server",  "zembo_server",  "zarn_adaptor",
    "sonvik_server", "tarnel_server", "velmor",        "pelk_adaptor",   "nx_server",
};

inline bool Running(pid_t pid) {
  std::string stat = vctest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

class Dummies {
 public:
  explicit Dummies(const std::set<std::string>& ignore_term = {}) {
    for (const char* name : kServices) {
      std::string path = "/tmp/" + std::string(name);
      struct stat st;
      if (stat(path.c_str(), &st) != 0) vctest::NamedSleep(name);
      pids_[name] = vctest::StartChild({path, "60"}, ignore_term.count(name) > 0);
    }
    for (auto& p : pids_) {
      for (int i = 0; i < 200; ++i) {
        if (vctest::ReadFile("/proc/" + std::to_string(p.second) + "/comm") == p.first + "\n") break;
        usleep(5000);
      }
    }
  }
  ~Dummies() {
    for (auto& p : pids_) vctest::EndChild(p.second);
  }
  std::set<std::string> Survivors() const {
    std::set<std::string> out;
    for (const auto& p : pids_) {
      if (Running(p.second)) out.insert(p.first);
    }
    return out;
  }

 private:
  std::map<std::string, pid_t> pids_;
};

inline std::vector<std::string> JournalSince(size_t from) {
  std::string j = vctest::ReadFile(vctest::SandboxJournal()).substr(from);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < j.size()) {
    size_t eol = j.find('\n', pos);
    if (eol == std::string::npos) eol = j.size();
    lines.push_back(j.substr(pos, eol - pos));
    pos = eol + 1;
  }
  return lines;
}

}  // namespace vctest
