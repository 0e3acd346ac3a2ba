// OSD geometry: text extent, the scale factor for a picture size, the size
// and position of each OSD bitmap, the title text and the media service's
// overlay record.
#include <stdio.h>
#include <string.h>

#include <string>

#include "base/slog.h"
#include "platform/charset.h"
#include "platform/media_util.h"
#include "platform/osd/osd.h"
#include "platform/osd/osd_internal.h"
#include "platform/product_table.h"

namespace {

int AlignUp(int v, int a) { return (v + a - 1) / a * a; }

// One row of the scale table: a picture-size test and the scale for size
// types 0, 1 and 2.
struct ScaleRow {
  bool (*match)(int w, int h);
  float scale[3];
};

const ScaleRow kScalePlain[] = {
    {[](int w, int h) { return w >= 3000 && h >= 2000; }, {5, 9, 11}},
    {[](int w, int h) { return w > 2688 && h > 1520; }, {4, 7, 9}},
    {[](int w, int h) { return w <= 1920 && w > 640 && h > 480; }, {2, 3, 4}},
    {[](int w, int) { return w <= 1920; }, {1, 2, 3}},
    {[](int, int h) { return h > 1080; }, {3, 5, 7}},
    {[](int, int h) { return h > 480; }, {2, 3, 4}},
    {[](int, int) { return true; }, {1, 2, 3}},
};

// With the GB28181 or the hik rule.
const ScaleRow kScaleFlagged[] = {
    {[](int w, int h) { return w >= 3000 && h >= 2000; }, {5, 6, 7}},
    {[](int w, int h) { return w > 2688 && h > 1520; }, {4, 5, 6}},
    {[](int w, int) { return w < 640; }, {1, 2, 3}},
    {[](int w, int h) { return h > 719 && w > 1279; }, {3, 4, 5}},
    {[](int w, int h) { return w > 1920 && h > 719; }, {3, 4, 5}},
    {[](int, int h) { return h > 479; }, {2, 3, 4}},
    {[](int, int h) { return h > 359; }, {1.5f, 2.5f, 3.5f}},
    {[](int, int) { return true; }, {1, 2, 3}},
};

float Lookup(const ScaleRow* rows, size_t n, int w, int h, int t) {
  for (size_t i = 0; i < n; ++i)
    if (rows[i].match(w, h)) return rows[i].scale[t];
  return 1;
}

// Longest line (bytes, with two per Chinese character) and line count, as
// the drawing lays the text out.
int Extent(const char* text, int* lines) {
  int n = 1, longest = 0, cur = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0;) {
    if (*p == '^') {
      if (n == OSD_MAX_LINES) break;
      ++n;
      cur = 0;
      ++p;
      continue;
    }
    if (*p <= 0x80) {
      cur += 1;
      p += 1;
    } else {
      if (p[1] == 0) break;
      cur += 2;
      p += 2;
    }
    if (cur > longest) longest = cur;
  }
  if (lines != nullptr) *lines = n;
  return longest;
}

void PictureSize(const char* resolution, int norm, int rotated, int* w, int* h) {
  *w = 0;
  *h = 0;
  ResGetDmtByNorm(resolution != nullptr ? resolution : "", norm, w, h);
  if (rotated) {
    const int t = *w;
    *w = *h;
    *h = t;
  }
}

// A position pair of the settings as getBmpPos takes it: a corner, or percent
// coordinates packed low (x) and high (y).
void PositionPoint(int pos_type, int pos_x, int pos_y, int* percent, int* point) {
  if (pos_type == 1) {
    *percent = 1;
    *point = (pos_x & 0xFFFF) | (pos_y & 0xFFFF) << 16;
  } else {
    *percent = 0;
    *point = OsdCornerCode(pos_x, pos_y);
  }
}

}  // namespace

