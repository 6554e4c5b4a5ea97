#include "exchange/dispatch.h"

#include <cstring>
#include <memory>
#include <string>

#include "exchange/card_number.h"
#include "exchange/casp_reader.h"
#include "exchange/dispatch_awaiting.h"
#include "exchange/dispatch_results.h"
#include "exchange/exchange_outcome.h"
#include "exchange/journal.h"
#include "exchange/reply_answer.h"
#include "exchange/link/link_hooks.h"
#include "exchange/service_types.h"
#include "runtime/log.h"

namespace {

using tb::link::PayloadForLog;  // documents on log lines, card data masked, nothing while the log is off

// An exchange identification a terminal wrote, for a log line: it is compared whole with the
// request's own and so read unmasked, but the terminal may have made it up.
std::string IdForLog(const char* exchangeId) {
  std::string id = exchangeId != nullptr ? exchangeId : "";
  MaskCardNumbers(id.data(), id.size());
  return id;
}

// An event notification that came in on channelSource (null: the current terminal's channel).
bool ReceiveEvent(const char* channelSource, const std::string& text);
// The receiver kind of the exchange's journalled service type (GetServiceKindByExchangeId).
bool ServiceKindOfExchange(const char* exchangeId, int* kind);

// The document as text of its own: the buffers of the receivers' callers need not end where the
// length does.
std::string Own(const char* document, int length) {
  if (document == nullptr || length <= 0) return {};
  return std::string(document, strnlen(document, static_cast<size_t>(length)));
}

// What a transport received, every byte of it: a NUL byte inside is the terminal's, and what
// follows it is kept for the journal and for judging the reply.
std::string Received(const char* bytes, int length) {
  if (bytes == nullptr || length <= 0) return {};
  return std::string(bytes, static_cast<size_t>(length));
}

template <typename F>
struct ResultOf;
template <typename R>
struct ResultOf<void (*)(R)> {
  using type = R;
};

// How a receiver logs the document and finishes the result.
enum ReceiverStyle : unsigned {
  kNewline = 1,          // the logged document is followed by a line feed
  kLogsLength = 2,       // "Name(%d):%s\n" with the length
  kLogsBeforeCheck = 4,  // logs before the empty test, and keeps an empty result code
};

// One receiver: journal, read into a record of its own, build the class's result, call back.
template <typename Record, typename Callbacks>
bool Receive(const std::string& document, const AwaitingReply* claim, const char* name, unsigned style) {
  using Result = typename ResultOf<decltype(Callbacks::onResult)>::type;
  if (claim != nullptr) {
    SaveClaimedReply(*claim, document);
  } else {
    SaveReceivedExchange(document.c_str());
  }
  if (style & kLogsBeforeCheck) LogPrintf("%s:%s", name, PayloadForLog(document).c_str());
  if (document.empty()) return false;
  if (style & kLogsLength) {
    LogPrintf("%s(%d):%s\n", name, static_cast<int>(document.size()), PayloadForLog(document).c_str());
  } else if (!(style & kLogsBeforeCheck)) {
    LogPrintf("%s:%s%s", name, PayloadForLog(document).c_str(), (style & kNewline) ? "\n" : "");
  }
  // Each document is read into a record of its own: the receive thread and a request worker may
  // be reading at the same time.
  auto record = std::make_unique<Record>();
  CaspReplyShape shape;
  const CaspReplyStatus status = ReadCaspReply(document, *record, nullptr, &shape);
  // Only the final document says how the request ended; an interim one is journalled and logged.
  if (EndFlagSaysInterim(tb::FieldView(record->Hdr.endFlag))) return true;
  const Callbacks callbacks = ServiceCallbackTable.Load<Callbacks>();
  // A reply followed by more than its document, or with a field the host needs whole that does
  // not fit, is no result: the outcome is unknown.
  const bool trailing = status == CaspReplyStatus::kNulByte || status == CaspReplyStatus::kTrailingBytes;
  if (trailing || shape.fieldFault[0] != '\0') {
    char message[320];
    DescribeUnansweredReply(trailing ? ReplyVerdict::kAmbiguous : ReplyVerdict::kUnfit,
                            trailing ? CaspReplyStatusText(status) : shape.fieldFault, message, sizeof message);
    const int code = claim != nullptr && strncmp(claim->channelSource, "wifi-", 5) == 0 ? -200 : -501;
    LogPrintf("%s: onError(%d):%s\n", name, code, message);
    if (callbacks.onError != nullptr) callbacks.onError(code, message);
    return true;
  }
  Result result{};
  BuildResult(*record, &result);
  if (!(style & kLogsBeforeCheck)) DefaultToFail(&result);
  if (callbacks.onResult != nullptr) callbacks.onResult(result);
  return true;
}

using ReceiveFunction = bool (*)(const std::string& document, const AwaitingReply* claim);

struct ReceiverRow {
  const char* serviceType;  // the journalled service-type name that selects it
  DispatchKind kind;
  ReceiveFunction receive;
};

#define TB_RECEIVER(Record, Name, label, style)                                               \
  bool Receive##Name(const std::string& document, const AwaitingReply* claim) {               \
    return Receive<Record, ST_##Name##_Callback_Func>(document, claim, label, style);         \
  }
