#include "pairing/pairing_responder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "discovery/discovery_documents.h"
#include "discovery/pairing_hooks.h"
#include "discovery/terminal_admission.h"
#include "discovery/terminal_handover.h"
#include "pairing/auth_messages.h"
#include "pairing/paired_terminal.h"
#include "pairing/pairing_crypto.h"
#include "pairing/pairing_dialog.h"
#include "pairing/pairing_failures.h"
#include "pairing/pairing_session.h"
#include "platform/debug_output.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/log_limits.h"

namespace {

constexpr int kWaitSliceMs = 100;
constexpr char kInvalidRandom[] = "invalid random";
constexpr char kPairingFailed[] = "pairing failed";  // the refusal the terminal is sent
constexpr char kPairingBusy[] = "busy";
constexpr char kNoPairingDialog[] = "no pairing dialog";

std::atomic<int> g_codeWaitMs{kPairingCodeWaitMs};

// Waits for the user's code: the event, the time-out or a stop of discovery, whichever is first.
void WaitForCode(tb::Event& event, const tb::net::StopSignal& stop) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_codeWaitMs.load());
  while (!stop.isSet()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    if (event.waitFor(std::min(left, std::chrono::milliseconds(kWaitSliceMs)))) return;
  }
}

bool ReadOrRefuse(const std::string& document, ST_AuthItem* item) {
  if (ReadAuthMessage(document.data(), document.size(), kPairingResponder, item)) return true;
  tb::DebugOutput("UnPackAuthItem fail.");
  return false;
}

bool RespondToRequest(const std::string& document, const std::string& sender, const tb::net::StopSignal& stop,
                      const InstallationConstants& constants, std::string* reply) {
  ST_AuthItem item{};
  if (!ReadOrRefuse(document, &item)) return false;
  const std::string localSn = ThisRegisterSn();
  if (g_hMainWnd.load() == nullptr) {  // nobody can be asked for the code: no wait for it
    LogAtMostOnceASecond("request_auth from %s refused: no window can show the pairing dialog\n", sender.c_str());
    *reply = PackRequestAuthRefusal(localSn, kCodeRefused, kNoPairingDialog);
    WipeAuthItem(&item);
    return true;
  }
  if (item.sn[0] == '\0' || !IsDigits(tb::FieldView(item.random1), kCodeHalfDigits)) {
    LogAtMostOnceASecond("request_auth from %s refused: %s\n", sender.c_str(),
                         item.sn[0] == '\0' ? "no serial number" : "the random is not four digits");
    *reply = PackRequestAuthRefusal(localSn, kCodeRefused, kInvalidRandom);
    WipeAuthItem(&item);
    return true;
  }
  LogAuthMessage("\n", document);
  const uint64_t number = BeginPairingSession(PairingStage::kAwaitingCode, item, sender);
  RecordAuthPeer(item, sender.c_str());
  {
    CodeWait wait;
    PostShowPairingCode(g_hMainWnd.load(), kAskPairingCode, tb::FieldView(item.random1));
    WipeAuthItem(&item);
    LogPrintf("wait InputRandomEvent\n");
    WaitForCode(wait.event(), stop);
    LogPrintf("after InputRandomEvent\n");
  }

  PairingSession session;
  const bool current = CopyPairingSession(number, &session);
  if (!current || stop.isSet() || !session.codeConfirmed ||
      !IsDigits(tb::FieldView(session.item.random1), kPairingCodeDigits)) {
    EndPairingSession(number);
    *reply = PackRequestAuthRefusal(localSn, kCodeRefused, kMessageUserCancel);
    return true;
  }
  std::string answer;
  if (PackRequestAuthAnswer(constants, localSn, &session.item, &answer) != 0 ||
      !UpdatePairingSession(number, session.item, PairingStage::kAwaitingApprove)) {
    EndPairingSession(number);
    *reply = PackRequestAuthRefusal(localSn, kCodeFailed, kPairingFailed);
    return true;
  }
  *reply = std::move(answer);
  return true;
}

// The end of a failed approve: the dialog hears why, the peer hears nothing, the pairing is over.
bool FailApprove(uint64_t number, const char* why) {
  PostPairingResult(kCodeFailed, why);
  EndPairingSession(number);
  return true;
}

