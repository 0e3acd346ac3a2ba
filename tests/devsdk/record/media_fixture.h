// Test media made by the host's ffmpeg into the test's build folder, once
// per build (a file already there is reused), and the host tools' output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rectest {

// Folder the media go into.
std::string MediaDir();
// Runs a host program (without the QEMU_/LD_ variables); its stdout, or
// "" with *ok false when it fails.
std::string RunHost(const std::vector<std::string>& argv, bool* ok = nullptr);
// MediaDir()/name, made by `ffmpeg -y -loglevel error ARGS... PATH` when absent; "" on failure.
std::string MakeMedia(const std::string& name, const std::vector<std::string>& args);
std::string ReadAll(const std::string& path);
bool WriteAll(const std::string& path, const std::string& data);

// One packet as ffprobe lists it.
struct Packet {
  int stream = 0;
  long pos = 0;
  int size = 0;
  bool key = false;
};
// ffprobe's packets of a file (stream_index,size,pos,flags).
std::vector<Packet> Probe(const std::string& path);

// An Annex B elementary stream cut at ffprobe's access units.
struct AccessUnits {
  std::vector<std::vector<uint8_t>> units;
  std::vector<bool> keys;
};
AccessUnits SplitAccessUnits(const std::string& path);

}  // namespace rectest
