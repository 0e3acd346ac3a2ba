#include "config/config_platform.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/system_config.h"

namespace {

// glibc iconv, cut at the last whole character that fits.
void Convert(const char* from, const char* to, const char* in, char* out, size_t out_size) {
  if (out == nullptr || out_size == 0) return;
  out[0] = '\0';
  if (in == nullptr) return;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return;
  char* src = const_cast<char*>(in);
  size_t src_left = strlen(in);
  char* dst = out;
  size_t dst_left = out_size - 1;
  while (src_left > 0) {
    if (iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) break;
    // A byte that is no character of the source set is dropped.
    ++src;
    --src_left;
  }
  *dst = '\0';
  iconv_close(cd);
}

void Utf8ToGb(const char* in, char* out, size_t n) { Convert("UTF-8", "GB2312", in, out, n); }
void GbToUtf8(const char* in, char* out, size_t n) { Convert("GB2312", "UTF-8", in, out, n); }

void NoDdnsList(char* out, size_t n) {
  if (out != nullptr && n > 0) out[0] = '\0';
}

int NoModem() { return -1; }

const char* ProductTypeStr() {
  static char model[32];
  if (model[0] == '\0') {
    FILE* f = fopen("/tmp/product_type.txt", "rb");
    if (f != nullptr) {
      size_t n = fread(model, 1, sizeof(model) - 1, f);
      model[n] = '\0';
      fclose(f);
    }
  }
  return model;
}

int UnknownProduct() { return 1; }

int NoH265Rows() { return 0; }

const ConfigPlatformOps kDefaults = {
    Utf8ToGb, GbToUtf8, NoDdnsList, NoModem, ProductTypeStr, UnknownProduct,
    NoH265Rows,
};

}  // namespace

ConfigPlatformOps& ConfigPlatform() {
  static ConfigPlatformOps ops = kDefaults;
  return ops;
}

const ConfigPlatformOps& ConfigPlatformDefaults() { return kDefaults; }
