#include "exchange/journal_notifications.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace {

struct ChannelRate {
  int64_t secondStartMs = 0;  // the start of the current one-second window
  int inSecond = 0;           // documents in it so far
};

std::mutex g_notificationRatesLock;  // guards g_notificationRates
std::unordered_map<std::string, ChannelRate> g_notificationRates;

// Makes room for one more channel: the rate of the one quiet the longest goes (its counts are in
// the journal already, not here). Runs under g_notificationRatesLock.
void MakeRoom() {
  if (g_notificationRates.size() < kMaxNotificationChannels) return;
  auto quietest = g_notificationRates.begin();
  for (auto it = g_notificationRates.begin(); it != g_notificationRates.end(); ++it) {
    if (it->second.secondStartMs < quietest->second.secondStartMs) quietest = it;
  }
  g_notificationRates.erase(quietest);
}

// The rate of the channel, made when it has none. Runs under g_notificationRatesLock.
ChannelRate& RateOf(std::string_view channelSource, int64_t nowMs) {
  auto it = g_notificationRates.find(std::string(channelSource));
  if (it == g_notificationRates.end()) {
    MakeRoom();
    it = g_notificationRates.emplace(std::string(channelSource), ChannelRate{nowMs, 0}).first;
  }
  return it->second;
}

}  // namespace

bool WithinNotificationRate(std::string_view channelSource, int64_t nowMs, int perSecond) {
  std::lock_guard<std::mutex> hold(g_notificationRatesLock);
  ChannelRate& rate = RateOf(channelSource, nowMs);
  // A clock set back starts a new window too.
  if (nowMs - rate.secondStartMs >= 1000 || nowMs < rate.secondStartMs) {
    rate.secondStartMs = nowMs;
    rate.inSecond = 0;
  }
  return ++rate.inSecond <= perSecond;
}

UnawaitedCount AddCounts(const UnawaitedCount& a, const UnawaitedCount& b) {
  if (a.counted == 0) return b;
  if (b.counted == 0) return a;
  UnawaitedCount sum;
  sum.counted = a.counted > kMaxCounted - b.counted ? kMaxCounted : a.counted + b.counted;
  sum.firstMs = a.firstMs < b.firstMs ? a.firstMs : b.firstMs;
  sum.lastMs = a.lastMs > b.lastMs ? a.lastMs : b.lastMs;
  return sum;
}

namespace {

constexpr char kCountedBetween[] = " counted here, not stored one by one, between ";

// The decimal number that text starts with (at most 18 digits) and the text after it; false
// without one.
bool TakeNumber(std::string_view& text, long long* value) {
  size_t digits = 0;
  *value = 0;
  while (digits < text.size() && digits < 18 && text[digits] >= '0' && text[digits] <= '9')
    *value = *value * 10 + (text[digits++] - '0');
  text.remove_prefix(digits);
  return digits > 0;
}

}  // namespace

bool ReadOverRateRowText(std::string_view text, std::string_view channelSource, OverRateRow* out) {
  // The numbers stand after the first " past " and after the channel's ": "; the text written
  // again from them must be the text itself.
  const size_t past = text.find(" past ");
  const size_t counted = text.rfind(kCountedBetween);
  const size_t colon = counted == std::string_view::npos ? counted : text.rfind(": ", counted);
  if (past == std::string_view::npos || colon == std::string_view::npos) return false;
  long long perSecond = 0, number = 0, first = 0, last = 0;
  std::string_view rest = text.substr(past + 6);
  if (!TakeNumber(rest, &perSecond) || perSecond > 1000000) return false;
  rest = text.substr(colon + 2);
  if (!TakeNumber(rest, &number) || number > kMaxCounted || !rest.starts_with(kCountedBetween)) return false;
  rest.remove_prefix(sizeof kCountedBetween - 1);
  if (!TakeNumber(rest, &first) || !rest.starts_with(" and ")) return false;
  rest.remove_prefix(5);
  if (!TakeNumber(rest, &last) || !rest.empty()) return false;
  OverRateRow row;
  row.perSecond = static_cast<int>(perSecond);
  row.count = UnawaitedCount{number, first, last};
  if (OverRateRowText(channelSource, row.count, row.perSecond) != text) return false;
  *out = row;
  return true;
}

bool AddOverRateRowTexts(std::string_view channelSource, std::string_view text, std::string_view more,
                         std::string* sum) {
  OverRateRow held, added;
  if (!ReadOverRateRowText(text, channelSource, &held) || !ReadOverRateRowText(more, channelSource, &added))
    return false;
  *sum = OverRateRowText(channelSource, AddCounts(held.count, added.count), added.perSecond);
  return true;
}

std::string OverRateRowText(std::string_view channelSource, const UnawaitedCount& count, int perSecond) {
  char text[256];
  std::snprintf(text, sizeof text,
                "documents no exchange awaited (event notifications, stray replies) past %d a second from %.*s: "
                "%lld%s%" PRId64 " and %" PRId64,
                perSecond, static_cast<int>(channelSource.size() > 64 ? 64 : channelSource.size()),
                channelSource.data(), count.counted, kCountedBetween, count.firstMs, count.lastMs);
  return text;
}

void ForgetNotificationTallies() {
  std::lock_guard<std::mutex> hold(g_notificationRatesLock);
  g_notificationRates.clear();
}
