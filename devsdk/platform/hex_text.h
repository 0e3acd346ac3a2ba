// Bytes to hexadecimal text and back.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 0-15 for "0"-"9", "a"-"f", "A"-"F"; 0 for any other character.
int HexDigitValue(char c);
// len / 2 bytes from pairs of digits (first digit high) into out; 0.
int HexToBytes(const char* text, int len, uint8_t* out);
int HexToBytes2(const char* text, int len, uint8_t* out);
// "%02x" of min(count, (out_size - 1) / 2) bytes, NUL-terminated; -1 for
// out_size 0, an empty text for out_size below 3.
int BytesToHexStr(const uint8_t* bytes, int count, char* out, int out_size);

#ifdef __cplusplus
}
#endif
