// The exchange journal: every casp request sent and every reply or event notification received
// is recorded in VentraTerminal.db, one casp_exchange row per exchange (updated when its reply
// arrives) and one casp_exchange_msg row per message text. Card data is masked in every stored
// text: in a request, the card elements; in what a terminal sent, every card number, however it is
// written (exchange/received_card_mask.h).
//
// A reply is journalled under the row of its own exchange identification, never under whatever
// request happened to be sent last, so a late serial or streamed reply lands where it belongs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "exchange/casp_header.h"
#include "exchange/dispatch_awaiting.h"
#include "runtime/terminal_records.h"

// One casp_exchange row in memory; the fields carry the column names, in column order.
struct ST_CaspExchange {
  char requestId[64];
  char exchangeId[64];
  char initiatingPartyId[64];
  char status[8];
  char channel[8];
  char channelSource[40];
  char direction[8];
  char parentRequestId[64];
  char relayTarget[64];
  char serviceType[64];
  char packageName[64];
  char serviceId[64];
  char isAborted[8];
  char initiatingCreateTime[32];
  char receiveTime[32];
  char finishTime[32];
  char serviceContent[8];
  char reqExchangeMsgId[16];
  char respExchangeMsgId[16];
};

// The head of a stored reply or notification whose bytes hid a card number (written with
// character references, or split by comments, CDATA markers or processing instructions) or held
// one in a name: the row keeps the document with the bytes that wrote the number masked and the
// markup around them kept, and says so here, since it shows more masked than a reading of the
// bytes alone would find.
inline constexpr char kHiddenCardNumberNote[] =
    "<!--masked: a card number that character references, comments, CDATA sections or processing "
    "instructions hid in this document, or that stood in a name; every byte that wrote it is a *, "
    "a digit of it in a name a _ -->";

// The status column of an exchange row: journalled as sent (its reply, when it comes in time, keeps
// it), or its reply came after the exchange was reported to the host with its outcome unknown.
inline constexpr char kExchangeStatusSent[] = "2";
inline constexpr char kExchangeStatusLateReply[] = "3";

// The exchange being journalled: rebuilt for every request sent, updated by its own reply.
// Read it through SnapshotCurrentCaspExchange.
extern ST_CaspExchange g_currentCaspExchange;  // guarded by g_currentCaspExchangeLock (journal.cpp)
// Sequence number of the next journalled message; 1 in every new process.
extern std::atomic<int> g_exchangeMsgSeq;

ST_CaspExchange SnapshotCurrentCaspExchange();

// What a sent request is journalled with besides its header. A null terminal or service type
// name stands for the current terminal and g_currentServiceType; a worker that holds a snapshot
// of its choice passes it, so a later choice on another thread cannot bleed into its row.
// outcome, when given, is the request's own: documents of the exchange are reported through it.
struct SentExchangeContext {
  const ST_TerminalInfo* terminal = nullptr;
  const char* serviceTypeName = nullptr;
  std::shared_ptr<ExchangeOutcome> outcome;
  // The exchange id was made for this request (not given by the host): no stored exchange has it,
  // so its row is a plain insert.
  bool freshExchangeId = false;
};

// How long a request's rows wait for a journal that another writer holds (another process's
// transaction, another thread of this one) before the request is given up as not sent; the attempt
// under way at that moment may take SQLite's busy time-out (1 s) more. A briefly busy journal
// takes the rows.
inline constexpr std::chrono::milliseconds kRequestRowWait{3000};

// Journals a request of the payment and inquiry classes: its exchange row and its message row,
// in one commit that is on the disk when this returns (a reply's rows are committed without the
// wait). The exchange then awaits its reply on the channel it is sent on. Returns the store's
// result (0 when both rows were written). Every journal write that fails is said on the log and on
// the debugger output with the store's error, whatever the caller does with the result.
int SaveSentExchange(const ST_CaspHeader* header, const char* serviceContent, const char* xml,
                     const SentExchangeContext& context = {});
// The same for device-style requests; the message row only when storeMessage is set (display
// and print texts carry the shown content and are not kept).
int SaveSentDeviceExchange(const ST_CaspHeader* header, const char* serviceContent, const char* xml,
                           bool storeMessage, const SentExchangeContext& context = {});