TB_RECEIVER(ST_SvcRspn, Abort, "RecvAbort", kLogsBeforeCheck)
TB_RECEIVER(ST_SvcRspn, AuthorizationAdjustment, "RecvAuthorizationAdjustment", 0)
TB_RECEIVER(ST_SvcRspn, BalanceInquiry, "RecvBalanceInquiry", 0)
TB_RECEIVER(ST_SvcRspn, CardAuthentication, "RecvCardAuthentication", 0)
TB_RECEIVER(ST_DvcRspn, Display, "RecvDisplay", 0)
TB_RECEIVER(ST_MsgStsRspn, MessageStatus, "RecvMessageStatus", kNewline)
TB_RECEIVER(ST_DvcRspn, NFCTag, "RecvNFCTag", kNewline)
TB_RECEIVER(ST_SvcRspn, Payment, "RecvPayment", kLogsLength)
TB_RECEIVER(ST_SvcRspn, PreAuth, "RecvPreauth", kNewline)
TB_RECEIVER(ST_SvcRspn, PreAuthCompletion, "RecvPreauthCompletion", kNewline)
TB_RECEIVER(ST_DvcRspn, Print, "RecvPrint", kNewline)
TB_RECEIVER(ST_RcncltnRspn, Reconciliation, "RecvReconciliation", kNewline)
TB_RECEIVER(ST_SvcRspn, Refund, "RecvRefund", kNewline)
TB_RECEIVER(ST_SvcRspn, Reversal, "RecvReversal", kNewline)
TB_RECEIVER(ST_DvcRspn, Transmission, "RecvTransmission", kNewline)
#undef TB_RECEIVER

constexpr ReceiverRow kReceivers[] = {
    {"Abort", kDispatchAbort, ReceiveAbort},
    {"Auth Adjustment", kDispatchAuthorizationAdjustment, ReceiveAuthorizationAdjustment},
    {"BalanceInquiry", kDispatchBalanceInquiry, ReceiveBalanceInquiry},
    {"Card Auth", kDispatchCardAuthentication, ReceiveCardAuthentication},
    {"Display", kDispatchDisplay, ReceiveDisplay},
    {"Message Status", kDispatchMessageStatus, ReceiveMessageStatus},
    {"NFCTag", kDispatchNFCTag, ReceiveNFCTag},
    {"Purchase", kDispatchPayment, ReceivePayment},
    {"PreAuth", kDispatchPreauth, ReceivePreAuth},
    {"PreAuth Completion", kDispatchPreauthCompletion, ReceivePreAuthCompletion},
    {"Printer", kDispatchPrint, ReceivePrint},
    {"Reconciliation", kDispatchReconciliation, ReceiveReconciliation},
    {"Refund", kDispatchRefund, ReceiveRefund},
    {"Reversal", kDispatchReversal, ReceiveReversal},
    {"Transmit Message", kDispatchTransmission, ReceiveTransmission},
};

