// One-shot timers by id, earliest first. Due timers are called on the
// module's own thread (never in signal context); SIGALRM only notes the
// signal in sig_received.
#pragma once

#include <atomic>

typedef void (*AlarmTimerCallback)(int id, const char* text);

// The last signal noted by check_alarm_signal, set_sig_received or the
// SIGALRM handler.
extern std::atomic<int> sig_received;

extern "C" {
// Empties the list, sets the next id to 0 and installs the SIGALRM handler.
void alarm_timer_init(void);
// A timer `seconds` from now on the system clock; its id (0..256, then 0
// again), or -1 when seconds <= 0. Without text the callback gets NULL.
int alarm_timer_add(int seconds, AlarmTimerCallback callback, const char* text);
void alarm_timer_cancel(int id);
// Frees every timer and stops the module's thread.
void alarm_timer_clear(void);
void check_alarm_signal(int id, const char* text);
void set_sig_received(int signo);
}
