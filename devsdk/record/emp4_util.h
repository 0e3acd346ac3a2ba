// Byte order, file handles, buffers and small tables shared by the MP4
// demuxer and the unit's MP4 writer.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Results of the demuxer (0 is success).
enum Emp4ErrCode {
  EMP4_ERR_NULL_HANDLE = -1000,
  EMP4_ERR_NO_MEMORY = -1002,
  EMP4_ERR_SHORT_READ = -1005,
  EMP4_ERR_BAD_FORMAT = -1007,
  EMP4_ERR_READ_FRAME = -1008,
};

// Codec ids of sample entries and codec boxes.
enum Emp4CodecId {
  EMP4_CODEC_NONE = 0,
  EMP4_CODEC_H264 = 1,
  EMP4_CODEC_H265 = 2,
  EMP4_CODEC_AAC = 10,
  EMP4_CODEC_ULAW = 11,
  EMP4_CODEC_ALAW = 12,
};

struct Emp4File {
  int fd;  // -1 while closed
  char path[128];
};

inline uint32_t Emp4GetBe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}
inline uint16_t Emp4GetBe16(const unsigned char* p) {
  return static_cast<uint16_t>(static_cast<uint16_t>(p[0]) << 8 | p[1]);
}
inline uint64_t Emp4GetBe64(const unsigned char* p) {
  return static_cast<uint64_t>(Emp4GetBe32(p)) << 32 | Emp4GetBe32(p + 4);
}
inline void Emp4PutBe32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

uint32_t Emp4Swap32(uint32_t v);
uint16_t Emp4Swap16(uint16_t v);
void Emp4Swap32Array(const uint32_t* in, uint32_t* out, size_t count);

// Codec id of a four-character sample entry or codec box type.
int _emp4GetCodecType(const char* fourcc);
// The four-character type as a text for diagnostics (out holds 64 bytes).
void Emp4BoxTypeText(uint32_t type, char out[64]);

// The MPEG-4 sampling-frequency table (ISO/IEC 14496-3).
extern const uint32_t kEmp4SampleRates[13];
// Index of a rate in the table; `absent` when it is not there.
int Emp4SampleRateIndex(uint32_t rate, int absent);
// Writer side: the index, 8 when the rate is not in the table.
int Emp4WriterSampleRateIndex(uint32_t rate);
// MP4 object type of a codec id: 0x40 for AAC, 0 otherwise.
int Emp4ObjectType(int codec);
// H.264 level for a picture size.
int Emp4H264Level(uint32_t width, uint32_t height);
// A box size for a payload: the value plus 4, 0 for none.
uint32_t Emp4BoxSize(uint32_t payload);

// File handles: 0 or -1.
int Emp4FileOpenRead(Emp4File* f, const char* path);
int Emp4FileOpenWrite(Emp4File* f, const char* path, int mode);
void Emp4FileClose(Emp4File* f);
long Emp4FileRead(Emp4File* f, void* buf, size_t len);
long Emp4FileWrite(Emp4File* f, const void* buf, size_t len);
// whence 0 from the current position, 1 from the start, 2 from the end.
int64_t Emp4FileSeek(Emp4File* f, int64_t off, int whence);
// pread at an absolute offset; bytes read or -1.
long Emp4FileReadAt(Emp4File* f, void* buf, size_t len, uint64_t off);

// Grows *buf to at least `needed` bytes (rounded down to 128 KiB, plus
// 128 KiB); 0, or EMP4_ERR_NO_MEMORY with *size 0.
int Emp4GrowBuffer(unsigned char** buf, uint32_t* size, uint32_t needed);
void Emp4Copy(void* dst, const void* src, size_t n);
