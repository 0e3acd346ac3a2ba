// Helpers shared by the configuration readers and writers: escaping,
// attribute conversion, time-of-day text, server lookups, Wi-Fi name tables,
// the weekly schedule test and the motion-detection grid. The media and alarm
// lookups and the printouts are in config/config_lookup.h.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "base/alarm_config.h"
#include "base/media_config.h"
#include "base/server_config.h"
#include "base/time_span.h"

struct MdGroup {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
CFG_LAYOUT(MdGroup, 16);

struct MdCellRect {
  int32_t enable;
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
CFG_LAYOUT(MdCellRect, 20);

enum { kMdMaxColumns = 22, kMdMaxRows = 18 };

extern "C" {

// Both escapers take the output's size and never write past it; a value
// that does not fit is cut before the first character (or entity) that
// would not fit. Six times the text's length plus one always fits
// (twice plus one for BackslashEscape). XmlEscape is XmlAttrEscape
// (base/xml_escape.h) with &apos;, into a fixed buffer.
char* XmlEscape(char* out, size_t out_size, const char* text);
char* BackslashEscape(char* out, size_t out_size, const char* text);

// Leading decimal; beyond the int32 range it saturates at 2147483647 or
// -2147483648 (narrow fields then keep their low bits of that).
int StrToIntOrZero(const char* text);
char* SafeStrCopy(char* buf, size_t size, const char* text);
void GetTime(const char* text, int* hour, int* minute, int* second);
char* FormatTimeOfDay(char buf[12], int hour, int minute, int second);

uint32_t IPStr2Num(const char* text);
const char* IPNum2Str(uint32_t addr);

FTPConfig* GetFtpServerByID(FTPConfig* list, int id);
SMTPConfig* GetSmtpServerByID(ServerConfig* cfg, int id);

int WifiModeFromStr(const char* text);
int WifiRegionFromStr(const char* text);
int WepAuthFromStr(const char* text);

int IsInTimeSpanList(const TimeSpanList* list, const struct tm* now);

// Motion grid to rectangular groups, at most max_groups of them (below 1:
// none). `groups` holds at least max(4, max_groups) entries, as every
// caller's array does: with a maximum of 2 or more, one single group is
// replaced by its two or four parts.
int get_md_goups(int columns, int rows, const char* grid, MdGroup* groups, int max_groups);
int MdGridToRects(int width, int height, int columns, int rows, const char* grid, MdCellRect* rects,
                  int count);
void SortIntPair(int* a, int* b);
int RectsOverlap(int ax1, int ay1, int ax2, int ay2, int bx1, int by1, int bx2, int by2);

}  // extern "C"
