// Everything pairing does with bytes from a terminal: a message read in either role (and the
// peer recorded), the responder's handling of each message type (an approve against a pending
// pairing that holds real keys), the initiator's reading of the answer to either step, and the
// key readers and the unwrapping on raw bytes.
//
// The first byte chooses the path; the rest is what the terminal sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "discovery/installation_constants.h"
#include "pairing/auth_item.h"
#include "pairing/auth_messages.h"
#include "pairing/handshake_run.h"
#include "pairing/pairing_crypto.h"
#include "pairing/pairing_responder.h"
#include "pairing/pairing_session.h"
#include "platform/text.h"
#include "runtime/host_config.h"

namespace {

constexpr char kSender[] = "127.0.0.9";
constexpr char kInitiatorSn[] = "FUZZ-INIT";
constexpr char kTerminalSn[] = "FUZZ-TERM";

std::string g_hostFolder;

void RemoveHostFolder() { std::filesystem::remove_all(g_hostFolder); }

// Keys made once: a pending responder pairing and an initiator's, each with its own key pair.
struct Fixture {
  InstallationConstants constants{};
  ST_AuthItem responder{};  // this register answered FUZZ-INIT's request
  ST_AuthItem initiator{};  // this register asked FUZZ-TERM, which answered
  tb::net::StopSignal stopped;

  Fixture() {
    char folder[] = "/tmp/tallybrook-fuzz-pairing-XXXXXX";
    if (mkdtemp(folder) != nullptr) {
      g_hostFolder = folder;
      setenv("TALLYBROOK_HOST_DIR", folder, 1);
      std::atexit(RemoveHostFolder);
    }
    tb::CopyText(g_localSN, "FUZZ-REGISTER");
    std::string error;
    LoadInstallationConstants(&constants, &error);
    SetPairingCodeWaitMs(1);
    stopped.set();
    GenerateEcKeyPair(kPairingResponder, &responder);
    tb::CopyText(responder.sn, kInitiatorSn);
    tb::CopyText(responder.random1, "12345678");
    tb::CopyText(responder.random2, "87654321");
    GenerateEcKeyPair(kPairingInitiator, &initiator);
    ST_AuthItem terminal{};
    GenerateEcKeyPair(kPairingResponder, &terminal);
    tb::CopyText(initiator.eccPubResponder, terminal.eccPubResponder);
    tb::CopyText(initiator.random1, "12345678");
    tb::CopyText(initiator.random2, "87654321");
  }
};

Fixture& Keys() {
  static Fixture fixture;
  return fixture;
}

void ReadInBothRoles(const std::string& text) {
  for (int role : {kPairingInitiator, kPairingResponder}) {
    ST_AuthItem item{};
    ReadAuthMessage(text.data(), text.size(), role, &item);
  }
}

void Respond(const std::string& text, int type) {
  Fixture& keys = Keys();
  if (type == 2) BeginPairingSession(PairingStage::kAwaitingApprove, keys.responder, kSender);
  std::string reply;
  RespondToPairingMessage(text, type, kSender, keys.stopped, &reply);
}

void Answer(const std::string& text, int step) {
  Fixture& keys = Keys();
  HandshakeRun run;
  run.constants = keys.constants;
  run.localSn = "FUZZ-REGISTER";
  tb::CopyText(run.terminal.sn, kTerminalSn);
  run.item = keys.initiator;
  if (step == 2) tb::CopyText(run.item.sn, kTerminalSn);
  run.session = BeginPairingSession(PairingStage::kInitiating, run.item, "");
  ProcessInitiatorAnswer(run, step, text);
}

void RawKeyMaterial(const std::string& bytes) {
  Fixture& keys = Keys();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  SecretBytes plain;
  DecryptEccPublicKey(keys.constants, {kInitiatorSn, "FUZZ-REGISTER", "12345678", "87654321"}, data, bytes.size(),
                      &plain);
  const std::string asKey = EncodeBase64(data, bytes.size());
  VerifyEcdsaSignature(asKey.c_str(), "1234567887654321", data, bytes.size());
  SessionKeys derived;
  DeriveSessionKeys(keys.constants, keys.initiator.eccPri, asKey.c_str(), asKey.c_str(), "12345678", "87654321",
                    &derived);
  std::vector<unsigned char> decoded;
  DecodeBase64(bytes, &decoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Keys();
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 8) {
    case 0: ReadInBothRoles(text); break;
    case 1: {
      ST_AuthItem item{};
      UnPackAuthItem(text.data(), text.size(), kPairingResponder, &item, "127.0.0.1");
      break;
    }
    case 2: Respond(text, 1); break;
    case 3: Respond(text, 2); break;
    case 4: Respond(text, 3); break;
    case 5: Answer(text, 1); break;
    case 6: Answer(text, 2); break;
    default: RawKeyMaterial(text); break;
  }
  EndPairingSession(CurrentPairingSession());
  return 0;
}
