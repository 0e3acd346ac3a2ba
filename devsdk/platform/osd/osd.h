// OSD text rendering: texts stamped on the video (channel title, clock, user
// texts) as 24-bit bitmaps that the media service overlays on the picture.
// Texts are GB2312; ASCII comes from the built-in 8x16 font, Chinese from
// the font file /opt/ch/hzk* (or 17 built-in rare glyphs).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "base/media_config.h"

#define OSD_ASCII_FIRST 32
#define OSD_ASCII_LAST 194
#define OSD_UNCOMMON_GLYPHS 17
#define OSD_MAX_LINES 20
#define OSD_TITLE_SIZE 200

// Bitmap size (multiples of 16), position (even) and scale of one OSD.
struct OsdGeometry {
  int width;
  int height;
  int x;
  int y;
  float scale;
};

// One built-in rare glyph: its GB code (first byte << 8 | second) and 256
// characters, '1' set and '_' clear, row by row.
struct OsdUncommonGlyph {
  uint32_t code;
  char bits[257];
};

// The OSD fields of the encoder's settings as the media service takes them.
struct OsdOverlayMsg {
  int32_t time_format;  // index in time_fmt_list
  int32_t style;
  int32_t overlay_fps;
  int32_t font_size;
  int32_t time_pos_x;
  int32_t time_pos_y;
  int32_t time_pos_type;
  int32_t title_pos_x;
  int32_t title_pos_y;
  int32_t title_pos_type;
  char title[OSD_TITLE_SIZE];  // NUL-terminated
};

#ifdef __cplusplus
extern "C" {
#endif

extern const unsigned char acFont8x16[OSD_ASCII_LAST - OSD_ASCII_FIRST + 1][16];
extern const struct OsdUncommonGlyph uncommonFont16x16[OSD_UNCOMMON_GLYPHS];
extern const char* const week_day_eng[8];
extern const char* const week_day_chs[8];
extern const char* const am_pm_eng[3];
extern const char* const am_pm_chs[3];

int MakeOsdColor(int r, int g, int b);

// Loads the font file for the OSD language (1 and 2 Chinese, 3 and above
// English); 0 or -1.
int osd_init_overlay(int language);
void osd_free_font(void);

// One glyph at (x, y) of a bitmap of `stride` pixels a row; every pixel
// written lies inside clip_width x clip_height.
void draw_ascii(int code, int x, int y, int stride, float scale, unsigned char* bitmap, int colour,
                int outline_colour, int background_colour, int background, int clip_width, int clip_height);
void draw_hz(const unsigned char* hz, int x, int y, int stride, float scale, unsigned char* bitmap, int colour,
             int outline_colour, int background_colour, int background, int clip_width, int clip_height);
// 1 drawn, 0 when the code is no built-in glyph.
int draw_uncommon_hz(uint32_t code, int x, int y, int stride, float scale, unsigned char* bitmap, int colour,
                     int outline_colour, int background_colour, int background, int clip_width, int clip_height);

// Lines separated by "^"; 0, or -1 without a bitmap or text.
int DrawOsdText(int width, int height, int stride, int colour, float scale, unsigned char* bitmap, const char* text,
                int outline_colour, int background_colour, int background, int right, int bottom, int x, int y);
int DrawOsdLine(int width, int height, int stride, int colour, float scale, unsigned char* bitmap, const char* text,
                int outline_colour, int background_colour, int background, int right, int bottom, int x, int y);
int DrawOsdString(int width, int height, int stride, int colour, float scale, unsigned char* bitmap,
                  const char* text, int outline_colour, int background_colour, int background, int right, int bottom,
                  int x, int y);
int DrawOsdTime(unsigned char* bitmap, int format, int weekday, int hour12, int width, int height, int stride,
                int colour, float scale, int outline_colour, int background_colour, int background, int right,
                int bottom, int x, int y);
void FillOsdRect(int width, int rows, unsigned char* bitmap, int colour);

// The clock text of now into buffer (at least 64 bytes); its length.
int FormatOsdTime(int format, int weekday, int hour12, char* buffer);
// The same for a given broken-down time.
int FormatOsdTimeAt(const struct tm* tm, int format, int weekday, int hour12, char* buffer);
// Where the AM/PM name stands: 0 before the time, else after it (default).
void OsdSetAmPmPosition(int position);
const char* GetWeekdayName(int weekday);
int GetTimeFormatIndex(const char* name);

int GetOsdTextExtent(const char* text, int* lines);
float GetOsdScale(int width, int height, int size_type);
int OsdCornerCode(int h, int v);
int OsdPointCode(int percent_point, int h, int v);

void getBmpSize(int width_limit, const char* text, struct OsdGeometry* geometry, int min_lines, int min_columns);
void getBmpPos(int percent, int point, struct OsdGeometry* geometry, int width, float scale, int bmp_width,
               int height, int bmp_height);
// The title (clock 0) or the clock (clock 1) of an encoder's OSD settings on
// a picture of the resolution and norm (rotated: width and height swapped).
int getBmpsetting(const struct Overlay* osd, int clock, const char* resolution, int norm, int rotated,
                  struct OsdGeometry* geometry);
int getUserosdBmpsetting(const struct UserOSD* osd, const char* resolution, int norm, int rotated, int min_lines,
                         int min_columns, struct OsdGeometry* geometry);

int FormatOsdTitle(char* buffer, int size, const char* title, int mode, int fps, int bit_rate, int kbyte, int show_fps,
                   const char* encoder, const char* resolution, const char* bit_rate_mode, const char* extra1,
                   const char* extra2);
int format_encode_overlay_msg(const struct Overlay* osd, struct OsdOverlayMsg* msg);

// Diagnostics through slog_show (mode as there).
void DumpHzGlyph(const unsigned char* hz, int mode);
void DumpAsciiGlyph(int code, int mode);
void PrintHzGlyph(const unsigned char* hz, int mode);
void PrintAsciiGlyph(int code, int mode);
void PrintOsdText(const char* text, int mode);

#ifdef __cplusplus
}

// Forget the flags read once per process (the no-weekday flag and the
// GB28181 outline rule), for tests.
void OsdResetOnceFlagsForTest();
#endif
