// The IO-input thread's rules as one step: a pass takes the thread's own
// state, the inputs read in this pass, the settings and the clock, updates
// the call, timer and alarm words of the session, and returns what the
// thread is to do. The thread runs the actions with the real devices; the
// tests run passes without sleeping.
#pragma once

#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

#include "dev_sdk_alarm.h"

class CAccessLib;
struct ServiceContext;

constexpr const char* kCallingPrompt = "/tmp/oem/mp3/tcalling.mp3";
constexpr const char* kBusyPrompt = "/tmp/oem/mp3/tbusy.mp3";
constexpr const char* kCapturePrompt = "/tmp/oem/mp3/cap.mp3";
constexpr const char* kSnapDir = "/tmp/oem/app";
constexpr int kIoPassMs = 200;
constexpr int kRingTicks = 300;        // 60 s of passes
constexpr int kIdleCountLimit = 54;    // keepalive rounds without a frame
constexpr uint32_t kSnapBusyMs = 2000;

// What a pass asks for, in order.
enum class IoAct {
  Exit,                   // restore the outputs and end the process (status 0)
  DriveOutput3,           // a: level
  StartNotifier,          // one IO-alarm packet to the configured peer
  Snapshot,               // text: file name under kSnapDir
  PlayFile,               // text: path, a: play count
  StopPlayback,
  StopPlaybackIfPlaying,  // only when the play status is 2
  SetCallVolume,          // a: capture, b: play (not set when b < 0)
  SendKey,                // a: channel, b: 1 pressed / 0 released
  SendStopTask,
  SendLevelAlarm,         // a: value ("0" ends)
  SendDevAlarm,           // a: 1 start / 0 end
  SleepMs,                // a: milliseconds
};

struct IoAction {
  IoAct kind;
  int a = 0;
  int b = 0;
  std::string text;
  bool operator==(const IoAction& o) const {
    return kind == o.kind && a == o.a && b == o.b && text == o.text;
  }
};

// The settings a pass reads.
struct IoSettings {
  int io3TimerEna = 0, io3TimerVle = 0, io_out3 = 0;
  int IOAlarmEna = 0, IOAlarmPort = 0, IOAlarmUrlLen = 0;
  int IOSnapEna = 0, IO2CancelEna = 0, ftpIpSet = 0;
  int hasTalk = 0, normalCapVol = 0, callingPlayVol = 0, motionAlarmPeriod = 0;
};
IoSettings io_settings_from(ServiceContext* ctx);

// What a pass reads from the devices and the clocks.
struct IoInputs {
  int in[4] = {0, 0, 0, 0};  // inputs 1..4: 1 pressed; a failed read is 0
  int online = 0;
  uint32_t nowMs = 0;        // millisecond clock
  struct tm local = {};      // wall clock (snapshot names)
};

// The thread's own state between passes.
struct IoLocal {
  int prevFirst = 0;       // first-key level of the previous pass
  int secondPressed = 0;   // the second key's state
  int lastChannel = 0;     // channel of the last active second key
};

// The lowest input from `first` to 4 reading 1, or -1.
int lowest_active_input(const int in[4], int first);

// One pass of the IO-input thread.
std::vector<IoAction> io_pass(CAccessLib* lib, IoLocal& st, const IoInputs& in,
                              const IoSettings& s);

class IoAlarmNotifier;
// Runs a pass's actions with the devices and the session.
void io_run_actions(CAccessLib* lib, const std::vector<IoAction>& acts, IoAlarmNotifier* notifier);

// The snapshot file name of a local time: "%04d%02d%02d%02d%02d%02d.jpeg".
std::string snapshot_name(const struct tm& local);

// 0 with the lowest input from `first` to 4 whose state reads 1 (number in
// *num, the event's flag set to 1), -1 when none.
int get_active_input(CAccessLib* lib, int first, int* num, AlarmReportItem* ev);
