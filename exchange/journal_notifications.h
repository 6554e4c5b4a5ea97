// The rate of event notifications per channel, stray replies counted with them: documents that no
// exchange awaits. A terminal may send them as fast as its line carries them; the journal keeps a
// row for each of the first kEventNotificationsPerSecond (exchange/journal.h) of each second from
// one channel and counts the rest in one row of that channel's own, so a terminal that floods the
// line cannot fill the disk. A count adds to what the channel's row holds, never takes its place:
// the row sums the counts of every process, start and kept file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// How many channels' rates are followed; a further channel replaces the one quiet the longest.
inline constexpr size_t kMaxNotificationChannels = 64;

// Whether one more document that came in on channelSource at nowMs (milliseconds since 1970) is
// within the channel's rate of perSecond in each second: true, it gets a row of its own; false, it
// is counted in the channel's count row instead.
bool WithinNotificationRate(std::string_view channelSource, int64_t nowMs, int perSecond);

// Documents of one channel counted instead of stored one by one: how many, and when the first and
// the last of them came (milliseconds since 1970).
struct UnawaitedCount {
  long long counted = 0;
  int64_t firstMs = 0;
  int64_t lastMs = 0;
};
// The most a count holds: twelve digits, fewer than a card number's, so no count is ever one.
inline constexpr long long kMaxCounted = 999999999999LL;

// What one document past the rate adds to its channel's count.
inline UnawaitedCount OneCountedAt(int64_t nowMs) { return UnawaitedCount{1, nowMs, nowMs}; }
// Two counts of one channel as one: their numbers added (at most kMaxCounted), from the earlier
// first to the later last.
UnawaitedCount AddCounts(const UnawaitedCount& a, const UnawaitedCount& b);

// The text of the channel's count row.
std::string OverRateRowText(std::string_view channelSource, const UnawaitedCount& count, int perSecond);

// What a count row's text says (OverRateRowText).
struct OverRateRow {
  int perSecond = 0;
  UnawaitedCount count;
};
// Reads the text of channelSource's count row back; false when text is not OverRateRowText's of
// that channel, whole and to the byte, or its count has more digits than kMaxCounted.
bool ReadOverRateRowText(std::string_view text, std::string_view channelSource, OverRateRow* out);
// The text of channelSource's count row with what `more` counts added to what `text` counts (the
// rate said as `more` says it); false, *sum untouched, when either is not such a text.
bool AddOverRateRowTexts(std::string_view channelSource, std::string_view text, std::string_view more,
                         std::string* sum);

// Forgets every channel's rate (tests).
void ForgetNotificationTallies();
