#include "exchange/journal_notifications.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace {

struct ChannelRate {
  int64_t secondStartMs = 0;  // the start of the current one-second window
  int inSecond = 0;           // notifications in it so far
  long long overRate = 0;
  int64_t firstOverRateMs = 0;
};

std::mutex g_notificationRatesLock;  // guards g_notificationRates
std::unordered_map<std::string, ChannelRate> g_notificationRates;

// Makes room for one more channel. Runs under g_notificationRatesLock.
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
    it = g_notificationRates.emplace(std::string(channelSource), ChannelRate{nowMs, 0, 0, 0}).first;
  }
  return it->second;
}

// Counts one more in the channel's count. Runs under g_notificationRatesLock.
NotificationTally CountInstead(ChannelRate& rate, int64_t nowMs) {
  if (rate.overRate++ == 0) rate.firstOverRateMs = nowMs;
  NotificationTally tally;
  tally.stored = false;
  tally.overRate = rate.overRate;
  tally.firstOverRateMs = rate.firstOverRateMs;
  return tally;
}

}  // namespace

NotificationTally TallyNotification(std::string_view channelSource, int64_t nowMs, int perSecond) {
  std::lock_guard<std::mutex> hold(g_notificationRatesLock);
  ChannelRate& rate = RateOf(channelSource, nowMs);
  // A clock set back starts a new window too.
  if (nowMs - rate.secondStartMs >= 1000 || nowMs < rate.secondStartMs) {
    rate.secondStartMs = nowMs;
    rate.inSecond = 0;
  }
  if (++rate.inSecond > perSecond) return CountInstead(rate, nowMs);
  NotificationTally tally;
  tally.overRate = rate.overRate;
  tally.firstOverRateMs = rate.firstOverRateMs;
  return tally;
}

NotificationTally CountNotificationInstead(std::string_view channelSource, int64_t nowMs) {
  std::lock_guard<std::mutex> hold(g_notificationRatesLock);
  return CountInstead(RateOf(channelSource, nowMs), nowMs);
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
  long long perSecond = 0, overRate = 0, first = 0, last = 0;
  std::string_view rest = text.substr(past + 6);
  if (!TakeNumber(rest, &perSecond) || perSecond > 1000000) return false;
  rest = text.substr(colon + 2);
  if (!TakeNumber(rest, &overRate) || !rest.starts_with(kCountedBetween)) return false;
  rest.remove_prefix(sizeof kCountedBetween - 1);
  if (!TakeNumber(rest, &first) || !rest.starts_with(" and ")) return false;
  rest.remove_prefix(5);
  if (!TakeNumber(rest, &last) || !rest.empty()) return false;
  OverRateRow row;
  row.perSecond = static_cast<int>(perSecond);
  row.tally.stored = false;
  row.tally.overRate = overRate;
  row.tally.firstOverRateMs = first;
  row.lastMs = last;
  if (OverRateRowText(channelSource, row.tally, row.perSecond, row.lastMs) != text) return false;
  *out = row;
  return true;
}

std::string OverRateRowText(std::string_view channelSource, const NotificationTally& tally, int perSecond,
                            int64_t nowMs) {
  char text[256];
  std::snprintf(text, sizeof text,
                "documents no exchange awaited (event notifications, stray replies) past %d a second from %.*s: "
                "%lld%s%" PRId64 " and %" PRId64,
                perSecond, static_cast<int>(channelSource.size() > 64 ? 64 : channelSource.size()),
                channelSource.data(), tally.overRate, kCountedBetween, tally.firstOverRateMs, nowMs);
  return text;
}

void ForgetNotificationTallies() {
  std::lock_guard<std::mutex> hold(g_notificationRatesLock);
  g_notificationRates.clear();
}
