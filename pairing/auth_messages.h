// The pairing messages this register sends, built from the pairing's item.
//
//   request_auth  initiator: authType, initiation "auto", model, random (the code's first four
//                 digits), sn, msgType;
//                 responder's answer: authType, model, [random], sn, msgType, [random, eccPub,
//                 sign], code, message (bracketed members only in the completed answer, where
//                 "random" stands twice);
//   approve_auth  initiator: authType, eccPub, model, sign, sn, msgType;
//                 responder's answer: authType, dataKcv, model, sign, sn, code "SUCC",
//                 message "successful!", msgType;
//   cancel_auth   responder's answer: authType, model, sn, msgType, code "SUCC", message "".
// Every value is a text; a message is one compact JSON object followed by CR LF. The signatures
// cover random1 + random2 + the uppercase hex of the signer's public key DER (request answer and
// approve) or random1 + random2 + the KCV (approve answer); eccPub is the signer's public key
// DER encrypted under the pairwise transient key (pairing_crypto.h).
#pragma once

#include <string>
#include <string_view>

#include "discovery/installation_constants.h"
#include "pairing/auth_item.h"

inline constexpr char kAuthTypeDca[] = "DCA";
inline constexpr char kCodeSuccess[] = "SUCC";
inline constexpr char kCodeRefused[] = "REJE";
inline constexpr char kCodeFailed[] = "FAIL";
inline constexpr char kMessageSuccess[] = "successful!";
inline constexpr char kMessageUserCancel[] = "user cancel!";
inline constexpr size_t kPairingCodeDigits = 8;
inline constexpr size_t kCodeHalfDigits = 4;

// The serial number this register pairs under: g_localSN, or the fallback every request uses when
// the board gives none.
std::string ThisRegisterSn();

// Eight decimal digits from the kernel's random source, each 0..9 with equal chance; false when
// the source fails.
bool DrawDigits(char (&out)[kPairingCodeDigits + 1]);
// True when text is exactly count ASCII digits.
bool IsDigits(std::string_view text, size_t count);

// The initiator's request: clears the item, makes its key pair, draws the pairing code into
// random1 and sets authType. 0, or 1 when the key pair or the code cannot be had (nothing built).
int PackRequestAuth(std::string_view localSn, ST_AuthItem* item, std::string* out);
// The responder's answer to a request. Completed: makes the responder's key pair and random2,
// signs and encrypts its public key (the item's random1 must hold the whole code); 1 when any of
// that fails (nothing built). Refused: the answer with code and message and no key.
int PackRequestAuthAnswer(const InstallationConstants& constants, std::string_view localSn, ST_AuthItem* item,
                          std::string* out);
std::string PackRequestAuthRefusal(std::string_view localSn, const char* code, const char* message);
// The initiator's approve: signs and encrypts its public key. 0, or 1 when that fails.
int PackApproveAuth(const InstallationConstants& constants, std::string_view localSn, const ST_AuthItem& item,
                    std::string* out);
// The responder's answer to an approve: the item's datakcv, signed. 0, or 1 when signing fails.
int PackApproveAuthAnswer(std::string_view localSn, const ST_AuthItem& item, std::string* out);
std::string PackCancelAuthAnswer(std::string_view localSn);

// What a signature covers: random1 + random2 + tail.
std::string SignedContent(const ST_AuthItem& item, std::string_view tail);
