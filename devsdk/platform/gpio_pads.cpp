// Pad tables, pad set-up and the alarm channel operations. Which table (or
// which fixed line) serves a product is one matrix of data below; every
// channel operation is the same lookup in it.
#include "platform/gpio_pads.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "base/decimal_text.h"
#include "base/slog.h"
#include "platform/product_table.h"
#include "platform/shell_cmd.h"

extern "C" {

const IoPadEntry g_io_kv310b[6] = {
    {"PAD_PM_SPI_DI", 63, 1, 2, 1},  {"PAD_FUART_CTS", 18, 1, 2, 2}, {"PAD_FUART_RTX", 19, 1, 2, 3},
    {"PAD_SAR_GPIO2", 100, 1, 2, 4}, {"PAD_PM_SPI0_CK", 62, 0, 1, 1}, {"PAD_PM_SPI_DO", 64, 0, 1, 2},
};

const IoPadEntry g_io_vt620m2[2] = {
    {"PAD_PM_SPI_DI", 63, 1, 2, 1},
    {"PAD_PM_SPI_DO", 64, 0, 1, 1},
};

const IoPadEntry g_io_vt620m2_kv[12] = {
    {"PAD_PM_SPI_DI", 63, 1, 2, 1},  {"PAD_FUART_CTS", 18, 1, 2, 2},  {"PAD_FUART_RTX", 19, 1, 2, 3},
    {"PAD_SAR_GPIO2", 100, 1, 2, 4}, {"PAD_SPI0_CZ", 61, 1, 2, 5},    {"PM_GPIO4", 83, 1, 2, 6},
    {"PAD_PM_SPI0_CK", 62, 0, 1, 1}, {"PAD_PM_SPI_DO", 64, 0, 1, 2},  {"PAD_PWM1", 70, 0, 1, 3},
    {"PAD_PWM0", 69, 0, 1, 4},       {"PAD_USB_DM", 106, 0, 1, 5},    {"PAD_USB_DP", 107, 0, 1, 6},
};

const IoPadEntry g_io_vt620m_olm[1] = {
    {"PAD_SAR_GPIO2", 100, 0, 1, 1},
};

}  // extern "C"

namespace {

constexpr int kUnknownProduct = 1;  // GetProductType's answer without a known product file
constexpr char kCustomizeFile[] = "/etc/flag.customize";
constexpr int kTagBytes = 63;

std::atomic<int> g_product_type{-1};
std::atomic<int> g_tag_kv{-1};
std::atomic<int> g_tag_olm{-1};

// The product type, read until it is known: an unknown answer is not kept,
// so a product file written after the first call is still seen.
int ProductType() {
  int t = g_product_type.load();
  if (t != -1) return t;
  t = GetProductType();
  if (t != kUnknownProduct) g_product_type.store(t);
  return t;
}

// How one operation reaches a channel.
enum class Route {
  kNone,      // -1
  kTable,     // the first matching row of the table
  kLine,      // one fixed line, whatever the channel
  kLineCh1,   // one fixed line for channel 1, -1 for the others
};

struct Way {
  Route route;
  const IoPadEntry* table;
  int count;
  int gpio;
};

#define TABLE(t) Way{Route::kTable, t, static_cast<int>(sizeof(t) / sizeof(t[0])), 0}
#define LINE(g) Way{Route::kLine, nullptr, 0, g}
#define LINE_CH1(g) Way{Route::kLineCh1, nullptr, 0, g}
#define NONE Way{Route::kNone, nullptr, 0, 0}

enum class TagNeed { kAny, kKv, kNoKv, kOlm };

// One row of the product x tag matrix: the pads set up, and how the input
// read, the output read and the output write reach a channel.
struct PadPlan {
  int products[4];  // 0 ends the list; an empty list matches any product
  TagNeed tag;
  Way pads;
  Way input;
  Way output_get;
  Way output_set;
};

const PadPlan kPlans[] = {
    {{0xB201}, TagNeed::kAny, TABLE(g_io_kv310b), TABLE(g_io_kv310b), TABLE(g_io_kv310b), TABLE(g_io_kv310b)},
    {{0xB102, 0xB20A, 0xB108}, TagNeed::kKv, TABLE(g_io_vt620m2_kv), TABLE(g_io_vt620m2_kv),
     TABLE(g_io_vt620m2_kv), TABLE(g_io_vt620m2_kv)},
    {{0xB109}, TagNeed::kKv, TABLE(g_io_vt620m2_kv), TABLE(g_io_vt620m2_kv), NONE, TABLE(g_io_vt620m2_kv)},
    {{0xB102, 0xB20A, 0xB108, 0xB109}, TagNeed::kNoKv, TABLE(g_io_vt620m2), LINE(64), NONE, LINE(63)},
    {{0xB101}, TagNeed::kOlm, TABLE(g_io_vt620m_olm), TABLE(g_io_vt620m_olm), NONE, LINE(2)},
    {{}, TagNeed::kAny, NONE, LINE_CH1(6), NONE, LINE(2)},  // any other product
};

#undef TABLE
#undef LINE
#undef LINE_CH1
#undef NONE

bool TagMatches(TagNeed need) {
  switch (need) {
    case TagNeed::kAny: return true;
    case TagNeed::kKv: return g_tag_kv.load() == 1;
    case TagNeed::kNoKv: return g_tag_kv.load() != 1;
    case TagNeed::kOlm: return g_tag_olm.load() == 1;
  }
  return false;
}

const PadPlan& PlanForThisUnit() {
  ReadCustomizeTags();
  const int type = ProductType();
  for (const PadPlan& p : kPlans) {
    bool product = p.products[0] == 0;
    for (int code : p.products)
      if (code != 0 && code == type) product = true;
    if (product && TagMatches(p.tag)) return p;
  }
  return kPlans[sizeof(kPlans) / sizeof(kPlans[0]) - 1];
}

const IoPadEntry* FindPad(const IoPadEntry* table, int count, int user_type, int channel) {
  if (table == nullptr) return nullptr;
  for (int i = 0; i < count; ++i)
    if (table[i].user_type == user_type && table[i].channel == channel) return &table[i];
  return nullptr;
}

int ReadWay(const Way& w, int user_type, int channel) {
  switch (w.route) {
    case Route::kNone: return -1;
    case Route::kTable:
      return user_type == IO_PAD_ALARM_INPUT ? GetPadInputValue(w.table, w.count, channel)
                                             : GetPadOutputValue(w.table, w.count, channel);
    case Route::kLine: return GetGpioValue(w.gpio);
    case Route::kLineCh1: return channel == 1 ? GetGpioValue(w.gpio) : -1;
  }
  return -1;
}

// A tag counts when it occurs in the first 63 bytes of the file.
int HasTag(const char* text, const char* tag) { return strstr(text, tag) != nullptr ? 1 : 0; }

}  // namespace

