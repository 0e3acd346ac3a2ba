// The IO-output worker. One mutex covers the run flag, the worker's thread
// and its number, so a start, a stop and a worker ending by itself never
// race on them: a worker never detaches; whoever starts or stops next joins
// it. Between level changes the worker sleeps until the next change is due
// or it is told to stop, whichever comes first: a blink or pulse keeps its
// time and a stop is seen at once, without waking the unit every few ms.
#include "platform/io_output_worker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "base/slog.h"
#include "platform/clock_util.h"
#include "platform/gpio_pads.h"

namespace {

struct Worker {
  std::mutex mu;            // over thread, id and starting a worker
  std::thread thread;       // joinable until joined by a start or a stop
  int id = 0;               // the worker's number in log lines; 0: none
  std::atomic<int> run{0};  // 1 while the worker should run
  std::atomic<bool> done{true};
  // The worker's sleep, ended early by a stop (the stopper holds mu while it
  // joins, so the worker sleeps under a lock of its own).
  std::mutex sleep_mu;
  std::condition_variable sleep_cv;
};

Worker& W() {
  static Worker* w = new Worker();  // never destroyed: a worker may outlive exit
  return *w;
}

int g_next_id = 0;  // under W().mu

// Sleeps until span_ms have passed since `from` on the run clock, or until
// the worker is told to stop; false when told to stop.
bool SleepFrom(Worker& w, uint32_t from, uint32_t span_ms) {
  std::unique_lock<std::mutex> lock(w.sleep_mu);
  for (;;) {
    if (w.run.load() <= 0) return false;
    const uint32_t elapsed = SystemGetTimeofRunMs() - from;
    if (elapsed >= span_ms) return true;
    w.sleep_cv.wait_for(lock, std::chrono::milliseconds(span_ms - elapsed));
  }
}

void TellStop(Worker& w) {
  {
    std::lock_guard<std::mutex> lock(w.sleep_mu);
    w.run.store(0);
  }
  w.sleep_cv.notify_all();
}

int Inverse(int level) { return level == 0 ? 1 : 0; }

void io_output_delay_thread(IoOutputThreadParam* p) {
  IoOutputThreadParam param = *p;
  delete p;
  Worker& w = W();
  SLOGF(8, 7, "thread_start, duration= %d s...\n\n", param.duration);
  io_out_write(param.gpio, param.level, 0);
  SleepFrom(w, SystemGetTimeofRunMs(), static_cast<uint32_t>(param.duration));
  io_out_write(param.gpio, Inverse(param.level), 0);  // also when stopped early
  SLOGF(8, 7, "thread exited.\n\n");
  w.run.store(0);
  w.done.store(true);
}

void io_output_flicker_thread(IoOutputThreadParam* p) {
  IoOutputThreadParam param = *p;
  delete p;
  Worker& w = W();
  SLOGF(8, 7, "thread_start, duration= %d s...\n\n", param.duration);
  if (param.duration > 0) {
    int level = param.level;
    // Each period runs from just before its writes, the first one too.
    uint32_t last = SystemGetTimeofRunMs();
    io_out_write(param.gpio, level, 0);
    if (param.gpio2 != 0) io_out_write(param.gpio2, Inverse(level), 0);
    while (SleepFrom(w, last, static_cast<uint32_t>(param.duration))) {
      const uint32_t now = SystemGetTimeofRunMs();
      io_out_write(param.gpio, Inverse(level), 0);
      if (param.gpio2 != 0) io_out_write(param.gpio2, level, 0);
      last = now;
      level = Inverse(level);
    }
  }
  // The outputs keep their last levels.
  SLOGF(8, 7, "thread exited.\n\n");
  w.run.store(0);
  w.done.store(true);
}

// Under w.mu: stops and joins the worker, if any.
void StopLocked(Worker& w) {
  if (!w.thread.joinable()) return;
  if (w.done.load()) {  // ended by itself: nothing to stop, only to join
    w.thread.join();
    w.id = 0;
    return;
  }
  const char* fn = "io_output_stop";
  slog_print(8, 7, SLOG_PREFIX_FMT "begin to stop IO output. g_iooutput_alarm_thread=%d\n", fn, SLOG_PREFIX_LINE, w.id);
  TellStop(w);
  try {
    w.thread.join();
  } catch (const std::system_error&) {
    slog_print(8, 7, SLOG_PREFIX_FMT "join failed\n", fn, SLOG_PREFIX_LINE);
  }
  slog_print(8, 7, SLOG_PREFIX_FMT "end to stop IO output. g_iooutput_alarm_thread=%d\n", fn, SLOG_PREFIX_LINE, w.id);
  w.id = 0;
}

// Under w.mu, no worker running: starts one on a copy of the parameter.
void StartLocked(Worker& w, void (*body)(IoOutputThreadParam*), const IoOutputThreadParam& param,
                 const char* who) {
  IoOutputThreadParam* p = new (std::nothrow) IoOutputThreadParam(param);
  if (p == nullptr) {
    slog_print(8, 7, SLOG_PREFIX_FMT "malloc IoOutputThreadParam *pParam error!\n", who, SLOG_PREFIX_LINE);
    return;
  }
  w.run.store(1);
  w.done.store(false);
  try {
    w.thread = std::thread(body, p);
    w.id = ++g_next_id;
  } catch (const std::system_error&) {
    delete p;
    w.run.store(0);
    w.done.store(true);
    slog_print(8, 7, SLOG_PREFIX_FMT "thread start failed\n", who, SLOG_PREFIX_LINE);
  }
}

}  // namespace

extern "C" {

int io_output_start(int gpio, int level, int duration_ms) {
  if (duration_ms == 0) {
    io_output_stop();
    io_out_write(gpio, level, 0);
    return 0;
  }
  Worker& w = W();
  std::lock_guard<std::mutex> lock(w.mu);
  if (w.thread.joinable() && !w.done.load()) {
    SLOGF(8, 7, "exist g_iooutput_alarm_thread=%d!\n", w.id);
    return 0;
  }
  StopLocked(w);  // a worker that finished by itself: join it
  StartLocked(w, io_output_delay_thread, IoOutputThreadParam{gpio, 0, level, duration_ms}, "io_output_start");
  return 0;
}

int io_output_flicker(int gpio, int period_ms) {
  if (period_ms == 0) return 0;
  Worker& w = W();
  std::lock_guard<std::mutex> lock(w.mu);
  StopLocked(w);
  StartLocked(w, io_output_flicker_thread, IoOutputThreadParam{gpio, 0, 0, period_ms}, "io_output_flicker");
  return 0;
}

int io_output_flicker2(int gpio1, int gpio2, int level, int period_ms) {
  Worker& w = W();
  std::lock_guard<std::mutex> lock(w.mu);
  StopLocked(w);
  if (period_ms == 0) {
    if (gpio1 != 0) io_out_write(gpio1, level, 0);
    if (gpio2 != 0) io_out_write(gpio2, level, 0);
    return 0;
  }
  StartLocked(w, io_output_flicker_thread, IoOutputThreadParam{gpio1, gpio2, level, period_ms}, "io_output_flicker2");
  return 0;
}

int io_output_write2(int gpio1, int gpio2, int level) {
  Worker& w = W();
  std::lock_guard<std::mutex> lock(w.mu);
  StopLocked(w);
  if (gpio1 != 0) io_out_write(gpio1, level, 0);
  if (gpio2 != 0) io_out_write(gpio2, level, 0);
  return 0;
}

int io_output_stop(void) {
  Worker& w = W();
  std::lock_guard<std::mutex> lock(w.mu);
  StopLocked(w);
  return 0;
}

}  // extern "C"
