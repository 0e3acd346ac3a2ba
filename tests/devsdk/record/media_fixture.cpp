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

std::vector<Packet> Probe(const std::string& path) {
  std::string text = RunHost({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "packet=stream_index,pos,size,flags",
                              "-of", "csv=p=0", path});
  std::vector<Packet> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    Packet p;
    char flags[16] = {};
    if (sscanf(line.c_str(), "%d,%d,%ld,%15s", &p.stream, &p.size, &p.pos, flags) >= 3) {
      p.key = flags[0] == 'K';
      out.push_back(p);
    }
  }
  return out;
}

AccessUnits SplitAccessUnits(const std::string& path) {
  AccessUnits u;
  std::string raw = ReadAll(path);
  for (const Packet& p : Probe(path)) {
    if (p.pos < 0 || p.pos + p.size > static_cast<long>(raw.size())) continue;
    u.units.emplace_back(raw.begin() + p.pos, raw.begin() + p.pos + p.size);
    u.keys.push_back(p.key);
  }
  return u;
}

}  // namespace rectest