const ReceiverRow* ReceiverOfKind(int kind) {
  for (const ReceiverRow& row : kReceivers) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

bool Direct(DispatchKind kind, const char* document, int length) {
  return ReceiverOfKind(kind)->receive(Own(document, length), nullptr);
}

// A document of an exchange that awaits it with no request class's outcome (journalled by hand):
// the receiver of the exchange's journalled service type takes it. With no receiver it is only
// journalled.
DispatchOutcome DeliverToReceiver(const AwaitingReply& claim, const std::string& document) {
  int kind = kDispatchNone;
  if (!ServiceKindOfExchange(claim.exchangeId, &kind)) {
    LogPrintf("Could not find serviceType, RecvBuf:%s\n", PayloadForLog(document).c_str());
  } else {
    LogPrintf("kind:%d\n", kind);
  }
  const ReceiverRow* receiver = ReceiverOfKind(kind);
  if (receiver == nullptr) {
    SaveClaimedReply(claim, document);
    return DispatchOutcome::kNoReceiver;
  }
  receiver->receive(document, &claim);
  return DispatchOutcome::kDelivered;
}

enum class LateReply { kJournalled, kOtherChannel, kNone };

// The final reply of an exchange that awaits no reply any more, on the channel the exchange went
// out on: one reported unknown (remembered by the registry), or one that ended already (found by
// its journal row). Journalled under it as late; nobody hears of it.
LateReply JournalAsLate(const std::string& channelSource, const std::string& document, const char* exchangeId) {
  if (exchangeId[0] == '\0') return LateReply::kNone;
  AwaitingReply late{};
  if (ClaimLateReply(exchangeId, channelSource.c_str(), true, &late)) {
    SaveLateReply(late, document);
    return LateReply::kJournalled;
  }
  ST_CaspExchange stored{};
  if (ReadReceivedExchange(exchangeId, &stored) != 0) return LateReply::kNone;
  if (!ChannelSourcesMatch(tb::FieldView(stored.channelSource), channelSource)) return LateReply::kOtherChannel;
  SaveLateReplyOfStoredExchange(stored, document, channelSource.c_str());
  return LateReply::kJournalled;
}

// Whether a document's heading says it could not be read at all (it names no exchange then).
bool Unreadable(const CaspReplyHeading& heading) {
  return heading.status != CaspReplyStatus::kReply && heading.status != CaspReplyStatus::kRejection;
}

// Every decision is taken from the parsed document (its heading): whether it is an event
// notification, which exchange it names, whether it is interim. A document that no exchange in
// flight awaits on this channel is still journalled: late under its exchange when it is the final
// reply of one that ended on this channel, else as a stray reply. On a serial line (serialLine) a
// document that cannot be read is the answer of the one exchange that awaits its reply there, if
// only one does: it ends that exchange at once, its outcome unknown, as an unreadable LAN reply
// does; beside others it tells none of them anything.
//
// Nothing here waits for the journal: what it does not take at once is kept and written later, and
// its rows are read beside any writer (ReadReceivedExchange). The host's callbacks run outside of that.
DispatchOutcome Dispatch(const std::string& channelSource, const std::string& document, bool serialLine) {
  CaspReplyHeading heading;
  ReadCaspReplyHeading(document, &heading);
  AwaitingReply only{};
  if (serialLine && Unreadable(heading) && ClaimOnlyAwaitingReply(channelSource.c_str(), &only)) {
    LogPrintf("Reply from %s that cannot be read (%s) ends exchange %s, the only one awaiting its reply there\n",
              channelSource.c_str(), CaspReplyStatusText(heading.status), only.exchangeId);
    SaveClaimedReply(only, document);
    only.outcome->Document(document, true);
    return DispatchOutcome::kDelivered;
  }
  if (heading.event) {
    LogPrintf("<Tp>OPOI</Tp>\n");
    ReceiveEvent(channelSource.c_str(), document);
    return DispatchOutcome::kEvent;
  }
  const char* exchangeId = heading.exchangeId;
  const bool final = !heading.interim;
  AwaitingReply claim{};
  const ReplyClaim verdict = ClaimReply(exchangeId, channelSource.c_str(), document, final, &claim);
  if (verdict == ReplyClaim::kGranted) {
    if (claim.outcome == nullptr) return DeliverToReceiver(claim, document);
    SaveClaimedReply(claim, document);
    claim.outcome->Document(document, final);
    return DispatchOutcome::kDelivered;
  }
  if (verdict == ReplyClaim::kRepeated) {
    // Word for word what the exchange's row holds already.
    LogPrintf("Reply for exchange %s from %s dropped: %s\n", IdForLog(exchangeId).c_str(), channelSource.c_str(),
              ReplyClaimText(verdict));
    return DispatchOutcome::kRefused;
  }
  // The final reply of an exchange its worker has given up on, or that has ended already.
  const LateReply late = verdict == ReplyClaim::kNotAwaiting && final ? JournalAsLate(channelSource, document, exchangeId)
                                                                      : LateReply::kNone;
  if (late == LateReply::kJournalled) return DispatchOutcome::kLate;
  const bool otherChannel = verdict == ReplyClaim::kWrongChannel || late == LateReply::kOtherChannel;
  const char* why = heading.status != CaspReplyStatus::kReply ? CaspReplyStatusText(heading.status)
                    : exchangeId[0] == '\0'                   ? "it names no exchange"
                    : otherChannel                            ? ReplyClaimText(ReplyClaim::kWrongChannel)
                                                              : ReplyClaimText(verdict);
  LogPrintf("Reply for exchange %s from %s journalled as a stray reply: %s:%s\n", IdForLog(exchangeId).c_str(),
            channelSource.c_str(), why, PayloadForLog(document).c_str());
  SaveStrayReply(channelSource.c_str(), exchangeId, document);
  return otherChannel ? DispatchOutcome::kRefused : DispatchOutcome::kStray;
}

}  // namespace

