// The IO-input thread: door key, second keys, the IO-output-3 timer, the
// ring time-out, the level and device alarms the device side flagged, and
// the silence watchdog.
#include "io_inputs.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "access_lib.h"
#include "dev_sdk.h"
#include "dev_sdk_config.h"
#include "dev_sdk_control.h"
#include "device_events.h"
#include "io_alarm_notifier.h"
#include "io_logic.h"
#include "service_context.h"

namespace {

void Push(std::vector<IoAction>& acts, IoAct kind, int a = 0, int b = 0, std::string text = {}) {
  acts.push_back(IoAction{kind, a, b, std::move(text)});
}

// A call started from a key: ring, play the calling prompt, call volumes.
void StartRing(CAccessLib* lib, std::vector<IoAction>& acts, const IoSettings& s) {
  lib->m_nAlarmTimeout = kRingTicks;
  lib->m_nAlarmState = 1;
  Push(acts, IoAct::StopPlaybackIfPlaying);
  Push(acts, IoAct::PlayFile, 0, 0, kCallingPrompt);
  Push(acts, IoAct::SetCallVolume, s.normalCapVol, s.callingPlayVol);
}

void SecondKeyDown(CAccessLib* lib, IoLocal& st, int num, const IoInputs& in, const IoSettings& s,
                   std::vector<IoAction>& acts) {
  printf("second key down=%d,%d\n", num, lib->m_nAlarmState.load());
  st.lastChannel = num - 1;
  st.secondPressed = 1;
  bool report = true;
  if (s.IOSnapEna == 1) {
    if (s.ftpIpSet != 0) {
      const uint32_t last = static_cast<uint32_t>(lib->m_timeSnap.load());
      if (last != 0 && in.nowMs - last < kSnapBusyMs) {
        printf("IO2 snappic is busy\n");
      } else {
        lib->m_timeSnap = static_cast<int>(in.nowMs != 0 ? in.nowMs : 1);
        Push(acts, IoAct::Snapshot, 0, 0, snapshot_name(in.local));
      }
    }
  } else if (lib->m_bSipEnable.load() == 0 && s.IO2CancelEna == 0) {
    // The second key is a call key.
    const int state = lib->m_nAlarmState.load();
    if (state == 0) {
      StartRing(lib, acts, s);
    } else {
      if (state == 1) Push(acts, IoAct::StopPlayback);
      Push(acts, IoAct::SendStopTask);
      lib->m_nAlarmTimeout = -1;
      lib->m_nAlarmState = state == 1 ? 0 : 1;
      report = false;
    }
  }
  if (report) Push(acts, IoAct::SendKey, st.lastChannel, 1);
}

}  // namespace

std::string snapshot_name(const struct tm& t) {
  char name[64];
  snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d.jpeg", t.tm_year + 1900, t.tm_mon + 1,
           t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return name;
}

int lowest_active_input(const int in[4], int first) {
  for (int n = first < 1 ? 1 : first; n <= 4; ++n) {
    if (in[n - 1] == 1) return n;
  }
  return -1;
}

IoSettings io_settings_from(ServiceContext* ctx) {
  IoSettings s;
  s.io3TimerEna = ctx->io3TimerEna;
  s.io3TimerVle = ctx->io3TimerVle;
  s.io_out3 = ctx->io_out3;
  s.IOAlarmEna = ctx->IOAlarmEna;
  s.IOAlarmPort = ctx->IOAlarmPort;
  s.IOSnapEna = ctx->IOSnapEna;
  s.IO2CancelEna = ctx->IO2CancelEna;
  s.hasTalk = ctx->hasTalk;
  s.normalCapVol = ctx->normalCapVol;
  s.callingPlayVol = ctx->callingPlayVol;
  s.motionAlarmPeriod = ctx->motionAlarmPeriod;
  std::lock_guard<std::mutex> lock(ctx->textMutex);
  s.IOAlarmUrlLen = static_cast<int>(strnlen(ctx->IOAlarmUrl, sizeof ctx->IOAlarmUrl));
  s.ftpIpSet = ctx->ftpIp[0] != '\0' ? 1 : 0;
  return s;
}

