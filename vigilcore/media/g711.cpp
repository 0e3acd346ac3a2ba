// G.711 A-law and u-law. Samples are coded as the G.711 reference encoder
// codes 16-bit input: u-law on the top 14 bits (bias 33), A-law on the top
// 13 bits; the cross-law tables are those of the recommendation.
#include "g711.h"

namespace {

constexpr int kSignBit = 0x80;
constexpr int kQuantMask = 0x0F;
constexpr int kSegShift = 4;
constexpr int kSegMask = 0x70;
constexpr int kUlawBias = 0x84;  // 132 on 16 bits, 33 on 14
constexpr int kUlawClip = 8159;  // largest 14-bit magnitude before the bias

// Upper ends of the eight A-law segments.
constexpr int kAlawSegEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};

int Segment(int value, const int* ends) {
  for (int i = 0; i < 8; ++i) {
    if (value <= ends[i]) return i;
  }
  return 8;
}

// u-law to A-law, by magnitude (0 = smallest), one-based A-law magnitude.
const unsigned char kUlawToAlaw[128] = {
    1,   1,   2,   2,   3,   3,   4,   4,   5,   5,   6,   6,   7,   7,   8,   8,
    9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,
    25,  27,  29,  31,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,
    46,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,
    64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,
    80,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,
    97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112,
    113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128};

// A-law to u-law, by magnitude, one-based u-law magnitude.
const unsigned char kAlawToUlaw[128] = {
    1,   3,   5,   7,   9,   11,  13,  15,  16,  17,  18,  19,  20,  21,  22,  23,
    24,  25,  26,  27,  28,  29,  30,  31,  32,  32,  33,  33,  34,  34,  35,  35,
    36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  48,  49,  49,
    50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  64,
    65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,
    80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
    96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127};

}  // namespace

unsigned char G711_LinearToAlaw(int16_t sample) {
  int value = sample >> 3;  // arithmetic: 13-bit
  int mask;
  if (value >= 0) {
    mask = 0xD5;
  } else {
    mask = 0x55;
    value = -value - 1;
  }
  const int seg = Segment(value, kAlawSegEnd);
  if (seg >= 8) return static_cast<unsigned char>(0x7F ^ mask);
  int code = seg << kSegShift;
  code |= (seg < 2 ? value >> 1 : value >> seg) & kQuantMask;
  return static_cast<unsigned char>(code ^ mask);
}

int16_t G711_AlawToLinear(unsigned char code) {
  const int a = code ^ 0x55;
  int t = (a & kQuantMask) << 4;
  const int seg = (a & kSegMask) >> kSegShift;
  if (seg == 0) {
    t += 8;
  } else {
    t += 0x108;
    if (seg > 1) t <<= seg - 1;
  }
  return static_cast<int16_t>((a & kSignBit) != 0 ? t : -t);
}

// Without a branch: the segment is the magnitude's top bit (a sample's sign
// and segment vary from one sample to the next, which a branch mispredicts).
unsigned char G711_LinearToUlaw(int16_t sample) {
  const int value = sample >> 2;  // arithmetic: 14-bit
  const int sign = value >> 31;   // -1 below zero
  const int magnitude = (value ^ sign) - sign;
  // Past the clip the biased value is 8192, one past the top segment, whose
  // code is the top code of segment 7 (0x1FFF's) as well.
  int biased = (magnitude < kUlawClip ? magnitude : kUlawClip) + (kUlawBias >> 2);
  biased = biased < 0x1FFF ? biased : 0x1FFF;
  // Segment 0 ends at 0x3F, each further one at the next power of two.
  const int seg = 26 - __builtin_clz(static_cast<unsigned>(biased | 0x3F));
  const int code = (seg << kSegShift) | ((biased >> (seg + 1)) & kQuantMask);
  return static_cast<unsigned char>(code ^ (0xFF ^ (sign & kSignBit)));
}

int16_t G711_UlawToLinear(unsigned char code) {
  const int u = ~code & 0xFF;
  int t = ((u & kQuantMask) << 3) + kUlawBias;
  t <<= (u & kSegMask) >> kSegShift;
  return static_cast<int16_t>((u & kSignBit) != 0 ? kUlawBias - t : t - kUlawBias);
}

unsigned char G711_AlawToUlaw(unsigned char code) {
  if ((code & 0x80) != 0) return static_cast<unsigned char>(0xFF ^ kAlawToUlaw[code ^ 0xD5]);
  return static_cast<unsigned char>(0x7F ^ kAlawToUlaw[code ^ 0x55]);
}

unsigned char G711_UlawToAlaw(unsigned char code) {
  if ((code & 0x80) != 0) return static_cast<unsigned char>(0xD5 ^ (kUlawToAlaw[0xFF ^ code] - 1));
  return static_cast<unsigned char>(0x55 ^ (kUlawToAlaw[0x7F ^ code] - 1));
}

int G711_EncodeAlaw(unsigned char* out, const int16_t* in, int bytes) {
  const int n = bytes > 0 ? bytes / 2 : 0;
  for (int i = 0; i < n; ++i) out[i] = G711_LinearToAlaw(in[i]);
  return n;
}

int G711_EncodeUlaw(unsigned char* out, const int16_t* in, int bytes) {
  const int n = bytes > 0 ? bytes / 2 : 0;
  for (int i = 0; i < n; ++i) out[i] = G711_LinearToUlaw(in[i]);
  return n;
}

int G711_DecodeAlaw(int16_t* out, const unsigned char* in, int count) {
  if (count <= 0) return 0;
  for (int i = 0; i < count; ++i) out[i] = G711_AlawToLinear(in[i]);
  return count * 2;
}

int G711_DecodeUlaw(int16_t* out, const unsigned char* in, int count) {
  if (count <= 0) return 0;
  for (int i = 0; i < count; ++i) out[i] = G711_UlawToLinear(in[i]);
  return count * 2;
}

int G711_AlawBufToUlaw(unsigned char* out, const unsigned char* in, int count) {
  if (count <= 0) return 0;
  for (int i = 0; i < count; ++i) out[i] = G711_AlawToUlaw(in[i]);
  return count;
}

int G711_UlawBufToAlaw(unsigned char* out, const unsigned char* in, int count) {
  if (count <= 0) return 0;
  for (int i = 0; i < count; ++i) out[i] = G711_UlawToAlaw(in[i]);
  return count;
}
