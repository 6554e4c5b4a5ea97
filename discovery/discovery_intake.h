// Discovery intake: one discovery document (the reply to a LAN exchange, an exchange a terminal
// opens towards this register, or a "/*discover*/" frame from a USB port) becomes a terminal
// record; the terminal's services replace its stored ones, the services the request being
// started may use are offered to the selection window, and the terminal is handed on (to the
// window, or to the pending list while none listens; see terminal_handover.h).
//
// Callers: clear the record (a USB caller also gives its serialPort), UnPackDiscoverItem, and on
// success offer the found terminal (OfferFoundTerminal) and SaveDiscoveredTerminal.
//
// A document is refused (false, nothing stored or handed on) when it is missing, empty, not a
// JSON object, has no serial number or one with a blank at an end (a look-alike of the one
// without), carries a control character (C0 or DEL), bytes that are not well-formed UTF-8 or a
// bidirectional control (U+202A-U+202E, U+2066-U+2069) in a text member it is read for, comes
// from this register's own serial number, is a LAN
// document whose "address" is not the sender's IPv4 address with a port, or is not admitted to
// the store (a paired terminal claimed from another address, no room: terminal_admission.h).
// A document's services are stored under its own serial number only, at most 50; a service
// whose text has such a fault is not stored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/terminal_records.h"

// The channel a document came in on, as the CommType the record then carries.
enum DiscoveryChannel { kDiscoveryChannelUsb = COMM_TYPE_SERIAL, kDiscoveryChannelLan = COMM_TYPE_LAN };
// Tags the log lines carry: which reader took the document.
inline constexpr int kIntakeFromUsb = 2;
inline constexpr int kIntakeFromTcpServer = 5;
inline constexpr int kIntakeFromExchangeReply = 6;
inline constexpr int kMaxStoredTerminals = 100;
// What the host's discovery record (ST_DiscoverDeviceInfo) holds.
inline constexpr int kMaxServicesPerTerminal = 50;

// document: length bytes, no terminator needed. sender: the dotted IPv4 address a LAN document
// came from (ignored for USB). heardAtMs: when the document came in (ms since 1970), for the
// record's time, which says when the terminal was last heard; 0 for now. A document that waited
// its turn in the intake keeps the time it came.
bool UnPackDiscoverItem(int tag, int channelType, const char* document, size_t length, const char* sender,
                        ST_TerminalInfo* record, int64_t heardAtMs = 0);
// Stores the terminal in discovered_terminal, terminal_channel and T_DEVICE_AUTH_NIFO, once room
// is made for it under the admission lock (StoreAdmittedTerminal), so the store never holds more
// than kMaxStoredTerminals. Its pairing status is stored empty: the terminal's own claim is not
// this register's pairing.
void SaveDiscoveredTerminal(const ST_TerminalInfo& record);
