// The exchanges that still await their reply, each with the channel it was sent on. A document
// from a terminal is delivered only to such an exchange and only when it came in on that
// channel; a replayed, foreign or late document is refused, so no request reports twice.
//
// An exchange starts awaiting when its request is journalled and stops when its final document
// (one without "<endFlag>false</endFlag>") is delivered. Intermediate documents are delivered
// while it awaits, each text once. The registry holds the most recent kMaxAwaitingReplies
// exchanges; an older one that never got its reply is forgotten.
#pragma once

#include <cstddef>
#include <string_view>

inline constexpr size_t kMaxAwaitingReplies = 256;

struct ST_CaspExchange;

// What the registry knows of an awaiting exchange.
struct AwaitingReply {
  char exchangeId[64];
  char requestId[64];
  char channelSource[40];
  char serviceType[64];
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
void AwaitReply(const ST_CaspExchange& sent);
// Decides whether a document for exchangeId that came in on channelSource may be delivered; a
// granted final document ends the wait. On kGranted, *out (when given) receives the entry.
ReplyClaim ClaimReply(const char* exchangeId, const char* channelSource, std::string_view document,
                      AwaitingReply* out);
// The sending worker received its exchange's reply itself: a final document ends the wait.
// True, with *out filled, when the exchange was awaiting.
bool TakeOwnReply(const char* exchangeId, bool final, AwaitingReply* out);
// Whether the exchange awaits its reply (tests, diagnostics).
bool IsAwaitingReply(const char* exchangeId);
// Forgets every awaiting exchange (tests; a process that starts over).
void ForgetAwaitingReplies();

// Whether two channel sources ("wifi-ip[:port]", "USB-port") name the same channel; a LAN
// address without port means port 8080.
bool ChannelSourcesMatch(std::string_view a, std::string_view b);
