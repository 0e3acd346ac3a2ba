// The keepalive thread's round and silence rules, run without sleeping.
#include <gtest/gtest.h>

#include <vector>

#include "session_rules.h"

namespace {

struct RoundCase {
  bool online;
  int counter;
  int period;
  RoundAction action;
  int after;
  bool givenUp = false;  // the reader gave the connection up
};

TEST(SessionRules, PlanRoundTable) {
  const RoundCase cases[] = {
      {false, 0, 11, RoundAction::kRegister, 0},
      {false, 1, 11, RoundAction::kNone, 2},
      {false, 10, 11, RoundAction::kNone, 11},
      {false, 11, 11, RoundAction::kRegister, 0},
      {false, 15, 15, RoundAction::kRegister, 0},
      {true, 0, 11, RoundAction::kNone, 1},
      {true, 24, 11, RoundAction::kNone, 25},
      {true, 25, 11, RoundAction::kKeepalive, 1},
      {true, 3, 11, RoundAction::kLose, 1, true},    // at once, whatever the counter
      {true, 25, 11, RoundAction::kLose, 1, true},
      {false, 0, 11, RoundAction::kRegister, 0, true},  // offline: registration replaces it
      {false, 5, 11, RoundAction::kNone, 6, true},
  };
  for (const RoundCase& c : cases) {
    const RoundPlan p = PlanRound(c.online, c.counter, c.period, c.givenUp);
    EXPECT_EQ(p.action, c.action) << c.online << " " << c.counter;
    EXPECT_EQ(p.counterAfter, c.after) << c.online << " " << c.counter;
  }
}

struct SilenceCase {
  int now, timeCmd, idle;
  bool online;
  SilenceAction want;
};

TEST(SessionRules, CheckSilenceTable) {
  const SilenceCase cases[] = {
      {100, 0, 99, true, SilenceAction::kNone},              // never registered
      {125, 100, 99, true, SilenceAction::kNone},            // 25 s
      {126, 100, 0, true, SilenceAction::kKeepaliveNow},     // 26 s
      {132, 100, 99, true, SilenceAction::kKeepaliveNow},    // 32 s is not past the limit
      {129, 100, 0, false, SilenceAction::kNone},            // lost already: no second loss
      {133, 100, 24, true, SilenceAction::kKeepaliveNextRound},
      {133, 100, 24, false, SilenceAction::kKeepaliveNextRound},
      {133, 100, 25, true, SilenceAction::kExit},
      {133, 100, 25, false, SilenceAction::kExit},           // offline ends the same way
  };
  for (const SilenceCase& c : cases) {
    EXPECT_EQ(CheckSilence(c.now, c.timeCmd, c.idle, c.online), c.want)
        << c.now - c.timeCmd << " " << c.idle << " " << c.online;
  }
}

TEST(SessionRules, RegistrationPeriodIsElevenToFifteen) {
  for (int r = -7; r < 20; ++r) {
    EXPECT_GE(RegistrationPeriod(r), 11);
    EXPECT_LE(RegistrationPeriod(r), 15);
  }
}

// Rounds of an online session where every command refreshes the clock: the
// keepalive goes out 26 rounds after registration, then every 25.
TEST(SessionRules, KeepaliveRoundsAfterRegistration) {
  int counter = 0;
  std::vector<int> sent;
  PlanRound(false, 0, 11);  // round 0 registers; counter stays 0
  for (int round = 1; round <= 80; ++round) {
    const RoundPlan p = PlanRound(true, counter, 11);
    if (p.action == RoundAction::kKeepalive) sent.push_back(round);
    counter = p.counterAfter;
  }
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], 26);
  EXPECT_EQ(sent[1], 51);
  EXPECT_EQ(sent[2], 76);
}

// After a loss the next registration comes P rounds later.
TEST(SessionRules, ReRegistrationAfterPeriodRounds) {
  int counter = 1;  // the loss leaves the counter at 1
  int rounds = 0;
  for (;;) {
    ++rounds;
    const RoundPlan p = PlanRound(false, counter, 13);
    counter = p.counterAfter;
    if (p.action == RoundAction::kRegister) break;
  }
  EXPECT_EQ(rounds, 13);
}

}  // namespace