// Journals a reply under the exchange its header names (ReadCaspReplyHeading); a reply that names
// none is put under the last request sent, and one whose exchange the journal does not hold is a
// stray reply (SaveStrayReply). Returns the store's result of the exchange row.
int SaveReceivedExchange(const char* reply);
// Journals a reply under the given exchange: the reply that ends the transfer of a worker that
// knows which exchange it waited for, after which nothing more comes for it, whatever the reply
// says. An exchange already reported unknown gets it marked late. A reply is kept as every byte of it
// came, NUL bytes and anything after them included (the store keeps NUL-terminated texts, so a NUL
// byte is written as the two characters "\0").
int SaveReceivedExchangeFor(const char* exchangeId, std::string_view reply);
// The same for a document of its own exchange that may be interim (final false): an interim one
// does not end the wait.
int SaveReceivedDocumentFor(const char* exchangeId, std::string_view document, bool final);
// Journals a reply the dispatch let through, under the exchange, requestId and channel of the
// awaiting entry it claimed.
//
// Every reply is journalled whatever the journal's state: when its rows cannot be written at once
// it is kept in memory and written later (exchange/journal_keeper.h); the result is then the
// failed attempt's code, and the caller goes on at once.
int SaveClaimedReply(const AwaitingReply& owner, std::string_view reply);
// Takes into the journal the replies kept in files by processes before this one, because their
// journal was busy (exchange/kept_reply_file.h): the journal's thread writes them and removes their
// files. A process does it by itself as it first journals a request or a reply.
void TakeInKeptReplies();
// Journals the final reply of an exchange already reported unknown (ClaimLateReply): its rows as
// any reply's, with the exchange's status kExchangeStatusLateReply.
int SaveLateReply(const AwaitingReply& owner, std::string_view reply);
// The same for a final reply of an exchange that ended already (a second final reply, or one for
// an exchange of an earlier process), found by its stored row, that came in on channelSource:
// journalled under that row, marked late, its message row written by its key, whatever the rate
// of stray documents on its channel. One that comes again for an exchange already marked late, or
// whose late reply still waits for the journal (a terminal repeating it), counts with the stray
// replies of the channel (SaveStrayReply): past their rate, or past what may wait for a held
// journal, only counted.
int SaveLateReplyOfStoredExchange(const ST_CaspExchange& stored, std::string_view reply, const char* channelSource);
// Journals an event notification: one message row of type "0" keyed by the exchange
// identification its header names (a row of its own when the card mask changed that key, or it is
// longer than the key's field: another notification's key may then be the same). Returns the
// store's result of the message row. Past
// kEventNotificationsPerSecond from one channel in one second, the further notifications of that
// second are counted in one row of the channel's own (requestId the channel source, type "0")
// instead of a row each.
inline constexpr int kEventNotificationsPerSecond = 10;
int SaveReceivedNotification(const char* notification);
// The same for a notification that came in on channelSource ("USB-port", "wifi-ip:port").
int SaveReceivedNotificationFrom(const char* channelSource, const char* notification);
// Journals a reply that no exchange in flight awaits on the channel it came in on (it names none,
// an unknown one, or one sent on another channel, or cannot be read): kept as a stray reply, with
// its bytes, in a message row of its own of type "0" under the exchange identification its header
// names, or, when it names none, under a key of its own ("no-exchange-" and 32 hexadecimal
// digits), within the rate of event notifications per channel. Returns the store's result.
//
// None of these documents waits for the journal: what it does not take at once is kept and written
// later, as replies are (SaveClaimedReply).
int SaveStrayReply(const char* channelSource, const char* exchangeId, std::string_view reply);
// A stored text of a received document taken in again (a kept file, which may have been edited):
// every card number masked again as in what a terminal sends, with kHiddenCardNumberNote in front
// when its bytes hid one.
std::string MaskStoredTextAgain(std::string_view stored);
// Marks an aborted exchange's row: isAborted "1", receive and finish time now in milliseconds.
int MarkExchangeAborted(const char* exchangeId);
// Reads an exchange's row into out; 0, or with out as it was tb::store::kNoRow (-100) without a row,
// tb::store::kQueryFailed when the row could not be read (the journal is not readable now), else
// the store's code.
int GetCaspExchange(const char* exchangeId, ST_CaspExchange* out);
// The same beside any writer, never queued behind one (tb::store::BriefWaitAccess): for the paths
// that receive what terminals send, which never wait for the journal.
int ReadReceivedExchange(const char* exchangeId, ST_CaspExchange* out);

// "wifi-" and the LAN address for a LAN terminal, else "USB-" and the serial port.
void FormatChannelSource(const ST_TerminalInfo& terminal, char* out, size_t outSize);
