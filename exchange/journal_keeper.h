// The journal's own thread. A document a terminal sends is journalled whatever the journal's state:
// a reply, and as much a document no exchange awaits (a stray reply, a second final reply, an event
// notification, the count row of those past their rate). When its rows cannot be written at once
// (another process holds the file locked, another thread of this process is held up writing it, the
// disk is full), the document is kept in memory and this thread writes it when the journal takes
// writes again, trying with a growing pause between attempts. The thread that received the document
// never waits for the journal: the host hears the outcome at once, with the document kept. A kept
// document is also written to a private file beside the journal before the host hears of it
// (exchange/kept_reply_file.h), so that it outlives the process; the file goes once the journal has
// the document, and a process takes the files an earlier one left into the journal
// (TakeInKeptReplyFiles), more of them as the journal writes those in memory. When the library
// unloads the thread makes a last, bounded try and logs what it could not write, which stays in its
// file.
//
// The same thread keeps the journal bounded: it runs the expiry when the process sends its first
// request and then once a day while the library runs (a day after each run, and at a request
// when a day has passed), away from the request and receive threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "exchange/journal.h"

// How a kept document's rows go into the journal.
enum class KeptRows : unsigned char {
  // A reply: its message row and its exchange row's reply columns, keyed by row.exchangeId. With
  // no exchange row to go under, it goes in as a stray reply (kMessageOfItsOwn under its exchange).
  kExchange,
  // A message row of its own under row.requestId, of type row.respExchangeMsgId: a stray reply.
  kMessageOfItsOwn,
  // The message row of that key and type, taking the place of what it holds: an event
  // notification. A later one of the same key supersedes a kept one.
  kMessageByKey,
  // The message row of that key and type, to which the document's count is added
  // (exchange/journal_notifications.h): a channel's count row. A later count of the same key is
  // added to a kept one.
  kCountByKey,
};

// Whether documents of a kind wait for the journal only up to kMaxKeptReplies of them.
enum class KeptBound : unsigned char {
  // Documents no exchange awaits: past the bound each is counted in its channel's count row.
  kBounded,
  // A reply to an exchange of this journal (as many as exchanges were sent, and one late final
  // reply each), a channel's count row (one a channel): always kept.
  kAlwaysKept,
};

// What a kept document is: how log lines and its file name it, and how its rows are written.
struct KeptKind {
  const char* what;
  KeptRows rows;
  KeptBound bound;
};
inline constexpr KeptKind kKeptReply{"reply", KeptRows::kExchange, KeptBound::kAlwaysKept};
inline constexpr KeptKind kKeptLateReply{"late reply", KeptRows::kExchange, KeptBound::kAlwaysKept};
// A final reply that a terminal sent again for an exchange whose late reply came already: kept
// only within the bound, as a stray one is.
inline constexpr KeptKind kKeptRepeatedLateReply{"repeated late reply", KeptRows::kExchange, KeptBound::kBounded};
inline constexpr KeptKind kKeptStrayReply{"stray reply", KeptRows::kMessageOfItsOwn, KeptBound::kBounded};
inline constexpr KeptKind kKeptNotification{"event notification", KeptRows::kMessageByKey, KeptBound::kBounded};
// A notification whose identification the card mask changed: another's masked key may be the same.
inline constexpr KeptKind kKeptNotificationOfItsOwn{"event notification under a masked key",
                                                    KeptRows::kMessageOfItsOwn, KeptBound::kBounded};
inline constexpr KeptKind kKeptUnawaitedCount{"count of unawaited documents", KeptRows::kCountByKey,
                                              KeptBound::kAlwaysKept};
inline constexpr const KeptKind* kKeptKinds[] = {&kKeptReply,          &kKeptLateReply,
                                                 &kKeptRepeatedLateReply, &kKeptStrayReply,
                                                 &kKeptNotification,  &kKeptNotificationOfItsOwn,
                                                 &kKeptUnawaitedCount};

