// Little-endian field access for records that other processes read: queue
// bodies, datagrams and segment payloads are written byte by byte at their
// offsets so the host and the 32-bit target agree on the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace devsdk {

inline void PutLe32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline uint32_t GetLe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void PutLeI32(unsigned char* p, int32_t v) { PutLe32(p, static_cast<uint32_t>(v)); }
inline int32_t GetLeI32(const unsigned char* p) { return static_cast<int32_t>(GetLe32(p)); }

// Copies at most field_size - 1 characters of `text` and zero-fills the rest.
inline void PutText(unsigned char* p, size_t field_size, const char* text, size_t len) {
  if (field_size == 0) return;
  if (len > field_size - 1) len = field_size - 1;
  std::memset(p, 0, field_size);
  if (text && len) std::memcpy(p, text, len);
}

}  // namespace devsdk
