#include "platform/checksum.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdio>

#include "base/slog.h"
#include "platform/shell_cmd.h"

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// Files are read in pieces this large; the size is not visible outside.
constexpr size_t kReadChunk = 64 * 1024;

// The file's bytes, piece by piece, to fn; 0, or -1 on a read error.
template <typename Fn>
int ReadPieces(int fd, Fn fn) {
  static thread_local unsigned char buf[kReadChunk];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return 0;
    fn(buf, static_cast<size_t>(n));
  }
}

int OpenForReading(const char* path) {
  int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) SLOG(8, 7, "open file (%s) for(%s)", path ? path : "(null)", strerror(errno));
  return fd;
}

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

#define MD5_STEP(f, a, b, c, d, x, s, ac) \
  do {                                     \
    (a) += f((b), (c), (d)) + (x) + (ac);  \
    (a) = Rotl((a), (s));                  \
    (a) += (b);                            \
  } while (0)
// F and G in their one-operation-shorter equivalent forms.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

const uint8_t kPadding[64] = {0x80};

}  // namespace

extern "C" {

const uint32_t CRC_Table[256] = {
#define R(i) kCrcTable[i], kCrcTable[i + 1], kCrcTable[i + 2], kCrcTable[i + 3]
#define R16(i) R(i), R(i + 4), R(i + 8), R(i + 12)
    R16(0),   R16(16),  R16(32),  R16(48),  R16(64),  R16(80),  R16(96),  R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef R16
#undef R
};

uint32_t Crc32Buffer(const void* data, uint32_t len) {
  if (!data || len == 0) return 0;
  return static_cast<uint32_t>(crc32(0L, static_cast<const Bytef*>(data), len));
}

uint32_t Crc32Buffer2(const void* data, uint32_t len) { return Crc32Buffer(data, len); }

int GetFileCrc(const char* path, uint32_t* crc) {
  int fd = OpenForReading(path);
  if (fd < 0) return -1;
  uLong c = crc32(0L, Z_NULL, 0);
  int rc = ReadPieces(fd, [&](const unsigned char* p, size_t n) {
    c = crc32(c, p, static_cast<uInt>(n));
  });
  close(fd);
  if (rc != 0) return -1;
  SLOG(8, 7, "readcnt = 0");
  if (crc) *crc = static_cast<uint32_t>(c);
  return 0;
}

void Md5Init(Md5Context* ctx) {
  ctx->count[0] = ctx->count[1] = 0;
  ctx->state[0] = 0x67452301u;
  ctx->state[1] = 0xEFCDAB89u;
  ctx->state[2] = 0x98BADCFEu;
  ctx->state[3] = 0x10325476u;
}

void Md5Encode(uint8_t* output, const uint32_t* input, uint32_t len) {
  for (uint32_t i = 0, j = 0; j + 3 < len; ++i, j += 4) {
    output[j] = static_cast<uint8_t>(input[i]);
    output[j + 1] = static_cast<uint8_t>(input[i] >> 8);
    output[j + 2] = static_cast<uint8_t>(input[i] >> 16);
    output[j + 3] = static_cast<uint8_t>(input[i] >> 24);
  }
}

void Md5Decode(uint32_t* output, const uint8_t* input, uint32_t len) {
  for (uint32_t i = 0, j = 0; j + 3 < len; ++i, j += 4) {
    output[i] = static_cast<uint32_t>(input[j]) | static_cast<uint32_t>(input[j + 1]) << 8 |
                static_cast<uint32_t>(input[j + 2]) << 16 | static_cast<uint32_t>(input[j + 3]) << 24;
  }
}

void Md5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], x[16];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  memcpy(x, block, 64);
#else
  Md5Decode(x, block, 64);
