// The keepalive thread's timing rules as step functions: they take the
// round counter and the clock and say what to do.
#pragma once

// Rounds an online session waits before its keepalive.
constexpr int kKeepaliveRounds = 25;
// Seconds of silence after which the session acts.
constexpr int kSilenceLimitSec = 32;
constexpr int kSilenceKeepaliveSec = 26;
// Idle rounds that, with the silence limit passed, end the process.
constexpr int kSilenceIdleRounds = 24;

enum class RoundAction {
  kNone,
  kRegister,
  kKeepalive,
  kLose,  // the loss steps, as after a failed keepalive
};

struct RoundPlan {
  RoundAction action;
  int counterAfter;  // the counter after the round, whatever the result
};

// Steps 3 and 4 of a round: offline, register every `period` rounds;
// online, send the keepalive once the counter reaches 25. An online session
// whose connection the reader gave up is lost at once, and the counter
// goes on as after a failed keepalive.
RoundPlan PlanRound(bool online, int counter, int period, bool givenUp = false);

enum class SilenceAction { kNone, kExit, kKeepaliveNextRound, kKeepaliveNow };

// Step 5: `timeCmd` 0 (no registration yet) never acts. The keepalive at
// once is for a session that is up: offline the loss steps have already
// run, and repeating them would restart the offline prompt every round.
SilenceAction CheckSilence(int now, int timeCmd, int idleCount, bool online);

// Registration period: 11 + r % 5 rounds.
inline int RegistrationPeriod(int r) { return 11 + (r < 0 ? -r : r) % 5; }
