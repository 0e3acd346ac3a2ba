#include "base/ipc_util.h"

#include <cstdio>

extern "C" {

void MsgPrintHex(const void* data, int length) {
  constexpr int kMaxBytes = 50;
  char text[kMaxBytes * 3 + 1];
  int n = 0;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  int count = (p && length > 0) ? (length < kMaxBytes ? length : kMaxBytes) : 0;
  for (int i = 0; i < count; ++i) n += snprintf(text + n, sizeof(text) - static_cast<size_t>(n), "%02x,", p[i]);
  text[n] = '\0';
  printf("\n\n%s\n", text);
}

void MsgPrintNone(const void* data, int length) {
  (void)data;
  (void)length;
}

int CompareInt(const void* a, const void* b) {
  // Compared, not subtracted: INT_MIN - 1 would overflow.
  int x = *static_cast<const int*>(a);
  int y = *static_cast<const int*>(b);
  return (x > y) - (x < y);
}

}  // extern "C"
