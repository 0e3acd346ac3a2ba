// The decimal text of an int, as "%d" writes it, for the paths that are put
// together on every call (a log line's gate file, a GPIO line's value file)
// and so are kept off printf.
#pragma once

#include <stddef.h>

namespace devsdk {

// Room for the longest text, "-2147483648", and its NUL.
constexpr size_t kIntDecimalSize = 12;

// Writes the decimal text of `v` and a NUL to `out`, which holds at least
// kIntDecimalSize bytes; returns the text's length.
size_t IntDecimal(int v, char* out);

}  // namespace devsdk