extern "C" {

int GetOsdTextExtent(const char* text, int* lines) {
  if (text == nullptr) {
    if (lines != nullptr) *lines = 0;
    return 0;
  }
  return Extent(text, lines);
}

float GetOsdScale(int width, int height, int size_type) {
  const int w = width > height ? width : height;
  const int h = width > height ? height : width;
  const bool gb = osd::FileExists(osd::kFlagGb28181);
  int t = size_type;
  if (t < 0 || t >= (gb ? 4 : 3)) t = 0;
  if (osd::FileExists("/opt/ch/flag.osd.64x64") || osd::FileExists("/mnt/nand/flag.osd.64x64")) {
    int s = h / 270;
    return static_cast<float>(s < 1 ? 1 : s > 4 ? 4 : s);
  }
  if (t == 3) {
    if (w > 1920 && h > 1080) return 5;
    if (w <= 1080) return (w > 704 && h > 576) ? 3 : 2;
    return h > 720 ? 4 : h > 576 ? 3 : 2;
  }
  if (!gb && !osd::FileExists(osd::kFlagHik))
    return Lookup(kScalePlain, sizeof kScalePlain / sizeof kScalePlain[0], w, h, t);
  return Lookup(kScaleFlagged, sizeof kScaleFlagged / sizeof kScaleFlagged[0], w, h, t);
}

int OsdCornerCode(int h, int v) {
  if (h == 2 || v == 2) return 4;
  if (h == 0 && v == 0) return 0;
  if (h == 0 && v == 1) return 1;
  if (h == 1 && v == 0) return 2;
  if (h == 1 && v == 1) return 3;
  return 4;
}

int OsdPointCode(int percent_point, int h, int v) {
  if (percent_point != 0) return percent_point;
  return OsdCornerCode(h, v);
}

void getBmpSize(int width_limit, const char* text, struct OsdGeometry* geometry, int min_lines, int min_columns) {
  if (geometry == nullptr) return;
  const float s = geometry->scale;
  int lines = 0;
  int longest = Extent(text != nullptr ? text : "", &lines);
  if (longest < 1) longest = 1;
  int width = AlignUp(static_cast<int>(longest * 8 * s), 16);
  int height = osd::FileExists(osd::kFlagGb28181) ? AlignUp(static_cast<int>(lines * 18 * s - 2 * s), 16)
                                                   : AlignUp(static_cast<int>(lines * 16 * s), 16);
  if (min_lines > 0 && min_columns > 0) {
    const int min_h = AlignUp(static_cast<int>(min_lines * 16 * s), 16);
    if (height < min_h) height = min_h;
  } else if (min_columns > 0) {
    const int min_w = AlignUp(static_cast<int>(min_columns * 8 * s), 16);
    if (width < min_w) width = min_w;
  }
  if (height == 0) height = static_cast<int>(16 * s);
  if (width > width_limit) width = width_limit;
  geometry->width = width;
  geometry->height = height;
  SLOGF(8, 7, "bmp size %dX%d\n", width, height);
}

void getBmpPos(int percent, int point, struct OsdGeometry* geometry, int width, float scale, int bmp_width, int height,
               int bmp_height) {
  if (geometry == nullptr) return;
  int x = geometry->x, y = geometry->y;
  if (percent) {
    int xp = point & 0xFFFF, yp = (point >> 16) & 0xFFFF;
    if (xp > 100) xp = 100;
    if (yp > 100) yp = 100;
    const int free_x = width - bmp_width > 0 ? width - bmp_width : 0;
    const int free_y = height - bmp_height > 0 ? height - bmp_height : 0;
    x = free_x * xp / 100;
    y = free_y * yp / 100;
    if (x + bmp_width > width) x = free_x;
    if (y + bmp_height > height) y = free_y;
  } else {
    int left, right, top, bottom;
    if (osd::FileExists(osd::kFlagGb28181)) {
      left = static_cast<int>(32 * scale);
      right = static_cast<int>(32 * scale);
      top = static_cast<int>(16 * scale);
      bottom = static_cast<int>(16 * scale);
    } else {
#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
      // The supervisor's build keeps its margins in step with the text size.
      left = right = top = bottom = static_cast<int>(16 * scale);
#else
      left = right = top = bottom = 16;
#endif
    }
    int lx = left, rx = width - bmp_width - right, ty = top, by = height - bmp_height - bottom;
    if (lx < 16) lx = 16;
    if (rx < 16) rx = 16;
    if (ty < 16) ty = 16;
    if (by < 16) by = 16;
    switch (point) {
      case 0: x = lx; y = ty; break;
      case 1: x = lx; y = by; break;
      case 2: x = rx; y = ty; break;
      case 3: x = rx; y = by; break;
      default: break;
    }
    SLOG(8, 7, "point=%d, [width, height]=[%d, %d], [left, top]=[%d, %d], [right, bottom]=[%d, %d]", point, width,
         height, lx, ty, rx, by);
  }
  geometry->x = (x + 1) & ~1;
  geometry->y = (y + 1) & ~1;
}

int getBmpsetting(const struct Overlay* osd, int clock, const char* resolution, int norm, int rotated,
                  struct OsdGeometry* geometry) {
  if (osd == nullptr || geometry == nullptr) return -1;
  int w, h;
  PictureSize(resolution, norm, rotated, &w, &h);
  SLOG(8, 7, "picture size is [%d, %d], resolution name is %s", w, h, resolution != nullptr ? resolution : "");
  geometry->scale = GetOsdScale(w, h, osd->Fontsize);
  char sample[CHARSET_STR_MAX + 128];
  int percent, point;
  if (clock) {
    char name[sizeof osd->TimeFormat + 1];
    memcpy(name, osd->TimeFormat, sizeof osd->TimeFormat);
    name[sizeof osd->TimeFormat] = '\0';
    FormatOsdTime(GetTimeFormatIndex(name), osd->Week, osd->time24or12, sample);
    PositionPoint(osd->TimePosType, osd->TimePosX, osd->TimePosY, &percent, &point);
  } else {
    char utf8[kOsdTitleSize + 1];
    memcpy(utf8, osd->Title, kOsdTitleSize);
    utf8[kOsdTitleSize] = '\0';
    char gb[CHARSET_STR_MAX];
    str_utf8_2_gb2312(utf8, gb);
    std::string text = gb;
    const int mode = osd->Style;
    if (mode == 1 || mode == 3) text += std::string(" H264 ") + (resolution != nullptr ? resolution : "");
    if (mode == 2 || mode == 3) text += " AVBR xxxxkbps";
    if ((mode >= 1 && mode <= 3) || osd->ovlayfps) text += " xxfps";
    const int product = GetProductType();
    if (product == 4098 || product == 4099) text += " GSM/WCDMA/LTE <<<<<";
    snprintf(sample, sizeof sample, "%s", text.c_str());
    PositionPoint(osd->TitlePosType, osd->TitlePosX, osd->TitlePosY, &percent, &point);
  }
  int lines = 0;
  const int longest = Extent(sample, &lines);
  SLOG(8, 7, "resolution=%s, titleValue=%s,  max_line_length=%d, lineCount = %d, factor=%d",
       resolution != nullptr ? resolution : "", sample, longest, lines, static_cast<int>(geometry->scale));
  getBmpSize(w, sample, geometry, 0, 0);
  getBmpPos(percent, point, geometry, w, geometry->scale, geometry->width, h, geometry->height);
  SLOG(8, 7, "bmpPoint=[%d, %d]", geometry->x, geometry->y);
  return 0;
}

int getUserosdBmpsetting(const struct UserOSD* osd, const char* resolution, int norm, int rotated, int min_lines,
                         int min_columns, struct OsdGeometry* geometry) {
  if (osd == nullptr || geometry == nullptr) return -1;
  int w, h;
  PictureSize(resolution, norm, rotated, &w, &h);
  geometry->scale = GetOsdScale(w, h, osd->Fontsize);
  char utf8[kOsdTitleSize + 1];
  memcpy(utf8, osd->title, kOsdTitleSize);
  utf8[kOsdTitleSize] = '\0';
  char gb[CHARSET_STR_MAX];
  str_utf8_2_gb2312(utf8, gb);
  int percent, point;
  PositionPoint(osd->PosType, osd->pos_xscale, osd->pos_yscale, &percent, &point);
  getBmpSize(w, gb, geometry, min_lines, min_columns);
  getBmpPos(percent, point, geometry, w, geometry->scale, geometry->width, h, geometry->height);
  SLOG(8, 7, "bmpPoint=[%d, %d]", geometry->x, geometry->y);
  return 0;
}

int FormatOsdTitle(char* buffer, int size, const char* title, int mode, int fps, int bit_rate, int kbyte, int show_fps,
                   const char* encoder, const char* resolution, const char* bit_rate_mode, const char* extra1,
                   const char* extra2) {
  if (buffer == nullptr || size <= 0) return -1;
  size_t used = 0;
  auto add = [&](const char* fmt, auto... args) {
    if (used + 1 >= static_cast<size_t>(size)) return;
    const int n = snprintf(buffer + used, size - used, fmt, args...);
    if (n > 0) used += static_cast<size_t>(n) < size - used ? static_cast<size_t>(n) : size - used - 1;
  };
  buffer[0] = '\0';
  add("%s", title != nullptr ? title : "");
  if (mode == 1 || mode == 3) {
    char res[32];
    ResNameFromSize(resolution != nullptr ? resolution : "", res, sizeof res);
    add(" %s %s", encoder != nullptr ? encoder : "", res);
  }
  if (mode == 2 || mode == 3) {
    const char* m = bit_rate_mode != nullptr ? bit_rate_mode : "";
    if (kbyte)
      add(" %s %dKBps", m, bit_rate / 8);
    else
      add(" %s %dkbps", m, bit_rate);
  }
  if (show_fps) add(" %dfps", fps);
  if (extra1 != nullptr && extra1[0] != '\0') add(" %s", extra1);
  if (extra2 != nullptr && extra2[0] != '\0') add(" %s", extra2);
  return static_cast<int>(used);
}

int format_encode_overlay_msg(const struct Overlay* osd, struct OsdOverlayMsg* msg) {
  if (osd == nullptr || msg == nullptr) return -1;
  memset(msg, 0, sizeof *msg);
  char name[sizeof osd->TimeFormat + 1];
  memcpy(name, osd->TimeFormat, sizeof osd->TimeFormat);
  name[sizeof osd->TimeFormat] = '\0';
  msg->time_format = GetTimeFormatIndex(name);
  msg->style = osd->Style;
  msg->overlay_fps = osd->ovlayfps;
  msg->font_size = osd->Fontsize;
  msg->time_pos_x = osd->TimePosX;
  msg->time_pos_y = osd->TimePosY;
  msg->time_pos_type = osd->TimePosType;
  msg->title_pos_x = osd->TitlePosX;
  msg->title_pos_y = osd->TitlePosY;
  msg->title_pos_type = osd->TitlePosType;
  memcpy(msg->title, osd->Title, OSD_TITLE_SIZE - 1);
  msg->title[OSD_TITLE_SIZE - 1] = '\0';
  char gb[CHARSET_STR_MAX];
  str_utf8_2_gb2312(msg->title, gb);
  for (int i = 0; i < 2; ++i)
    SLOG(8, 7, "style %d, bOverlayFps %d, fontsize %d, config title=%s", msg->style, msg->overlay_fps,
         msg->font_size, gb);
  return 0;
}

}  // extern "C"
