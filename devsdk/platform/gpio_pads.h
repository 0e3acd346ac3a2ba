// The unit's alarm inputs, alarm outputs and LEDs as sysfs GPIO lines: the
// pad table of each product, pad set-up, reads and writes, and the alarm
// channel operations the SDK's IO controls call.
#pragma once

#include <stdint.h>

// One row of a pad table.
struct IoPadEntry {
  char pad_name[32];  // the chip's pad name, for log lines
  int32_t gpio;
  int32_t direction;  // 0 input ("in"), 1 output ("out")
  int32_t user_type;  // 1 alarm input, 2 alarm output
  int32_t channel;    // alarm channel, from 1
};

#define IO_PAD_ALARM_INPUT 1
#define IO_PAD_ALARM_OUTPUT 2

#ifdef __cplusplus
extern "C" {
#endif

extern const struct IoPadEntry g_io_kv310b[6];
extern const struct IoPadEntry g_io_vt620m2[2];
extern const struct IoPadEntry g_io_vt620m2_kv[12];
extern const struct IoPadEntry g_io_vt620m_olm[1];

// Exports each row's GPIO and sets its direction.
void gpio_init_by_array(const struct IoPadEntry* table, int count);
// 1 when the line reads '0' (active low), else 0; 0 when it cannot be read.
int GetGpioValue(int gpio);
// Writes the level through the shell; 0, or -1 when the write failed. The
// delay is only logged.
int io_out_write(int gpio, int level, int delay);

// The first row of that user type and channel: its value (or write); -1 when
// the table has none.
int GetPadInputValue(const struct IoPadEntry* table, int count, int channel);
int GetPadOutputValue(const struct IoPadEntry* table, int count, int channel);
int SetPadOutputValue(const struct IoPadEntry* table, int count, int channel, int level);

// Reads the _KV and _OLM edition tags of /etc/flag.customize once.
void ReadCustomizeTags(void);
// Sets up the pads of this product.
void InitIoPads(void);

// Alarm channels of this product: 0 or 1 (inputs read active low, outputs
// too), -1 where the product has no such channel.
int GetAlarmInputState(int channel);
int GetAlarmOutputState(int channel);
int SetAlarmOutputState(int channel, int level);

#ifdef __cplusplus
}

// Forgets the cached product type and tags (tests only).
void GpioPadsResetForTest();
#endif
