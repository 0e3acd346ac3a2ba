#include "platform/charset.h"

#include <algorithm>
#include <initializer_list>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/slog.h"
#include "platform/charset_table.h"

namespace {

constexpr uint16_t kNoRow = 0xFFFF;

// Lookup indexes, built once from the table. Each keeps the first row that
// carries a key, as a scan of the table in order would find it.
struct Indexes {
  std::vector<uint16_t> utf8;  // code point of form A or B -> row
  std::vector<uint16_t> gb;    // code -> row
  std::vector<uint16_t> big5;  // code -> row
};

// The code point of a 3-byte UTF-8 sequence, or -1 when the bytes are none.
int CodePoint(uint32_t key) {
  const uint32_t b0 = key >> 16, b1 = (key >> 8) & 0xFF, b2 = key & 0xFF;
  if ((b0 & 0xF0) != 0xE0 || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return -1;
  return static_cast<int>((b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F));
}

const Indexes& Index() {
  static Indexes* idx = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    Indexes* x = new Indexes;
    x->gb.assign(65536, kNoRow);
    x->big5.assign(65536, kNoRow);
    x->utf8.assign(65536, kNoRow);
    for (int i = 0; i < g_char_code_table_rows; ++i) {
      const CharCodeEntry& e = g_char_code_table[i];
      const uint16_t row = static_cast<uint16_t>(i);
      for (uint32_t form : {e.utf8_a, e.utf8_b}) {
        const int cp = CodePoint(form);
        if (cp >= 0 && x->utf8[cp] == kNoRow) x->utf8[cp] = row;
      }
      if (x->gb[e.gb2312] == kNoRow) x->gb[e.gb2312] = row;
      if (e.big5 != 0 && x->big5[e.big5] == kNoRow) x->big5[e.big5] = row;
    }
    idx = x;  // published by call_once
  });
  return *idx;
}

const CharCodeEntry* FindUtf8(uint32_t key) {
  const int cp = CodePoint(key);
  if (cp < 0) return nullptr;
  const uint16_t row = Index().utf8[static_cast<size_t>(cp)];
  return row == kNoRow ? nullptr : &g_char_code_table[row];
}

const CharCodeEntry* FindCode(const std::vector<uint16_t>& index, const char* in) {
  const unsigned code = static_cast<unsigned char>(in[0]) << 8 | static_cast<unsigned char>(in[1]);
  const uint16_t row = index[code];
  return row == kNoRow ? nullptr : &g_char_code_table[row];
}

uint32_t Utf8Key(const char* in) {
  return static_cast<uint32_t>(static_cast<unsigned char>(in[0])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(in[1])) << 8 | static_cast<unsigned char>(in[2]);
}

void PutCode(uint16_t code, char* out, int* out_len) {
  out[0] = static_cast<char>(code >> 8);
  out[1] = static_cast<char>(code & 0xFF);
  *out_len = 2;
}

void PutUtf8(uint32_t v, char* out, int* out_len) {
  out[0] = static_cast<char>(v >> 16);
  out[1] = static_cast<char>((v >> 8) & 0xFF);
  out[2] = static_cast<char>(v & 0xFF);
  *out_len = 3;
}

// The length of the UTF-8 sequence a byte above 0x80 starts; 1 for a byte
// that starts none (it is dropped alone).
int Utf8SeqLen(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// Bytes 1..n-1 after p are all there (no NUL among them).
bool Whole(const char* p, int n) {
  for (int i = 1; i < n; ++i)
    if (p[i] == '\0') return false;
  return true;
}

using CharFn = void (*)(const char* in, char* out, int* out_len);

// UTF-8 to a two-byte set: a character starts at or above 198 bytes written
// only when it fits, an ASCII byte below 199. The index is looked up inline;
// a miss goes through the character function, which logs it.
int FromUtf8(const char* src, char* dst, bool big5, CharFn miss) {
  const Indexes& idx = Index();
  int n = 0;
  const char* p = src;
  while (*p != '\0') {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 0x80) {
      if (n >= 199) break;
      dst[n++] = *p++;
      continue;
    }
    if (n >= 198) break;
    const int len = Utf8SeqLen(c);
    if (!Whole(p, len)) break;  // cut by the end of the text
    if (len == 3) {
      const int cp = CodePoint(Utf8Key(p));
      const uint16_t row = cp < 0 ? kNoRow : idx.utf8[static_cast<size_t>(cp)];
      const uint16_t code = row == kNoRow ? 0 : (big5 ? g_char_code_table[row].big5 : g_char_code_table[row].gb2312);
      if (code != 0) {
        dst[n++] = static_cast<char>(code >> 8);
        dst[n++] = static_cast<char>(code & 0xFF);
      } else {
        int got = 0;
        miss(p, dst + n, &got);
      }
    }
    p += len;
  }
  dst[n] = '\0';
  return n;
}

// A two-byte set to UTF-8: a character only below 197 bytes written.
int ToUtf8(const char* src, char* dst, int flag, const std::vector<uint16_t>& index) {
  int n = 0;
  const char* p = src;
  while (*p != '\0') {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 0x80) {
      if (n >= 199) break;
      dst[n++] = *p++;
      continue;
    }
    if (n >= 197) break;
    if (p[1] == '\0') break;  // a lead byte without its second byte
    const CharCodeEntry* e = FindCode(index, p);
    if (e != nullptr) {
      int got = 0;
      PutUtf8(flag != 0 ? e->utf8_b : e->utf8_a, dst + n, &got);
      n += got;
    }
    p += 2;
  }
  dst[n] = '\0';
  return n;
}

