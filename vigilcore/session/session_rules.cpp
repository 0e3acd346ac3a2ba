#include "session_rules.h"

RoundPlan PlanRound(bool online, int counter, int period, bool givenUp) {
  if (online && givenUp) return {RoundAction::kLose, 1};
  if (!online) {
    if (period <= 0 || counter % period == 0) return {RoundAction::kRegister, 0};
    return {RoundAction::kNone, counter + 1};
  }
  if (counter < kKeepaliveRounds) return {RoundAction::kNone, counter + 1};
  return {RoundAction::kKeepalive, 1};
}

SilenceAction CheckSilence(int now, int timeCmd, int idleCount, bool online) {
  if (timeCmd == 0) return SilenceAction::kNone;
  const int d = now - timeCmd;
  if (d > kSilenceLimitSec) {
    return idleCount > kSilenceIdleRounds ? SilenceAction::kExit : SilenceAction::kKeepaliveNextRound;
  }
  if (d >= kSilenceKeepaliveSec && online) return SilenceAction::kKeepaliveNow;
  return SilenceAction::kNone;
}