namespace {

// The IO-output-3 timer counts down to its rest level.
void Output3Timer(CAccessLib* lib, const IoSettings& s, std::vector<IoAction>& acts) {
  if (s.io3TimerEna > 0 && lib->m_nIOTimeout.load() > 0) {
    const int t = --lib->m_nIOTimeout;
    printf("pAccessLib->m_nIOTimeout=%d\n", t);
    if (t == 0) {
      lib->m_nIOTimeout = -1;
      Push(acts, IoAct::DriveOutput3, s.io_out3);
    }
  }
}

// A real first-key press: the timer output and the IO-alarm packet.
void FirstKeyPressed(CAccessLib* lib, const IoSettings& s, std::vector<IoAction>& acts) {
  if (s.io3TimerEna > 0 && lib->m_nIOTimeout.load() < 0) {
    lib->m_nIOTimeout = s.io3TimerVle * 5;
    Push(acts, IoAct::DriveOutput3, 1 - s.io_out3);
  }
  if (s.IOAlarmEna > 0 && s.IOAlarmPort > 1000 && s.IOAlarmUrlLen > 6) {
    Push(acts, IoAct::StartNotifier);
  }
}

// The second keys while the first stays up; true when the server's
// simulated first-key press counts as a press in this pass.
bool SecondKeys(CAccessLib* lib, IoLocal& st, const IoInputs& in, const IoSettings& s, std::vector<IoAction>& acts) {
  const int num = lowest_active_input(in.in, 2);
  if (num > 0 && st.secondPressed == 0) {
    SecondKeyDown(lib, st, num, in, s, acts);
  } else if (num < 0 && st.secondPressed != 0) {
    printf("second key up=%d,%d  enaIO2Cancel=%d\n", st.lastChannel, lib->m_nAlarmState.load(), s.IO2CancelEna);
    st.secondPressed = 0;
    if (lib->m_bSipEnable.load() == 0 && (s.IO2CancelEna == 1 || s.IO2CancelEna == 2)) {
      Push(acts, IoAct::SendKey, st.lastChannel, 0);
    }
  } else if (num < 0) {
    // The server's simulated first-key press.
    const int sim = lib->m_nSimulateKey.load();
    if (sim == 1) {
      lib->m_nSimulateKey = 2;
      return true;
    }
    if (sim == 2) lib->m_nSimulateKey = 0;
  }
  return false;
}

// A held device-alarm end once its period has passed.
void HeldDevAlarmEnd(CAccessLib* lib, const IoInputs& in, const IoSettings& s, uint32_t periodMs,
                     std::vector<IoAction>& acts) {
  if (lib->m_nDevAlarmMs.load() != 0 && lib->m_bDevAlarmEndHeld != 0 && s.motionAlarmPeriod > 0 &&
      in.nowMs - static_cast<uint32_t>(lib->m_nDevAlarmMs.load()) > periodMs) {
    lib->m_nDevAlarmMs = 0;
    lib->m_bDevAlarmEndHeld = 0;
    Push(acts, IoAct::SendDevAlarm, 0);
  }
}

// The first key's call rules on a press: ring when idle, else cancel.
void FirstKeyCall(CAccessLib* lib, const IoSettings& s, std::vector<IoAction>& acts) {
  const int state = lib->m_nAlarmState.load();
  printf("first key down = %d, sip=%d!\n", state, lib->m_bSipEnable.load());
  if (lib->m_bSipEnable.load() == 0) {
    if (state == 0) {
      lib->m_bCallReport = 1;
      StartRing(lib, acts, s);
    } else {
      lib->m_bCallCancel = 1;
      if (state == 1) Push(acts, IoAct::StopPlayback);
    }
  }
  const int sim = lib->m_nSimulateKey.load();
  if (sim == 1 || sim == 2) lib->m_nSimulateKey = 0;
}

// Pending first-key reports: a call, or the cancel of one.
void CallReports(CAccessLib* lib, std::vector<IoAction>& acts) {
  if (lib->m_bCallReport.load() != 0) {
    Push(acts, IoAct::SendKey, 0, 1);
    lib->m_bCallReported = 1;
    lib->m_bCallReport = 0;
    lib->m_bCallCancel = 0;
  } else if (lib->m_bCallCancel.load() != 0) {
    Push(acts, IoAct::SendStopTask);
    lib->m_bCallReport = 0;
    lib->m_bCallReported = 0;
    lib->m_bCallCancel = 0;
    lib->m_nAlarmTimeout = -1;
    lib->m_nAlarmState = lib->m_nAlarmState.load() == 1 ? 0 : 1;
  }
}

void LevelAlarm(CAccessLib* lib, const IoInputs& in, std::vector<IoAction>& acts) {
  if (lib->m_bLevelAlarmStart.load() != 0) {
    Push(acts, IoAct::SendLevelAlarm, lib->m_nLevelAlarmValue.load());
    lib->m_bLevelAlarmStart = 0;
    lib->m_nLevelAlarmValue = 0;
    lib->m_bLevelAlarmEnd = 0;
    lib->m_timeLevelAlarm = static_cast<int>(in.nowMs / 1000u);
  }
  if (lib->m_bLevelAlarmEnd.load() != 0) {
    Push(acts, IoAct::SendLevelAlarm, 0);
    lib->m_bLevelAlarmEnd = 0;
  }
}

// A start extends a running alarm; an end within the period is held for
// HeldDevAlarmEnd.
void DevAlarm(CAccessLib* lib, const IoInputs& in, const IoSettings& s, uint32_t periodMs,
              std::vector<IoAction>& acts) {
  const int nowMark = static_cast<int>(in.nowMs != 0 ? in.nowMs : 1);
  if (lib->m_bDevAlarmStart.load() != 0) {
    lib->m_bDevAlarmEndHeld = 0;
    if (lib->m_nDevAlarmMs.load() == 0) {
      lib->m_nDevAlarmMs = nowMark;
      Push(acts, IoAct::SendDevAlarm, 1);
    } else {
      lib->m_nDevAlarmMs = nowMark;
    }
    lib->m_bDevAlarmStart = 0;
  }
  if (lib->m_bDevAlarmEnd.load() != 0) {
    if (lib->m_nDevAlarmMs.load() != 0 && s.motionAlarmPeriod > 0) {
      if (in.nowMs - static_cast<uint32_t>(lib->m_nDevAlarmMs.load()) > periodMs) {
        Push(acts, IoAct::SendDevAlarm, 0);
        lib->m_nDevAlarmMs = 0;
      } else {
        lib->m_bDevAlarmEndHeld = 1;
      }
    }
    lib->m_bDevAlarmEnd = 0;
  }
}

// The unanswered ring ends with the busy prompt.
void RingTimeout(CAccessLib* lib, const IoInputs& in, const IoSettings& s, std::vector<IoAction>& acts) {
  if (lib->m_nAlarmState.load() == 1 && lib->m_nAlarmTimeout.load() > 0) {
    const int t = --lib->m_nAlarmTimeout;
    printf("pAccessLib->m_nAlarmTimeout=%d, %u\n", t, in.nowMs);
    if (t == 0) {
      if (s.hasTalk == 0) lib->m_nAlarmState = 0;
      lib->m_nAlarmTimeout = -1;
      Push(acts, IoAct::StopPlayback);
      Push(acts, IoAct::SleepMs, 5);
      Push(acts, IoAct::PlayFile, 1, 0, kBusyPrompt);
    }
  }
}

}  // namespace

