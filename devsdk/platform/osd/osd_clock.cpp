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
  const int y = tm->tm_year + 1900, m = tm->tm_mon + 1, d = tm->tm_mday;
  char date[64];
  switch (format) {
    case 1: snprintf(date, sizeof date, "%04d/%02d/%02d", y, m, d); break;
    case 2: snprintf(date, sizeof date, "%02d-%02d-%02d", y % 100, m, d); break;
    case 3: snprintf(date, sizeof date, "%02d/%02d/%02d", y % 100, m, d); break;
    case 4: snprintf(date, sizeof date, "%02d/%02d/%04d", d, m, y); break;
    case 5: snprintf(date, sizeof date, "%02d-%02d-%04d", d, m, y); break;
    case 6:
    case 8: snprintf(date, sizeof date, "%02d/%02d/%04d", m, d, y); break;
    case 7:
    case 9: snprintf(date, sizeof date, "%02d-%02d-%04d", m, d, y); break;
    default: snprintf(date, sizeof date, "%04d-%02d-%02d", y, m, d); break;
  }
  if (weekday) {
    const size_t n = strlen(date);
    snprintf(date + n, sizeof date - n, "%s%s", sep, GetWeekdayName(tm->tm_wday));
  }
  char time_text[48];
  if (hour12) {
    // 00:xx is 12 AM and 12:xx 12 PM, as a 12-hour clock reads.
    const bool pm = tm->tm_hour >= 12;
    int h = tm->tm_hour % 12;
    if (h == 0) h = 12;
    const char* name = language >= 3 ? am_pm_eng[pm ? 1 : 0] : am_pm_chs[pm ? 1 : 0];
    if (g_ampm_position.load() == 0)
      snprintf(time_text, sizeof time_text, "%s%s%02d:%02d:%02d", name, sep, h, tm->tm_min, tm->tm_sec);
    else
      snprintf(time_text, sizeof time_text, "%02d:%02d:%02d%s%s", h, tm->tm_min, tm->tm_sec, sep, name);
  } else {
    snprintf(time_text, sizeof time_text, "%02d:%02d:%02d", tm->tm_hour, tm->tm_min, tm->tm_sec);
  }
  const bool time_first = format >= 4 && format <= 7;
  return snprintf(buffer, 64, "%s%s%s", time_first ? time_text : date, sep, time_first ? date : time_text);
}

int FormatOsdTime(int format, int weekday, int hour12, char* buffer) {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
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
