#include "base/config_util.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/config_log.h"
#include "base/xml_escape.h"

namespace {

struct NameCode {
  const char* name;
  int code;
};

int Lookup(const NameCode* table, size_t n, const char* text) {
  if (text == nullptr) return -1;
  for (size_t i = 0; i < n; ++i) {
    if (strcmp(table[i].name, text) == 0) return table[i].code;
  }
  return -1;
}

const NameCode kWifiModes[] = {{"MIXED", 1}, {"G", 2}, {"B", 3}, {"A", 4}};
const NameCode kWifiRegions[] = {{"USA", 1}, {"TAIWAN", 2}, {"FRANCE", 3}, {"ISRAEL", 5}};
const NameCode kWepAuths[] = {{"open system", 0}, {"shared key", 1}};

bool Selected(const char* grid, size_t grid_len, int index) {
  return index >= 0 && static_cast<size_t>(index) < grid_len && grid[index] == '1';
}

}  // namespace

extern "C" {

char* XmlEscape(char* out, size_t out_size, const char* text) {
  if (out == nullptr || out_size == 0) return out;
  const std::string esc = XmlAttrEscape(text, XmlApos::kEntity);
  size_t n = esc.size() < out_size - 1 ? esc.size() : out_size - 1;
  // Every & of the escaped text opens an entity: one cut short is left out
  // whole.
  if (n < esc.size() && n > 0) {
    const size_t amp = esc.rfind('&', n - 1);
    if (amp != std::string::npos && esc.find(';', amp) >= n) n = amp;
  }
  memcpy(out, esc.data(), n);
  out[n] = '\0';
  return out;
}

char* BackslashEscape(char* out, size_t out_size, const char* text) {
  if (out == nullptr || out_size == 0) return out;
  size_t o = 0;
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    bool esc = strchr("&<>\\|", *p) != nullptr;
    size_t n = esc ? 2 : 1;
    if (o + n + 1 > out_size) break;
    if (esc) out[o++] = '\\';
    out[o++] = *p;
  }
  out[o] = '\0';
  return out;
}

