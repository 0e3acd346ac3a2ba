// CRC-32 (IEEE 802.3, reflected, zlib's) and MD5 (RFC 1321) of buffers and files.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The standard table of the reflected CRC-32 (polynomial 0xEDB88320).
extern const uint32_t CRC_Table[256];

uint32_t Crc32Buffer(const void* data, uint32_t len);
uint32_t Crc32Buffer2(const void* data, uint32_t len);
// 0 with *crc set, -1 when the file cannot be opened or read.
int GetFileCrc(const char* path, uint32_t* crc);

struct Md5Context {
  uint32_t state[4];
  uint32_t count[2];  // bits, low word first
  uint8_t buffer[64];
};

void Md5Init(struct Md5Context* ctx);
void Md5Update(struct Md5Context* ctx, const void* input, uint32_t len);
// The digest, then the context is cleared.
void Md5Final(uint8_t digest[16], struct Md5Context* ctx);
void Md5Transform(uint32_t state[4], const uint8_t block[64]);
// Words to little-endian bytes (len bytes, a multiple of 4) and back.
void Md5Encode(uint8_t* output, const uint32_t* input, uint32_t len);
void Md5Decode(uint32_t* output, const uint8_t* input, uint32_t len);

// 32 upper-case hexadecimal digits into out (>= 33 bytes); their count.
int Md5HexString(char* out, const void* data, uint32_t len);
// The file's digest text into out (at most out_size - 1 characters); 0 or -1.
int GetFileMd5(const char* path, char* out, int out_size);
// The first 32 characters of md5sum's output for the file; 0 or -1.
int Md5sumFile(const char* path, char* buf, int size);

#ifdef __cplusplus
}
#endif
