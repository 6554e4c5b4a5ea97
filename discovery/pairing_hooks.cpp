#include "discovery/pairing_hooks.h"

#include <mutex>

namespace {

std::mutex g_mtxPairingHooks;  // guards both registrations
AuthMessageHandler g_authMessageHandler;
AuthRequestReader g_authRequestReader;

// A copy taken under the lock, so the handler runs with no lock held.
template <typename T>
T Registered(const T& slot) {
  std::lock_guard<std::mutex> hold(g_mtxPairingHooks);
  return slot;
}

}  // namespace

void SetAuthMessageHandler(AuthMessageHandler handler) {
  std::lock_guard<std::mutex> hold(g_mtxPairingHooks);
  g_authMessageHandler = std::move(handler);
}

void SetAuthRequestReader(AuthRequestReader reader) {
  std::lock_guard<std::mutex> hold(g_mtxPairingHooks);
  g_authRequestReader = std::move(reader);
}

bool HandleAuthMessage(const std::string& document, int type, const tb::net::StopSignal& stop, std::string* reply) {
  auto handler = Registered(g_authMessageHandler);
  return handler && handler(document, type, stop, reply);
}

void ReadAuthRequest(const std::string& document) {
  if (auto reader = Registered(g_authRequestReader)) reader(document);
}