std::vector<IoAction> io_pass(CAccessLib* lib, IoLocal& st, const IoInputs& in, const IoSettings& s) {
  std::vector<IoAction> acts;
  // The server has been silent too long.
  if (lib->m_nIdleCount.load() > kIdleCountLimit) {
    Push(acts, IoAct::Exit);
    return acts;
  }
  Output3Timer(lib, s, acts);
  // The first key: a press is its rise from one pass to the next.
  const int first = in.in[0] == 1 ? 1 : 0;
  const int prev = st.prevFirst;
  bool newly = first == 1 && prev == 0;
  st.prevFirst = first;
  if (newly) FirstKeyPressed(lib, s, acts);
  if (first == 0 && prev == 0 && SecondKeys(lib, st, in, s, acts)) newly = true;
  // Offline: nothing to report to.
  if (in.online == 0) {
    lib->m_nDevAlarmMs = 0;
    return acts;
  }
  const uint32_t periodMs = static_cast<uint32_t>(s.motionAlarmPeriod) * 1000u;
  HeldDevAlarmEnd(lib, in, s, periodMs, acts);
  if (newly) {
    FirstKeyCall(lib, s, acts);
  } else if (first == 0 && prev == 1) {
    printf("first key up=%d,%d\n", lib->m_nAlarmState.load(), lib->m_bSipEnable.load());
  }
  CallReports(lib, acts);
  LevelAlarm(lib, in, acts);
  DevAlarm(lib, in, s, periodMs, acts);
  RingTimeout(lib, in, s, acts);
  return acts;
}

namespace {

void DriveOutput3(const char* name, int value) {
  const int ret = dev_sdk_control_io_output(3, value);
  printf("%s:dev_sdk_control_io_output(%d, %d) ret[%d]\n", name, 3, value, ret);
  int status = -1;
  const int gret = dev_sdk_get_io_output_status(3, &status);
  printf("%s:dev_sdk_get_io_output_status(%d, %d) ret[%d]\n", name, 3, status, gret);
}

void TakeSnapshot(CAccessLib* lib, const std::string& name) {
  CapReq req;
  req.session = static_cast<int32_t>(kOwnUploadSession);
  req.fetchId = static_cast<int32_t>(kOwnUploadId);
  snprintf(req.name, sizeof req.name, "%s", name.c_str());
  snprintf(req.path, sizeof req.path, "%s/%s", kSnapDir, name.c_str());
  snprintf(req.post_evt_usr, sizeof req.post_evt_usr, "%s", kSendDelMark);
  // Queued before the request goes out: the written-file event may come
  // before the snapshot call returns.
  lib->m_bCapAnswerMode = 0;
  lib->QueueCapReq(req);
  dev_sdk_snap_jpeg_file(0, 4, kSnapDir, req.name);
  dev_sdk_play_audio_file(kCapturePrompt, 1, 0);
  printf("path=%s\n", req.path);
}

AlarmReportItem KeyEvent(int val) {
  AlarmReportItem ev{};
  ev.Alarm_flag = val;
  return ev;
}

}  // namespace