extern "C" {

void gpio_init_by_array(const IoPadEntry* table, int count) {
  if (table == nullptr) return;
  const char* dir = "";  // a row with a bad direction takes the previous row's
  for (int i = 0; i < count; ++i) {
    const IoPadEntry& e = table[i];
    if (e.direction == 0) {
      dir = "in";
    } else if (e.direction == 1) {
      dir = "out";
    } else {
      SLOGF(8, 7, "%s type %d error.\n", e.pad_name, e.direction);
    }
    SystemCmdFmt("echo %d > /sys/class/gpio/export", e.gpio);
    SystemCmdFmt("echo %s > /sys/class/gpio/gpio%d/direction", dir, e.gpio);
    SLOGF(8, 7, "set %s to GPIO %s, usertype %d, channel %d\n", e.pad_name, dir, e.user_type, e.channel);
  }
}

int GetGpioValue(int gpio) {
  // Polled several times a second: the path is put together without printf.
  static const char kHead[] = "/sys/class/gpio/gpio";
  static const char kTail[] = "/value";
  char path[64];
  size_t len = sizeof(kHead) - 1;
  memcpy(path, kHead, len);
  len += devsdk::IntDecimal(gpio, path + len);
  memcpy(path + len, kTail, sizeof(kTail));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char c = 0;
  ssize_t n;
  do {
    n = read(fd, &c, 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
  return n == 1 && c == '0' ? 1 : 0;  // lines are active low
}

int io_out_write(int gpio, int level, int delay) {
  SLOGF(8, 7, "IO %d output %d, delay %d\n", gpio, level, delay);
  return SystemCmdFmt("echo  %d > /sys/class/gpio/gpio%d/value", level, gpio) == 0 ? 0 : -1;
}

int GetPadInputValue(const IoPadEntry* table, int count, int channel) {
  const IoPadEntry* e = FindPad(table, count, IO_PAD_ALARM_INPUT, channel);
  return e != nullptr ? GetGpioValue(e->gpio) : -1;
}

int GetPadOutputValue(const IoPadEntry* table, int count, int channel) {
  const IoPadEntry* e = FindPad(table, count, IO_PAD_ALARM_OUTPUT, channel);
  return e != nullptr ? GetGpioValue(e->gpio) : -1;
}

int SetPadOutputValue(const IoPadEntry* table, int count, int channel, int level) {
  const IoPadEntry* e = FindPad(table, count, IO_PAD_ALARM_OUTPUT, channel);
  return e != nullptr ? io_out_write(e->gpio, level, 0) : -1;
}

void ReadCustomizeTags(void) {
  if (g_tag_kv.load() != -1 && g_tag_olm.load() != -1) return;
  char text[kTagBytes + 1] = {0};
  int fd = open(kCustomizeFile, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t got = 0;
    while (got < kTagBytes) {
      ssize_t n = read(fd, text + got, static_cast<size_t>(kTagBytes - got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += n;
    }
    close(fd);
  }
  // A NUL inside the bytes read ends the text there, as it would for the
  // unit's own readers.
  int expected = -1;
  g_tag_kv.compare_exchange_strong(expected, HasTag(text, "_KV"));
  expected = -1;
  g_tag_olm.compare_exchange_strong(expected, HasTag(text, "_OLM"));
}

void InitIoPads(void) {
  const PadPlan& p = PlanForThisUnit();
  if (p.pads.route == Route::kTable) gpio_init_by_array(p.pads.table, p.pads.count);
}

int GetAlarmInputState(int channel) { return ReadWay(PlanForThisUnit().input, IO_PAD_ALARM_INPUT, channel); }

int GetAlarmOutputState(int channel) {
  return ReadWay(PlanForThisUnit().output_get, IO_PAD_ALARM_OUTPUT, channel);
}

int SetAlarmOutputState(int channel, int level) {
  const Way& w = PlanForThisUnit().output_set;
  switch (w.route) {
    case Route::kNone: return -1;
    case Route::kTable: return SetPadOutputValue(w.table, w.count, channel, level);
    case Route::kLine: return io_out_write(w.gpio, level, 0);
    case Route::kLineCh1: return channel == 1 ? io_out_write(w.gpio, level, 0) : -1;
  }
  return -1;
}

}  // extern "C"

void GpioPadsResetForTest() {
  g_product_type.store(-1);
  g_tag_kv.store(-1);
  g_tag_olm.store(-1);
}
