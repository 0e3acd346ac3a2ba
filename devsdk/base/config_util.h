// Helpers shared by the configuration readers and writers: escaping,
// attribute conversion, time-of-day text, entry lookups, Wi-Fi name tables,
// the weekly schedule test and the motion-detection grid.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "config/alarm_config.h"
#include "config/media_config.h"
#include "config/server_config.h"
#include "config/time_span.h"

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
// (twice plus one for BackslashEscape).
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

// Lookups by number: the entry, or NULL after a log line.
EncodeConfig* GetVideoEncodeCfgByID(Video* video, int id);
AlarmChannel* GetAlarmChannelByID(InputAlarm* input, int id);
OutputChannel* GetOutputChannelByID(OutputAlarm* output, int id);

// Diagnostics printouts (mode 0 standard output, 1 the library logger).
void ShowSize(int mode);
void ShowAlarmSize(int mode);
void ShowMediaConfig(const MediaConfig* cfg, int mode);

// The licence-plate alarm's actions from /tmp/oem/app/lpr.action.xml, or
// the defaults (outputs 1 and 2, one play) when the file is absent.
int read_lpr_config(IOOutputAction* out, AudioPlayAction* play);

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
