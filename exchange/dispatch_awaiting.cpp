#include "exchange/dispatch_awaiting.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "exchange/journal.h"
#include "platform/text.h"
#include "runtime/library_residence.h"

namespace {

// How many intermediate documents of one exchange are remembered to refuse their repeats.
constexpr size_t kRememberedDocuments = 16;

struct Entry {
  AwaitingReply reply;
  unsigned long long order;                 // when it started awaiting; the oldest goes first
  std::vector<size_t> deliveredDocuments;   // hashes of the intermediate documents delivered
};

// Exchanges awaiting their reply. A request worker still ending its exchange when the exit drain
// gives up on it uses this after the exit handlers have run, so it is a process-wide object that
// stays for such a thread. Made on first use (PrepareAwaitingReplies at the latest, when the
// library loads), so that it goes after the shut-down that ends what it holds.
struct AwaitingState {
  std::mutex lock;  // guards every member below
  std::unordered_map<std::string, Entry> awaiting;
  std::deque<std::pair<std::string, unsigned long long>> order;
  unsigned long long nextOrder = 0;
  std::deque<AwaitingReply> unanswered;  // ended without their reply, oldest first, no outcome held
};
AwaitingState& Awaited() {
  static tb::ProcessWide<AwaitingState> state;
  return *state;
}

void Remove(const std::string& key) { Awaited().awaiting.erase(key); }

std::deque<AwaitingReply>::iterator FindUnanswered(std::string_view exchangeId) {
  std::deque<AwaitingReply>& unanswered = Awaited().unanswered;
  return std::find_if(unanswered.begin(), unanswered.end(),
                      [&](const AwaitingReply& r) { return tb::FieldView(r.exchangeId) == exchangeId; });
}

// Remembers an exchange reported unknown, for its late reply. Runs under the record's lock.
void RememberUnanswered(const AwaitingReply& reply) {
  AwaitingState& s = Awaited();
  auto known = FindUnanswered(tb::FieldView(reply.exchangeId));
  if (known != s.unanswered.end()) s.unanswered.erase(known);
  AwaitingReply kept = reply;
  kept.outcome.reset();  // the host has heard its one report; nothing more reaches it
  s.unanswered.push_back(std::move(kept));
  while (s.unanswered.size() > kMaxUnansweredExchanges) s.unanswered.pop_front();
}

// Drops the oldest entries beyond the limit; stale order records of answered exchanges go too.
void Trim() {
  AwaitingState& s = Awaited();
  while (!s.order.empty() &&
         (s.awaiting.size() > kMaxAwaitingReplies || s.order.size() > 2 * kMaxAwaitingReplies)) {
    auto [key, order] = s.order.front();
    s.order.pop_front();
    auto it = s.awaiting.find(key);
    if (it != s.awaiting.end() && it->second.order == order && s.awaiting.size() > kMaxAwaitingReplies) {
      s.awaiting.erase(it);
    }
  }
}

struct Endpoint {
  std::string_view kind;  // "wifi-" or "USB-" (anything else compares whole)
  std::string_view host;
  std::string_view port;
};

Endpoint SplitChannelSource(std::string_view source) {
  for (std::string_view kind : {std::string_view("wifi-"), std::string_view("USB-")}) {
    if (source.substr(0, kind.size()) != kind) continue;
    std::string_view rest = source.substr(kind.size());
    if (kind == "USB-") return {kind, rest, {}};
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return {kind, rest, "8080"};
    return {kind, rest.substr(0, colon), rest.substr(colon + 1)};
  }
  return {{}, source, {}};
}

}  // namespace

void PrepareAwaitingReplies() { Awaited(); }

const char* ReplyClaimText(ReplyClaim claim) {
  switch (claim) {
    case ReplyClaim::kGranted: return "delivered";
    case ReplyClaim::kNotAwaiting: return "the exchange awaits no reply";
    case ReplyClaim::kWrongChannel: return "it came in on another channel than the request went out on";
    case ReplyClaim::kRepeated: return "the same document was delivered before";
  }
  return "";
}

bool ChannelSourcesMatch(std::string_view a, std::string_view b) {
  Endpoint x = SplitChannelSource(a), y = SplitChannelSource(b);
  if (x.kind.empty() || y.kind.empty()) return a == b;
  return x.kind == y.kind && x.host == y.host && x.port == y.port;
}

void AwaitReply(const ST_CaspExchange& sent, std::shared_ptr<ExchangeOutcome> outcome) {
  if (sent.exchangeId[0] == '\0') return;
  Entry entry{};
  entry.reply.outcome = std::move(outcome);
  tb::CopyText(entry.reply.exchangeId, sent.exchangeId);
  tb::CopyText(entry.reply.requestId, sent.requestId);
  tb::CopyText(entry.reply.channelSource, sent.channelSource);
  tb::CopyText(entry.reply.serviceType, sent.serviceType);
  std::string key(tb::FieldView(sent.exchangeId));
  AwaitingState& s = Awaited();
  std::lock_guard<std::mutex> hold(s.lock);
  auto unanswered = FindUnanswered(key);
  if (unanswered != s.unanswered.end()) s.unanswered.erase(unanswered);  // sent again: awaited anew
  entry.order = s.nextOrder++;
  const unsigned long long order = entry.order;
  s.awaiting[key] = std::move(entry);
  s.order.emplace_back(key, order);
  Trim();
}

