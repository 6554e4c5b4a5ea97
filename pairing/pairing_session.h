// The one pairing in progress, in either role, and the entry of its code by the user.
//
// g_authItem holds the pairing's state; g_mtxAuthItem guards it with the session's stage, number
// and peer. Each role works on a copy and writes it back only while the session is still its own
// (same number): a pairing started meanwhile, in either role, replaces the earlier one, whose next
// step then fails instead of mixing the two. No lock is held while a role talks to the network,
// waits for the user or posts to a window.
//
// The code entry (the pairing-code dialog's Confirm and Cancel, on the window's thread) reaches
// the responder through ConfirmPairingCode / CancelPairingCode: Confirm with exactly four ASCII
// digits appends them to the code and marks it confirmed; anything else is not appended. Either
// then releases the responder's wait, which completes the pairing only with a confirmed code.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "pairing/auth_item.h"
#include "platform/sync.h"

enum class PairingStage {
  kIdle,
  kInitiating,       // this register asked a terminal to pair (CHandshakeAuth)
  kAwaitingCode,     // responder: the user is asked for the code's second half
  kAwaitingApprove,  // responder: the completed answer went out; the same peer's approve may follow
};

struct PairingSession {
  uint64_t number = 0;  // 0: none
  PairingStage stage = PairingStage::kIdle;
  std::string peerAddress;  // responder: the IPv4 address the request came from
  bool codeConfirmed = false;  // responder: the user confirmed four digits
  ST_AuthItem item{};
  ~PairingSession() { WipeAuthItem(&item); }
};

extern std::mutex g_mtxAuthItem;  // guards g_authItem and the session's number, stage, peer and confirmation
extern ST_AuthItem g_authItem;    // guarded by g_mtxAuthItem

// Starts a session with item as its state; returns its number. Any earlier session ends.
uint64_t BeginPairingSession(PairingStage stage, const ST_AuthItem& item, std::string_view peerAddress);
// Whether sn is the peer of the pairing in progress (in either role).
bool IsPairingPeer(const char* sn);
// A copy of the session when number is still the current one; false otherwise.
bool CopyPairingSession(uint64_t number, PairingSession* out);
// Writes item and stage back when number is still the current session; false otherwise.
bool UpdatePairingSession(uint64_t number, const ST_AuthItem& item, PairingStage stage);
// Ends the session when number is still the current one: stage idle, the item's keys wiped.
void EndPairingSession(uint64_t number);
// The current session's number and stage.
uint64_t CurrentPairingSession(PairingStage* stage = nullptr);

// ---- code entry (window thread) ----

// Appends typed to the code and marks it confirmed when the responder awaits the code and typed
// is exactly four ASCII digits; true then. In every case the responder's wait is released.
bool ConfirmPairingCode(std::string_view typed);
// Releases the responder's wait without a code.
void CancelPairingCode();

// ---- the responder's wait ----

// The event the responder waits on for one request, held while it waits. The first of the
// process is made under the name "SelectTerminalEvent" (which SelectClientTerminal sets), every
// later one under "InputRandomEvent"; a wait still registered is released first. The code entry
// sets the registered one.
class CodeWait {
 public:
  CodeWait();
  ~CodeWait();
  CodeWait(const CodeWait&) = delete;
  CodeWait& operator=(const CodeWait&) = delete;
  tb::Event& event() { return *event_; }

 private:
  std::shared_ptr<tb::Event> event_;
};

// Sets the registered wait's event, with the log line the dialog writes.
void SetCodeWaitEvent();