#endif

  MD5_STEP(MD5_F, a, b, c, d, x[0], 7, 0xd76aa478u);
  MD5_STEP(MD5_F, d, a, b, c, x[1], 12, 0xe8c7b756u);
  MD5_STEP(MD5_F, c, d, a, b, x[2], 17, 0x242070dbu);
  MD5_STEP(MD5_F, b, c, d, a, x[3], 22, 0xc1bdceeeu);
  MD5_STEP(MD5_F, a, b, c, d, x[4], 7, 0xf57c0fafu);
  MD5_STEP(MD5_F, d, a, b, c, x[5], 12, 0x4787c62au);
  MD5_STEP(MD5_F, c, d, a, b, x[6], 17, 0xa8304613u);
  MD5_STEP(MD5_F, b, c, d, a, x[7], 22, 0xfd469501u);
  MD5_STEP(MD5_F, a, b, c, d, x[8], 7, 0x698098d8u);
  MD5_STEP(MD5_F, d, a, b, c, x[9], 12, 0x8b44f7afu);
  MD5_STEP(MD5_F, c, d, a, b, x[10], 17, 0xffff5bb1u);
  MD5_STEP(MD5_F, b, c, d, a, x[11], 22, 0x895cd7beu);
  MD5_STEP(MD5_F, a, b, c, d, x[12], 7, 0x6b901122u);
  MD5_STEP(MD5_F, d, a, b, c, x[13], 12, 0xfd987193u);
  MD5_STEP(MD5_F, c, d, a, b, x[14], 17, 0xa679438eu);
  MD5_STEP(MD5_F, b, c, d, a, x[15], 22, 0x49b40821u);

  MD5_STEP(MD5_G, a, b, c, d, x[1], 5, 0xf61e2562u);
  MD5_STEP(MD5_G, d, a, b, c, x[6], 9, 0xc040b340u);
  MD5_STEP(MD5_G, c, d, a, b, x[11], 14, 0x265e5a51u);
  MD5_STEP(MD5_G, b, c, d, a, x[0], 20, 0xe9b6c7aau);
  MD5_STEP(MD5_G, a, b, c, d, x[5], 5, 0xd62f105du);
  MD5_STEP(MD5_G, d, a, b, c, x[10], 9, 0x02441453u);
  MD5_STEP(MD5_G, c, d, a, b, x[15], 14, 0xd8a1e681u);
  MD5_STEP(MD5_G, b, c, d, a, x[4], 20, 0xe7d3fbc8u);
  MD5_STEP(MD5_G, a, b, c, d, x[9], 5, 0x21e1cde6u);
  MD5_STEP(MD5_G, d, a, b, c, x[14], 9, 0xc33707d6u);
  MD5_STEP(MD5_G, c, d, a, b, x[3], 14, 0xf4d50d87u);
  MD5_STEP(MD5_G, b, c, d, a, x[8], 20, 0x455a14edu);
  MD5_STEP(MD5_G, a, b, c, d, x[13], 5, 0xa9e3e905u);
  MD5_STEP(MD5_G, d, a, b, c, x[2], 9, 0xfcefa3f8u);
  MD5_STEP(MD5_G, c, d, a, b, x[7], 14, 0x676f02d9u);
  MD5_STEP(MD5_G, b, c, d, a, x[12], 20, 0x8d2a4c8au);

  MD5_STEP(MD5_H, a, b, c, d, x[5], 4, 0xfffa3942u);
  MD5_STEP(MD5_H, d, a, b, c, x[8], 11, 0x8771f681u);
  MD5_STEP(MD5_H, c, d, a, b, x[11], 16, 0x6d9d6122u);
  MD5_STEP(MD5_H, b, c, d, a, x[14], 23, 0xfde5380cu);
  MD5_STEP(MD5_H, a, b, c, d, x[1], 4, 0xa4beea44u);
  MD5_STEP(MD5_H, d, a, b, c, x[4], 11, 0x4bdecfa9u);
  MD5_STEP(MD5_H, c, d, a, b, x[7], 16, 0xf6bb4b60u);
  MD5_STEP(MD5_H, b, c, d, a, x[10], 23, 0xbebfbc70u);
  MD5_STEP(MD5_H, a, b, c, d, x[13], 4, 0x289b7ec6u);
  MD5_STEP(MD5_H, d, a, b, c, x[0], 11, 0xeaa127fau);
  MD5_STEP(MD5_H, c, d, a, b, x[3], 16, 0xd4ef3085u);
  MD5_STEP(MD5_H, b, c, d, a, x[6], 23, 0x04881d05u);
  MD5_STEP(MD5_H, a, b, c, d, x[9], 4, 0xd9d4d039u);
  MD5_STEP(MD5_H, d, a, b, c, x[12], 11, 0xe6db99e5u);
  MD5_STEP(MD5_H, c, d, a, b, x[15], 16, 0x1fa27cf8u);
  MD5_STEP(MD5_H, b, c, d, a, x[2], 23, 0xc4ac5665u);

  MD5_STEP(MD5_I, a, b, c, d, x[0], 6, 0xf4292244u);
  MD5_STEP(MD5_I, d, a, b, c, x[7], 10, 0x432aff97u);
  MD5_STEP(MD5_I, c, d, a, b, x[14], 15, 0xab9423a7u);
  MD5_STEP(MD5_I, b, c, d, a, x[5], 21, 0xfc93a039u);
  MD5_STEP(MD5_I, a, b, c, d, x[12], 6, 0x655b59c3u);
  MD5_STEP(MD5_I, d, a, b, c, x[3], 10, 0x8f0ccc92u);
  MD5_STEP(MD5_I, c, d, a, b, x[10], 15, 0xffeff47du);
  MD5_STEP(MD5_I, b, c, d, a, x[1], 21, 0x85845dd1u);
  MD5_STEP(MD5_I, a, b, c, d, x[8], 6, 0x6fa87e4fu);
  MD5_STEP(MD5_I, d, a, b, c, x[15], 10, 0xfe2ce6e0u);
  MD5_STEP(MD5_I, c, d, a, b, x[6], 15, 0xa3014314u);
  MD5_STEP(MD5_I, b, c, d, a, x[13], 21, 0x4e0811a1u);
  MD5_STEP(MD5_I, a, b, c, d, x[4], 6, 0xf7537e82u);
  MD5_STEP(MD5_I, d, a, b, c, x[11], 10, 0xbd3af235u);
  MD5_STEP(MD5_I, c, d, a, b, x[2], 15, 0x2ad7d2bbu);
  MD5_STEP(MD5_I, b, c, d, a, x[9], 21, 0xeb86d391u);

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void Md5Update(Md5Context* ctx, const void* input_v, uint32_t len) {
  const uint8_t* input = static_cast<const uint8_t*>(input_v);
  uint32_t index = (ctx->count[0] >> 3) & 0x3F;
  uint32_t bits = len << 3;
  ctx->count[0] += bits;
  if (ctx->count[0] < bits) ++ctx->count[1];
  ctx->count[1] += len >> 29;
  uint32_t part = 64 - index;
  uint32_t i = 0;
  if (len >= part) {
    memcpy(&ctx->buffer[index], input, part);
    Md5Transform(ctx->state, ctx->buffer);
    for (i = part; i + 63 < len; i += 64) Md5Transform(ctx->state, &input[i]);
    index = 0;
  }
  if (len > i) memcpy(&ctx->buffer[index], &input[i], len - i);
}