void io_run_actions(CAccessLib* lib, const std::vector<IoAction>& acts, IoAlarmNotifier* notifier) {
  for (const IoAction& a : acts) {
    switch (a.kind) {
      case IoAct::Exit:
        reset_io_output_state(lib);
        printf("fun[%s] line[%d] exit now, pAccessLib->m_timeCmd > PERIOD_TIMEOUT_SEC*2+4",
               "read_io_thread", __LINE__);
        ServiceExit(0, "access server silent");
      case IoAct::DriveOutput3:
        DriveOutput3("read_io_thread", a.a);
        break;
      case IoAct::StartNotifier:
        if (notifier != nullptr) notifier->Start(lib);
        break;
      case IoAct::Snapshot:
        TakeSnapshot(lib, a.text);
        break;
      case IoAct::PlayFile:
        dev_sdk_play_audio_file(a.text.c_str(), a.a, 0);
        break;
      case IoAct::StopPlayback:
        dev_sdk_stop_audio_file();
        break;
      case IoAct::StopPlaybackIfPlaying:
        if (dev_sdk_get_audio_play_status() == 2) dev_sdk_stop_audio_file();
        break;
      case IoAct::SetCallVolume:
        printf("common:dev_sdk_set_audio_volumn before(%d, %d)\n", a.a, a.b);
        if (a.b >= 0) dev_sdk_set_audio_volumn(a.a, a.b);
        printf("common:dev_sdk_set_audio_volumn after(%d, %d)\n", a.a, a.b);
        break;
      case IoAct::SendKey: {
        const AlarmReportItem ev = KeyEvent(a.b);
        lib->SendKeyAlarmEvent(&ev, a.a);  // a failed report is not repeated
        break;
      }
      case IoAct::SendStopTask:
        lib->SendStopTask(lib->TaskGuid().c_str());
        break;
      case IoAct::SendLevelAlarm: {
        AlarmReportItem ev = lib->LevelAlarmEvent();
        ev.Alarm_flag = a.a != 0 ? 1 : 0;
        ev.Alarm_level = a.a;
        lib->SendLevelAlarmEvent(&ev);
        break;
      }
      case IoAct::SendDevAlarm: {
        AlarmReportItem ev = lib->DevAlarmEvent();
        ev.Alarm_flag = a.a;
        lib->SendDevAlarmEvent(&ev);
        break;
      }
      case IoAct::SleepMs:
        lib->SleepMs(a.a);
        break;
    }
  }
}

void read_io_thread(CAccessLib* lib) {
  PlatformConfig pc{};
  if (dev_sdk_get_platformCfg(&pc) == 0) lib->m_bSipEnable = pc.Enable;
  lib->m_bCallReport = 0;
  lib->m_bCallReported = 0;
  lib->m_bCallCancel = 0;
  lib->m_bLevelAlarmStart = 0;
  lib->m_bLevelAlarmEnd = 0;
  lib->m_bDevAlarmStart = 0;
  lib->m_bDevAlarmEnd = 0;
  lib->ScanJpegFiles();
  IoLocal st;
  IoAlarmNotifier notifier;
  while (lib->m_bStop.load() == 0) {
    if (lib->m_bIoActive.load() == 0) {
      if (!lib->SleepMs(400)) break;
      lib->m_bIoActive = 1;
    }
    IoInputs in;
    for (int ch = 1; ch <= 4; ++ch) {
      int v = 0;
      if (dev_sdk_get_io_input_status(ch, &v) != 0) v = 0;
      in.in[ch - 1] = v == 1 ? 1 : 0;
    }
    in.online = lib->m_pContext->bDeviceOnline.load();
    in.nowMs = dev_sdk_get_run_ms();
    const time_t now = time(nullptr);
    localtime_r(&now, &in.local);
    io_run_actions(lib, io_pass(lib, st, in, io_settings_from(lib->m_pContext)), &notifier);
    if (!lib->SleepMs(kIoPassMs)) break;
  }
  lib->m_bIoActive = 0;
  notifier.Join();
}
