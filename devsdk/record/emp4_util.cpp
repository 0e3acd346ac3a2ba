// Helpers shared by the MP4 demuxer and writer.
#include "record/emp4_util.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

struct CodecTag {
  const char* fourcc;
  int id;
};

const CodecTag kCodecTags[] = {
    {"avc1", EMP4_CODEC_H264}, {"avcC", EMP4_CODEC_H264}, {"hev1", EMP4_CODEC_H265},
    {"hvcC", EMP4_CODEC_H265}, {"mp4a", EMP4_CODEC_AAC},  {"esds", EMP4_CODEC_AAC},
    {"ulaw", EMP4_CODEC_ULAW}, {"alaw", EMP4_CODEC_ALAW},
};

}  // namespace

const uint32_t kEmp4SampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                       22050, 16000, 12000, 11025, 8000,  7350};

uint32_t Emp4Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
uint16_t Emp4Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
void Emp4Swap32Array(const uint32_t* in, uint32_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = Emp4Swap32(in[i]);
}

int _emp4GetCodecType(const char* fourcc) {
  if (!fourcc) return EMP4_CODEC_NONE;
  for (const CodecTag& t : kCodecTags)
    if (std::memcmp(fourcc, t.fourcc, 4) == 0) return t.id;
  return EMP4_CODEC_NONE;
}

void Emp4BoxTypeText(uint32_t type, char out[64]) {
  unsigned char b[4];
  Emp4PutBe32(b, type);
  std::memcpy(out, b, 4);
  out[4] = '\0';
}

int Emp4SampleRateIndex(uint32_t rate, int absent) {
  for (int i = 0; i < 13; ++i)
    if (kEmp4SampleRates[i] == rate) return i;
  return absent;
}
int Emp4WriterSampleRateIndex(uint32_t rate) { return Emp4SampleRateIndex(rate, 8); }
int Emp4ObjectType(int codec) { return codec == EMP4_CODEC_AAC ? 0x40 : 0; }

int Emp4H264Level(uint32_t width, uint32_t height) {
  if (width > 4095 && height >= 2304) return 52;
  if (width >= 3840 && height >= 2160) return 51;
  if (width >= 2048 && height >= 1080) return 50;
  if (width >= 1920 && height >= 1080) return 42;
  if (width < 1280 || height < 720) return 30;
  return 32;
}

uint32_t Emp4BoxSize(uint32_t payload) { return payload ? payload + 4 : 0; }

int Emp4FileOpenRead(Emp4File* f, const char* path) {
  if (!f || !path || std::strlen(path) >= sizeof(f->path)) return -1;
  f->fd = open(path, O_RDONLY | O_CLOEXEC);
  if (f->fd < 0) return -1;
  std::snprintf(f->path, sizeof(f->path), "%s", path);
  return 0;
}

int Emp4FileOpenWrite(Emp4File* f, const char* path, int mode) {
  if (!f || !path || std::strlen(path) >= sizeof(f->path)) return -1;
  f->fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (f->fd < 0) {
    std::printf("Open file fail err:%d\n", errno);
    return -1;
  }
  std::snprintf(f->path, sizeof(f->path), "%s", path);
  return 0;
}

void Emp4FileClose(Emp4File* f) {
  if (!f) return;
  if (f->fd >= 0) close(f->fd);
  f->fd = -1;
}

long Emp4FileRead(Emp4File* f, void* buf, size_t len) {
  if (!f || f->fd < 0) return -1;
  return static_cast<long>(read(f->fd, buf, len));
}

long Emp4FileWrite(Emp4File* f, const void* buf, size_t len) {
  if (!f || f->fd < 0) return -1;
  return static_cast<long>(write(f->fd, buf, len));
}

int64_t Emp4FileSeek(Emp4File* f, int64_t off, int whence) {
  if (!f || f->fd < 0) return -1;
  int w;
  switch (whence) {
    case 0: w = SEEK_CUR; break;
    case 1: w = SEEK_SET; break;
    case 2: w = SEEK_END; break;
    default: return -1;
  }
  return static_cast<int64_t>(lseek(f->fd, static_cast<off_t>(off), w));
}

long Emp4FileReadAt(Emp4File* f, void* buf, size_t len, uint64_t off) {
  if (!f || f->fd < 0) return -1;
  size_t done = 0;
  while (done < len) {
    ssize_t n = pread(f->fd, static_cast<unsigned char*>(buf) + done, len - done, static_cast<off_t>(off + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<long>(done);
}

int Emp4GrowBuffer(unsigned char** buf, uint32_t* size, uint32_t needed) {
  if (*buf && *size >= needed) return 0;
  delete[] *buf;
  *buf = nullptr;
  const uint32_t kStep = 128u * 1024u;
  uint32_t n = (needed / kStep) * kStep + kStep;
  *buf = new (std::nothrow) unsigned char[n];
  if (!*buf) {
    *size = 0;
    return EMP4_ERR_NO_MEMORY;
  }
  *size = n;
  return 0;
}

void Emp4Copy(void* dst, const void* src, size_t n) { std::memcpy(dst, src, n); }
