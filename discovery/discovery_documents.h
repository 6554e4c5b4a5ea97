// The documents of LAN discovery and their signatures.
//
// An announcement is one UDP datagram, {"isP2p":false,"signature":S,"time":T}, with T the
// sender's time in milliseconds since 1970 as text and S = MD5HEX(MD5HEX(T) + MD5HEX(T + C) + C),
// C being the installation's six-digit announcement constant: only a party of the installation
// can sign one, and the library answers no other.
//
// An exchange document describes its sender; one goes each way over a TCP connection (the
// opener's request, then the reply), as one compact JSON object followed by CR LF. Its signature
// is MD5HEX(MD5HEX(B) + T) over the sender's description B and carries no secret.
//
// MD5HEX is the MD5 digest as 32 uppercase hexadecimal digits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum DiscoverMode { kDiscoverUsb = 1, kDiscoverLan = 2 };

// The model and the LAN port this cash register announces itself with.
inline constexpr char kRegisterModel[] = "ZezIRU";
inline constexpr char kRegisterLanPort[] = "8080";
// Receive buffers of every discovery document; an announcement is built in 512 bytes.
inline constexpr size_t kDiscoveryBufferSize = 133120;
inline constexpr size_t kAnnouncementBufferSize = 512;

std::string Md5Hex(std::string_view text);
std::string AnnounceSignature(std::string_view time, std::string_view constant);
std::string ExchangeSignature(int mode, std::string_view sn, std::string_view address, std::string_view time);
// The signed description of an exchange document's sender; services is the compact JSON text of
// its "services" array.
struct SignedDescription {
  std::string_view sn, address, parameter, model, time, services;
};
std::string DescriptionSignature(const SignedDescription& description);

// The documents from explicit inputs (time: milliseconds since 1970 as text; localIp may be
// empty, which leaves the LAN address ":8080").
std::string BuildAnnouncement(std::string_view time, std::string_view constant);
std::string BuildExchangeDocument(int mode, bool reply, std::string_view sn, std::string_view localIp,
                                  std::string_view time);

// The same at the current time, for this register (g_localSN, g_localIp), into out[size]; the
// length written, or -1 when it does not fit (out then holds an empty text).
int PackDiscoverSignature(char* out, size_t size, const char* constant);
int PackDiscoverMessage(char* out, size_t size, int mode, bool reply);

enum class AnnouncementCheck {
  kSigned,        // a JSON object whose signature matches its time and the constant
  kUnreadable,    // not a JSON object
  kIncomplete,    // no "time" or "signature" text
  kBadSignature,  // signed with another constant, or altered
};
// Reads the datagram's bytes (length given; no terminator needed) and checks its signature.
AnnouncementCheck CheckAnnouncement(const char* data, size_t length, const char* constant);
const char* AnnouncementCheckText(AnnouncementCheck check);
// Checks a received exchange document's signature against the description it carries (its sn,
// address, parameter, model and time texts and its "services" member printed compact). The
// signature proves no secret, only that the document was not altered on the way or made by a
// careless peer; kIncomplete when a signed member is missing or not a text.
AnnouncementCheck CheckExchangeSignature(const char* data, size_t length);
const char* ExchangeCheckText(AnnouncementCheck check);

// Message types of discovery and pairing documents.
enum MessageType {
  kMessageUnknown = -1,
  kMessageExchange = 0,
  kMessageRequestAuth = 1,
  kMessageApproveAuth = 2,
  kMessageCancelAuth = 3,
};
// The type named by the document's "msgType" (key in any case, value exactly); -1 for anything
// else, including an empty or unparsable text (logged as "\nFail->...").
int GetMessageType(const char* text, size_t length);

// How a document that is refused shows on the log: its opening, at most 64 bytes with its control
// characters written out, and "..." when there is more. A refused document is never logged whole.
std::string DocumentOpening(const char* text, size_t length);