// A received document's rows as the journal writes them.
struct KeptReply {
  // The exchange row's reply columns (exchangeId the key); for a message row only, requestId its
  // key, respExchangeMsgId its type, exchangeId the identification the document names.
  ST_CaspExchange row{};
  std::string text;       // the message row's text as stored (card data masked)
  bool newMessageKey = false;  // no row has the message key yet: the first write may be a plain insert
  const KeptKind* kind = &kKeptReply;
};

// Writes the rows of one document: 0 or the store's code. firstAttempt is false when the document
// was kept (its rows may then be half written): every keyed row is then written by its key.
using KeptReplyWriter = int (*)(const KeptReply& reply, bool firstAttempt);

// How many documents no exchange awaits may wait in memory for the journal (KeptBound).
inline constexpr size_t kMaxKeptReplies = 1024;

// Writes the document's rows in one attempt that never waits on a held journal
// (tb::store::BriefWaitAccess); when the journal does not take them, keeps the document for the
// journal's thread and says so on the log and the debugger output. The rows of one key go in in the
// order their documents came, whichever threads received them: a document whose key a kept one
// holds is kept behind it without an attempt, one of kind kMessageByKey taking the kept one's place
// and a count added to the kept count (whose file is written again at most once a second), and the
// documents of a key that earlier ones on other threads are still trying wait their turns, each
// until the one before it is written or kept. Returns the first attempt's result (0 when written;
// SQLITE_BUSY when kept without one).
// A document of a bounded kind that finds kMaxKeptReplies of them waiting is not kept: with
// countInstead given, *countInstead is set and the caller counts it in its channel's count row;
// without, it is said lost on the log.
int JournalReplyOrKeep(KeptReply reply, KeptReplyWriter write, bool* countInstead = nullptr);

// Takes the kept replies that other processes left in their files (every kept reply file beside the
// journal of a process that has ended, made this process's own: exchange/kept_reply_file.h) and
// keeps them for the journal's thread, which writes them by their keys and removes their files. No
// more than kMaxKeptReplies wait in memory: the thread takes in the rest as the journal writes those,
// in the same run. Files that cannot be read back are said once, with their count, on the log and
// the debugger output, and set aside under a name no start reads again; never removed.
void TakeInKeptReplyFiles(KeptReplyWriter write);

// Whether a reply of the exchange waits for the journal (kept, in its first attempt, or waiting its turn).
bool HoldsReplyOf(const char* exchangeId);

// Drops every kept reply unwritten, with its file, once no write of one is under way (tests that
// start over).
void ForgetKeptReplies();
// How many replies wait in memory for the journal.
size_t KeptReplyCount();
// How many received documents wait for an earlier one of their key to be written or kept (tests).
size_t DocumentsWaitingForTheirKey();
// Waits until no reply waits in memory or in a file the thread is to take in, or the deadline
// passes; true when none does (tests).
bool WaitKeptRepliesWritten(std::chrono::steady_clock::time_point deadline);

// The journal's age limit, in days, and how often the expiry runs while the library runs.
inline constexpr int kJournalExpiryDays = 30;
inline constexpr int64_t kJournalExpiryIntervalMs = 24LL * 60 * 60 * 1000;
// Whether the expiry is due at nowMs: never run in this process (lastRunMs below 0), or run a
// whole interval ago.
bool JournalExpiryDue(int64_t lastRunMs, int64_t nowMs);
// Has the journal's thread run the expiry when it is due (a request is being sent).
void ExpireJournalWhenDue();
// How many expiry runs this process has finished, and a wait for a number of them (tests).
int JournalExpiryRuns();
bool WaitJournalExpiryRuns(int runs, std::chrono::steady_clock::time_point deadline);

// Stops the journal's thread after its last try (the library unloads). Idempotent; afterwards a
// reply that cannot be written at once is logged and not kept.
void StopJournalKeeper();
