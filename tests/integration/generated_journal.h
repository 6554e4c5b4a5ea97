// A journal as a register leaves it after months of payments, written straight into a new
// VentraTerminal.db with SQLite before the library opens it: the library's own table and index
// statements, then exchange rows and their request and reply message rows as the library writes
// them, oldest first, in one transaction. And the counts a test reads back from such a file, on a
// connection of its own.
#pragma once

#include <cstdint>
#include <string>

namespace upkeeptest {

struct JournalAges {
  int oldExchanges = 0;    // first in row order, created oldDays ago and on
  int youngExchanges = 0;  // after them, created youngDays ago and on
  int oldDays = 60;
  int youngDays = 10;
  // The oldest young exchange takes the first row, ahead of the old ones: a row out of the order
  // the exchanges were started in (a host's own row, a clock put right, a reply taken in late).
  bool youngFirst = false;
};

struct GeneratedJournal {
  std::string error;            // empty when written
  int64_t oldNewestMs = 0;      // creation time of the newest old exchange
  int64_t youngOldestMs = 0;    // and of the oldest and newest young ones
  int64_t youngNewestMs = 0;
  long long fileBytes = 0;
};

// Writes the journal into path, which must not exist yet. Consecutive exchanges are five seconds
// apart; requests are about 1 KB, replies about 1.2 KB.
GeneratedJournal GenerateJournal(const std::string& path, const JournalAges& ages);

// Leaves about `bytes` of free pages in the journal at path, as the expiry leaves them behind: a
// table of that size put in and dropped again. Empty, or what failed.
std::string AddFreePages(const std::string& path, long long bytes);

// The answers of one query of counts; error is empty when every count was read.
struct JournalCounts {
  std::string error;
  long long exchangesCreatedBefore = 0;  // exchanges created before the cut-off given
  long long exchangesCreatedWithin = 0;  // exchanges created within the range given
  long long messagesOfThoseWithin = 0;   // their message rows
  long long messagesWithoutExchange = 0;
  std::string integrity;                 // PRAGMA integrity_check's first line
};
JournalCounts CountJournal(const std::string& path, int64_t cutOffMs, int64_t withinFromMs, int64_t withinToMs);

// Only the first of those counts, without the scans and the integrity check: -1 and error set when
// it cannot be read.
long long CountExchangesCreatedBefore(const std::string& path, int64_t cutOffMs, std::string* error);

}  // namespace upkeeptest