// The input as lower-case hexadecimal (at most 63 bytes shown) for the
// "inlen" line, built only when the line would be sent.
bool InputHex(const char* src, char (&hex)[2 * 63 + 1]) {
  if (!slog_would_print(8, 7)) return false;
  static const char kHex[] = "0123456789abcdef";
  const size_t shown = std::min<size_t>(strlen(src), 63);
  for (size_t i = 0; i < shown; ++i) {
    const unsigned char b = static_cast<unsigned char>(src[i]);
    hex[2 * i] = kHex[b >> 4];
    hex[2 * i + 1] = kHex[b & 0xF];
  }
  hex[2 * shown] = '\0';
  return true;
}

// Cut before the first character that does not fit in out_size - 1 bytes;
// char_len gives a character's length from its first byte.
void CutInto(const char* text, char* out, size_t out_size, int (*char_len)(unsigned char)) {
  if (out == nullptr || out_size == 0) return;
  size_t n = 0;
  const size_t len = strlen(text);
  while (n < len) {
    const size_t step = static_cast<size_t>(char_len(static_cast<unsigned char>(text[n])));
    if (n + step > len || n + step > out_size - 1) break;
    n += step;
  }
  std::memcpy(out, text, n);
  out[n] = '\0';
}

int GbCharLen(unsigned char c) { return c > 0x80 ? 2 : 1; }
int Utf8CharLen(unsigned char c) { return c < 0x80 ? 1 : Utf8SeqLen(c); }

}  // namespace

extern "C" {

void utf8_2_gb2312(const char* in, char* out, int* out_len) {
  *out_len = 0;
  const uint32_t key = Utf8Key(in);
  const CharCodeEntry* e = FindUtf8(key);
  if (e == nullptr) {
    SLOGF(8, 7, "not found %#x\n", key);
    return;
  }
  PutCode(e->gb2312, out, out_len);
}

void gb2312_2_utf8(const char* in, char* out, int* out_len, int flag) {
  *out_len = 0;
  const CharCodeEntry* e = FindCode(Index().gb, in);
  if (e != nullptr) PutUtf8(flag != 0 ? e->utf8_b : e->utf8_a, out, out_len);
}

void utf8_2_gbkbig5(const char* in, char* out, int* out_len) {
  *out_len = 0;
  const uint32_t key = Utf8Key(in);
  const CharCodeEntry* e = FindUtf8(key);
  if (e == nullptr || e->big5 == 0) {
    SLOGF(8, 7, "not found %#x\n", key);
    return;
  }
  PutCode(e->big5, out, out_len);
}

void gbkbig5_2_utf8(const char* in, char* out, int* out_len, int flag) {
  *out_len = 0;
  const CharCodeEntry* e = FindCode(Index().big5, in);
  if (e != nullptr) PutUtf8(flag != 0 ? e->utf8_b : e->utf8_a, out, out_len);
}

void str_utf8_2_gb2312(const char* src, char* dst) {
  if (dst == nullptr) return;
  if (src == nullptr) {
    dst[0] = '\0';
    return;
  }
  char hex[2 * 63 + 1];
  if (InputHex(src, hex)) SLOGF(8, 7, "inlen %d: %s\n", static_cast<int>(strlen(src)), hex);
  const int n = FromUtf8(src, dst, false, utf8_2_gb2312);
  SLOGF(8, 7, "outlen %d, %s\n", n, dst);
}

void str_gb2312_2_utf8(const char* src, char* dst, int flag) {
  if (dst == nullptr) return;
  if (src == nullptr) {
    dst[0] = '\0';
    return;
  }
  const int n = ToUtf8(src, dst, flag, Index().gb);
  SLOGF(8, 7, "outlen %d, %s\n", n, dst);
}

void str_utf8_2_gbkbig5(const char* src, char* dst) {
  if (dst == nullptr) return;
  if (src == nullptr) {
    dst[0] = '\0';
    return;
  }
  const int n = FromUtf8(src, dst, true, utf8_2_gbkbig5);
  SLOGF(8, 7, "outlen %d, %s\n", n, dst);
}

void str_gbkbig5_2_utf8(const char* src, char* dst, int flag) {
  if (dst == nullptr) return;
  if (src == nullptr) {
    dst[0] = '\0';
    return;
  }
  const int n = ToUtf8(src, dst, flag, Index().big5);
  SLOGF(8, 7, "outlen %d, %s\n", n, dst);
}

void show_utf8_table(void) {
  for (int i = 0; i < g_char_code_table_rows; ++i) {
    const CharCodeEntry& e = g_char_code_table[i];
    SLOGF(8, 7, "%d %#x, %#x, %#x, %#x\n", i, e.utf8_a, e.utf8_b, e.gb2312, e.big5);
  }
}

}  // extern "C"

void CharsetUtf8ToGb2312Field(const char* in, char* out, size_t out_size) {
  if (out == nullptr || out_size == 0) return;
  char scratch[CHARSET_STR_MAX];
  str_utf8_2_gb2312(in, scratch);
  CutInto(scratch, out, out_size, GbCharLen);
}

void CharsetGb2312ToUtf8Field(const char* in, char* out, size_t out_size) {
  if (out == nullptr || out_size == 0) return;
  char scratch[CHARSET_STR_MAX];
  str_gb2312_2_utf8(in, scratch, 0);
  CutInto(scratch, out, out_size, Utf8CharLen);
}
