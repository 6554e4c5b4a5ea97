#include "discovery/pairing_hooks.h"

#include <mutex>

#include "platform/sync.h"

namespace {

std::mutex g_mtxPairingHooks;  // guards both registrations
AuthMessageHandler g_authMessageHandler;
AuthRequestReader g_authRequestReader;

}  // namespace

void SetAuthMessageHandler(AuthMessageHandler handler) {
  tb::ReplaceUnder(g_mtxPairingHooks, g_authMessageHandler, std::move(handler));
}

void SetAuthRequestReader(AuthRequestReader reader) {
  tb::ReplaceUnder(g_mtxPairingHooks, g_authRequestReader, std::move(reader));
}

bool HandleAuthMessage(const std::string& document, int type, const tb::net::StopSignal& stop, std::string* reply) {
  auto handler = tb::CopyUnder(g_mtxPairingHooks, g_authMessageHandler);
  return handler && handler(document, type, stop, reply);
}

void ReadAuthRequest(const std::string& document) {
  if (auto reader = tb::CopyUnder(g_mtxPairingHooks, g_authRequestReader)) reader(document);
}
