/*
 * Runs the initiator's two request-and-answer steps on a worker thread and posts the outcome.
 * StartAuth fills a HandshakeRun that the thread shares; DeviceAuth packs a message, Exchange
 * sends it and reads the reply, and ProcessInitiatorAnswer takes that reply into run.item and
 * checks it. Step 2 relies on what step 1 left in the run: the constants, both randoms, the
 * decrypted responder key and the session number. A failing step goes through Fail, and the thread
 * then ends the session. StopAuth signals the run and sets aside a thread that is slow to end.
 */
#include "pairing/handshake_auth.h"
#include "pairing/handshake_run.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "discovery/discovery_documents.h"
#include "discovery/installation_constants.h"
#include "discovery/lan_exchange.h"
#include "discovery/local_address.h"
#include "discovery/terminal_admission.h"
#include "exchange/current_terminal.h"
#include "exchange/link/serial_frame.h"
#include "exchange/link/serial_link.h"
#include "pairing/auth_messages.h"
#include "pairing/paired_terminal.h"
#include "pairing/pairing_crypto.h"
#include "pairing/pairing_dialog.h"
#include "pairing/pairing_failures.h"
#include "pairing/pairing_session.h"
#include "platform/debug_output.h"
#include "platform/socket.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/process_objects.h"

