// The turn order of the LAN intake's senders: by waiting since the last service or the first
// hearing, every other turn the newcomer's, ranks only between equals, the sender served most
// recently giving way; and the bounded ledger that remembers who was heard and served when.
#include "discovery/sender_turns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const TurnClock::time_point kT0 = TurnClock::now();

Contender Never(int rank, TurnClock::duration heard = 0s) { return {{kT0 + heard, {}, false}, rank}; }
Contender Served(TurnClock::duration at, int rank, TurnClock::duration heard = 0s) {
  return {{kT0 + heard, kT0 + at, true}, rank};
}

// The first turn goes to the sender that has waited longest: since its last service or, never
// served, since it was first heard; the rank only breaks ties.
TEST(TurnOrder, NeverServedGoesBeforeTheServedSinceWhateverTheRankWhichOnlyBreaksTies) {
  const struct {
    const char* name;
    std::vector<Contender> contenders;
    size_t next;
  } cases[] = {
      {"never served before served since it was heard, whatever the ranks", {Served(10s, 2), Never(0, 1s)}, 1},
      {"served longest ago before served recently", {Served(10s, 2), Served(3s, 0)}, 1},
      {"served before the other was first heard: it waited longer", {Never(2, 5s), Served(1s, 0)}, 1},
      {"never served, heard together: the higher rank", {Never(1), Never(2), Never(0)}, 1},
      {"served at one moment: the higher rank", {Served(5s, 0), Served(5s, 1)}, 1},
  };
  for (const auto& c : cases) {
    TurnOrder order;
    EXPECT_EQ(order.next(c.contenders), c.next) << c.name;
  }
}

// Every other turn is the newcomer's: the sender never served that was heard last, so it waits
// one turn however many came before it; the turns between go by waiting, which reaches those that
// came first. With nobody never served, the newcomer's turn goes by waiting too.
TEST(TurnOrder, EveryOtherTurnIsTheNewcomers) {
  std::vector<Contender> waiting = {Served(1s, 0)};
  for (int s = 2; s < 6; ++s) waiting.push_back(Never(1, std::chrono::seconds(s)));
  waiting.push_back(Served(3s, 2));
  TurnOrder order;
  std::vector<int> turns;  // the seconds each was served or first heard at
  while (!waiting.empty()) {
    const size_t next = order.next(waiting);
    const SenderStanding& s = waiting[next].standing;
    turns.push_back(static_cast<int>(((s.served ? s.lastServed : s.firstHeard) - kT0) / 1s));
    waiting.erase(waiting.begin() + static_cast<long>(next));
  }
  EXPECT_EQ(turns, (std::vector<int>{1, 5, 2, 4, 3, 3}));
}

TEST(TurnOrder, WhatWouldBeServedLastGivesWay) {
  const struct {
    const char* name;
    std::vector<Contender> contenders;
    size_t last;
  } cases[] = {
      {"the one served most recently, never one never served", {Never(0), Served(9s, 2), Served(2s, 0)}, 1},
      {"all never served: the lowest rank", {Never(2), Never(0), Never(1)}, 1},
      {"all never served, of one rank: the middle one by hearing, which the turns reach last",
       {Never(1, 4s), Never(1, 0s), Never(1, 2s), Never(1, 1s), Never(1, 3s)},
       2},
      {"two equal: the one heard first, so a newcomer keeps its place", {Never(1, 0s), Never(1, 5s)}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TurnOrder::last(c.contenders), c.last) << c.name;
}

// A turn weighs what it cost, whether it has ended (served) or is under way (InTurn): a sender
// that held its place a while counts as served that much later, times kTurnCostWeight.
TEST(SenderLedger, ATurnCountsAsServedLaterTheLongerItHeldItsPlace) {
  SenderLedger ledger(8);
  ledger.served("prompt", kT0);
  ledger.served("slow", kT0, 2s);
  const std::vector<SenderStanding> s = ledger.standings({"prompt", "slow"}, kT0);
  EXPECT_EQ(s[0].lastServed, kT0);
  EXPECT_EQ(s[1].lastServed, kT0 + 2s * kTurnCostWeight);
  const struct {
    const char* name;
    SenderStanding standing;
    TurnClock::time_point servedAt;
  } cases[] = {
      {"never served: in its turn since its connection came, weighed", {kT0, {}, false},
       kT0 + 1s + 1s * kTurnCostWeight},
      {"served before: likewise", {kT0, kT0, true}, kT0 + 1s + 1s * kTurnCostWeight},
      {"served to count later still: kept", {kT0, kT0 + 1h, true}, kT0 + 1h},
  };
  for (const auto& c : cases) {
    const SenderStanding inTurn = InTurn(c.standing, kT0 + 1s, kT0 + 2s);
    EXPECT_TRUE(inTurn.served) << c.name;
    EXPECT_EQ(inTurn.lastServed, c.servedAt) << c.name;
  }
}

TEST(SenderLedger, KeepsTheFirstHearingAndTheLastServiceOfEachSender) {
  SenderLedger ledger(8);
  EXPECT_FALSE(ledger.heard("10.0.0.1", kT0).served);
  EXPECT_EQ(ledger.heard("10.0.0.1", kT0 + 5s).firstHeard, kT0);  // heard again: still first heard then
  ledger.served("10.0.0.1", kT0 + 6s);
  ledger.served("10.0.0.2", kT0 + 7s);  // served before it was heard: heard then
  const std::vector<SenderStanding> s = ledger.standings({"10.0.0.1", "10.0.0.2", "10.0.0.3"}, kT0 + 9s);
  EXPECT_TRUE(s[0].served);
  EXPECT_EQ(s[0].lastServed, kT0 + 6s);
  EXPECT_EQ(s[1].firstHeard, kT0 + 7s);
  EXPECT_FALSE(s[2].served);  // unknown: a newcomer heard now, and not kept
  EXPECT_EQ(s[2].firstHeard, kT0 + 9s);
  EXPECT_EQ(ledger.size(), 2u);
}

// Full, the ledger forgets those heard or served longest ago; such a sender comes back as a
// newcomer, the standing it had already in the order, never as one served recently.
TEST(SenderLedger, AFullLedgerForgetsTheSendersThatCountedLongestAgo) {
  SenderLedger ledger(8);
  for (int s = 0; s < 8; ++s) ledger.heard("10.0.0." + std::to_string(s), kT0 + std::chrono::seconds(s));
  ledger.served("10.0.0.0", kT0 + 20s);  // heard first, but served last
  ledger.heard("10.0.0.100", kT0 + 30s);
  EXPECT_EQ(ledger.size(), 8u);
  const std::vector<SenderStanding> s = ledger.standings({"10.0.0.0", "10.0.0.1", "10.0.0.2"}, kT0 + 40s);
  EXPECT_TRUE(s[0].served);
  EXPECT_FALSE(s[1].served);
  EXPECT_EQ(s[1].firstHeard, kT0 + 40s);  // forgotten: heard anew
  EXPECT_EQ(s[2].firstHeard, kT0 + 2s);   // kept
}

}  // namespace
