// Test media made by the host's ffmpeg into the test's build folder, once
// per build (a file already there is reused), and the host tools' output.
#pragma once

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

}  // namespace rectest
