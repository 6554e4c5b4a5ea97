// Delivery of the documents that reach the library outside the worker that sent the request:
// every casp reply and event notification on the serial line (on the receive thread) and every
// intermediate document streamed inside an HTTP reply (on the posting worker).
//
// Every decision about a document is taken from the document as its parser reads it, on both
// channels alike (ReadCaspReplyHeading): an event notification (interim, the terminal's own party
// type in its header) goes to the host's event callback; any other document belongs to the
// exchange its header's XchgId names and is interim when its endFlag says so. Never from a search
// of the raw bytes: a comment, a character reference or CDATA cannot make a document say what its
// parsed form does not.
//
// A document of an exchange that a request class started goes to that exchange's own outcome
// (exchange/exchange_outcome.h), which reports through the callbacks of the start that sent it.
// A document of an exchange journalled by hand with no outcome goes to the receiver its journalled
// service type selects; the receiver journals the document under its own exchange, reads it into
// a response record of its own, builds the request class's result record and calls the class's
// onResult. A document reaches a request class only while that exchange awaits its reply and only
// on the channel the request went out on (exchange/dispatch_awaiting.h).
//
// A serial frame that cannot be read as a document names no exchange: when one exchange alone
// awaits its reply on that line, it is that exchange's answer and ends it at once, its outcome
// unknown (as an unreadable LAN reply does); beside others it is a stray reply.
//
// Whatever else comes is journalled, and reaches no one: the final reply of an exchange already
// reported with its outcome unknown, or of one that has ended (a second final reply), under that
// exchange, marked late; anything that names no exchange awaiting it on this channel as a stray
// reply with its bytes (journal.h, SaveStrayReply), and logged.
//
// No document waits here for the journal (tb::store::BriefWaitAccess): its rows are read beside any
// writer, and what the journal does not take at once is kept and written later
// (exchange/journal_keeper.h), so a reply that comes in time is delivered in time whatever came
// before it on the line.
#pragma once

#include <string_view>

// The receiver of a journalled service type.
enum DispatchKind : int {
  kDispatchNone = 1,  // a service type no receiver takes
  kDispatchAbort = 2,
  kDispatchAuthorizationAdjustment = 3,
  kDispatchBalanceInquiry = 4,
  kDispatchCardAuthentication = 5,
  kDispatchDisplay = 6,
  kDispatchMessageStatus = 7,
  kDispatchNFCTag = 8,
  kDispatchPayment = 9,
  kDispatchPreauth = 10,
  kDispatchPreauthCompletion = 11,
  kDispatchPrint = 12,
  kDispatchReconciliation = 13,
  kDispatchRefund = 14,
  kDispatchReversal = 15,
  kDispatchTransmission = 16,
};

// The kind of a service-type name (whole text, case counts); kDispatchNone when unlisted.
DispatchKind DispatchKindOfServiceType(std::string_view serviceType);

// Looks the document's exchange up in the journal. *kind is in/out (callers set 1): true when
// the journal gave a service type, *kind then set by it (left as it was for an unlisted one).
bool GetServiceKindByExchangeId(const char* document, int* kind);

// The receivers: each journals the document, and unless it is empty reads it, builds its result
// record and calls the class's onResult (when set). False for an empty document, else true.
// Called directly, they deliver without asking whether the exchange awaits the document.
bool RecvAbort(const char* document, int length);
bool RecvAuthorizationAdjustment(const char* document, int length);
bool RecvBalanceInquiry(const char* document, int length);
bool RecvCardAuthentication(const char* document, int length);
bool RecvDisplay(const char* document, int length);
bool RecvMessageStatus(const char* document, int length);
bool RecvNFCTag(const char* document, int length);
bool RecvPayment(const char* document, int length);
bool RecvPreauth(const char* document, int length);
bool RecvPreauthCompletion(const char* document, int length);
bool RecvPrint(const char* document, int length);
bool RecvReconciliation(const char* document, int length);
bool RecvRefund(const char* document, int length);
bool RecvReversal(const char* document, int length);
bool RecvTransmission(const char* document, int length);
// Journals an event notification and hands it to the host's event callback when both the event
// code and its time are present. False for an empty document, else true.
bool RecvEventToNotify(const char* document, int length);

// What became of one document handed to the dispatch.
enum class DispatchOutcome {
  kDelivered,        // a receiver took it
  kEvent,            // an event notification, handed to the event receiver
  kStray,            // names no exchange awaiting it: journalled as a stray reply
  kNoReceiver,       // the journalled service type has no receiver: journalled under the exchange
  kRefused,          // the exchange awaits it on another channel (journalled as a stray reply), or
                     // it repeats an interim document delivered before word for word
  kLate,             // the final reply of an exchange reported unknown or ended: journalled as late
};

// A "/*caspResp*/" payload from the serial line, received on portName.
DispatchOutcome DispatchSerialReply(const char* portName, const char* payload, int length);
// An intermediate document cut out of the HTTP reply of host:port.
DispatchOutcome DispatchStreamDocument(const char* host, int port, const char* document, int length);

// The serial line portName has closed or hung up: every exchange that awaits its reply there ends
// with -501, its outcome unknown.
void EndExchangesOnSerialLine(const char* portName);
// Ends every exchange that still awaits its reply with code and text (the library shuts down).
void EndAwaitingExchanges(int code, const char* text);

// Registers the entry points above with the transports, and the remember-record reset with the
// serial link. Idempotent; the library does it when it loads.
void InstallReplyDispatch();
