// The recorder's file writers: QFL and AVI record files built byte by byte
// from the documented layouts, with their own code (nothing shared with the
// unit's readers), so a layout fault on one side shows as a mismatch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace recsim {

using Bytes = std::vector<uint8_t>;

struct MediaFrame {
  bool video = true;
  bool key = false;
  uint32_t time_ms = 0;
  Bytes data;
};

struct QflOptions {
  std::string video_codec = "H264";
  uint32_t width = 320, height = 240, frame_rate = 25, bit_rate = 512000;
  Bytes config;                 // parameter sets, at most 256 bytes
  uint32_t config_length = 0xFFFFFFFF;  // written as config.size() unless set
  std::string audio_codec = "PCMU";
  uint32_t sample_rate = 8000, bits = 16, channels = 1, audio_bit_rate = 64000;
  uint16_t stream_flags = 0x101;
  uint16_t first_frame_offset = 404;
  int32_t inversion_switch = 0, inversion_stride = 0, inversion_start = 0;
  bool tail = true;
};

struct QflFile {
  Bytes bytes;
  std::vector<uint32_t> frame_offsets;  // header offset of each frame
  uint32_t index_offset = 0;
  std::vector<uint32_t> index;          // the 1803 index words written
};

// Frames are stored as given (video payloads inverted when asked); the tail
// carries counts, the relative duration of the last frame and the index.
QflFile WriteQfl(const QflOptions& opt, const std::vector<MediaFrame>& frames);

struct AviOptions {
  bool audio = true;              // two streams (video + G.711) or video only
  uint32_t width = 320, height = 240, frame_rate = 25, max_bytes_per_sec = 64000;
  std::string handler = "H264";   // "XVID" for MPEG-4
  uint32_t audio_word = 1;        // 1: G.711
  uint16_t audio_format = 7;      // mu-law
  uint16_t channels = 1;
  uint32_t sample_rate = 8000;
  bool pad_odd = false;           // a pad byte after odd chunks (RIFF style)
};

struct AviFile {
  Bytes bytes;
  uint32_t movi = 0;                     // file offset of the 'movi' fourcc
  std::vector<uint32_t> chunk_offsets;   // header offset of each chunk
  uint32_t idx1 = 0;                     // file offset of the idx1 chunk
};

AviFile WriteAvi(const AviOptions& opt, const std::vector<MediaFrame>& frames);

bool SaveFile(const std::string& path, const Bytes& bytes);

}  // namespace recsim
