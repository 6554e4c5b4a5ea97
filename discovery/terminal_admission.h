// What a discovery claim may change in the terminal store.
//
// LAN discovery trusts the sender's address, the installation's constant and pairing, nothing
// more, so what a stranger on the network can store is bounded:
//   - a paired terminal stays at the address it was paired at: a claim for it from another address
//     is logged ("terminal SN moved from A to B; pair again to use the new address") and refused;
//     pairing again from the new address moves it (MovePairedTerminal);
//   - one sender address holds at most 4 serial numbers; a fifth replaces the stalest of them;
//   - the store holds at most 100 terminals; a new one replaces the stalest terminal that is
//     neither paired, remembered in a rule (or designated), nor on the whitelist.
// A replaced terminal loses its rows in every table but those of other terminals are untouched.
#pragma once

#include "discovery/discovery_intake.h"  // kMaxStoredTerminals

inline constexpr int kMaxTerminalsPerAddress = 4;

// Decides whether the terminal sn, claimed from sender (a dotted IPv4 address for LAN, null for
// USB) at claimedAddress ("ip:port" for LAN), may be stored, making room when it may. The reason
// it is refused, or null.
const char* AdmitDiscoveredTerminal(const char* sn, const char* sender, const char* claimedAddress);

// True (logged as a refused move) when sn is paired and stored on a LAN address whose host is
// not that of claimedAddress ("ip:port"): the claim must not move it.
bool ClaimMovesPairedTerminal(const char* sn, const char* claimedAddress);
// A terminal whose pairing status is "1".
bool IsPairedTerminal(const char* sn);
// A terminal the store knows: discovered, or with a pairing row already.
bool IsKnownTerminal(const char* sn);
// After a pairing with the peer at peerIp completed: a stored LAN address of sn on another IPv4
// address moves to peerIp, with the stored port. True when it moved.
bool MovePairedTerminal(const char* sn, const char* peerIp);
