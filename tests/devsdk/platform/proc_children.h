// Dummy processes under chosen names for the process tests: copies of the
// host's sleep (its name is the file's), optionally ignoring SIGTERM.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vctest {

inline std::string NamedSleep(const std::string& name) {
  std::string path = "/tmp/" + name;
  std::string cmd = "cp /bin/sleep '" + path + "'";
  if (system(cmd.c_str()) != 0) return std::string();
  return path;
}

// Starts argv (argv[0] a path); SIGTERM ignored when asked. The pid, or -1.
inline pid_t StartChild(const std::vector<std::string>& args, bool ignore_term = false) {
  pid_t pid = fork();
  if (pid == 0) {
    if (ignore_term) signal(SIGTERM, SIG_IGN);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

inline void EndChild(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace vctest