DispatchKind DispatchKindOfServiceType(std::string_view serviceType) {
  for (const ReceiverRow& row : kReceivers) {
    if (serviceType == row.serviceType) return row.kind;
  }
  return kDispatchNone;
}

bool GetServiceKindByExchangeId(const char* document, int* kind) {
  if (document == nullptr) return false;
  CaspReplyHeading heading;
  ReadCaspReplyHeading(document, &heading);
  return ServiceKindOfExchange(heading.exchangeId, kind);
}

namespace {

bool ServiceKindOfExchange(const char* exchangeId, int* kind) {
  if (exchangeId[0] == '\0') return false;
  ST_CaspExchange row{};
  ReadReceivedExchange(exchangeId, &row);
  LogPrintf("exchangeId:%s, serviceType:%s", IdForLog(exchangeId).c_str(), row.serviceType);
  if (row.serviceType[0] == '\0') {
    LogPrintf("The serviceType could not be found in the database by ExchangeId.");
    return false;
  }
  const DispatchKind listed = DispatchKindOfServiceType(row.serviceType);
  if (listed != kDispatchNone && kind != nullptr) *kind = listed;
  return true;
}

}  // namespace

bool RecvAbort(const char* d, int n) { return Direct(kDispatchAbort, d, n); }
bool RecvAuthorizationAdjustment(const char* d, int n) { return Direct(kDispatchAuthorizationAdjustment, d, n); }
bool RecvBalanceInquiry(const char* d, int n) { return Direct(kDispatchBalanceInquiry, d, n); }
bool RecvCardAuthentication(const char* d, int n) { return Direct(kDispatchCardAuthentication, d, n); }
bool RecvDisplay(const char* d, int n) { return Direct(kDispatchDisplay, d, n); }
bool RecvMessageStatus(const char* d, int n) { return Direct(kDispatchMessageStatus, d, n); }
bool RecvNFCTag(const char* d, int n) { return Direct(kDispatchNFCTag, d, n); }
bool RecvPayment(const char* d, int n) { return Direct(kDispatchPayment, d, n); }
bool RecvPreauth(const char* d, int n) { return Direct(kDispatchPreauth, d, n); }
bool RecvPreauthCompletion(const char* d, int n) { return Direct(kDispatchPreauthCompletion, d, n); }
bool RecvPrint(const char* d, int n) { return Direct(kDispatchPrint, d, n); }
bool RecvReconciliation(const char* d, int n) { return Direct(kDispatchReconciliation, d, n); }
bool RecvRefund(const char* d, int n) { return Direct(kDispatchRefund, d, n); }
bool RecvReversal(const char* d, int n) { return Direct(kDispatchReversal, d, n); }
bool RecvTransmission(const char* d, int n) { return Direct(kDispatchTransmission, d, n); }

