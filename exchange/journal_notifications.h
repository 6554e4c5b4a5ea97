// The rate of event notifications per channel, stray replies counted with them: documents that no
// exchange awaits. A terminal may send them as fast as its line carries them; the journal keeps a
// row for each of the first kEventNotificationsPerSecond (exchange/journal.h) of each second from
// one channel and counts the rest in one row of that channel's own, so a terminal that floods the
// line cannot fill the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// How many channels' rates are followed; a further channel replaces the one quiet the longest.
inline constexpr size_t kMaxNotificationChannels = 64;

struct NotificationTally {
  bool stored = true;           // within the rate: the notification gets a row of its own
  long long overRate = 0;       // this process's notifications from the channel counted instead
  int64_t firstOverRateMs = 0;  // when the first of them came (0 when none has)
};

// Counts one notification that came in on channelSource at nowMs (milliseconds since 1970).
NotificationTally TallyNotification(std::string_view channelSource, int64_t nowMs, int perSecond);

// Counts one document from channelSource in the channel's count, whatever the rate: one the journal
// cannot keep one by one (it is held and as many as may wait for it wait already).
NotificationTally CountNotificationInstead(std::string_view channelSource, int64_t nowMs);

// The text of the channel's count row.
std::string OverRateRowText(std::string_view channelSource, const NotificationTally& tally, int perSecond,
                            int64_t nowMs);

// What a count row's text says (OverRateRowText).
struct OverRateRow {
  int perSecond = 0;
  NotificationTally tally;
  int64_t lastMs = 0;
};
// Reads the text of channelSource's count row back; false when text is not OverRateRowText's of
// that channel, whole and to the byte.
bool ReadOverRateRowText(std::string_view text, std::string_view channelSource, OverRateRow* out);

// Forgets every channel's rate (tests).
void ForgetNotificationTallies();
