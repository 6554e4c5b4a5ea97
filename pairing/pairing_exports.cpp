// The export that reaches the responder's wait from outside the window.
#include "pairing/pairing_session.h"
#include "platform/sync.h"
#include "runtime/log.h"
#include "tallybrook/tallybrook_pairing.h"

extern "C" TALLYBROOK_API void SelectClientTerminal(void) {
  if (!tb::SignalNamedEvent("SelectTerminalEvent")) {
    LogPrintf("Set SelTerminalEvent == NULL\n");
    return;
  }
  LogPrintf("Set SelTerminalEvent\n");
}
