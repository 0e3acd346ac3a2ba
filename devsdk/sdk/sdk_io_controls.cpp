// The SDK's IO controls: alarm outputs and inputs by channel, the LED
// patterns on the IO-output worker, and the idle loop.
#include <unistd.h>

#include "dev_sdk_config.h"
#include "dev_sdk_control.h"
#include "platform/gpio_pads.h"
#include "platform/io_output_worker.h"

namespace {

// A state below 0 is the error, else it goes to the caller's word.
int StoreState(int state, int* value) {
  if (state < 0) return state;
  if (value == nullptr) return -1;
  *value = state;
  return 0;
}

}  // namespace

extern "C" {

int dev_sdk_control_io_output(int channel, int value) { return SetAlarmOutputState(channel, value > 0 ? 1 : 0); }

int dev_sdk_get_io_output_status(int channel, int* value) { return StoreState(GetAlarmOutputState(channel), value); }

int dev_sdk_get_io_input_status(int channel, int* value) { return StoreState(GetAlarmInputState(channel), value); }

int dev_sdk_control_led(int gpio, int mode) {
  switch (mode) {
    case DEVSDK_LED_OFF:
      io_output_stop();
      io_out_write(gpio, 0, 0);
      break;
    case DEVSDK_LED_FLASH_500MS:
      io_output_flicker(gpio, 500);
      break;
    case DEVSDK_LED_FLASH_1000MS:
      io_output_flicker(gpio, 1000);
      break;
    case DEVSDK_LED_LIGHT_ALWAYS:
      io_output_stop();
      io_out_write(gpio, 1, 0);
      break;
    default:  // not a mode: nothing changes
      break;
  }
  return 0;
}

void dev_sdk_idle_loop(void) {
  for (;;) pause();
}

}  // extern "C"