int StrToIntOrZero(const char* text) {
  if (text == nullptr) return 0;
  // The unit's 32-bit conversion saturates: out-of-range values clamp to
  // the int32 limits on every ABI (long is 4 bytes on the target, 8 here).
  long long v = strtoll(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int>(v);
}

char* SafeStrCopy(char* buf, size_t size, const char* text) {
  if (buf == nullptr || size == 0) return buf;
  size_t n = text != nullptr ? strnlen(text, size - 1) : 0;
  if (n > 0) memcpy(buf, text, n);
  buf[n] = '\0';
  return buf;
}

void GetTime(const char* text, int* hour, int* minute, int* second) {
  *hour = *minute = *second = 0;
  if (text == nullptr) {
    CFG_LOG("time string is null");
    return;
  }
  if (strlen(text) != 8) {
    CFG_LOG("time string length is invalid");
    return;
  }
  int h = 0, m = 0, s = 0;
  if (sscanf(text, "%2d:%2d:%2d", &h, &m, &s) != 3) return;  // all three stay 0
  *hour = h;
  *minute = m;
  *second = s;
}

char* FormatTimeOfDay(char buf[12], int hour, int minute, int second) {
  memset(buf, 0, 12);
  snprintf(buf, 12, "%2d:%2d:%2d", hour, minute, second);
  return buf;
}

uint32_t IPStr2Num(const char* text) {
  if (text == nullptr) return 0;
  struct in_addr a;
  if (inet_pton(AF_INET, text, &a) != 1) {
    CFG_LOG("IP is not valid");
    return 0;
  }
  return a.s_addr;
}

const char* IPNum2Str(uint32_t addr) {
  static thread_local char buf[INET_ADDRSTRLEN];
  struct in_addr a;
  a.s_addr = addr;
  inet_ntop(AF_INET, &a, buf, sizeof(buf));
  return buf;
}

FTPConfig* GetFtpServerByID(FTPConfig* list, int id) {
  for (int i = 0; list != nullptr && i < kFtpServers; ++i) {
    if (list[i].Index == id) return &list[i];
  }
  CFG_LOG("can not find ftp server(id :%d)", id);
  return nullptr;
}

SMTPConfig* GetSmtpServerByID(ServerConfig* cfg, int id) {
  for (int i = 0; cfg != nullptr && i < kSmtpRecipients; ++i) {
    if (cfg->Smtp.Recipients[i].Index == id) return &cfg->Smtp.Recipients[i];
  }
  CFG_LOG("can not find smtp server(id :%d)", id);
  return nullptr;
}

int WifiModeFromStr(const char* text) {
  return Lookup(kWifiModes, sizeof(kWifiModes) / sizeof(kWifiModes[0]), text);
}

int WifiRegionFromStr(const char* text) {
  return Lookup(kWifiRegions, sizeof(kWifiRegions) / sizeof(kWifiRegions[0]), text);
}

int WepAuthFromStr(const char* text) {
  return Lookup(kWepAuths, sizeof(kWepAuths) / sizeof(kWepAuths[0]), text);
}

int IsInTimeSpanList(const TimeSpanList* list, const struct tm* now) {
  if (list == nullptr || now == nullptr || list->Count < 0) return 0;
  struct tm t = *now;
  time_t at = mktime(&t);
  int days = list->Count < kMaxWorkdays ? list->Count : kMaxWorkdays;
  for (int d = 0; d < days; ++d) {
    const Workday& w = list->Days[d];
    if ((w.Day != 7 && w.Day != now->tm_wday) || w.SpanCount < 1) continue;
    int spans = w.SpanCount < kMaxTimeSpans ? w.SpanCount : kMaxTimeSpans;
    for (int s = 0; s < spans; ++s) {
      const TimeSpan& sp = w.Spans[s];
      struct tm a = *now;
      a.tm_hour = sp.StartHour;
      a.tm_min = sp.StartMinute;
      a.tm_sec = sp.StartSecond;
      struct tm b = *now;
      b.tm_hour = sp.EndHour;
      b.tm_min = sp.EndMinute;
      b.tm_sec = sp.EndSecond;
      time_t start = mktime(&a);
      time_t end = mktime(&b);
      if (at > start && at < end) return 1;
    }
  }
  return 0;
}

int get_md_goups(int columns, int rows, const char* grid, MdGroup* groups, int max_groups) {
  // A maximum below 1 would store a group into no room at all.
  if (grid == nullptr || groups == nullptr || max_groups < 1) return 0;
  int c = columns < kMdMaxColumns ? columns : kMdMaxColumns;
  int r = rows < kMdMaxRows ? rows : kMdMaxRows;
  if (r < 1 || c < 1) return 0;
  // Cells past the end of the text are unselected: never read beyond it.
  size_t len = strnlen(grid, static_cast<size_t>(r) * static_cast<size_t>(c));
  bool used[kMdMaxRows][kMdMaxColumns] = {};
  auto sel = [&](int row, int col) { return Selected(grid, len, row * c + col); };

  int count = 0;
  for (int y = 0; y < r; ++y) {
    for (int x = 0; x < c; ++x) {
      if (!sel(y, x) || used[y][x]) continue;
      int right = x;
      used[y][x] = true;
      while (right + 1 < c && sel(y, right + 1) && !used[y][right + 1]) used[y][++right] = true;
      int bottom = y;
      for (;;) {
        int ny = bottom + 1;
        if (ny >= r) break;
        bool full = true;
        for (int k = x; k <= right && full; ++k) full = sel(ny, k) && !used[ny][k];
        if (!full) break;
        for (int k = x; k <= right; ++k) used[ny][k] = true;
        bottom = ny;
      }
      CFG_LOG("Group %d: [%d %d %d %d]", count, x, y, right, bottom);
      groups[count] = MdGroup{x, y, right, bottom};
      if (++count >= max_groups) return count;
    }
  }
  if (count != 1) return count;

  MdGroup g = groups[0];
  int w = g.right - g.left + 1;
  int h = g.bottom - g.top + 1;
  if (w < 2 && h < 2) {
    CFG_LOG("step %d %d", w, h);
    return 1;
  }
  int ncol = w >= 2 ? 2 : 1;
  int nrow = h >= 2 ? 2 : 1;
  // The parts replace the group; the array holds four whatever the maximum.
  int step_x = w >= 2 ? w / 2 : w;
  int step_y = h >= 2 ? h / 2 : h;
  CFG_LOG("step %d %d", step_x, step_y);
  int n = 0;
  for (int j = 0; j < nrow; ++j) {
    for (int i = 0; i < ncol; ++i) {
      MdGroup p;
      p.left = g.left + i * step_x;
      p.right = p.left + step_x - 1;
      p.top = g.top + j * step_y;
      p.bottom = p.top + step_y - 1;
      if (i == ncol - 1) {
        p.right = g.right;
        CFG_LOG("right %d", p.right);
      }
      if (j == nrow - 1) {
        p.bottom = g.bottom;
        CFG_LOG("botton %d", p.bottom);
      }
      CFG_LOG("(%d %d) : [%d %d %d %d]", i, j, p.left, p.right, p.top, p.bottom);
      groups[n++] = p;
    }
  }
  return n;
}

int MdGridToRects(int width, int height, int columns, int rows, const char* grid, MdCellRect* rects,
                  int count) {
  if (grid == nullptr || rects == nullptr || count < 1) return 0;
  memset(rects, 0, sizeof(MdCellRect) * static_cast<size_t>(count));
  if (columns < 1 || rows < 1) return 0;
  int c = columns < kMdMaxColumns ? columns : kMdMaxColumns;
  int r = rows < kMdMaxRows ? rows : kMdMaxRows;
  double cw = static_cast<double>(width) / columns;
  double ch = static_cast<double>(height) / rows;
  size_t len = strnlen(grid, static_cast<size_t>(r) * static_cast<size_t>(c));
  int selected = 0;
  for (int i = 1; i <= r; ++i) {
    for (int j = 0; j < c; ++j) {
      int idx = (i - 1) * c + j;
      if (!Selected(grid, len, idx)) continue;
      ++selected;
      if (idx >= count) continue;  // the caller's array ends here
      MdCellRect& m = rects[idx];
      m.enable = 1;
      m.left = static_cast<int32_t>(j * cw);
      m.right = static_cast<int32_t>((j + 1) * cw);
      m.top = static_cast<int32_t>((i - 1) * ch);
      m.bottom = static_cast<int32_t>(i * ch);
    }
  }
  return selected;
}

void SortIntPair(int* a, int* b) {
  if (*a > *b) {
    int t = *a;
    *a = *b;
    *b = t;
  }
}

int RectsOverlap(int ax1, int ay1, int ax2, int ay2, int bx1, int by1, int bx2, int by2) {
  SortIntPair(&ax1, &ax2);
  SortIntPair(&ay1, &ay2);
  SortIntPair(&bx1, &bx2);
  SortIntPair(&by1, &by2);
  return (bx1 <= ax2 && ax1 <= bx2 && by1 <= ay2 && ay1 <= by2) ? 1 : 0;
}

}  // extern "C"
