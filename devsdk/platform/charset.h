// Conversion of Chinese text between UTF-8, GB2312 and Big5 through the
// library's one code table. Bytes that are no Chinese character pass through.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Character functions: in points at the character's first byte; the result
// goes to out and its byte count (0 when the character is not in the table)
// to *out_len. A non-zero flag gives the traditional form.
void utf8_2_gb2312(const char* in, char* out, int* out_len);
void gb2312_2_utf8(const char* in, char* out, int* out_len, int flag);
void utf8_2_gbkbig5(const char* in, char* out, int* out_len);
void gbkbig5_2_utf8(const char* in, char* out, int* out_len, int flag);

// String functions: dst holds at least CHARSET_STR_MAX bytes and receives at
// most CHARSET_STR_MAX - 1 bytes of text and the NUL; a character that does
// not fit whole ends the text. A null src gives an empty dst, a null dst does
// nothing.
#define CHARSET_STR_MAX 200
void str_utf8_2_gb2312(const char* src, char* dst);
void str_gb2312_2_utf8(const char* src, char* dst, int flag);
void str_utf8_2_gbkbig5(const char* src, char* dst);
void str_gbkbig5_2_utf8(const char* src, char* dst, int flag);

// Logs every row of the table.
void show_utf8_table(void);

#ifdef __cplusplus
}

// The string conversions into a field of out_size bytes (the configuration's
// fields): converted in a CHARSET_STR_MAX scratch, then cut before the first
// character that does not fit whole, NUL-terminated.
void CharsetUtf8ToGb2312Field(const char* in, char* out, size_t out_size);
void CharsetGb2312ToUtf8Field(const char* in, char* out, size_t out_size);
#endif
