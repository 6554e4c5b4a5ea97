#include "exchange/journal.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "exchange/card_mask.h"
#include "exchange/card_number.h"
#include "exchange/casp_reader.h"
#include "exchange/current_terminal.h"
#include "exchange/dispatch.h"
#include "exchange/dispatch_awaiting.h"
#include "exchange/exchange_id.h"
#include "exchange/journal_keeper.h"
#include "exchange/journal_notifications.h"
#include "exchange/markup_layout.h"
#include "exchange/received_card_mask.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "runtime/log.h"
#include "store/database.h"
#include "store/terminal_db.h"

ST_CaspExchange g_currentCaspExchange{};
std::atomic<int> g_exchangeMsgSeq{1};

namespace {

using tb::CopyText;

std::mutex g_currentCaspExchangeLock;  // guards g_currentCaspExchange

template <size_t N>
void PutMillis(char (&out)[N]) {
  snprintf(out, N, "%" PRId64, tb::NowMillis());
}

// Local time as "%4d%02d%02d%02d%02d%02d".
template <size_t N>
void PutLocalStamp(char (&out)[N]) {
  const tb::LocalTime t = tb::LocalNow();
  snprintf(out, N, "%4d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

template <size_t N>
void TakeSequenceNumber(char (&out)[N]) {
  snprintf(out, N, "%d", g_exchangeMsgSeq.fetch_add(1));
}

// The part of a masked text a message row keeps: from where "<Document>" stood in the text as it
// came on (the XML declaration is dropped), or from its type declaration when one stands before
// it, so the entities the document names stay declared and the row parses; the whole text when it
// has no "<Document>". A NUL byte becomes "\0", so what follows it is kept too.
std::string KeptPart(std::string_view text, const std::string& masked) {
  size_t start = text.find("<Document>");
  if (start == std::string_view::npos) start = 0;
  const std::string_view prolog = text.substr(0, start);
  if (prolog.find("<!DOCTYPE") != std::string_view::npos) {
    // The declaration as markup, not the same words inside a comment or an instruction.
    for (const MarkupItem& item : ReadMarkupLayout(prolog).items) {
      if (item.kind == MarkupKind::kDeclaration && prolog.substr(item.begin).starts_with("<!DOCTYPE")) {
        start = item.begin;
        break;
      }
    }
  }
  // Copied a run at a time between NUL bytes: a document is copied on every request and reply.
  const std::string_view part = std::string_view(masked).substr(std::min(start, masked.size()));
  std::string kept;
  kept.reserve(part.size());
  for (size_t at = 0;;) {
    const size_t nul = part.find('\0', at);
    kept.append(part.substr(at, nul == std::string_view::npos ? std::string_view::npos : nul - at));
    if (nul == std::string_view::npos) return kept;
    kept += "\\0";
    at = nul + 1;
  }
}

// A masked text as a row keeps it: opening with kNotUtf8DocumentNote when the document was not
// UTF-8, else with kHiddenCardNumberNote when the bytes hid a card number, since more than its
// visible card data was masked; never with a note twice.
std::string Noting(std::string masked, bool utf8, bool hidden) {
  const std::string_view kept(masked);
  if (kept.starts_with(kNotUtf8DocumentNote) || kept.starts_with(kHiddenCardNumberNote)) return masked;
  if (!utf8) masked.insert(0, kNotUtf8DocumentNote);
  else if (hidden) masked.insert(0, kHiddenCardNumberNote);
  return masked;
}

// The text a message row keeps of a document a terminal sent: every card number in it masked,
// wherever and however it is written (exchange/received_card_mask.h), with the note that says
// what more than its visible card data was masked.
std::string StoredText(std::string_view text) {
  bool hidden = false, utf8 = true;
  const std::string masked = MaskReceivedCardData(text, &hidden, &utf8);
  return Noting(KeptPart(text, masked), utf8, hidden);
}

// The text a message row keeps of a request the register wrote: its card elements masked.
std::string StoredRequestText(std::string_view text) { return KeptPart(text, MaskCardData(text)); }

// The values of an exchange row in the order of its columns; they point into x.
std::array<const char*, 19> ExchangeRowValues(const ST_CaspExchange& x) {
  return {x.requestId, x.exchangeId, x.initiatingPartyId, x.status, x.channel, x.channelSource, x.direction,
          x.parentRequestId, x.relayTarget, x.serviceType, x.packageName, x.serviceId, x.isAborted,
          x.initiatingCreateTime, x.receiveTime, x.finishTime, x.serviceContent, x.reqExchangeMsgId,
          x.respExchangeMsgId};
}

// newRow: no stored row has the exchange id (one made for the request just sent), so the row is a
// plain insert; otherwise the keyed write updates the row of that id, or adds it.
int StoreExchangeRow(const ST_CaspExchange& x, bool newRow = false) {
  const auto values = ExchangeRowValues(x);
  return CTerminalDB::GetInstance()->WriteCaspExchange({values.data(), values.size()}, newRow);
}

// A row that adds to what is stored rather than taking an existing row's place: a request's text
// under a request id this process made and a message number it has not used before. `stored` is
// the text as the row keeps it (StoredRequestText).
int AppendMessageRow(const char* requestId, const char* type, const std::string& stored) {
  return CTerminalDB::GetInstance()->AppendCaspExchangeMsg(requestId, type, stored.c_str());
}

// The message type of documents no exchange awaits: stray replies, event notifications, counts.
constexpr char kUnawaitedMessageType[] = "0";

// The channel source of the current terminal (FormatChannelSource).
template <size_t N>
void FormatCurrentChannelSource(char (&out)[N]) {
  out[0] = '\0';
  WithSelectedTerminal([&](const ST_TerminalInfo& t) { FormatChannelSource(t, out, N); });
}

// A key of its own for a document that names no exchange: "no-exchange-" and 32 hexadecimal digits.
template <size_t N>
void MakeOwnUnawaitedKey(char (&out)[N]) {
  static_assert(N >= sizeof "no-exchange-" + kExchangeIdSize - 1, "room for the key");
  char id[kExchangeIdSize] = {};
  CreateExchangeId(id);
  snprintf(out, N, "no-exchange-%s", id);
}

// The first failure of several writes.
int FirstFailure(int first, int second) { return first != 0 ? first : second; }

// A journal entry that was not stored is said every time, on the log and on the debugger output
// (which a host may watch even with the log off), with the store's own error text.
int CheckStored(int rc, const char* what, const char* exchangeId) {
  if (rc == 0) return rc;
  char line[512];
  std::snprintf(line, sizeof line, "journal write failed: %s of exchange %s not stored: %s (%d)\n", what,
                exchangeId != nullptr ? exchangeId : "", tb::store::LastErrorText(), rc);
  LogPrintf("%s", line);
  tb::DebugOutput(line);
  return rc;
}

void TakeInEarlierKeptReplies();

int SaveSent(const ST_CaspHeader* header, const char* serviceContent, const char* xml, bool storeMessage,
             const SentExchangeContext& context) {
  InstallReplyDispatch();  // before the request goes out, so its reply finds the dispatch
  TakeInEarlierKeptReplies();
  ST_CaspExchange x{};
  static const ST_CaspHeader kNoHeader{};
  if (header == nullptr) header = &kNoHeader;
  CreateExchangeId(x.requestId);
  CopyText(x.exchangeId, tb::FieldView(header->XchgId));
  CopyText(x.initiatingPartyId, tb::FieldView(header->InitgPty.Id));
  CopyText(x.status, kExchangeStatusSent);
  CopyText(x.channel, "casp");
  if (context.terminal) {
    FormatChannelSource(*context.terminal, x.channelSource, sizeof x.channelSource);
  } else {
    FormatCurrentChannelSource(x.channelSource);
  }
  CopyText(x.direction, "1");
  CopyText(x.relayTarget, tb::FieldView(header->RcptPty.Id));
  if (context.serviceTypeName != nullptr) CopyText(x.serviceType, context.serviceTypeName);
  else CopyCurrentServiceType(x.serviceType, sizeof x.serviceType);
  CopyText(x.packageName, tb::FieldView(header->RcptPty.PkgName));
  CopyText(x.serviceId, tb::FieldView(header->RcptPty.ServiceId));
  CopyText(x.isAborted, "0");
  PutMillis(x.initiatingCreateTime);
  PutLocalStamp(x.finishTime);
  CopyText(x.serviceContent, serviceContent);
  TakeSequenceNumber(x.reqExchangeMsgId);
  // A resend under an identification already journalled keeps that exchange's row as it stands
  // and adds its own message rows under the row's request id.
  bool rowKept = false;
  if (!context.freshExchangeId && x.exchangeId[0] != '\0') {
    ST_CaspExchange stored{};
    if (GetCaspExchange(x.exchangeId, &stored) == 0 && stored.requestId[0] != '\0') {
      CopyText(x.requestId, tb::FieldView(stored.requestId));
      rowKept = true;
    }
  }

  {
    std::lock_guard<std::mutex> hold(g_currentCaspExchangeLock);
    g_currentCaspExchange = x;
  }
  AwaitReply(x, context.outcome);
  // The request's rows are on the disk before the request leaves: after a power cut they are what
  // tells the register which request the terminal may have carried out. A journal that another
  // writer holds is waited for a few seconds at most: the register is then told "not sent" rather
  // than held for half a minute.
  tb::store::WritesWithin bounded(kRequestRowWait);
  const int rc = CTerminalDB::GetInstance()->WriteBatch(
      [&] {
        const int message = storeMessage ? AppendMessageRow(x.requestId, x.reqExchangeMsgId, StoredRequestText(xml ? xml : "")) : 0;
        if (rowKept) return message;
        return FirstFailure(message, StoreExchangeRow(x, context.freshExchangeId && x.exchangeId[0] != '\0'));
      },
      tb::store::Durability::kSynced);
  if (rc == 0) ExpireJournalWhenDue();
  return CheckStored(rc, "request", x.exchangeId);
}

// The rows of a reply: its message row and the reply columns of its exchange row, in one commit.
// A reply kept after a failed write is written again by its keys: part of it may be stored. A reply
// whose exchange has no row (an earlier process's kept reply of a journal emptied since, a file
// brought from elsewhere) goes in as a stray reply under its exchange, never as half an exchange row.
// The update of the exchange row tells which, as it never adds a row: a reply costs no read of its
// row. An update that failed, like a row that could not be read, is no such case: the write fails,
// and the reply waits to be written again. A reply that came without its exchange's request id (its
// row could not be read when it came) takes the stored row's, read first.
int WriteReplyRows(const KeptReply& reply, bool firstAttempt) {
  ST_CaspExchange x = reply.row;
  CTerminalDB* const db = CTerminalDB::GetInstance();
  // The identification keys a row of its own: a card number in it is masked as anywhere else.
  const auto asStray = [&] {
    char key[sizeof x.exchangeId];
    CopyText(key, tb::FieldView(x.exchangeId));
    MaskCardNumbers(key, strlen(key));
    LogPrintf("the %s of exchange %s has no exchange row to go under: journalled as a stray reply\n",
              reply.kind->what, key);
    return db->AppendCaspExchangeMsg(key, kUnawaitedMessageType, reply.text.c_str());
  };
  return db->WriteBatch([&] {
    if (x.requestId[0] == '\0') {
      ST_CaspExchange stored{};
      const int read = GetCaspExchange(x.exchangeId, &stored);
      if (read == tb::store::kNoRow) return asStray();
      if (read != 0) return read;
      CopyText(x.requestId, tb::FieldView(stored.requestId));
    }
    bool found = false;
    const auto values = ExchangeRowValues(x);
    const int row = db->UpdateCaspExchange({values.data(), values.size()}, &found);
    if (row != 0) return row;
    if (!found) return asStray();
    return firstAttempt && reply.newMessageKey
               ? db->AppendCaspExchangeMsg(x.requestId, x.respExchangeMsgId, reply.text.c_str())
               : db->InsertCaspExchangeMsg(x.requestId, x.respExchangeMsgId, reply.text.c_str());
  });
}

// The message row of a document no exchange awaits: a row of its own, or the row of its key.
int WriteUnawaitedRow(const KeptReply& document, bool ofItsOwn) {
  const ST_CaspExchange& x = document.row;
  CTerminalDB* const db = CTerminalDB::GetInstance();
  return ofItsOwn ? db->AppendCaspExchangeMsg(x.requestId, x.respExchangeMsgId, document.text.c_str())
                  : db->InsertCaspExchangeMsg(x.requestId, x.respExchangeMsgId, document.text.c_str());
}

// A channel's count row: what the document counts added to what the row holds, in one commit, so
// the row sums the counts of every process, start and kept file. A row of the key that holds no
// count of the channel (a notification that named the channel for its exchange) gives way to the
// count, as the log says; a row that cannot be read fails the write, and the count waits to be
// added later.
int WriteCountRow(const KeptReply& count) {
  const ST_CaspExchange& x = count.row;
  CTerminalDB* const db = CTerminalDB::GetInstance();
  return db->WriteBatch([&] {
    char stored[CTerminalDB::kMessageReaderWidth] = {};
    const int read = db->SelectCaspExchangeMsgFromRequestId(x.requestId, x.respExchangeMsgId, stored,
                                                            tb::store::ReadFailure::kTold);
    if (read != 0 && read != tb::store::kNoRow) return read;
    std::string sum = count.text;
    if (read == 0 && !AddOverRateRowTexts(tb::FieldView(x.channelSource), stored, count.text, &sum)) {
      LogPrintf("the count row of %s held no count of its channel: it holds this count from now on\n",
                x.requestId);
    }
    return db->InsertCaspExchangeMsg(x.requestId, x.respExchangeMsgId, sum.c_str());
  });
}

// The rows of any received document, by its kind.
int WriteReceivedRows(const KeptReply& document, bool firstAttempt) {
  switch (document.kind->rows) {
    case KeptRows::kExchange: return WriteReplyRows(document, firstAttempt);
    case KeptRows::kMessageOfItsOwn: return WriteUnawaitedRow(document, true);
    case KeptRows::kMessageByKey: return WriteUnawaitedRow(document, false);
    case KeptRows::kCountByKey: return WriteCountRow(document);
  }
  return SQLITE_MISUSE;
}

// The documents an earlier process kept in files because its journal was busy: taken in once, as
// this process first journals a request or a received document.
void TakeInEarlierKeptReplies() {
  static std::once_flag once;
  std::call_once(once, [] { TakeInKeptReplies(); });
}

int JournalCountOf(const char* source, int64_t now);

// Journals a received document at once when the journal takes it, else keeps it for the journal's
// thread; the caller never waits for the journal (JournalReplyOrKeep). A document no exchange
// awaits that the journal's thread cannot keep too (as many wait already) is counted in its
// channel's count row, which is always kept: nothing a terminal sends goes unrecorded.
int JournalReceived(KeptReply document) {
  TakeInEarlierKeptReplies();
  const std::string source(tb::FieldView(document.row.channelSource));
  bool countInstead = false;
  const int rc = JournalReplyOrKeep(std::move(document), WriteReceivedRows, &countInstead);
  if (!countInstead) return rc;
  return JournalCountOf(source.c_str(), tb::NowMillis());
}

// Adds one document that came in on source at now to the channel's count row.
int JournalCountOf(const char* source, int64_t now) {
  KeptReply count;
  count.kind = &kKeptUnawaitedCount;
  CopyText(count.row.requestId, source);
  CopyText(count.row.respExchangeMsgId, kUnawaitedMessageType);
  CopyText(count.row.channelSource, source);
  count.text = OverRateRowText(source, OneCountedAt(now), kEventNotificationsPerSecond);
  return JournalReceived(std::move(count));
}

}  // namespace

std::string MaskStoredTextAgain(std::string_view stored) {
  bool hidden = false, utf8 = true;
  std::string masked = MaskReceivedCardData(stored, &hidden, &utf8);
  return Noting(std::move(masked), utf8, hidden);
}

ST_CaspExchange SnapshotCurrentCaspExchange() {
  std::lock_guard<std::mutex> hold(g_currentCaspExchangeLock);
  return g_currentCaspExchange;
}

void FormatChannelSource(const ST_TerminalInfo& terminal, char* out, size_t outSize) {
  if (terminal.commType == COMM_TYPE_LAN) {
    snprintf(out, outSize, "wifi-%.*s", static_cast<int>(tb::FieldLength(terminal.address)), terminal.address);
  } else {
    snprintf(out, outSize, "USB-%.*s", static_cast<int>(tb::FieldLength(terminal.serialPort)), terminal.serialPort);
  }
}

int SaveSentExchange(const ST_CaspHeader* header, const char* serviceContent, const char* xml,
                     const SentExchangeContext& context) {
  return SaveSent(header, serviceContent, xml, true, context);
}

int SaveSentDeviceExchange(const ST_CaspHeader* header, const char* serviceContent, const char* xml,
                           bool storeMessage, const SentExchangeContext& context) {
  return SaveSent(header, serviceContent, xml, storeMessage, context);
}

int SaveReceivedExchange(const char* reply) {
  CaspReplyHeading heading;
  ReadCaspReplyHeading(reply ? reply : "", &heading);
  if (heading.exchangeId[0] == '\0') {
    CopyText(heading.exchangeId, tb::FieldView(SnapshotCurrentCaspExchange().exchangeId));
  }
  return SaveReceivedDocumentFor(heading.exchangeId, reply ? reply : "", !heading.interim);
}

static int SaveReply(const AwaitingReply& owner, std::string_view reply, bool ownRequest, bool late,
                     const KeptKind& lateKind = kKeptLateReply);
static int SaveUnawaitedDocument(const char* source, const char* exchangeId, std::string_view text,
                                 const KeptKind& kind);

int SaveReceivedExchangeFor(const char* exchangeId, std::string_view reply) {
  return SaveReceivedDocumentFor(exchangeId, reply, true);
}

int SaveReceivedDocumentFor(const char* exchangeId, std::string_view document, bool final) {
  const std::string_view text = document;
  // The message row goes under the exchange's own requestId: from the awaiting registry, else
  // from its stored row, else (an exchange sent by no one in this process) none. An exchange
  // already reported unknown gets its reply marked late.
  AwaitingReply owner{};
  CopyText(owner.exchangeId, exchangeId);
  const bool own = TakeOwnReply(owner.exchangeId, final, &owner);
  const bool late = !own && ClaimLateReply(owner.exchangeId, nullptr, final, &owner);
  if (!own && !late) {
    ST_CaspExchange stored{};
    // An identification no journalled exchange has is the terminal's own text: the reply is a
    // stray one, in a row of its own. A row that could not be read may be there: the reply goes
    // to its exchange, and its write finds whether the row is there (WriteReplyRows).
    const int read = ReadReceivedExchange(owner.exchangeId, &stored);
    if (read == tb::store::kNoRow) {
      char source[sizeof owner.channelSource];
      FormatCurrentChannelSource(source);
      return SaveUnawaitedDocument(source, owner.exchangeId, text, kKeptStrayReply);
    }
    CopyText(owner.requestId, tb::FieldView(stored.requestId));
  }
  return SaveReply(owner, text, own || late, late);
}

// ownRequest: the owner's request id was made by this process (the awaiting registry), so the
// reply's message key is new. A reply matched to a stored row of an earlier run, or to none,
// keeps the keyed write: its message number may already be taken under that id.
static int SaveReply(const AwaitingReply& owner, std::string_view reply, bool ownRequest, bool late,
                     const KeptKind& lateKind) {
  TakeInEarlierKeptReplies();
  const std::string_view text = reply;
  ST_CaspExchange x{};
  CopyText(x.exchangeId, tb::FieldView(owner.exchangeId));
  CopyText(x.requestId, tb::FieldView(owner.requestId));
  CopyText(x.channelSource, tb::FieldView(owner.channelSource));
  if (x.channelSource[0] == '\0') FormatCurrentChannelSource(x.channelSource);
  TakeSequenceNumber(x.respExchangeMsgId);
  PutMillis(x.receiveTime);
  PutLocalStamp(x.finishTime);
  CopyText(x.direction, "0");

  {
    std::lock_guard<std::mutex> hold(g_currentCaspExchangeLock);
    ST_CaspExchange& current = g_currentCaspExchange;
    if (x.exchangeId[0] != '\0' && strcmp(current.exchangeId, x.exchangeId) == 0) {
      CopyText(current.channelSource, tb::FieldView(x.channelSource));
      CopyText(current.respExchangeMsgId, tb::FieldView(x.respExchangeMsgId));
      CopyText(current.receiveTime, tb::FieldView(x.receiveTime));
      CopyText(current.finishTime, tb::FieldView(x.finishTime));
      CopyText(current.direction, "0");
      if (x.requestId[0] == '\0') CopyText(x.requestId, tb::FieldView(current.requestId));
    }
  }
  if (late) CopyText(x.status, kExchangeStatusLateReply);
  KeptReply kept;
  kept.row = x;
  kept.text = StoredText(text);
  kept.newMessageKey = ownRequest && x.requestId[0] != '\0';
  kept.kind = late ? &lateKind : &kKeptReply;
  // A busy or full journal keeps the reply in memory and takes it later; the host is not kept
  // waiting for it.
  return JournalReceived(std::move(kept));
}

void TakeInKeptReplies() { TakeInKeptReplyFiles(WriteReceivedRows); }

int SaveClaimedReply(const AwaitingReply& owner, std::string_view reply) { return SaveReply(owner, reply, true, false); }

int SaveLateReply(const AwaitingReply& owner, std::string_view reply) {
  LogPrintf("the reply of exchange %s came after its outcome was reported unknown: journalled as late, not "
            "reported\n",
            owner.exchangeId);
  return SaveReply(owner, reply, true, true);
}

namespace {

// Counts one document no exchange awaits that came in on source. Within the channel's rate, true;
// past it, false, with the document counted in the channel's count row (*countRowResult the
// store's result of that row).
bool WithinUnawaitedRate(const char* source, int* countRowResult) {
  const int64_t now = tb::NowMillis();
  if (WithinNotificationRate(source, now, kEventNotificationsPerSecond)) return true;
  // Past the rate: the channel's one count row, keyed by the channel source.
  *countRowResult = JournalCountOf(source, now);
  return false;
}

}  // namespace

int SaveLateReplyOfStoredExchange(const ST_CaspExchange& stored, std::string_view reply, const char* channelSource) {
  // The first final reply that comes again for an ended exchange is the one a register may need
  // after an unknown outcome: journalled under its exchange whatever the flood around it. A terminal
  // may send it again and again: those after it count with the channel's strays, past the rate only
  // counted.
  int counted = 0;
  const bool first = strcmp(stored.status, kExchangeStatusLateReply) != 0 && !HoldsReplyOf(stored.exchangeId);
  if (!first && !WithinUnawaitedRate(channelSource != nullptr ? channelSource : "", &counted)) return counted;
  LogPrintf("a final reply of exchange %s came after the exchange had ended: journalled as late, not reported\n",
            stored.exchangeId);
  AwaitingReply owner{};
  CopyText(owner.exchangeId, tb::FieldView(stored.exchangeId));
  CopyText(owner.requestId, tb::FieldView(stored.requestId));
  CopyText(owner.channelSource, tb::FieldView(stored.channelSource));
  CopyText(owner.serviceType, tb::FieldView(stored.serviceType));
  // The row may be an earlier process's, whose message numbers this one counts again from 1.
  return SaveReply(owner, reply, false, true, first ? kKeptLateReply : kKeptRepeatedLateReply);
}

int SaveReceivedNotification(const char* notification) {
  char channelSource[sizeof g_currentCaspExchange.channelSource];
  FormatCurrentChannelSource(channelSource);
  return SaveReceivedNotificationFrom(channelSource, notification);
}

// Journals a document no exchange awaits, which came in on source: a message row of type
// kUnawaitedMessageType under the exchange identification its header names (a card number in it
// masked), or the channel's count row once the channel has sent more than
// kEventNotificationsPerSecond of them in the second. Its kind says whether it gets a row of its
// own (a stray reply: each is kept) or takes its key's row (an event notification). A key the mask
// changed, or one cut to its field, may be another's too, so such a document always gets a row of
// its own; a stray reply that names no exchange gets a key of its own.
static int SaveUnawaitedDocument(const char* source, const char* exchangeId, std::string_view text,
                                 const KeptKind& kind) {
  int counted = 0;
  if (!WithinUnawaitedRate(source, &counted)) return counted;
  KeptReply document;
  document.kind = &kind;
  ST_CaspExchange& x = document.row;
  const bool cut = strlen(exchangeId) >= sizeof x.exchangeId;
  CopyText(x.exchangeId, exchangeId);
  const bool masked = MaskCardNumbers(x.exchangeId, strlen(x.exchangeId));
  if ((cut || masked) && kind.rows == KeptRows::kMessageByKey) document.kind = &kKeptNotificationOfItsOwn;
  CopyText(x.requestId, tb::FieldView(x.exchangeId));
  if (x.requestId[0] == '\0' && kind.rows == KeptRows::kMessageOfItsOwn) {
    MakeOwnUnawaitedKey(x.requestId);
    LogPrintf("a %s that names no exchange is journalled under %s\n", kind.what, x.requestId);
  }
  CopyText(x.respExchangeMsgId, kUnawaitedMessageType);
  CopyText(x.channelSource, source);
  document.text = StoredText(text);
  return JournalReceived(std::move(document));
}

int SaveReceivedNotificationFrom(const char* channelSource, const char* notification) {
  const char* text = notification ? notification : "";
  char current[sizeof g_currentCaspExchange.channelSource];
  FormatCurrentChannelSource(current);
  {
    std::lock_guard<std::mutex> hold(g_currentCaspExchangeLock);
    CopyText(g_currentCaspExchange.channelSource, current);
  }
  CaspReplyHeading heading;
  ReadCaspReplyHeading(text, &heading);
  return SaveUnawaitedDocument(channelSource ? channelSource : "", heading.exchangeId, text, kKeptNotification);
}

int SaveStrayReply(const char* channelSource, const char* exchangeId, std::string_view reply) {
  return SaveUnawaitedDocument(channelSource ? channelSource : "", exchangeId ? exchangeId : "", reply,
                               kKeptStrayReply);
}

int MarkExchangeAborted(const char* exchangeId) {
  ST_CaspExchange x{};
  const int rc = GetCaspExchange(exchangeId, &x);
  if (rc != 0) return rc;
  PutMillis(x.receiveTime);
  PutMillis(x.finishTime);
  CopyText(x.isAborted, "1");
  return CheckStored(StoreExchangeRow(x), "abort mark", exchangeId);
}

int ReadReceivedExchange(const char* exchangeId, ST_CaspExchange* out) {
  tb::store::BriefWaitAccess briefWait;
  return GetCaspExchange(exchangeId, out);
}

int GetCaspExchange(const char* exchangeId, ST_CaspExchange* out) {
  if (exchangeId == nullptr || out == nullptr) return -100;
  // The store writes up to its column widths (at most 64), some wider than the record's fields:
  // read into room for every column, then cut to the record.
  char c[18][64] = {};
  const int rc = CTerminalDB::GetInstance()->SelectCaspExchangeFromExchangeId(
      exchangeId, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13], c[14],
      c[15], c[16], c[17], tb::store::ReadFailure::kTold);
  if (rc != 0) return rc;
  ST_CaspExchange x{};
  CopyText(x.exchangeId, exchangeId);
  char* const fields[18] = {x.requestId,  x.initiatingPartyId,    x.status,          x.channel,
                            x.channelSource, x.direction,         x.parentRequestId, x.relayTarget,
                            x.serviceType, x.packageName,         x.serviceId,       x.isAborted,
                            x.initiatingCreateTime, x.receiveTime, x.finishTime,     x.serviceContent,
                            x.reqExchangeMsgId, x.respExchangeMsgId};
  const size_t sizes[18] = {sizeof x.requestId,  sizeof x.initiatingPartyId,    sizeof x.status,
                            sizeof x.channel,    sizeof x.channelSource,        sizeof x.direction,
                            sizeof x.parentRequestId, sizeof x.relayTarget,     sizeof x.serviceType,
                            sizeof x.packageName, sizeof x.serviceId,           sizeof x.isAborted,
                            sizeof x.initiatingCreateTime, sizeof x.receiveTime, sizeof x.finishTime,
                            sizeof x.serviceContent, sizeof x.reqExchangeMsgId, sizeof x.respExchangeMsgId};
  for (int i = 0; i < 18; ++i) CopyText(fields[i], sizes[i], c[i]);
  *out = x;
  return 0;
}
