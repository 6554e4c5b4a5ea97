// The pages the selection window opens above itself, installed by the pages when the library
// loads (or by tests). Each runs modally on the window's thread and returns how it ended (IDOK,
// IDCANCEL, or -1 when it cannot open); the window pauses its idle close meanwhile. A page that
// is not installed is logged and counts as cancelled (-1).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "pairing/pairing_dialog.h"  // WM_SHOW_PAIRING_CODE, which opens the pairing-code dialog
#include "platform/ui/ui_types.h"
#include "runtime/terminal_records.h"

// The settings menu and its pages; they may change the channel type of g_SelectedTerminal, which
// the window then starts.
using SettingsPagesRunner = std::function<int()>;
// The detail page of one terminal (a copy of the listed record with the service it shows).
using TerminalDetailPageRunner = std::function<int(const ST_TerminalInfo& terminal)>;
// The pairing-code dialog: mode 1 shows digits, mode 2 asks for the rest of them. A complete
// pairing leaves "SUCC" in g_pairingResult.
using PairingCodeDialogRunner = std::function<int(intptr_t mode, std::string_view digits)>;

void SetSettingsPagesRunner(SettingsPagesRunner runner);
void SetTerminalDetailPageRunner(TerminalDetailPageRunner runner);
void SetPairingCodeDialogRunner(PairingCodeDialogRunner runner);

// Whether the settings pages are installed (the settings icon does nothing without them).
bool HaveSettingsPages();
int RunSettingsPages();
int RunTerminalDetailPage(const ST_TerminalInfo& terminal);
int RunPairingCodeDialog(intptr_t mode, std::string_view digits);
