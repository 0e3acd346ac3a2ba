// The IO-output worker: one background thread that pulses one output for a
// time or blinks one output (or two in antiphase). At most one runs; a
// finished worker stays joinable until the next start or stop joins it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Argument of a worker.
struct IoOutputThreadParam {
  int gpio;
  int gpio2;     // 0: none
  int level;
  int duration;  // milliseconds: the pulse length or the blink period
};

// Duration 0: stops the worker and sets the level. Else the level for that
// long, then the inverse; refused (logged) while a worker runs. 0.
int io_output_start(int gpio, int level, int duration_ms);
// Blinks one output (period 0: nothing). 0.
int io_output_flicker(int gpio, int period_ms);
// Blinks two outputs in antiphase; period 0 sets both to the level. 0.
int io_output_flicker2(int gpio1, int gpio2, int level, int period_ms);
// Stops the worker, then writes the level to each non-zero GPIO. 0.
int io_output_write2(int gpio1, int gpio2, int level);
// Stops the worker and waits for it. 0.
int io_output_stop(void);

#ifdef __cplusplus
}
#endif