bool RecvEventToNotify(const char* document, int length) {
  return ReceiveEvent(nullptr, Own(document, length));
}

namespace {

bool ReceiveEvent(const char* channelSource, const std::string& text) {
  if (channelSource != nullptr) SaveReceivedNotificationFrom(channelSource, text.c_str());
  else SaveReceivedNotification(text.c_str());
  if (text.empty()) return false;
  LogPrintf("RecvEventToNotifyParam:%s", PayloadForLog(text).c_str());
  auto record = std::make_unique<ST_EvtNtfctn>();
  ReadCaspReply(text, *record);
  // The heading holds the exchange identification whole, where the record holds it cut.
  CaspReplyHeading heading;
  ReadCaspReplyHeading(text, &heading);
  const bool longIdentification = heading.exchangeId[0] == '\0' && record->Hdr.XchgId[0] != '\0';
  stEventToNotifyParam param{};
  if (longIdentification || !BuildResult(*record, heading.exchangeId, &param)) {
    LogPrintf("event notification not handed on: its exchange identification (Hdr/XchgId) is longer than its "
              "field\n");
    return true;
  }
  const EventToNotifyCallback callback = g_eventToNotifyCallback.load();
  if (callback != nullptr) {
    if (param.EventToNotify2Code[0] != '\0' && param.eventTime[0] != '\0') {
      callback(param);
    } else {
      LogPrintf("param.EventToNotify2Code= %s\n", param.EventToNotify2Code);
      LogPrintf("param.eventTime= %s\n", param.eventTime);
    }
  }
  return true;
}

}  // namespace

DispatchOutcome DispatchSerialReply(const char* portName, const char* payload, int length) {
  return Dispatch(std::string("USB-") + (portName ? portName : ""), Received(payload, length), true);
}

void EndExchangesOnSerialLine(const char* portName) {
  const std::string source = std::string("USB-") + (portName ? portName : "");
  for (const auto& outcome : TakeAwaitingOutcomes(source.c_str())) {
    LogPrintf("onError(%d):%s (exchange %s)\n", -501, kLineClosedText, outcome->exchangeId());
    outcome->Fail(-501, kLineClosedText);
  }
}

void EndAwaitingExchanges(int code, const char* text) {
  for (const auto& outcome : TakeAwaitingOutcomes(nullptr)) {
    LogPrintf("onError(%d):%s (exchange %s)\n", code, text, outcome->exchangeId());
    outcome->Fail(code, text);
  }
}

DispatchOutcome DispatchStreamDocument(const char* host, int port, const char* document, int length) {
  return Dispatch("wifi-" + std::string(host ? host : "") + ":" + std::to_string(port), Received(document, length),
                  false);
}
