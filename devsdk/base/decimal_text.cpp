#include "base/decimal_text.h"

namespace devsdk {

size_t IntDecimal(int v, char* out) {
  size_t n = 0;
  // The magnitude as unsigned, so that INT_MIN has one too.
  unsigned m = static_cast<unsigned>(v);
  if (v < 0) {
    out[n++] = '-';
    m = 0u - m;
  }
  char digits[10];
  size_t d = 0;
  do {
    digits[d++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  while (d > 0) out[n++] = digits[--d];
  out[n] = '\0';
  return n;
}

}  // namespace devsdk
