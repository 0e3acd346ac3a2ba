// The OSD clock: the date and time text in the ten formats, weekday and
// AM/PM names in English or Chinese (GB2312).
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <atomic>

#include "platform/osd/osd.h"
#include "platform/osd/osd_internal.h"
#include "platform/osd_time_formats.h"

extern "C" {

const char* const week_day_eng[8] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", ""};
// 星期日 .. 星期六 in GB2312.
const char* const week_day_chs[8] = {
    "\xD0\xC7\xC6\xDA\xC8\xD5", "\xD0\xC7\xC6\xDA\xD2\xBB", "\xD0\xC7\xC6\xDA\xB6\xFE", "\xD0\xC7\xC6\xDA\xC8\xFD",
    "\xD0\xC7\xC6\xDA\xCB\xC4", "\xD0\xC7\xC6\xDA\xCE\xE5", "\xD0\xC7\xC6\xDA\xC1\xF9", ""};
const char* const am_pm_eng[3] = {"AM", "PM", ""};
// 上午, 下午 in GB2312.
const char* const am_pm_chs[3] = {"\xC9\xCF\xCE\xE7", "\xCF\xC2\xCE\xE7", ""};

}  // extern "C"

namespace {

std::atomic<int> g_no_weekday{-1};  // /mnt/nand/noweekday.flag, once per process
std::atomic<int> g_ampm_position{1};

// printf's "%0*d" of v, without printf (the clock is drawn every second).
char* AppendNumber(char* p, int v, int width) {
  char digits[12];
  int n = 0;
  const bool negative = v < 0;
  unsigned u = negative ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (negative) *p++ = '-';
  for (int i = n + (negative ? 1 : 0); i < width; ++i) *p++ = '0';
  while (n > 0) *p++ = digits[--n];
  return p;
}

char* AppendText(char* p, const char* text) {
  const size_t n = strlen(text);
  memcpy(p, text, n);
  return p + n;
}

bool NoWeekday() {
  int v = g_no_weekday.load();
  if (v < 0) {
    v = osd::FileExists("/mnt/nand/noweekday.flag") ? 1 : 0;
    g_no_weekday.store(v);
  }
  return v == 1;
}

}  // namespace

namespace osd {
void ResetOutlineFlag();
}

void OsdResetOnceFlagsForTest() {
  g_no_weekday.store(-1);
  osd::ResetOutlineFlag();
}

extern "C" {

void OsdSetAmPmPosition(int position) { g_ampm_position.store(position); }

const char* GetWeekdayName(int weekday) {
  if (NoWeekday() || weekday < 0 || weekday > 6) return "";
  return osd::CurrentLanguage() >= 3 ? week_day_eng[weekday] : week_day_chs[weekday];
}

int GetTimeFormatIndex(const char* name) {
  const int i = osd_time_format_index(name);
  return i < 0 ? 0 : i;
}

int FormatOsdTimeAt(const struct tm* tm, int format, int weekday, int hour12, char* buffer) {
  if (tm == nullptr || buffer == nullptr) return -1;
  const int language = osd::CurrentLanguage();
  const char* sep = language > 2 ? " " : "  ";
  // Date parts by format: 4-digit year, 2-digit year, month, day.
  enum { Y4, Y2, M, D };
  struct DateForm {
    char sep;
    int part[3];
  };
  static const DateForm kForms[10] = {
      {'-', {Y4, M, D}}, {'/', {Y4, M, D}}, {'-', {Y2, M, D}}, {'/', {Y2, M, D}}, {'/', {D, M, Y4}},
      {'-', {D, M, Y4}}, {'/', {M, D, Y4}}, {'-', {M, D, Y4}}, {'/', {M, D, Y4}}, {'-', {M, D, Y4}},
  };
  const DateForm& form = kForms[format >= 0 && format < 10 ? format : 0];
  const int year = tm->tm_year + 1900;
  char date[96], clock[96];
  char* d = date;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) *d++ = form.sep;
    switch (form.part[i]) {
      case Y4: d = AppendNumber(d, year, 4); break;
      case Y2: d = AppendNumber(d, year % 100, 2); break;
      case M: d = AppendNumber(d, tm->tm_mon + 1, 2); break;
      default: d = AppendNumber(d, tm->tm_mday, 2); break;
    }
  }
  if (weekday) {
    d = AppendText(d, sep);
    d = AppendText(d, GetWeekdayName(tm->tm_wday));
  }
  *d = '\0';
  int hour = tm->tm_hour;
  const char* name = nullptr;
  if (hour12) {
    // 00:xx is 12 AM and 12:xx 12 PM, as a 12-hour clock reads.
    const bool pm = hour >= 12;
    hour %= 12;
    if (hour == 0) hour = 12;
    name = language >= 3 ? am_pm_eng[pm ? 1 : 0] : am_pm_chs[pm ? 1 : 0];
  }
  char* c = clock;
  const bool name_first = name != nullptr && g_ampm_position.load() == 0;
  if (name_first) c = AppendText(AppendText(c, name), sep);
  c = AppendNumber(c, hour, 2);
  *c++ = ':';
  c = AppendNumber(c, tm->tm_min, 2);
  *c++ = ':';
  c = AppendNumber(c, tm->tm_sec, 2);
  if (name != nullptr && !name_first) c = AppendText(AppendText(c, sep), name);
  *c = '\0';
  const bool time_first = format >= 4 && format <= 7;
  char whole[200];
  char* w = AppendText(AppendText(AppendText(whole, time_first ? clock : date), sep), time_first ? date : clock);
  size_t n = static_cast<size_t>(w - whole);
  if (n > 63) n = 63;  // the buffer holds 64 bytes
  memcpy(buffer, whole, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

int FormatOsdTime(int format, int weekday, int hour12, char* buffer) {
  // Each stream's OSD draws the clock every second: the broken-down time of
  // a second is taken once per thread.
  thread_local time_t last = static_cast<time_t>(-1);
  thread_local struct tm tm;
  const time_t now = time(nullptr);
  if (now != last) {
    localtime_r(&now, &tm);
    last = now;
  }
  return FormatOsdTimeAt(&tm, format, weekday, hour12, buffer);
}

int DrawOsdTime(unsigned char* bitmap, int format, int weekday, int hour12, int width, int height, int stride,
                int colour, float scale, int outline_colour, int background_colour, int background, int right,
                int bottom, int x, int y) {
  char text[64];
  FormatOsdTime(format, weekday, hour12, text);
  return DrawOsdText(width, height, stride, colour, scale, bitmap, text, outline_colour, background_colour,
                     background, right, bottom, x, y);
}

}  // extern "C"
