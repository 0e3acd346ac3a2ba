// GB2312 (EUC-CN) text from the server to UTF-8, done before a login reply
// or a command is parsed.
#pragma once

#include <cstddef>

// Converts `len` bytes of `text` into `out` (capacity `cap`, always
// NUL-terminated when cap > 0). Returns the bytes written before the NUL.
// Bytes below 0xA1 stand for themselves; a byte above 0xA0 starts a pair.
// A pair outside the table, an unassigned position or a pair cut off at the
// end becomes U+FFFD. Output stops before a character that would not fit.
int Gb2312ToUtf8(const char* text, int len, char* out, int cap);

// The size of a buffer that always holds the conversion of `len` bytes.
inline size_t Gb2312Utf8Capacity(size_t len) { return len * 3 + 1; }