namespace {

constexpr char kRequestAuth[] = "request_auth";
constexpr char kApproveAuth[] = "approve_auth";
constexpr char kCancelAuth[] = "cancel_auth";

// StartAuth reads this once into each run, so a change reaches the next pairing and leaves a
// running one as it was.
std::atomic<int> g_replyTimeoutMs{kAuthReplyTimeoutMs};

// Pairing threads that outlived StopAuth, joined at unloading. Plain values, so they are still
// there when the module stop runs, whatever order the library's objects go in.
constexpr int kMaxStraggledHandshakes = 16;
std::mutex g_mtxStraggledHandshakes;  // guards g_straggledHandshakes and g_straggledCount
tb::WorkerThread* g_straggledHandshakes[kMaxStraggledHandshakes];
int g_straggledCount = 0;

[[maybe_unused]] const bool kStopRegistered = RegisterModuleStop(&JoinStraggledHandshakes);

// A failed step: the dialog hears why, unless the pairing is being stopped.
bool Fail(HandshakeRun& run, const char* code, const char* why) {
  if (!run.stop.isSet()) {
    PostPairingResult(code, why);
    PostPairingResultTo(run.window, code, why);
  }
  return false;
}
bool Fail(HandshakeRun& run, const char* why) { return Fail(run, kCodeFailed, why); }

// Sends the message and then ends the step as failed, because no answer is read here; over a
// serial line HandshakeAuthThread therefore goes no further than step 1.
bool SendOnSerialLine(HandshakeRun& run, const std::string& message) {
  ST_CommChannel channel{};
  channel.commType = COMM_TYPE_SERIAL;
  tb::CopyText(channel.portName, run.terminal.serialPort);
  channel.baudRate = 115200;
  channel.dataBits = 8;
  LogAuthMessage("\nAuthBuf:", message);
  tb::link::SendSerialMessage(&channel, tb::link::kMarkerDiscover, message.data(), static_cast<int>(message.size()));
  tb::DebugOutput("DeviceAuth receive failure.");  // no answer is awaited on a serial line
  return Fail(run, kReasonSerialLine);
}

// Sends message to the terminal's pairing port and reads its answer. step 1 also shows the code.
bool Exchange(HandshakeRun& run, int step, const std::string& message, std::string* answer) {
  const char* address = run.terminal.address;
  const char* colon = std::strchr(address, ':');
  in_addr ip{};
  // Only the part before the colon is used: the connection goes to kPairingTcpPort whatever port
  // the address names, yet an address without a colon is refused.
  if (colon == nullptr || !tb::net::ParseIPv4(std::string_view(address, static_cast<size_t>(colon - address)), &ip))
    return Fail(run, kReasonNoAddress);
  std::string error;
  tb::net::Socket connection = tb::net::ConnectTcp(tb::net::MakeAddress(ip, kPairingTcpPort), LanBindAddress(),
                                                   kLanSocketTimeoutMs, &run.stop, &error);
  if (!connection.valid() ||
      tb::net::SendAll(connection.fd(), message.data(), message.size(), kLanSocketTimeoutMs, &run.stop) !=
          message.size()) {
    tb::DebugOutput("Error at socket():" + error + "\n");
    return Fail(run, kReasonUnreachable);
  }
  // Shown once the request has gone out and before the blocking read below, because the user has
  // to type from this code while that read waits for the terminal.
  if (step == 1) PostShowPairingCode(run.window, kShowPairingCode, tb::FieldView(run.item.random1));
  std::vector<char> reply(kDiscoveryBufferSize);
  int length = 0;
  AuthTcpClient(&connection, reply.data(), reply.size(), &length, &run.stop, run.replyTimeoutMs);
  if (length <= 0) {
    tb::DebugOutput("DeviceAuth receive failure.");
    return Fail(run, kReasonNoAnswer);
  }
  answer->assign(reply.data(), static_cast<size_t>(length));
  return true;
}

// Reads the terminal's answer to step into run.item, taking only what that answer brings. The
// answer must be of the step's type, from the chosen terminal, with code "SUCC".
bool TakeAnswer(HandshakeRun& run, int step, const std::string& answer) {
  // Parsed into a separate item, wiped on every return, so that a refused answer cannot overwrite
  // the keys and randoms run.item already holds.
  ST_AuthItem received{};
  struct Wipe {
    ST_AuthItem* item;
    ~Wipe() { WipeAuthItem(item); }
  } wipe{&received};
  LogAuthMessage("\n", answer);  // the chosen terminal's answer, as it came
  if (!ReadAuthMessage(answer.data(), answer.size(), kPairingInitiator, &received)) {
    tb::DebugOutput("UnPackAuthItem fail.");
    return Fail(run, kReasonUnreadable);
  }
  const char* expected = step == 1 ? kRequestAuth : kApproveAuth;
  if (std::strcmp(received.msgType, kCancelAuth) == 0) return Fail(run, kReasonTerminalCancelled);
  if (std::strcmp(received.msgType, expected) != 0) return Fail(run, kReasonOtherRequest);
  // An answer with an empty sn never counts as the chosen terminal's, even when the chosen one has
  // an empty sn too.
  const bool fromChosen = received.sn[0] != '\0' && std::strcmp(received.sn, run.terminal.sn) == 0;
  ST_AuthItem& item = run.item;
  tb::CopyText(item.code, received.code);
  tb::CopyText(item.message, received.message);
  tb::CopyText(item.msgType, received.msgType);
  if (received.model[0] != '\0') tb::CopyText(item.model, received.model);
  if (received.authType[0] != '\0') tb::CopyText(item.authType, received.authType);
  if (fromChosen) tb::CopyText(item.sn, received.sn);
  if (std::strcmp(received.code, kCodeSuccess) != 0) {
    if (fromChosen) RecordAuthPeer(item, nullptr);
    return Fail(run, received.code, received.message);
  }
  if (!fromChosen) return Fail(run, kReasonOtherTerminal);
  tb::CopyText(item.sign, received.sign);
  // Step 2 takes no random2 or responder key, so the key that step 1 verified stays the one step 2
  // checks against.
  if (step == 1) {
    tb::CopyText(item.random2, received.random2);
    tb::CopyText(item.eccPubResponder, received.eccPubResponder);
  } else {
    tb::CopyText(item.datakcv, received.datakcv);
  }
  RecordAuthPeer(item, nullptr);
  return true;
}

// Step 1's checks: the responder's key decrypts under the code and its signature verifies.
bool CheckResponderKey(HandshakeRun& run) {
  ST_AuthItem& item = run.item;
  std::vector<unsigned char> encrypted, signature;
  SecretBytes der;
  // This side's sn goes first, as the initiator's. random1 is the pairing code, so a terminal
  // where other digits were typed has encrypted under another PTK, and the decryption or the
  // signature check below fails.
  const PtkInputs ptk{run.localSn, tb::FieldView(item.sn), tb::FieldView(item.random1), tb::FieldView(item.random2)};
  if (!DecodeBase64(item.eccPubResponder, &encrypted) ||
      DecryptEccPublicKey(run.constants, ptk, encrypted.data(), encrypted.size(), &der) != 0)
    return Fail(run, kReasonKeyNotDecrypted);
  const std::string key = EncodeBase64(der.bytes.data(), der.bytes.size());
  if (key.size() >= sizeof item.eccPubResponder) return Fail(run, kReasonKeyNotDecrypted);
  // From here on eccPubResponder holds the plain key as Base64 instead of the encrypted one. The
  // signature check below, and later the key derivation and step 2's signature check, read it in
  // this form, so the copy has to come first.
  tb::CopyText(item.eccPubResponder, key);
  if (!DecodeBase64(item.sign, &signature) ||
      VerifyEcdsaSignature(item.eccPubResponder, SignedContent(item, UpperHex(der.bytes.data(), der.bytes.size())),
                           signature.data(), signature.size()) != 0)
    return Fail(run, kReasonBadSignature);
  return true;
}

// Step 2's checks and the record: the same keys on both sides (KCV), the responder's signature
// over them, and only then the keys and the status.
bool CompletePairing(HandshakeRun& run) {
  ST_AuthItem& item = run.item;
  SessionKeys keys;
  if (DeriveSessionKeys(run.constants, item.eccPri, item.eccPubResponder, item.eccPubInitiator,
                        tb::FieldView(item.random1), tb::FieldView(item.random2), &keys) != 0)
    return Fail(run, kReasonKeyDerivation);
  // The length is compared first, so memcmp looks at ten digits on both sides and a shorter or
  // longer KCV is a mismatch.
  if (tb::FieldLength(item.datakcv) != kKcvLength || std::memcmp(item.datakcv, keys.kcv, kKcvLength) != 0)
    return Fail(run, kReasonKcvMismatch);
  std::vector<unsigned char> signature;
  if (!DecodeBase64(item.sign, &signature) ||
      VerifyEcdsaSignature(item.eccPubResponder, SignedContent(item, tb::FieldView(item.datakcv)), signature.data(),
                           signature.size()) != 0)
    return Fail(run, kReasonBadKcvSignature);
  PairingSession session;
  // Only the result of this call matters, not the copy: a pairing whose session has been replaced
  // in the meantime must not store its keys.
  if (!CopyPairingSession(run.session, &session)) return Fail(run, kReasonReplaced);
  if (!StorePairedTerminal(item, keys)) return Fail(run, kReasonKeysNotStored);
  const std::string_view address = tb::FieldView(run.terminal.address);
  MovePairedTerminal(item.sn, std::string(address.substr(0, address.find(':'))).c_str());  // pinned where it was paired
  PostPairingResult(item.code, item.message);
  return true;
}

void HandshakeAuthThread(const std::shared_ptr<HandshakeRun>& run) {
  if (DeviceAuth(*run, 1)) DeviceAuth(*run, 2);
  EndPairingSession(run->session);
  tb::DebugOutput("[HandshakeAuth] HandshakeAuth Thread Ended.\n");
}

}  // namespace

