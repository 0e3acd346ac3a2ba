#include "platform/hex_text.h"

extern "C" {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

int HexToBytes(const char* text, int len, uint8_t* out) {
  if (!text || !out) return 0;
  for (int i = 0; i + 1 < len; i += 2) {
    out[i / 2] = static_cast<uint8_t>(HexDigitValue(text[i]) << 4 | HexDigitValue(text[i + 1]));
  }
  return 0;
}

int HexToBytes2(const char* text, int len, uint8_t* out) { return HexToBytes(text, len, out); }

int BytesToHexStr(const uint8_t* bytes, int count, char* out, int out_size) {
  if (!out || out_size <= 0) return -1;
  out[0] = '\0';
  if (out_size < 3 || !bytes || count <= 0) return 0;
  static const char kHex[] = "0123456789abcdef";
  int n = (out_size - 1) / 2;
  if (count < n) n = count;
  for (int i = 0; i < n; ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 15];
  }
  out[2 * n] = '\0';
  return 0;
}

}  // extern "C"
