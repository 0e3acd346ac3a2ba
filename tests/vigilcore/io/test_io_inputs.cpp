// The IO-input thread's pass rules, run as a step function without sleeping:
// keys, call states, the IO-output-3 timer, the ring time-out, level and
// device alarms and the watchdog.
#include <gtest/gtest.h>

#include <ostream>
#include <memory>
#include <vector>

#include "access_lib.h"
#include "io_inputs.h"
#include "service_context.h"
#include "service_double.h"

void PrintTo(const IoAction& a, std::ostream* os) {
  *os << "{" << static_cast<int>(a.kind) << "," << a.a << "," << a.b << ",\"" << a.text << "\"}";
}

namespace {

using Acts = std::vector<IoAction>;

IoAction A(IoAct k, int a = 0, int b = 0, const char* text = "") { return IoAction{k, a, b, text}; }

// The actions of a call started from a key.
Acts Ring(int cap, int play) {
  return {A(IoAct::StopPlaybackIfPlaying), A(IoAct::PlayFile, 0, 0, kCallingPrompt),
          A(IoAct::SetCallVolume, cap, play)};
}
Acts Cat(Acts a, const Acts& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class IoPass : public ::testing::Test {
 protected:
  // Also called again by table rows: every row starts from a fresh session.
  void SetUp() override {
    ResetDouble();
    owned.reset();
    owned.reset(new Session);
    st = IoLocal();
    s = IoSettings();
    in = IoInputs();
    s.normalCapVol = 60;
    s.callingPlayVol = 80;
    in.online = 1;
    in.nowMs = 100000;
  }
  // One pass with the four inputs; the clock moves 200 ms per pass.
  Acts Pass(int i1, int i2 = 0, int i3 = 0, int i4 = 0) {
    in.in[0] = i1;
    in.in[1] = i2;
    in.in[2] = i3;
    in.in[3] = i4;
    Acts a = io_pass(&L(), st, in, s);
    in.nowMs += kIoPassMs;
    return a;
  }
  // Passes with every input up until `ms` have passed; the actions of all.
  Acts Idle(int ms) {
    Acts all;
    for (int t = 0; t < ms; t += kIoPassMs) all = Cat(all, Pass(0));
    return all;
  }

  struct Session {
    ServiceContext ctx;
    CAccessLib lib;
    Session() {
      lib.m_pContext = &ctx;
      ctx.accessLib = &lib;
    }
  };
  std::unique_ptr<Session> owned;
  CAccessLib& L() { return owned->lib; }
  IoLocal st;
  IoInputs in;
  IoSettings s;
};

TEST_F(IoPass, FirstKeyStartsACallThatTimesOut) {
  struct Row {
    int hasTalk;
    int stateAfter;
  } rows[] = {{0, 0}, {1, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.hasTalk);
    SetUp();
    L().m_nAlarmState = 0;
    s.hasTalk = r.hasTalk;
    EXPECT_EQ(Pass(1), Cat(Ring(60, 80), {A(IoAct::SendKey, 0, 1)}));
    EXPECT_EQ(L().m_nAlarmState.load(), 1);
    EXPECT_EQ(L().m_bCallReported.load(), 1);
    // Held down: no second call; released: nothing to send.
    EXPECT_TRUE(Pass(1).empty());
    EXPECT_TRUE(Pass(0).empty());
    // The ring ends in the 300th pass counting the press (three gone already).
    Acts rest;
    for (int i = 0; i < 296; ++i) rest = Cat(rest, Pass(0));
    EXPECT_TRUE(rest.empty());
    EXPECT_EQ(L().m_nAlarmState.load(), 1);
    EXPECT_EQ(Pass(0), (Acts{A(IoAct::StopPlayback), A(IoAct::SleepMs, 5),
                             A(IoAct::PlayFile, 1, 0, kBusyPrompt)}));
    EXPECT_EQ(L().m_nAlarmState.load(), r.stateAfter);
    EXPECT_EQ(L().m_nAlarmTimeout.load(), -1);
    EXPECT_TRUE(Idle(2000).empty());
  }
}

TEST_F(IoPass, FirstKeyInACallCancelsIt) {
  struct Row {
    int state;
    Acts acts;
    int stateAfter;
  } rows[] = {
      {1, {A(IoAct::StopPlayback), A(IoAct::SendStopTask)}, 0},
      {2, {A(IoAct::SendStopTask)}, 1},
      {4, {A(IoAct::SendStopTask)}, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.state);
    SetUp();
    L().m_nAlarmState = r.state;
    L().m_nAlarmTimeout = 100;
    EXPECT_EQ(Pass(1), r.acts);
    EXPECT_EQ(L().m_nAlarmState.load(), r.stateAfter);
    EXPECT_EQ(L().m_nAlarmTimeout.load(), -1);
    EXPECT_EQ(L().m_bCallCancel.load(), 0);
  }
}

TEST_F(IoPass, SecondKeys) {
  struct Row {
    const char* what;
    int cancelEna, sip, state;
    Acts press, release;
    int stateAfter;
  } rows[] = {
      {"report and cancel", 1, 0, 0, {A(IoAct::SendKey, 2, 1)}, {A(IoAct::SendKey, 2, 0)}, 0},
      {"cancel mode 2", 2, 0, 0, {A(IoAct::SendKey, 2, 1)}, {A(IoAct::SendKey, 2, 0)}, 0},
      {"report only", 1, 1, 0, {A(IoAct::SendKey, 2, 1)}, {}, 0},
      {"call key idle", 0, 0, 0, Cat(Ring(60, 80), {A(IoAct::SendKey, 2, 1)}), {}, 1},
      {"call key ringing", 0, 0, 1, {A(IoAct::StopPlayback), A(IoAct::SendStopTask)}, {}, 0},
      {"call key in call", 0, 0, 3, {A(IoAct::SendStopTask)}, {}, 1},
      {"sip on", 0, 1, 0, {A(IoAct::SendKey, 2, 1)}, {}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    s.IO2CancelEna = r.cancelEna;
    L().m_bSipEnable = r.sip;
    L().m_nAlarmState = r.state;
    EXPECT_EQ(Pass(0, 0, 1), r.press);  // input 3 is channel 2
    EXPECT_TRUE(Pass(0, 0, 1).empty()) << "held: nothing more";
    EXPECT_EQ(Pass(0), r.release);
    EXPECT_EQ(L().m_nAlarmState.load(), r.stateAfter);
  }
}

TEST_F(IoPass, LowestSecondKeyWinsAndOnlyWhileTheFirstStaysUp) {
  s.IO2CancelEna = 1;
  EXPECT_EQ(Pass(0, 0, 1, 1), (Acts{A(IoAct::SendKey, 2, 1)}));
  Pass(0);
  EXPECT_EQ(Pass(0, 0, 0, 1), (Acts{A(IoAct::SendKey, 3, 1)}));
  Pass(0);
  // With the first key down in this or the previous pass the second is not looked at.
  L().m_bSipEnable = 1;
  EXPECT_TRUE(Pass(1, 1).empty());
  EXPECT_TRUE(Pass(0, 1).empty());
  EXPECT_EQ(Pass(0, 1), (Acts{A(IoAct::SendKey, 1, 1)}));
}

TEST_F(IoPass, SipEnabledFirstKeySendsNothing) {
  L().m_bSipEnable = 1;
  EXPECT_TRUE(Pass(1).empty());
  EXPECT_EQ(L().m_nAlarmState.load(), 0);
  EXPECT_TRUE(Idle(1000).empty());
}

TEST_F(IoPass, Output3TimerHoldsAndIsNotRestarted) {
  s.io3TimerEna = 1;
  s.io3TimerVle = 3;
  s.io_out3 = 1;
  L().m_bSipEnable = 1;  // keys do not ring here
  EXPECT_EQ(Pass(1), (Acts{A(IoAct::DriveOutput3, 0)}));
  EXPECT_EQ(L().m_nIOTimeout.load(), 15);
  Pass(0);
  EXPECT_TRUE(Pass(1).empty()) << "a second press does not restart the timer";
  Acts held;
  for (int i = 3; i < 15; ++i) held = Cat(held, Pass(0));
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(Pass(0), (Acts{A(IoAct::DriveOutput3, 1)}));  // 15 passes = 3 s
  EXPECT_EQ(L().m_nIOTimeout.load(), -1);
  EXPECT_EQ(Pass(1), (Acts{A(IoAct::DriveOutput3, 0)}));  // the next press starts it again
}

TEST_F(IoPass, NotifierStartsOnlyForAUsablePeer) {
  struct Row {
    int ena, port, urlLen;
    bool starts;
  } rows[] = {
      {1, 5000, 8, true}, {1, 1001, 7, true}, {1, 1000, 8, false},
      {1, 5000, 6, false}, {0, 5000, 8, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.port);
    SetUp();
    L().m_bSipEnable = 1;
    s.IOAlarmEna = r.ena;
    s.IOAlarmPort = r.port;
    s.IOAlarmUrlLen = r.urlLen;
    const Acts a = Pass(1);
    EXPECT_EQ(a == (Acts{A(IoAct::StartNotifier)}), r.starts);
    if (!r.starts) {
      EXPECT_TRUE(a.empty());
    }
  }
}

TEST_F(IoPass, SnapshotKeyIsBoundedAndTheRestOfThePassStillRuns) {
  s.IOSnapEna = 1;
  s.ftpIpSet = 1;
  in.local.tm_year = 125;
  in.local.tm_mon = 2;
  in.local.tm_mday = 4;
  in.local.tm_hour = 5;
  in.local.tm_min = 6;
  in.local.tm_sec = 7;
  EXPECT_EQ(Pass(0, 1), (Acts{A(IoAct::Snapshot, 0, 0, "20250304050607.jpeg"), A(IoAct::SendKey, 1, 1)}));
  Pass(0);
  // A press within 2 s is reported without a snapshot.
  EXPECT_EQ(Pass(0, 1), (Acts{A(IoAct::SendKey, 1, 1)}));
  Idle(2000);
  EXPECT_EQ(Pass(0, 1).front().kind, IoAct::Snapshot);
  Pass(0);
  // Without an FTP server no snapshot is taken.
  s.ftpIpSet = 0;
  Idle(2000);
  EXPECT_EQ(Pass(0, 1), (Acts{A(IoAct::SendKey, 1, 1)}));
  Pass(0);
  // With every key up the level alarm and the ring time-out still run.
  L().m_bLevelAlarmStart = 1;
  L().m_nLevelAlarmValue = 70;
  L().m_nAlarmState = 1;
  L().m_nAlarmTimeout = 1;
  EXPECT_EQ(Pass(0), (Acts{A(IoAct::SendLevelAlarm, 70), A(IoAct::StopPlayback),
                           A(IoAct::SleepMs, 5), A(IoAct::PlayFile, 1, 0, kBusyPrompt)}));
}

TEST_F(IoPass, LevelAlarmStartAndEnd) {
  L().m_bLevelAlarmStart = 1;
  L().m_nLevelAlarmValue = 85;
  EXPECT_EQ(Pass(0), (Acts{A(IoAct::SendLevelAlarm, 85)}));
  EXPECT_EQ(L().m_bLevelAlarmStart.load(), 0);
  EXPECT_TRUE(Pass(0).empty());
  L().m_bLevelAlarmEnd = 1;
  EXPECT_EQ(Pass(0), (Acts{A(IoAct::SendLevelAlarm, 0)}));
  EXPECT_TRUE(Pass(0).empty());
}

TEST_F(IoPass, DeviceAlarmPeriods) {
  // Two starts 2 s apart, an end 3 s later: one start report, the end held
  // until the period has passed since the second start.
  s.motionAlarmPeriod = 10;
  L().m_bDevAlarmStart = 1;
  EXPECT_EQ(Pass(0), (Acts{A(IoAct::SendDevAlarm, 1)}));
  Idle(2000 - kIoPassMs);
  const uint32_t second = in.nowMs;
  L().m_bDevAlarmStart = 1;
  EXPECT_TRUE(Pass(0).empty());
  Idle(3000 - kIoPassMs);
  L().m_bDevAlarmEnd = 1;
  EXPECT_TRUE(Pass(0).empty()) << "held";
  Acts until;
  while (in.nowMs - second <= 10000) until = Cat(until, Pass(0));
  EXPECT_TRUE(until.empty());
  EXPECT_EQ(Pass(0), (Acts{A(IoAct::SendDevAlarm, 0)}));
  EXPECT_TRUE(Idle(12000).empty());

  // Period 0: reported once, its end never.
  SetUp();
  s.motionAlarmPeriod = 0;
  L().m_bDevAlarmStart = 1;
  EXPECT_EQ(Pass(0), (Acts{A(IoAct::SendDevAlarm, 1)}));
  L().m_bDevAlarmEnd = 1;
  EXPECT_TRUE(Pass(0).empty());
  EXPECT_TRUE(Idle(15000).empty());

  // An end after the period is reported at once.
  SetUp();
  s.motionAlarmPeriod = 1;
  L().m_bDevAlarmStart = 1;
  Pass(0);
  Idle(1200);
  L().m_bDevAlarmEnd = 1;
  EXPECT_EQ(Pass(0), (Acts{A(IoAct::SendDevAlarm, 0)}));
}

TEST_F(IoPass, OfflineReportsNothingAndStopsTheDeviceAlarm) {
  L().m_nDevAlarmMs = 5;
  L().m_nAlarmState = 1;
  L().m_nAlarmTimeout = 1;
  L().m_bLevelAlarmStart = 1;
  in.online = 0;
  EXPECT_TRUE(Pass(0).empty());
  EXPECT_EQ(L().m_nDevAlarmMs.load(), 0);
  EXPECT_EQ(L().m_nAlarmTimeout.load(), 1) << "the ring time-out waits for the session";
  in.online = 1;
  EXPECT_EQ(Pass(0).front(), A(IoAct::SendLevelAlarm, 0));
}

TEST_F(IoPass, SimulatedFirstKey) {
  L().m_nSimulateKey = 1;
  EXPECT_EQ(Pass(0), Cat(Ring(60, 80), {A(IoAct::SendKey, 0, 1)}));
  EXPECT_EQ(L().m_nSimulateKey.load(), 0);
  EXPECT_EQ(L().m_nAlarmState.load(), 1);
}

TEST_F(IoPass, SilentServerEndsTheProcessFirst) {
  L().m_nIdleCount = kIdleCountLimit;
  EXPECT_FALSE(Pass(1).empty()) << "54 rounds still run the pass";
  SetUp();
  L().m_nIdleCount = kIdleCountLimit + 1;
  L().m_bLevelAlarmStart = 1;
  EXPECT_EQ(Pass(1), (Acts{A(IoAct::Exit)}));
}

}  // namespace

TEST(IoInputs, ActiveInputLookup) {
  ResetDouble();
  ServiceContext ctx;
  CAccessLib lib;
  lib.m_pContext = &ctx;
  int num = 0;
  AlarmReportItem ev{};
  EXPECT_EQ(get_active_input(&lib, 2, &num, &ev), -1);
  g_double.ioIn[0] = 1;
  g_double.ioIn[3] = 1;
  EXPECT_EQ(get_active_input(&lib, 2, &num, &ev), 0);
  EXPECT_EQ(num, 4);
  EXPECT_EQ(ev.Alarm_flag, 1);
  EXPECT_EQ(get_active_input(&lib, 1, &num, &ev), 0);
  EXPECT_EQ(num, 1);
  g_double.ioInResult = -1;  // a failed read counts as not pressed
  EXPECT_EQ(get_active_input(&lib, 1, &num, &ev), -1);
}
