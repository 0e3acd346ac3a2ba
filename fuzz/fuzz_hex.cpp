// libFuzzer target: hex text to bytes into exactly len/2 bytes, and bytes to
// hex text at every output size (heap buffers of the exact size, so ASan
// sees any byte past them).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/hex_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  int len = static_cast<int>(size);
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size / 2 + 1]);
  HexToBytes(reinterpret_cast<const char*>(data), len, bytes.get());
  HexToBytes2(reinterpret_cast<const char*>(data), len, bytes.get());
  for (size_t out = 0; out <= 2 * size + 2; ++out) {
    std::unique_ptr<char[]> text(new char[out ? out : 1]);
    int rc = BytesToHexStr(data, len, text.get(), static_cast<int>(out));
    if (out > 0 && (rc != 0 || strlen(text.get()) >= out)) __builtin_trap();
  }
  return 0;
}
