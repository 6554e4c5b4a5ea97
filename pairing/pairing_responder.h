// This register as the responder: a terminal opens the pairing with "request_auth" on the TCP
// discovery port, the user types the second half of the terminal's code, and the terminal's
// "approve_auth" completes it. The messages arrive through discovery's pairing hook
// (discovery/pairing_hooks.h) on the TCP server's thread.
//
//   request_auth  its random must be exactly four ASCII digits, else it is refused at once
//                 ("REJE"). The user is asked for the other four (WM_SHOW_PAIRING_CODE to the
//                 selection window) and the thread waits, at most 60 s and never past a stop of
//                 discovery; only a code the user confirmed completes the answer, otherwise it is
//                 "REJE" "user cancel!".
//   approve_auth  read only from the address and serial number of the request that was answered
//                 completed (anything else gets no answer and changes nothing); the initiator's
//                 key must decrypt and its signature verify, then the keys are derived and
//                 stored with the status "1", and the answer carries the KCV. A failure posts
//                 "FAIL" to the pairing-code dialog, sends no answer and ends the pairing.
//   cancel_auth   answered "SUCC"; nothing else changes.
// A message that is no pairing message (not a JSON object, a member too long or not a text) is
// left to discovery, which answers it as an exchange.
#pragma once

#include <string>

#include "platform/socket.h"

inline constexpr int kPairingCodeWaitMs = 60000;

bool RespondToPairingMessage(const std::string& document, int type, const std::string& sender,
                             const tb::net::StopSignal& stop, std::string* reply);

// Registers the responder with discovery (done when the library loads; tests may repeat it).
void RegisterPairingResponder();

// Tests: how long the responder waits for the user's code (kPairingCodeWaitMs unless set).
void SetPairingCodeWaitMs(int ms);
