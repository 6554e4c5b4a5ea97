#include "discovery/sender_turns.h"

#include <algorithm>

#include "discovery/stalest_eighth.h"

namespace {

// When a turn that ended at now, having cost cost, counts as served.
TurnClock::time_point ServedAt(TurnClock::time_point now, TurnClock::duration cost) {
  return now + std::max(cost, TurnClock::duration::zero()) * kTurnCostWeight;
}

// Since when a sender has waited for its turn: its last service, or its first hearing when it was
// never served.
TurnClock::time_point WaitingSince(const SenderStanding& s) { return s.served ? s.lastServed : s.firstHeard; }

// Negative when a goes before b by service, then rank.
int CompareStanding(const Contender& a, const Contender& b) {
  if (const int byService = CompareService(a.standing, b.standing); byService != 0) return byService;
  return a.rank > b.rank ? -1 : a.rank < b.rank ? 1 : 0;
}

// Whether a goes before b on a turn by waiting: the longer waiting, then the higher rank.
bool WaitedLonger(const Contender& a, const Contender& b) {
  const TurnClock::time_point since = WaitingSince(a.standing), otherSince = WaitingSince(b.standing);
  return since != otherSince ? since < otherSince : a.rank > b.rank;
}

// Whether a newcomer's turn goes to a rather than b: heard later, then of the higher rank.
bool HeardLater(const Contender& a, const Contender& b) {
  const TurnClock::time_point heard = a.standing.firstHeard, otherHeard = b.standing.firstHeard;
  return heard != otherHeard ? heard > otherHeard : a.rank > b.rank;
}

// The contenders that stand where the last one does: served most recently or, never served, of
// the lowest rank.
std::vector<size_t> LastOnes(const std::vector<Contender>& contenders) {
  size_t last = 0;
  for (size_t i = 1; i < contenders.size(); ++i)
    if (CompareStanding(contenders[i], contenders[last]) > 0) last = i;
  std::vector<size_t> tied;
  for (size_t i = 0; i < contenders.size(); ++i)
    if (CompareStanding(contenders[i], contenders[last]) == 0) tied.push_back(i);
  return tied;
}

}  // namespace

SenderStanding InTurn(SenderStanding standing, TurnClock::time_point since, TurnClock::time_point now) {
  const TurnClock::time_point inTurn = ServedAt(since, now - since);
  if (!standing.served || standing.lastServed < inTurn) standing.lastServed = inTurn;
  standing.served = true;
  return standing;
}

int CompareService(const SenderStanding& a, const SenderStanding& b) {
  if (a.served != b.served) return a.served ? 1 : -1;
  if (!a.served || a.lastServed == b.lastServed) return 0;
  return a.lastServed < b.lastServed ? -1 : 1;
}

SenderStanding& SenderLedger::entry(const std::string& sender, TurnClock::time_point now) {
  auto found = m_senders.find(sender);
  if (found != m_senders.end()) return found->second;
  if (m_senders.size() >= m_capacity) ForgetTheStalestEighth(m_senders, WaitingSince);
  SenderStanding& fresh = m_senders[sender];
  fresh.firstHeard = now;
  return fresh;
}

SenderStanding SenderLedger::heard(const std::string& sender, TurnClock::time_point now) {
  if (m_capacity == 0) return SenderStanding{now, {}, false};
  std::lock_guard<std::mutex> hold(m_mtxSenders);
  return entry(sender, now);
}

void SenderLedger::served(const std::string& sender, TurnClock::time_point now, TurnClock::duration cost) {
  if (m_capacity == 0) return;
  std::lock_guard<std::mutex> hold(m_mtxSenders);
  SenderStanding& standing = entry(sender, now);
  standing.served = true;
  standing.lastServed = ServedAt(now, cost);
}

std::vector<SenderStanding> SenderLedger::standings(const std::vector<std::string>& senders,
                                                    TurnClock::time_point now) const {
  std::vector<SenderStanding> found;
  found.reserve(senders.size());
  std::lock_guard<std::mutex> hold(m_mtxSenders);
  for (const std::string& sender : senders) {
    const auto it = m_senders.find(sender);
    found.push_back(it != m_senders.end() ? it->second : SenderStanding{now, {}, false});
  }
  return found;
}

size_t SenderLedger::size() const {
  std::lock_guard<std::mutex> hold(m_mtxSenders);
  return m_senders.size();
}

size_t TurnOrder::next(const std::vector<Contender>& contenders) {
  const bool newcomers = m_newcomersTurn;
  m_newcomersTurn = !m_newcomersTurn;
  if (newcomers) {  // the sender never served heard last, if any
    size_t heardLast = contenders.size();
    for (size_t i = 0; i < contenders.size(); ++i)
      if (!contenders[i].standing.served &&
          (heardLast == contenders.size() || HeardLater(contenders[i], contenders[heardLast])))
        heardLast = i;
    if (heardLast < contenders.size()) return heardLast;
  }
  return static_cast<size_t>(std::min_element(contenders.begin(), contenders.end(), WaitedLonger) - contenders.begin());
}

size_t TurnOrder::last(const std::vector<Contender>& contenders) {
  std::vector<size_t> lastOnes = LastOnes(contenders);
  const auto middle = lastOnes.begin() + static_cast<std::ptrdiff_t>((lastOnes.size() - 1) / 2);
  std::nth_element(lastOnes.begin(), middle, lastOnes.end(), [&](size_t a, size_t b) {
    return contenders[a].standing.firstHeard < contenders[b].standing.firstHeard;
  });
  return *middle;
}
