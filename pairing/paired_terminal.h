// The record of a completed pairing.
#pragma once

#include "pairing/auth_item.h"
#include "pairing/pairing_crypto.h"

// Stores the peer's keys (the item's private key, the responder's public key, both randoms, the
// data and HMAC keys as uppercase hex; the store seals the secrets) and its status "1" with the
// time. The authentication types are those the current terminal announced when it is the peer
// (its status then becomes "1" too), else the pairing's own. False, with the status left as it
// was, when a write fails.
bool StorePairedTerminal(const ST_AuthItem& item, const SessionKeys& keys);
