#include "discovery/pairing_hooks.h"

#include <mutex>

#include "platform/sync.h"

namespace {

// Pairing registers while the library loads, possibly before this file's own objects would be
// built; the registrations are therefore made on first use.
struct PairingHooks {
  std::mutex lock;  // guards the three registrations
  AuthMessageHandler messageHandler;
  AuthRequestReader requestReader;
  AuthBusyAnswer busyAnswer;
};

PairingHooks& Hooks() {
  static PairingHooks hooks;
  return hooks;
}

}  // namespace

void SetAuthMessageHandler(AuthMessageHandler handler) {
  tb::ReplaceUnder(Hooks().lock, Hooks().messageHandler, std::move(handler));
}

void SetAuthRequestReader(AuthRequestReader reader) {
  tb::ReplaceUnder(Hooks().lock, Hooks().requestReader, std::move(reader));
}

void SetAuthBusyAnswer(AuthBusyAnswer answer) { tb::ReplaceUnder(Hooks().lock, Hooks().busyAnswer, std::move(answer)); }

bool HandleAuthMessage(const std::string& document, int type, const std::string& sender, const tb::net::StopSignal& stop,
                       std::string* reply) {
  auto handler = tb::CopyUnder(Hooks().lock, Hooks().messageHandler);
  return handler && handler(document, type, sender, stop, reply);
}

void ReadAuthRequest(const std::string& document, const char* sender) {
  if (auto reader = tb::CopyUnder(Hooks().lock, Hooks().requestReader)) reader(document, sender);
}

std::string AuthBusyReply() {
  auto answer = tb::CopyUnder(Hooks().lock, Hooks().busyAnswer);
  return answer ? answer() : std::string();
}
