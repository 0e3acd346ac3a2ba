// Shared body of the record-file fuzz targets: the input patches a small
// file the recorder's writer made (so the fixed headers are reachable), the
// result goes to a file in /tmp, and the reader opens it, reads every frame,
// seeks, moves between key frames and closes.
//
// A run costs what the reader costs: one reader and one file serve every
// run (the file rewritten in place, never created, truncated to nothing and
// refilled), and the patched bytes go to a buffer kept from run to run.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "record/video_file.h"
#include "record_writers.h"

namespace vcfuzz {

// Input: u32 position (bit 31: cut the file there instead of patching), then
// the bytes written over the template from that position; the result in *file.
inline void PatchTemplate(const recsim::Bytes& base, const uint8_t* data, size_t size, recsim::Bytes* file) {
  file->assign(base.begin(), base.end());
  if (size < 4) return;
  uint32_t word = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
  size_t at = (word & 0x7FFFFFFFu) % (file->size() + 1);
  if (word & 0x80000000u) {
    file->resize(at);
    return;
  }
  if (at + size - 4 > file->size()) file->resize(at + size - 4);
  std::memcpy(file->data() + at, data + 4, size - 4);
}

// The file the reader opens, kept open for writing between runs.
class RunFile {
 public:
  explicit RunFile(const char* path) : path_(path), fd_(open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {}
  ~RunFile() {
    if (fd_ >= 0) close(fd_);
  }
  RunFile(const RunFile&) = delete;
  RunFile& operator=(const RunFile&) = delete;

  // The file's bytes become `bytes`; false when they cannot be written.
  bool Put(const recsim::Bytes& bytes) {
    if (fd_ < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return ftruncate(fd_, static_cast<off_t>(bytes.size())) == 0;
  }
  const char* path() const { return path_; }

 private:
  const char* path_;
  int fd_;
};

inline void Exercise(CVideoFile& reader, RunFile& file, const recsim::Bytes& bytes) {
  if (!file.Put(bytes)) return;
  if (reader.Open(file.path()) != 1) {
    reader.Close();
    return;
  }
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
  // The seconds that reach every branch of the seeks and key-frame moves: the
  // first ones, the middle, both sides of the end and of the QFL index's
  // 1800 seconds; the seconds between take the same paths.
  const int d = reader.GetDuration();
  const int seconds[] = {-1, 0, 1, 2, d / 2, d - 1, d, 1799, 1800};
  for (int s : seconds) {
    if (reader.SeekTimeOffset(s) == 0) drain(3);
    reader.MoveNextKeyFrame();
    drain(2);
    reader.MovePrevKeyFrame();
    drain(2);
  }
  reader.Close();
}

}  // namespace vcfuzz
