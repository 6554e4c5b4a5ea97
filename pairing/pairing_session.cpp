#include "pairing/pairing_session.h"

#include <algorithm>
#include <cstring>

#include "pairing/pairing_dialog.h"
#include "platform/text.h"
#include "runtime/log.h"

std::mutex g_mtxAuthItem;
ST_AuthItem g_authItem;

namespace {

constexpr char kFirstWaitEventName[] = "SelectTerminalEvent";
constexpr char kWaitEventName[] = "InputRandomEvent";

// Guarded by g_mtxAuthItem, with g_authItem.
uint64_t g_sessionNumber = 0;
uint64_t g_lastSessionNumber = 0;
PairingStage g_stage = PairingStage::kIdle;
char g_peerAddress[16];  // a dotted IPv4 address
bool g_codeConfirmed = false;

// The responder's wait while it waits (g_hInputRandomEvent), guarded by g_mtxAuthItem. Plain
// values only here: they stay valid for a thread still running while the library unloads.
tb::Event* g_codeWaitEvent = nullptr;
bool g_codeWaitPrepared = false;  // a wait was made in this process already

}  // namespace

uint64_t BeginPairingSession(PairingStage stage, const ST_AuthItem& item, std::string_view peerAddress) {
  ForgetPendingPairingResult();
  std::lock_guard<std::mutex> hold(g_mtxAuthItem);
  std::memcpy(&g_authItem, &item, sizeof item);
  g_sessionNumber = ++g_lastSessionNumber;
  g_stage = stage;
  tb::CopyText(g_peerAddress, peerAddress);
  g_codeConfirmed = false;
  return g_sessionNumber;
}

bool IsPairingPeer(const char* sn) {
  std::lock_guard<std::mutex> hold(g_mtxAuthItem);
  return sn != nullptr && sn[0] != '\0' && g_stage != PairingStage::kIdle && std::strcmp(g_authItem.sn, sn) == 0;
}

bool CopyPairingSession(uint64_t number, PairingSession* out) {
  std::lock_guard<std::mutex> hold(g_mtxAuthItem);
  if (number == 0 || number != g_sessionNumber) return false;
  out->number = g_sessionNumber;
  out->stage = g_stage;
  out->peerAddress = g_peerAddress;
  out->codeConfirmed = g_codeConfirmed;
  std::memcpy(&out->item, &g_authItem, sizeof g_authItem);
  return true;
}

bool UpdatePairingSession(uint64_t number, const ST_AuthItem& item, PairingStage stage) {
  std::lock_guard<std::mutex> hold(g_mtxAuthItem);
  if (number == 0 || number != g_sessionNumber) return false;
  std::memcpy(&g_authItem, &item, sizeof item);
  g_stage = stage;
  return true;
}

void EndPairingSession(uint64_t number) {
  std::lock_guard<std::mutex> hold(g_mtxAuthItem);
  if (number == 0 || number != g_sessionNumber) return;
  g_stage = PairingStage::kIdle;
  g_codeConfirmed = false;
  WipeAuthItem(&g_authItem);
}

uint64_t CurrentPairingSession(PairingStage* stage) {
  std::lock_guard<std::mutex> hold(g_mtxAuthItem);
  if (stage != nullptr) *stage = g_stage;
  return g_sessionNumber;
}

bool ConfirmPairingCode(std::string_view typed) {
  bool accepted = false;
  {
    std::lock_guard<std::mutex> hold(g_mtxAuthItem);
    const size_t known = tb::FieldLength(g_authItem.random1);
    accepted = g_stage == PairingStage::kAwaitingCode && !g_codeConfirmed && known == 4 && typed.size() == 4 &&
               std::all_of(typed.begin(), typed.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (accepted) {
      std::memcpy(g_authItem.random1 + known, typed.data(), typed.size());
      g_codeConfirmed = true;
    }
  }
  SetCodeWaitEvent();
  return accepted;
}

void CancelPairingCode() { SetCodeWaitEvent(); }

CodeWait::CodeWait() {
  std::lock_guard<std::mutex> hold(g_mtxAuthItem);
  const char* name = kFirstWaitEventName;
  if (g_codeWaitPrepared) {
    name = kWaitEventName;
    LogPrintf("CreateEvent InputRandomEvent != NULL\n");
  } else {
    LogPrintf("CreateEvent InputRandomEvent == NULL\n");
  }
  if (g_codeWaitEvent != nullptr) g_codeWaitEvent->set();  // an earlier waiter goes on
  g_codeWaitPrepared = true;
  event_ = tb::OpenNamedEvent(name, true, false);
  event_->reset();
  g_codeWaitEvent = event_.get();
}

CodeWait::~CodeWait() {
  std::lock_guard<std::mutex> hold(g_mtxAuthItem);
  if (g_codeWaitEvent == event_.get()) g_codeWaitEvent = nullptr;
}

void SetCodeWaitEvent() {
  std::lock_guard<std::mutex> hold(g_mtxAuthItem);
  if (g_codeWaitEvent == nullptr) {
    LogPrintf("Set SelTerminalEvent == NULL\n");
    return;
  }
  LogPrintf("Set SelTerminalEvent\n");
  g_codeWaitEvent->set();
}
