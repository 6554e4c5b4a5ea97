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

#include <functional>
#include <string>

#include "discovery/discovery_intake.h"  // kMaxStoredTerminals

inline constexpr int kMaxTerminalsPerAddress = 4;

// Decides whether the terminal sn, claimed from sender (a dotted IPv4 address for LAN, null for
// USB) at claimedAddress ("ip:port" for LAN), may be stored, making room when it may. The reason
// it is refused, or null.
const char* AdmitDiscoveredTerminal(const char* sn, const char* sender, const char* claimedAddress);

// Stores the admitted terminal sn through save under the admission lock, once room is made for it
// again: threads that each found room for one more terminal must not all take the last place.
// False (logged) when no room can be made now; save is not called then, and the service rows its
// document brought go unless sn is known.
bool StoreAdmittedTerminal(const char* sn, const char* sender, const std::function<void()>& save);

// True (logged as a refused move) when sn is paired and stored on a LAN address whose host is
// not that of claimedAddress ("ip:port"): the claim must not move it.
bool ClaimMovesPairedTerminal(const char* sn, const char* claimedAddress);
// A terminal whose pairing status is "1".
bool IsPairedTerminal(const char* sn);
// A terminal the store knows: discovered, or with a pairing row already.
bool IsKnownTerminal(const char* sn);
// Kept however stale: paired, remembered in a rule, designated, or on the whitelist.
bool IsProtectedTerminal(const char* sn);
// The LAN address ("ip:port") sn was paired at: pinned when the pairing completed, else (a pairing
// made before addresses were pinned) its stored LAN channel; empty when neither is known. It
// outlives the channel row, which goes when the terminal falls quiet.
std::string PinnedAddress(const char* sn);
// After a pairing completed with the peer at peerIp: the terminal is pinned at peerIp, with the
// port it was known at, and a stored LAN channel on another IPv4 address moves there. True when
// it moved.
bool MovePairedTerminal(const char* sn, const char* peerIp);
// A message naming the paired terminal sn came from sender (a dotted IPv4 address), which is not
// where it is pinned (or no address is pinned): its pairing rows must not change.
bool ClaimFromOutsidePin(const char* sn, const char* sender);