void Md5Final(uint8_t digest[16], Md5Context* ctx) {
  uint8_t bits[8];
  Md5Encode(bits, ctx->count, 8);
  uint32_t index = (ctx->count[0] >> 3) & 0x3F;
  uint32_t pad = index < 56 ? 56 - index : 120 - index;
  Md5Update(ctx, kPadding, pad);
  Md5Update(ctx, bits, 8);
  Md5Encode(digest, ctx->state, 16);
  memset(ctx, 0, sizeof(*ctx));
}

int Md5HexString(char* out, const void* data, uint32_t len) {
  Md5Context ctx;
  uint8_t digest[16];
  Md5Init(&ctx);
  Md5Update(&ctx, data, len);
  Md5Final(digest, &ctx);
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  out[32] = '\0';
  return 32;
}

int GetFileMd5(const char* path, char* out, int out_size) {
  int fd = OpenForReading(path);
  if (fd < 0) return -1;
  struct stat st;
  long long size = fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
  SLOG(8, 7, "len: %d, file %s", static_cast<int>(size), path);
  // Streamed in pieces: a firmware image need not fit in memory.
  Md5Context ctx;
  Md5Init(&ctx);
  int rc = ReadPieces(fd, [&](const unsigned char* p, size_t n) {
    Md5Update(&ctx, p, static_cast<uint32_t>(n));
  });
  int err = errno;
  close(fd);
  if (rc != 0) {
    SLOG(8, 7, "read file failed, err = %s", strerror(err));
    return -1;
  }
  uint8_t digest[16];
  Md5Final(digest, &ctx);
  char text[33];
  for (int i = 0; i < 16; ++i) snprintf(text + 2 * i, 3, "%02X", digest[i]);
  SLOG(8, 7, "md5: %s", text);
  if (out && out_size > 0) {
    memset(out, 0, static_cast<size_t>(out_size));
    snprintf(out, static_cast<size_t>(out_size), "%s", text);
  }
  return 0;
}

int Md5sumFile(const char* path, char* buf, int size) {
  if (!path || !buf || size < 32) return -1;
  const char* argv[] = {"md5sum", path, nullptr};
  char out[128];
  int st = SystemRunArgvCapture(argv, out, sizeof(out), 60000, 0);
  if (st != 0 || strlen(out) < 32) return -1;
  memcpy(buf, out, 32);
  if (size > 32) buf[32] = '\0';
  return 0;
}

}  // extern "C"
