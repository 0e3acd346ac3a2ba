#include "media_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "fw_test_util.h"

namespace rectest {

std::string MediaDir() { return RECORD_MEDIA_DIR; }

// Test programs run side by side, each in a sandbox of its own, and share
// this folder: their pids are alike there, so temporaries carry a random word.
const std::string& Token() {
  static const std::string token = std::to_string(getpid()) + "-" + std::to_string(std::random_device{}());
  return token;
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool WriteAll(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

std::string RunHost(const std::vector<std::string>& argv, bool* ok) {
  static int serial = 0;
  std::string out = MediaDir() + "/.out." + Token() + "." + std::to_string(++serial);
  unlink(out.c_str());
  pid_t pid = fwtest::Spawn(argv, out);
  int status = pid > 0 ? fwtest::WaitChild(pid, 120000) : -1;
  bool good = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (ok) *ok = good;
  std::string text = good ? ReadAll(out) : "";
  unlink(out.c_str());
  return text;
}

std::string MakeMedia(const std::string& name, const std::vector<std::string>& args) {
  std::string path = MediaDir() + "/" + name;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return path;
  std::string tmp = path + ".part." + Token();
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-y", "-loglevel", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(tmp);
  bool ok = false;
  RunHost(argv, &ok);
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return "";
  }
  return path;
}

}  // namespace rectest
