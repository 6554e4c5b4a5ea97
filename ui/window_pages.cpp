/*
 * Keeps one replaceable callback per page and passes each request to open a page to the callback
 * installed at that moment. A run function calls its own local copy, so installing another
 * callback while a modal page is open only affects later openings. With no callback installed, it
 * logs a line and returns -1.
 */
#include "ui/window_pages.h"

#include <mutex>

#include "platform/sync.h"
#include "runtime/log.h"

namespace {

// Installed while the library loads, possibly before this file's own objects: made on first use.
struct PageHooks {
  std::mutex lock;  // guards the three runners
  SettingsPagesRunner settings;
  TerminalDetailPageRunner detail;
  PairingCodeDialogRunner pairingCode;
};

// C++ builds the static once even when several threads make the first call together.
PageHooks& Hooks() {
  static PageHooks hooks;
  return hooks;
}

}  // namespace

void SetSettingsPagesRunner(SettingsPagesRunner runner) { tb::ReplaceUnder(Hooks().lock, Hooks().settings, std::move(runner)); }

void SetTerminalDetailPageRunner(TerminalDetailPageRunner runner) {
  tb::ReplaceUnder(Hooks().lock, Hooks().detail, std::move(runner));
}

void SetPairingCodeDialogRunner(PairingCodeDialogRunner runner) {
  tb::ReplaceUnder(Hooks().lock, Hooks().pairingCode, std::move(runner));
}

// The answer may be outdated by the time RunSettingsPages is called, so that function tests its
// own copy again.
bool HaveSettingsPages() { return static_cast<bool>(tb::CopyUnder(Hooks().lock, Hooks().settings)); }

int RunSettingsPages() {
  const SettingsPagesRunner run = tb::CopyUnder(Hooks().lock, Hooks().settings);
  if (run) return run();
  LogPrintf("The settings pages are not part of this build\n");
  return -1;
}

int RunTerminalDetailPage(const ST_TerminalInfo& terminal) {
  const TerminalDetailPageRunner run = tb::CopyUnder(Hooks().lock, Hooks().detail);
  if (run) return run(terminal);
  LogPrintf("The terminal detail page is not part of this build\n");
  return -1;
}

int RunPairingCodeDialog(intptr_t mode, std::string_view digits) {
  const PairingCodeDialogRunner run = tb::CopyUnder(Hooks().lock, Hooks().pairingCode);
  // Calling an empty std::function would throw std::bad_function_call, hence the test first.
  if (run) return run(mode, digits);
  LogPrintf("The pairing-code dialog is not part of this build\n");
  return -1;
}