bool RespondToApprove(const std::string& document, const std::string& sender, const InstallationConstants& constants,
                      std::string* reply) {
  ST_AuthItem received{};
  if (!ReadOrRefuse(document, &received)) return false;
  PairingStage stage = PairingStage::kIdle;
  const uint64_t number = CurrentPairingSession(&stage);
  PairingSession session;
  if (stage != PairingStage::kAwaitingApprove || !CopyPairingSession(number, &session) ||
      session.peerAddress != sender || received.sn[0] == '\0' || std::strcmp(received.sn, session.item.sn) != 0) {
    LogAtMostOnceASecond("approve_auth from %s (%s) refused: no answered request of that terminal awaits it\n",
                         sender.c_str(), received.sn);
    WipeAuthItem(&received);
    return true;  // no answer; the pairing in progress, if any, stays as it is
  }
  LogAuthMessage("\n", document);
  // What an approve brings; the code, the randoms and this side's key stay the session's.
  ST_AuthItem& item = session.item;
  tb::CopyText(item.eccPubInitiator, received.eccPubInitiator);
  tb::CopyText(item.sign, received.sign);
  tb::CopyText(item.code, received.code);
  tb::CopyText(item.message, received.message);
  tb::CopyText(item.msgType, received.msgType);
  if (received.model[0] != '\0') tb::CopyText(item.model, received.model);
  if (received.authType[0] != '\0') tb::CopyText(item.authType, received.authType);
  WipeAuthItem(&received);
  RecordAuthPeer(item, sender.c_str());

  const std::string localSn = ThisRegisterSn();
  std::vector<unsigned char> encrypted, signature;
  SecretBytes der;
  const PtkInputs ptk{tb::FieldView(item.sn), localSn, tb::FieldView(item.random1), tb::FieldView(item.random2)};
  if (!DecodeBase64(item.eccPubInitiator, &encrypted) ||
      DecryptEccPublicKey(constants, ptk, encrypted.data(), encrypted.size(), &der) != 0)
    return FailApprove(number, kReasonKeyNotDecrypted);
  const std::string initiatorKey = EncodeBase64(der.bytes.data(), der.bytes.size());
  if (initiatorKey.size() >= sizeof item.eccPubInitiator) return FailApprove(number, kReasonKeyNotDecrypted);
  tb::CopyText(item.eccPubInitiator, initiatorKey);
  LogPrintf("\nsignature:%s\n", item.sign);
  if (!DecodeBase64(item.sign, &signature) ||
      VerifyEcdsaSignature(item.eccPubInitiator, SignedContent(item, UpperHex(der.bytes.data(), der.bytes.size())),
                           signature.data(), signature.size()) != 0)
    return FailApprove(number, kReasonBadSignature);
  SessionKeys keys;
  if (DeriveSessionKeys(constants, item.eccPri, item.eccPubInitiator, item.eccPubInitiator,
                        tb::FieldView(item.random1), tb::FieldView(item.random2), &keys) != 0)
    return FailApprove(number, kReasonKeyDerivation);
  tb::CopyText(item.datakcv, keys.kcv);
  std::string answer;
  if (PackApproveAuthAnswer(localSn, item, &answer) != 0) return FailApprove(number, kReasonFailed);
  if (!StorePairedTerminal(item, keys)) return FailApprove(number, kReasonKeysNotStored);
  MovePairedTerminal(item.sn, sender.c_str());  // paired here: this is its address now
  EndPairingSession(number);
  *reply = std::move(answer);
  return true;
}

bool RespondToCancel(const std::string& document, const std::string& sender, std::string* reply) {
  ST_AuthItem received{};
  const bool read = UnPackAuthItem(document.data(), document.size(), kPairingResponder, &received, sender.c_str());
  WipeAuthItem(&received);
  if (!read) {
    tb::DebugOutput("UnPackAuthItem fail.");
    return false;
  }
  *reply = PackCancelAuthAnswer(ThisRegisterSn());
  return true;
}

void ReadRequestDocument(const std::string& document, const char* sender) {
  ST_AuthItem scratch{};
  UnPackAuthItem(document.data(), document.size(), kPairingResponder, &scratch, sender);
  WipeAuthItem(&scratch);
}

}  // namespace

bool RespondToPairingMessage(const std::string& document, int type, const std::string& sender,
                             const tb::net::StopSignal& stop, std::string* reply) {
  reply->clear();
  if (type == kMessageCancelAuth) return RespondToCancel(document, sender, reply);
  InstallationConstants constants;
  std::string error;
  if (!LoadInstallationConstants(&constants, &error)) {
    LogPrintf("pairing message from %s not handled: %s\n", sender.c_str(), error.c_str());
    return false;
  }
  bool handled = false;
  if (type == kMessageRequestAuth) handled = RespondToRequest(document, sender, stop, constants, reply);
  if (type == kMessageApproveAuth) handled = RespondToApprove(document, sender, constants, reply);
  OPENSSL_cleanse(&constants, sizeof constants);
  return handled;
}

void RegisterPairingResponder() {
  SetAuthMessageHandler(&RespondToPairingMessage);
  SetAuthRequestReader(&ReadRequestDocument);
  SetAuthBusyAnswer([] { return PackRequestAuthRefusal(ThisRegisterSn(), kCodeRefused, kPairingBusy); });
}

void SetPairingCodeWaitMs(int ms) { g_codeWaitMs = ms > 0 ? ms : kPairingCodeWaitMs; }

namespace {
// Discovery hands pairing messages to the responder from the library's loading on.
[[maybe_unused]] const bool kResponderRegistered = (RegisterPairingResponder(), true);
}  // namespace
