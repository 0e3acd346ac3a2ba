// libFuzzer target: the four string converters and the field forms on any
// text. The input sits in a buffer of its exact size and the output in one of
// exactly 200 bytes, so a read past the NUL or a write past the limit shows.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/charset.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the flag and a field size; the rest is the text.
  const int flag = data[0] & 1;
  const size_t field = 1 + data[0] % 64;
  std::unique_ptr<char[]> in(new char[size]);
  memcpy(in.get(), data + 1, size - 1);
  in[size - 1] = '\0';
  std::unique_ptr<char[]> out(new char[CHARSET_STR_MAX]);

  str_utf8_2_gb2312(in.get(), out.get());
  Check(strlen(out.get()) < CHARSET_STR_MAX);
  str_gb2312_2_utf8(in.get(), out.get(), flag);
  Check(strlen(out.get()) < CHARSET_STR_MAX);
  str_utf8_2_gbkbig5(in.get(), out.get());
  Check(strlen(out.get()) < CHARSET_STR_MAX);
  str_gbkbig5_2_utf8(in.get(), out.get(), flag);
  Check(strlen(out.get()) < CHARSET_STR_MAX);

  std::unique_ptr<char[]> f(new char[field]);
  CharsetUtf8ToGb2312Field(in.get(), f.get(), field);
  Check(strlen(f.get()) < field);
  CharsetGb2312ToUtf8Field(in.get(), f.get(), field);
  Check(strlen(f.get()) < field);
  return 0;
}
