// The code table behind the character-set converters (generated, see
// tools/gen_charset_table.py). Internal to devsdk/platform.
#pragma once

#include <cstdint>

struct CharCodeEntry {
  uint32_t utf8_a;  // the character's 3-byte UTF-8 form, first byte highest
  uint32_t utf8_b;  // its traditional form (form A when it has none of its own)
  uint16_t gb2312;  // GB2312 code of form A, first byte high
  uint16_t big5;    // Big5 code used for the Big5 direction, 0 when none
};

extern const CharCodeEntry g_char_code_table[];
extern const int g_char_code_table_rows;
