// One pairing's state (ST_AuthItem) and the reading of a received pairing message into it.
//
// A pairing message is one compact JSON object of strings followed by CR LF. Keys are matched
// without regard to case and the first occurrence counts. A message is refused whole, rather than
// cut, when a member this side reads is not a string, does not fit its field, or holds a control
// character: a serial number cut short could name another terminal.
#pragma once

#include <cstddef>
#include <string_view>

// Widths in bytes, terminator included. Key fields hold Base64 text.
struct ST_AuthItem {
  char sn[64];              // the peer's serial number
  char model[32];
  char code[32];            // result code of the last message received ("SUCC", "REJE", "FAIL" ...)
  char message[32];         // result text of the last message received
  char msgType[32];
  char authType[32];        // "DCA" when this side built a request, else as received
  char random1[16];         // the pairing code: eight digits (the responder has four, then eight)
  char random2[16];         // the responder's random: eight digits
  char eccPri[1024];        // this side's private key
  char eccPubInitiator[513];  // the initiator's public key (received: its encrypted form first)
  char eccPubResponder[513];  // the responder's public key (received: its encrypted form first)
  char datakcv[64];         // initiator: the KCV received; responder: the KCV it computed
  char sign[257];           // the signature received in the last message
};

// Zeroes the item, its key text included.
void WipeAuthItem(ST_AuthItem* item);

// Reads a received message into item by role (1 initiator, 2 responder), as far as its members
// are present:
//   sn, code, model, authType, msgType, message     always;
//   random   role 1: into random2, only when code is "SUCC"; role 2: into random1;
//   eccPub   role 1: into the responder's key when "SUCC"; role 2: into the initiator's key;
//   datakcv  when "SUCC"; sign: role 1 when "SUCC", role 2 always.
// False (item unchanged) for an empty text, one that is not a JSON object, or a member that is
// not a string or does not fit its field. The message is not logged here: a caller logs it once
// it takes it, so a refused message never reaches the log whole.
bool ReadAuthMessage(const char* text, size_t length, int role, ST_AuthItem* item);

// Records the peer: its T_DEVICE_AUTH_NIFO row (an empty status, the item's authType, the time)
// and its T_DEVICE_CERT_KEY_INFO row (the item's private key, the responder's key, both randoms;
// no derived keys). The store never clears a stored value with an empty one, so an earlier
// pairing's status and keys stay. Only for a terminal the store knows or the peer of the pairing
// in progress; for any other serial number nothing is written. sender: the dotted IPv4 address the
// message came from, or null when this side chose the peer (the initiator) or it came over USB. A
// paired terminal's rows are written only when sender is where it is pinned
// (terminal_admission.h); a message from anywhere else changes nothing, and is logged. True when
// the rows were written.
bool RecordAuthPeer(const ST_AuthItem& item, const char* sender);

// ReadAuthMessage, then RecordAuthPeer; the message is logged (LogAuthMessage) once its rows are
// written, never when it is refused. Used as it stands for a discovery document of type
// "request_auth" (into a scratch item).
bool UnPackAuthItem(const char* text, size_t length, int role, ST_AuthItem* item, const char* sender);

// A pairing message for the log: the members that carry the pairing code or the responder's
// random are shown as "****"; a text that is not a JSON object shows as its length.
void LogAuthMessage(const char* label, std::string_view text);
