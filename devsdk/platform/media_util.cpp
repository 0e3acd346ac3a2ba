// Resolution names to picture sizes: one table, a column per video norm.
#include "platform/media_util.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "ipc/slog.h"
#include "platform/product_table.h"

namespace {

struct Size {
  int w, h;
};

enum { kNtsc, kPal, kEntsc, kEpal, kHntsc, kHpal, kNorms };
const char* const kNormNames[kNorms] = {"NTSC", "PAL", "ENTSC", "EPAL", "HNTSC", "HPAL"};

// A size of {0, 0} in a norm's column means the row's "other" size.
struct DmtRow {
  const char* name;
  Size other;
  Size norm[kNorms];
};

const DmtRow kRows[] = {
    {"Disable", {640, 360}, {}},
    {"4K", {3840, 2160}, {}},
    {"4MP", {2560, 1440}, {}},
    {"4MP_H", {2688, 1512}, {}},
    {"5MP", {2592, 1920}, {}},  // 2688 x 1512 on some products, below
    {"3MP", {2304, 1296}, {}},
    {"3MP(4X3)", {2048, 1536}, {}},
    {"1080P", {1920, 1080}, {}},
    {"1200P", {1600, 1200}, {}},
    {"1024P", {1280, 1024}, {}},
    {"960P", {1280, 960}, {}},
    {"768P", {1024, 768}, {}},
    {"720P", {1280, 720}, {}},
    {"D1", {704, 576}, {{704, 480}, {704, 576}, {960, 480}, {960, 576}, {1280, 640}, {1280, 768}}},
    {"HD1", {704, 288}, {{704, 240}, {704, 288}, {960, 240}, {960, 288}, {}, {}}},
    {"VGA", {640, 480}, {}},
    {"WSVGA", {1024, 576}, {}},
    {"CIF", {352, 288}, {{352, 240}, {352, 288}, {480, 240}, {480, 288}, {}, {}}},
    {"QVGA", {320, 240}, {}},
    {"HCIF", {352, 144}, {{352, 120}, {352, 144}, {480, 120}, {480, 144}, {}, {}}},
    {"QCIF", {192, 160}, {{192, 160}, {192, 160}, {240, 120}, {240, 144}, {}, {}}},
    {"960H", {960, 576}, {{}, {}, {960, 480}, {}, {1280, 640}, {1280, 768}}},
    {"H960H", {960, 288}, {{}, {}, {960, 240}, {}, {}, {}}},
    {"Q960H", {480, 288}, {{}, {}, {480, 240}, {}, {}, {}}},
    {"HQ960H", {480, 144}, {{}, {}, {480, 120}, {}, {}, {}}},
    {"QQ960H", {240, 144}, {{}, {}, {240, 120}, {}, {}, {}}},
};
const Size kUnknownName = {1280, 720};

// "WIDTHxHEIGHT" (either case of x), both decimal numbers.
bool ParseSize(const char* name, Size* out) {
  const char* p = name;
  if (!isdigit(static_cast<unsigned char>(*p))) return false;
  char* end;
  long w = strtol(p, &end, 10);
  if (*end != 'x' && *end != 'X') return false;
  p = end + 1;
  if (!isdigit(static_cast<unsigned char>(*p))) return false;
  long h = strtol(p, &end, 10);
  if (*end != '\0' || w > 100000 || h > 100000) return false;
  *out = {static_cast<int>(w), static_cast<int>(h)};
  return true;
}

Size Lookup(const char* name, const char* norm) {
  Size s;
  if (ParseSize(name, &s)) return s;
  int n = -1;
  for (int i = 0; i < kNorms; ++i)
    if (norm != nullptr && strcmp(norm, kNormNames[i]) == 0) n = i;
  for (const DmtRow& r : kRows) {
    if (strcmp(r.name, name) != 0) continue;
    if (strcmp(r.name, "5MP") == 0) {
      const int t = GetProductType();
      if (t == 0xB102 || t == 0xB107 || t == 0xB20A) return {2688, 1512};
    }
    if (n >= 0 && r.norm[n].w != 0) return r.norm[n];
    return r.other;
  }
  return kUnknownName;
}

}  // namespace

extern "C" {

void ResGetDmt(const char* name, const char* norm, int* width, int* height) {
  Size s = Lookup(name != nullptr ? name : "", norm);
  if (width != nullptr) *width = s.w;
  if (height != nullptr) *height = s.h;
  SLOG(8, 7, "%s %s %d %d", name != nullptr ? name : "(null)", norm != nullptr ? norm : "(null)", s.w, s.h);
}

void ResGetDmtByNorm(const char* name, int norm, int* width, int* height) {
  ResGetDmt(name, norm == 1 ? "PAL" : "NTSC", width, height);
}

}  // extern "C"