bool DeviceAuth(HandshakeRun& run, int step) {
  std::string message;
  if (step == 1) {
    std::string error;
    // The constants stay in the run for step 2, the key decryption and the key derivation, so step
    // 1 has to load them first.
    if (!LoadInstallationConstants(&run.constants, &error)) {
      LogPrintf("pairing not started: %s\n", error.c_str());
      return Fail(run, kReasonNotConfigured);
    }
    if (PackRequestAuth(run.localSn, &run.item, &message) != 0) return Fail(run, kReasonFailed);
    run.session = BeginPairingSession(PairingStage::kInitiating, run.item, "");
  } else {
    PairingSession session;
    if (!CopyPairingSession(run.session, &session)) return Fail(run, kReasonReplaced);
    if (PackApproveAuth(run.constants, run.localSn, run.item, &message) != 0) return Fail(run, kReasonFailed);
  }
  if (run.terminal.commType != COMM_TYPE_LAN) return SendOnSerialLine(run, message);
  std::string answer;
  return Exchange(run, step, message, &answer) && ProcessInitiatorAnswer(run, step, answer);
}

bool ProcessInitiatorAnswer(HandshakeRun& run, int step, const std::string& answer) {
  if (!TakeAnswer(run, step, answer)) return false;
  if (step == 1) {
    if (!CheckResponderKey(run)) return false;
    // The session gets the item only after CheckResponderKey has put the decrypted key into it. If
    // the update fails, the pairing counts as replaced and step 2 does not start.
    return UpdatePairingSession(run.session, run.item, PairingStage::kInitiating) || Fail(run, kReasonReplaced);
  }
  return CompletePairing(run);
}

