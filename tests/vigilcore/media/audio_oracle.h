// Outside audio tools for the audio tests: python3's audioop, sox and
// ffmpeg, run on byte strings through temporary files.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace audiotest {

// Runs `command` (a fixed shell line of the test's own; IN and OUT are
// replaced by temporary file names) with `input` written to IN; returns
// what it wrote to OUT, or an empty vector when it failed.
std::vector<uint8_t> RunTool(const std::string& command, const std::vector<uint8_t>& input);

std::vector<int16_t> ToSamples(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ToBytes(const std::vector<int16_t>& samples);

// Every 16-bit sample value, -32768 .. 32767, in that order.
std::vector<int16_t> AllSamples();

double Rms(const std::vector<int16_t>& s);
// Largest normalised cross-correlation of a and b over lags -maxLag..maxLag.
double BestLagCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int maxLag);

}  // namespace audiotest
