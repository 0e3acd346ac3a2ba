// Shared body of the record-file fuzz targets: the input patches a small
// file the recorder's writer made (so the fixed headers are reachable), the
// result goes to a file in /tmp, and the reader opens it, reads every frame,
// seeks every second, moves between key frames and closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "record/video_file.h"
#include "record_writers.h"

namespace vcfuzz {

// Input: u32 position (bit 31: cut the file there instead of patching), then
// the bytes written over the template from that position.
inline recsim::Bytes PatchTemplate(recsim::Bytes file, const uint8_t* data, size_t size) {
  if (size < 4) return file;
  uint32_t word = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
  size_t at = (word & 0x7FFFFFFFu) % (file.size() + 1);
  if (word & 0x80000000u) {
    file.resize(at);
    return file;
  }
  if (at + size - 4 > file.size()) file.resize(at + size - 4);
  for (size_t i = 4; i < size; ++i) file[at + i - 4] = data[i];
  return file;
}

inline void Exercise(CVideoFile& reader, const char* path, const recsim::Bytes& bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  if (reader.Open(path) != 1) return;
  int flags = 0;
  VideoStreamParam v;
  AudioStreamParam a;
  reader.GetMeidaParam(&flags, &v, &a);
  reader.GetKeyFrameInterval();
  auto drain = [&reader](int calls) {
    for (int i = 0; i < calls; ++i) {
      unsigned char* frame = nullptr;
      int video = 0, key = 0;
      uint32_t ms = 0;
      int r = reader.GetMediaFrame(&frame, &video, &key, &ms);
      if (r > 0) delete[] frame;
      if (r < 0) break;
    }
  };
  drain(20000);
  const int duration = reader.GetDuration();
  for (int s = -1; s <= duration && s < 64; ++s) {
    if (reader.SeekTimeOffset(s) == 0) drain(3);
    reader.MoveNextKeyFrame();
    drain(2);
    reader.MovePrevKeyFrame();
    drain(2);
  }
  reader.Close();
}

}  // namespace vcfuzz