CHandshakeAuth::CHandshakeAuth() { g_hRandomDlg = nullptr; }

CHandshakeAuth::~CHandshakeAuth() {
  if (m_running) StopAuth();
}

void CHandshakeAuth::StartAuth(tb::ui::WindowHandle window) {
  StopAuth();
  m_window = window;
  m_running = true;
  auto run = std::make_shared<HandshakeRun>();
  run->window = window;
  // What the thread needs is copied into the run here, before it starts. The lambda holds its own
  // shared_ptr, so the thread reads no member of this object and the run lives as long as either
  // needs it.
  run->terminal = SnapshotSelectedTerminal();
  run->localSn = ThisRegisterSn();
  run->replyTimeoutMs = g_replyTimeoutMs.load();
  m_run = run;
  m_thread = std::make_unique<tb::WorkerThread>();
  m_thread->start("tb-pairing", [run] { HandshakeAuthThread(run); });
}

void CHandshakeAuth::StopAuth() {
  tb::DebugOutput("StopAuth\n");
  // m_running starts true, so the first StartAuth passes this test with no run or thread yet; the
  // null checks below are for that case.
  if (!m_running) return;
  m_running = false;
  // Set before the wait, since this signal is what the thread's connect, send and receive watch;
  // it also keeps Fail from posting.
  if (m_run != nullptr) m_run->stop.set();
  if (m_thread != nullptr && !m_thread->joinFor(std::chrono::milliseconds(kStopAuthWaitMs))) {
    std::lock_guard<std::mutex> hold(g_mtxStraggledHandshakes);
    // release() hands ownership to the array, so the reset below then finds nothing to wait for.
    if (g_straggledCount < kMaxStraggledHandshakes) g_straggledHandshakes[g_straggledCount++] = m_thread.release();
  }
  m_thread.reset();  // a thread that found no room is waited for here
  m_run.reset();
}

bool CHandshakeAuth::IsPairing() const { return m_thread != nullptr && m_thread->running(); }

void JoinStraggledHandshakes() {
  for (;;) {
    tb::WorkerThread* thread = nullptr;
    {
      std::lock_guard<std::mutex> hold(g_mtxStraggledHandshakes);
      if (g_straggledCount == 0) return;
      // Taken out under the lock but deleted outside it, so that joining one thread does not block
      // a StopAuth that wants to add another; the loop runs until the array is empty.
      thread = g_straggledHandshakes[--g_straggledCount];
    }
    delete thread;  // joins; its stop signal is set already
  }
}

void SetPairingReplyTimeoutMs(int ms) { g_replyTimeoutMs = ms > 0 ? ms : kAuthReplyTimeoutMs; }
