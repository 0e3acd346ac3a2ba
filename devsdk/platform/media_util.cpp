// Media helpers: resolution names, frame statistics, picture copies, prompt
// files and the key allow-list.
#include "platform/media_util.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/slog.h"
#include "platform/clock_util.h"
#include "platform/product_table.h"

namespace {

// Norm texts, in the order of the table's columns.
enum Norm { kNtsc, kPal, kEntsc, kEpal, kHntsc, kHpal, kOther, kNorms };

Norm NormOf(const char* norm) {
  static const char* const kNames[] = {"NTSC", "PAL", "ENTSC", "EPAL", "HNTSC", "HPAL"};
  if (norm != nullptr)
    for (int i = 0; i < kOther; ++i)
      if (strcmp(norm, kNames[i]) == 0) return static_cast<Norm>(i);
  return kOther;
}

struct Size {
  uint16_t w, h;
};

// One row per name: the size for each norm (NTSC, PAL, ENTSC, EPAL, HNTSC,
// HPAL, other).
struct DmtRow {
  const char* name;
  Size by_norm[kNorms];
};

constexpr Size S(int w, int h) { return Size{static_cast<uint16_t>(w), static_cast<uint16_t>(h)}; }
#define ALL(w, h) {S(w, h), S(w, h), S(w, h), S(w, h), S(w, h), S(w, h), S(w, h)}

const DmtRow kDmt[] = {
    {"Disable", ALL(640, 360)},
    {"4K", ALL(3840, 2160)},
    {"4MP", ALL(2560, 1440)},
    {"4MP_H", ALL(2688, 1512)},
    {"3MP", ALL(2304, 1296)},
    {"3MP(4X3)", ALL(2048, 1536)},
    {"1080P", ALL(1920, 1080)},
    {"1200P", ALL(1600, 1200)},
    {"1024P", ALL(1280, 1024)},
    {"960P", ALL(1280, 960)},
    {"768P", ALL(1024, 768)},
    {"720P", ALL(1280, 720)},
    {"D1", {S(704, 480), S(704, 576), S(960, 480), S(960, 576), S(1280, 640), S(1280, 768), S(704, 576)}},
    {"HD1", {S(704, 240), S(704, 288), S(960, 240), S(960, 288), S(704, 288), S(704, 288), S(704, 288)}},
    {"VGA", ALL(640, 480)},
    {"WSVGA", ALL(1024, 576)},
    {"CIF", {S(352, 240), S(352, 288), S(480, 240), S(480, 288), S(352, 288), S(352, 288), S(352, 288)}},
    {"QVGA", ALL(320, 240)},
    {"HCIF", {S(352, 120), S(352, 144), S(480, 120), S(480, 144), S(352, 144), S(352, 144), S(352, 144)}},
    {"QCIF", {S(192, 160), S(192, 160), S(240, 120), S(240, 144), S(192, 160), S(192, 160), S(192, 160)}},
    {"960H", {S(960, 576), S(960, 576), S(960, 480), S(960, 576), S(1280, 640), S(1280, 768), S(960, 576)}},
    {"H960H", {S(960, 288), S(960, 288), S(960, 240), S(960, 288), S(960, 288), S(960, 288), S(960, 288)}},
    {"Q960H", {S(480, 288), S(480, 288), S(480, 240), S(480, 288), S(480, 288), S(480, 288), S(480, 288)}},
    {"HQ960H", {S(480, 144), S(480, 144), S(480, 120), S(480, 144), S(480, 144), S(480, 144), S(480, 144)}},
    {"QQ960H", {S(240, 144), S(240, 144), S(240, 120), S(240, 144), S(240, 144), S(240, 144), S(240, 144)}},
};
#undef ALL

// "<digits>X<digits>" (or x), nothing else.
bool ParseSize(const char* name, int* w, int* h) {
  char* end = nullptr;
  if (name[0] < '0' || name[0] > '9') return false;
  const long a = strtol(name, &end, 10);
  if (*end != 'X' && *end != 'x') return false;
  const char* rest = end + 1;
  if (*rest < '0' || *rest > '9') return false;
  const long b = strtol(rest, &end, 10);
  if (*end != '\0' || a > 65535 || b > 65535) return false;
  *w = static_cast<int>(a);
  *h = static_cast<int>(b);
  return true;
}

bool Exists(const char* path) { return access(path, F_OK) == 0; }

// The rounded quotient of a 64-bit numerator.
uint32_t RoundDiv(uint64_t num, uint32_t den) { return static_cast<uint32_t>((num + den / 2) / den); }

// Grows the block for `length` bytes; on failure the buffer is empty.
bool Reserve(FrameDataBuffer* buf, int length) {
  if (buf->capacity >= length && buf->data != nullptr) return true;
  const int cap = length / 1024 * 1024 + 1024;
  const bool fresh = buf->data == nullptr;
  void* p = fresh ? malloc(static_cast<size_t>(cap)) : realloc(buf->data, static_cast<size_t>(cap));
  if (p == nullptr) {
    printf(fresh ? "malloc %d failed.\n" : "realloc %d failed.\n", cap);
    free(buf->data);  // a failed grow leaves the old block with nobody
    buf->data = nullptr;
    buf->capacity = 0;
    buf->length = 0;
    return false;
  }
  buf->data = static_cast<unsigned char*>(p);
  buf->capacity = cap;
  return true;
}

bool Busy(const FrameDataBuffer* buf) { return buf->handling.load() != 0 || buf->data_valid.load() != 0; }

int Clamp100(int v) { return v < 0 ? 0 : (v > 100 ? 100 : v); }

int Scale(int size, int pct) { return static_cast<int>(static_cast<float>(size) * static_cast<float>(pct) / 100.0f); }

constexpr const char* kLimitFile = "/tmp/limit.config";

int32_t Le32(const unsigned char* p) {
  return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

void SetPrompt(char* out, const char* stem, const char* language, bool english_if_there) {
  snprintf(out, kPromptPathSize, "/opt/ch/mp3/%s_cn.mp3", stem);
  if (!english_if_there || (language != nullptr && strcmp(language, "zh_cn") == 0)) return;
  char en[kPromptPathSize];
  snprintf(en, sizeof en, "/opt/ch/mp3/%s_en.mp3", stem);
  if (Exists(en)) snprintf(out, kPromptPathSize, "%s", en);
}

}  // namespace

extern "C" {

void ResGetDmt(const char* name, const char* norm, int* width, int* height) {
  int w = 1280, h = 720;
  const char* n = name != nullptr ? name : "";
  if (!ParseSize(n, &w, &h)) {
    w = 1280;
    h = 720;
    if (strcmp(n, "5MP") == 0) {
      const int p = GetProductType();
      const bool wide = p == 0xB102 || p == 0xB107 || p == 0xB20A;
      w = wide ? 2688 : 2592;
      h = wide ? 1512 : 1920;
    } else {
      for (const DmtRow& r : kDmt) {
        if (strcmp(n, r.name) != 0) continue;
        const Size s = r.by_norm[NormOf(norm)];
        w = s.w;
        h = s.h;
        break;
      }
    }
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  SLOG(1, 7, "%s %s %d %d", n, norm != nullptr ? norm : "", w, h);
}

void ResGetDmtByNorm(const char* name, int norm, int* width, int* height) {
  ResGetDmt(name, norm == 1 ? "PAL" : "NTSC", width, height);
}

char* ResNameFromSize(const char* size, char* buf, int buf_size) {
  if (buf == nullptr || buf_size <= 0) return buf;
  const char* s = size != nullptr ? size : "";
  if (strcmp(s, "2592X1944") == 0) s = "5MP";
  else if (strcmp(s, "1920X1536") == 0) s = "3MP";
  snprintf(buf, static_cast<size_t>(buf_size), "%s", s);
  return buf;
}

}  // extern "C"

void MediaStatic_init(MediaStatistics* st) {
  memset(st, 0, sizeof *st);
  st->start_ms = st->last_print_ms = SystemGetTimeofRunMs();
}

void MediaStatic_add(MediaStatistics* st, uint32_t size, int key_frame) {
  st->frames += 1;
  st->bytes += size;
  st->frames_since += 1;
  st->bytes_since += size;
  uint32_t* count = key_frame ? &st->i_count : &st->p_count;
  uint32_t* bytes = key_frame ? &st->i_bytes : &st->p_bytes;
  uint32_t* max = key_frame ? &st->i_max : &st->p_max;
  uint32_t* min = key_frame ? &st->i_min : &st->p_min;
  *count += 1;
  *bytes += size;
  if (size > *max) *max = size;
  if (size != 0 && (*min == 0 || size < *min)) *min = size;
}

void MediaStatic_cal(int index, MediaStatistics* st, int header, int mode) {
  MediaStatic_cal_at(index, st, header, mode, SystemGetTimeofRunMs());
}

void MediaStatic_cal_at(int index, MediaStatistics* st, int header, int mode, uint32_t now_ms) {
  uint32_t total = now_ms - st->start_ms;
  uint32_t interval = now_ms - st->last_print_ms;
  if (total == 0) total = 1;
  if (interval == 0) interval = 1;
  // In 64 bits: past 4.3 M frames or 512 MB the products leave 32 bits.
  st->fps_total = RoundDiv(static_cast<uint64_t>(st->frames) * 1000, total);
  st->kbps_total = RoundDiv(static_cast<uint64_t>(st->bytes) * 8, total);
  st->fps_interval = RoundDiv(static_cast<uint64_t>(st->frames_since) * 1000, interval);
  st->kbps_interval = RoundDiv(static_cast<uint64_t>(st->bytes_since) * 8, interval);
  const bool video = index == 0 || index == 1;
  char line[512];
  if (header) {
    int n = snprintf(line, sizeof line, "|%5s|%10s|%5s|%10s|%10s|%10s|%5s|%10s|%10s|", "index", "TotalTime", "Frame",
                     "FpsTotal", "BitrtTotal", "Intervel", "Frame", "Fps", "BitRate");
    if (video)
      snprintf(line + n, sizeof line - static_cast<size_t>(n), "%10s|%10s|%10s|%10s|%10s|%10s|%10s|%10s|", "I Count",
               "MaxSize_I", "MinSize_I", "AverSize_I", "PCount", "MaxSize_P", "MinSize_P", "AverSize_P");
    slog_show("MediaStatic_cal", mode, line);
  }
  int n = snprintf(line, sizeof line, "|%5d|%10d|%5d|%10d|%10d|%10d|%5d|%10d|%10d|", index,
                   static_cast<int>(total / 1000), static_cast<int>(st->frames), static_cast<int>(st->fps_total),
                   static_cast<int>(st->kbps_total), static_cast<int>(interval / 1000),
                   static_cast<int>(st->frames_since), static_cast<int>(st->fps_interval),
                   static_cast<int>(st->kbps_interval));
  if (video) {
    const uint32_t i_avg = st->i_count != 0 ? st->i_bytes / st->i_count : 0;
    const uint32_t p_avg = st->p_count != 0 ? st->p_bytes / st->p_count : 0;
    snprintf(line + n, sizeof line - static_cast<size_t>(n), "%10d|%10d|%10d|%10d|%10d|%10d|%10d|%10d|",
             static_cast<int>(st->i_count), static_cast<int>(st->i_max), static_cast<int>(st->i_min),
             static_cast<int>(i_avg), static_cast<int>(st->p_count), static_cast<int>(st->p_max),
             static_cast<int>(st->p_min), static_cast<int>(p_avg));
  }
  slog_show("MediaStatic_cal", mode, line);
  st->last_print_ms = now_ms;
  st->frames_since = 0;
  st->bytes_since = 0;
}

int CopyFrameData(const unsigned char* picture, int length, FrameDataBuffer* buf, int width, int height) {
  if (buf == nullptr || picture == nullptr || length < 0) return -1;
  if (Busy(buf)) {
    printf("handling=%d, dataValid=%d\n", buf->handling.load(), buf->data_valid.load());
    return -1;
  }
  if (!Reserve(buf, length)) return -1;
  memcpy(buf->data, picture, static_cast<size_t>(length));
  buf->width = static_cast<uint16_t>(width);
  buf->height = static_cast<uint16_t>(height);
  buf->length = length;
  buf->data_valid.store(1);
  return 0;
}

int CopyFrameRegion(const unsigned char* picture, int length, FrameDataBuffer* buf, int width, int height,
                    const RegionPercent* pct, RegionPixels* out) {
  if (buf == nullptr || picture == nullptr || pct == nullptr || width <= 0 || height <= 0) return -1;
  if (Busy(buf)) {
    printf("handling=%d, dataValid=%d\n", buf->handling.load(), buf->data_valid.load());
    return -1;
  }
  // The rows are read from the picture: it must hold them all.
  if (static_cast<int64_t>(length) < static_cast<int64_t>(width) * height) return -1;
  int x = Clamp100(pct->x), y = Clamp100(pct->y), w = Clamp100(pct->w), h = Clamp100(pct->h);
  bool whole;
  if (x + w <= 100 && y + h <= 100) {
    whole = (w == 100 && h == 100) || w == 0 || h == 0;
  } else if (x + w <= 100) {
    if (w < 100) {
      y = 0;
      h = 100;
      whole = w == 0;
    } else {
      whole = true;
    }
  } else if (y + h <= 100) {
    x = 0;
    w = 100;
    whole = h == 100 || h == 0;
  } else {
    whole = true;
  }
  if (whole) {
    if (out != nullptr) *out = RegionPixels{0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
    return CopyFrameData(picture, length, buf, width, height);
  }
  const int left = Scale(width, x), top = Scale(height, y);
  int cut_w = Scale(width, w), cut_h = Scale(height, h);
  // The cut stays inside the picture.
  if (cut_w > width - left) cut_w = width - left;
  if (cut_h > height - top) cut_h = height - top;
  const int cut_len = cut_w * cut_h;
  if (!Reserve(buf, cut_len)) return -1;
  for (int row = 0; row < cut_h; ++row)
    memcpy(buf->data + static_cast<size_t>(row) * cut_w,
           picture + static_cast<size_t>(top + row) * width + left, static_cast<size_t>(cut_w));
  buf->width = static_cast<uint16_t>(cut_w);
  buf->height = static_cast<uint16_t>(cut_h);
  buf->length = cut_len;
  if (out != nullptr)
    *out = RegionPixels{static_cast<uint16_t>(left), static_cast<uint16_t>(top), static_cast<uint16_t>(cut_w),
                        static_cast<uint16_t>(cut_h)};
  buf->data_valid.store(1);
  return 0;
}

void FrameDataBufferFree(FrameDataBuffer* buf) {
  free(buf->data);
  buf->data = nullptr;
  buf->capacity = 0;
  buf->length = 0;
}

int GetVoiceConfigPrompts(const char* language, char out[kPromptCount][kPromptPathSize]) {
  static const char* const kStems[kPromptCount] = {
      "s16k_a_reaytoconfigure", "s16k_a_identifiedok", "s16k_a_connecting",       "s16k_a_configureok",
      "s16k_a_timeout",         "s16k_a_waiting_config", "s16k_a_internetok",     "s16k_a_invalid",
      "s16k_a_factory_restore", "switch_to_voiceconfig", "choose_voiceconfig"};
  const bool no_tips = Exists("/opt/ch/flag.no.config.tips");
  for (int i = 0; i < kPromptCount; ++i) {
    if (no_tips)
      snprintf(out[i], kPromptPathSize, "%s", "/opt/ch/mp3/no_sound_en.mp3");
    else
      SetPrompt(out[i], kStems[i], language, true);
  }
  return 0;
}

int GetBindPrompts(const char* language, char out[2][kPromptPathSize]) {
  SetPrompt(out[0], "s16k_selectlan2add", language, true);
  SetPrompt(out[1], "s16k_bindsuccess", language, true);
  return 0;
}

int IsKeyLimited(int32_t key) {
  unsigned char b[24];
  const int fd = open(kLimitFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t n = read(fd, b, sizeof b);
  close(fd);
  if (n < static_cast<ssize_t>(sizeof b) || Le32(b) == 0) return 0;
  if (key == 0) return 1;
#ifdef VC_LIMIT_MASTER_KEY
  if (key == static_cast<int32_t>(VC_LIMIT_MASTER_KEY)) return 0;
#endif
  for (int i = 0; i < 5; ++i) {
    const int32_t k = Le32(b + 4 + 4 * i);
    if (k != 0 && k == key) return 0;
  }
  return 1;
}

void SaveLimitConfig(const LimitConfig* cfg) {
  if (cfg == nullptr) return;
  if (cfg->enable < 1) {
    unlink(kLimitFile);
    return;
  }
  unsigned char b[24];
  const int32_t words[6] = {cfg->enable, cfg->keys[0], cfg->keys[1], cfg->keys[2], cfg->keys[3], cfg->keys[4]};
  for (int i = 0; i < 6; ++i) {
    const uint32_t v = static_cast<uint32_t>(words[i]);
    for (int j = 0; j < 4; ++j) b[4 * i + j] = static_cast<unsigned char>(v >> (8 * j));
  }
  // Whole or not at all: a reader never sees a half-written file.
  const std::string tmp = std::string(kLimitFile) + ".tmp";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const bool ok = write(fd, b, sizeof b) == static_cast<ssize_t>(sizeof b);
  fchmod(fd, 0644);
  if (close(fd) != 0 || !ok) {
    unlink(tmp.c_str());
    return;
  }
  if (rename(tmp.c_str(), kLimitFile) != 0) unlink(tmp.c_str());
}
