// The state one start of the pairing thread works on (inside pairing; the fuzz target drives the
// reading of a terminal's answer through it).
#pragma once

#include <openssl/crypto.h>

#include <cstdint>
#include <string>

#include "discovery/installation_constants.h"
#include "discovery/lan_exchange.h"
#include "pairing/auth_item.h"
#include "platform/socket.h"
#include "platform/ui/ui_types.h"
#include "runtime/terminal_records.h"

// Shared with the thread, so a thread that outlives its CHandshakeAuth touches nothing of it.
struct HandshakeRun {
  tb::net::StopSignal stop;
  tb::ui::WindowHandle window = nullptr;
  ST_TerminalInfo terminal{};  // the chosen terminal as it was at the start
  std::string localSn;
  InstallationConstants constants{};
  uint64_t session = 0;
  ST_AuthItem item{};
  int replyTimeoutMs = kAuthReplyTimeoutMs;
  ~HandshakeRun() {
    OPENSSL_cleanse(&constants, sizeof constants);
    WipeAuthItem(&item);
  }
};

// The terminal's answer to step (1 request, 2 approve) read, checked and acted on as the step
// does after receiving it: true when the step succeeded; a failure is posted to the dialog.
bool ProcessInitiatorAnswer(HandshakeRun& run, int step, const std::string& answer);
