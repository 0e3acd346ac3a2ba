#include "audio_oracle.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace audiotest {

namespace {

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

}  // namespace

std::vector<uint8_t> RunTool(const std::string& command, const std::vector<uint8_t>& input) {
  char dir[] = "/tmp/audio_oracle_XXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  const std::string in = std::string(dir) + "/in.raw";
  const std::string out = std::string(dir) + "/out.raw";
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  }
  std::string line = Replace(Replace(command, "IN", in), "OUT", out) + " 2>/dev/null";
  std::vector<uint8_t> result;
  // A busy host has failed a tool now and then (sox once left no output
  // while a dozen tests started beside it): it is tried again, and each
  // failure is shown.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int status = system(line.c_str());
    if (status == 0) {
      std::ifstream f(out, std::ios::binary);
      result.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
      break;
    }
    fprintf(stderr, "oracle failed (status %d, errno %d): %s\n", status, errno, line.c_str());
  }
  unlink(in.c_str());
  unlink(out.c_str());
  rmdir(dir);
  return result;
}

std::vector<int16_t> ToSamples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> s(bytes.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return s;
}

std::vector<uint8_t> ToBytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> b(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    b[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
    b[2 * i + 1] = static_cast<uint8_t>((samples[i] >> 8) & 0xFF);
  }
  return b;
}

std::vector<int16_t> AllSamples() {
  std::vector<int16_t> s(65536);
  for (int i = 0; i < 65536; ++i) s[static_cast<size_t>(i)] = static_cast<int16_t>(i - 32768);
  return s;
}

double Rms(const std::vector<int16_t>& s) {
  double sum = 0;
  for (int16_t v : s) sum += static_cast<double>(v) * v;
  return s.empty() ? 0 : sqrt(sum / static_cast<double>(s.size()));
}

double BestLagCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int maxLag) {
  double best = -1;
  const long n = static_cast<long>(std::min(a.size(), b.size()));
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double ab = 0, aa = 0, bb = 0;
    for (long i = maxLag; i < n - maxLag; ++i) {
      const double x = a[static_cast<size_t>(i)];
      const double y = b[static_cast<size_t>(i + lag)];
      ab += x * y;
      aa += x * x;
      bb += y * y;
    }
    if (aa > 0 && bb > 0) best = std::max(best, ab / sqrt(aa * bb));
  }
  return best;
}

}  // namespace audiotest