ReplyClaim ClaimReply(const char* exchangeId, const char* channelSource, std::string_view document, bool final,
                      AwaitingReply* out) {
  if (exchangeId == nullptr || exchangeId[0] == '\0') return ReplyClaim::kNotAwaiting;
  AwaitingState& s = Awaited();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.awaiting.find(exchangeId);
  if (it == s.awaiting.end()) return ReplyClaim::kNotAwaiting;
  Entry& entry = it->second;
  if (!ChannelSourcesMatch(tb::FieldView(entry.reply.channelSource), channelSource ? channelSource : "")) {
    return ReplyClaim::kWrongChannel;
  }
  const size_t hash = std::hash<std::string_view>{}(document);
  for (size_t seen : entry.deliveredDocuments) {
    if (seen == hash) return ReplyClaim::kRepeated;
  }
  if (out) *out = entry.reply;
  if (!final) {
    if (entry.deliveredDocuments.size() == kRememberedDocuments) {
      entry.deliveredDocuments.erase(entry.deliveredDocuments.begin());
    }
    entry.deliveredDocuments.push_back(hash);
  } else {
    Remove(it->first);
  }
  return ReplyClaim::kGranted;
}

bool ClaimOnlyAwaitingReply(const char* channelSource, AwaitingReply* out) {
  AwaitingState& s = Awaited();
  std::lock_guard<std::mutex> hold(s.lock);
  auto only = s.awaiting.end();
  for (auto it = s.awaiting.begin(); it != s.awaiting.end(); ++it) {
    if (!ChannelSourcesMatch(tb::FieldView(it->second.reply.channelSource), channelSource ? channelSource : "")) continue;
    if (only != s.awaiting.end()) return false;  // several: none of them can be told
    only = it;
  }
  if (only == s.awaiting.end() || only->second.reply.outcome == nullptr) return false;
  if (out) *out = only->second.reply;
  Remove(only->first);
  return true;
}

bool TakeOwnReply(const char* exchangeId, bool final, AwaitingReply* out) {
  if (exchangeId == nullptr || exchangeId[0] == '\0') return false;
  AwaitingState& s = Awaited();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.awaiting.find(exchangeId);
  if (it == s.awaiting.end()) return false;
  if (out) *out = it->second.reply;
  if (final) Remove(it->first);
  return true;
}

bool IsAwaitingReply(const char* exchangeId) {
  AwaitingState& s = Awaited();
  std::lock_guard<std::mutex> hold(s.lock);
  return exchangeId != nullptr && s.awaiting.count(exchangeId) != 0;
}

bool AwaitsWithOutcome(const char* exchangeId) {
  if (exchangeId == nullptr) return false;
  AwaitingState& s = Awaited();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.awaiting.find(exchangeId);
  return it != s.awaiting.end() && it->second.reply.outcome != nullptr;
}

void ForgetAwaitingReply(const char* exchangeId) {
  if (exchangeId == nullptr) return;
  AwaitingState& s = Awaited();
  std::lock_guard<std::mutex> hold(s.lock);
  s.awaiting.erase(exchangeId);
}

void AbandonAwaitingReply(const char* exchangeId) {
  if (exchangeId == nullptr) return;
  AwaitingState& s = Awaited();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.awaiting.find(exchangeId);
  if (it == s.awaiting.end()) return;
  RememberUnanswered(it->second.reply);
  s.awaiting.erase(it);
}

bool ClaimLateReply(const char* exchangeId, const char* channelSource, bool final, AwaitingReply* out) {
  if (exchangeId == nullptr || exchangeId[0] == '\0' || !final) return false;
  AwaitingState& s = Awaited();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = FindUnanswered(exchangeId);
  if (it == s.unanswered.end()) return false;
  if (channelSource != nullptr && !ChannelSourcesMatch(tb::FieldView(it->channelSource), channelSource)) return false;
  if (out) *out = *it;
  s.unanswered.erase(it);
  return true;
}

std::vector<std::shared_ptr<ExchangeOutcome>> TakeAwaitingOutcomes(const char* channelSource) {
  std::vector<std::shared_ptr<ExchangeOutcome>> taken;
  AwaitingState& s = Awaited();
  std::lock_guard<std::mutex> hold(s.lock);
  for (auto it = s.awaiting.begin(); it != s.awaiting.end();) {
    const AwaitingReply& reply = it->second.reply;
    const bool matches = reply.outcome != nullptr &&
                         (channelSource == nullptr ||
                          ChannelSourcesMatch(tb::FieldView(reply.channelSource), channelSource));
    if (!matches) {
      ++it;
      continue;
    }
    taken.push_back(reply.outcome);
    RememberUnanswered(reply);
    it = s.awaiting.erase(it);
  }
  return taken;
}

void ForgetAwaitingReplies() {
  AwaitingState& s = Awaited();
  std::lock_guard<std::mutex> hold(s.lock);
  s.awaiting.clear();
  s.order.clear();
  s.unanswered.clear();
}
