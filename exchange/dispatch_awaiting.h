// The exchanges that still await their reply, each with the channel it was sent on. A document
// from a terminal is delivered only to such an exchange and only when it came in on that
// channel; a replayed, foreign or late document is refused, so no request reports twice.
//
// An exchange starts awaiting when its request is journalled and stops when its final document
// (one whose parsed header does not say it is interim, ReadCaspReplyHeading) is delivered, or when
// its worker gives up on it (an error, a time-out, the line closed). Intermediate documents are delivered while it awaits,
// each text once. An exchange started by a request class carries its outcome, which holds the
// callbacks of that start. The registry holds the most recent kMaxAwaitingReplies exchanges; an
// older one that never got its reply is forgotten.
//
// An exchange that ended without its reply, its outcome reported unknown (no reply in time, the
// line closed, the library shutting down), is remembered apart: its final reply, should it still
// come on the channel the request went out on, is journalled as late and reaches no callback. The
// most recent kMaxUnansweredExchanges such exchanges are remembered, each for one late reply.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

class ExchangeOutcome;

inline constexpr size_t kMaxAwaitingReplies = 256;
inline constexpr size_t kMaxUnansweredExchanges = 256;

struct ST_CaspExchange;

// What the registry knows of an awaiting exchange.
struct AwaitingReply {
  char exchangeId[64];
  char requestId[64];
  char channelSource[40];
  char serviceType[64];
  std::shared_ptr<ExchangeOutcome> outcome;  // null for an exchange no request class started
};

enum class ReplyClaim {
  kGranted,       // deliver it
  kNotAwaiting,   // unknown to this process, already answered, or long forgotten
  kWrongChannel,  // awaited, but on another channel
  kRepeated,      // an intermediate document delivered before, word for word
};
const char* ReplyClaimText(ReplyClaim claim);

// Starts awaiting the reply of a journalled request (its exchangeId, requestId, channelSource
// and serviceType). A request sent again under the same exchange identification awaits anew.
void AwaitReply(const ST_CaspExchange& sent, std::shared_ptr<ExchangeOutcome> outcome = nullptr);
// Decides whether a document for exchangeId that came in on channelSource may be delivered; a
// granted final document ends the wait. On kGranted, *out (when given) receives the entry.
ReplyClaim ClaimReply(const char* exchangeId, const char* channelSource, std::string_view document, bool final,
                      AwaitingReply* out);
// The exchange that awaits its reply on channelSource, when exactly one does and a request class
// started it: a document on that channel that cannot be read, and so names no exchange, can only
// be its answer. True, with *out filled and the wait ended, when there is such an exchange.
bool ClaimOnlyAwaitingReply(const char* channelSource, AwaitingReply* out);
// The sending worker received its exchange's reply itself: a final document ends the wait.
// True, with *out filled, when the exchange was awaiting.
bool TakeOwnReply(const char* exchangeId, bool final, AwaitingReply* out);
// Whether the exchange awaits its reply (tests, diagnostics).
bool IsAwaitingReply(const char* exchangeId);
// Whether the exchange awaits its reply with the outcome of a request class.
bool AwaitsWithOutcome(const char* exchangeId);
// Stops awaiting the exchange (its worker has ended it): a later document is refused.
void ForgetAwaitingReply(const char* exchangeId);
// Stops awaiting the exchange, whose outcome is being reported unknown: its reply, should it still
// come, is late.
void AbandonAwaitingReply(const char* exchangeId);
// Whether a final document for exchangeId that came in on channelSource is the late reply of an
// exchange reported unknown; true, with *out filled and the exchange forgotten, when it is. A null
// channelSource: the sending worker's own transfer, on its channel by construction.
bool ClaimLateReply(const char* exchangeId, const char* channelSource, bool final, AwaitingReply* out);
// Stops awaiting every exchange with an outcome that was sent on channelSource (every one when
// channelSource is null) and returns their outcomes, for the caller to end with their outcome
// unknown (their replies, should they come, are late).
std::vector<std::shared_ptr<ExchangeOutcome>> TakeAwaitingOutcomes(const char* channelSource);
// Forgets every awaiting and every unanswered exchange (tests; a process that starts over).
void ForgetAwaitingReplies();
// Makes the record of awaited exchanges now if it is not made yet. An object made after this call
// is destroyed before the record, so its destructor may still end the exchanges the record holds.
void PrepareAwaitingReplies();

// Whether two channel sources ("wifi-ip[:port]", "USB-port") name the same channel; a LAN
// address without port means port 8080.
bool ChannelSourcesMatch(std::string_view a, std::string_view b);
