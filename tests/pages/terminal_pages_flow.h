// What the user does with the selection window's menus and the terminal pages, run end to end
// through either backend: the headless one with injected input, or an X server with XTest.
#pragma once

#include <string>

#include "user_input.h"

namespace pagetest {

// Clicks a terminal's icon in the window; on its detail page turns a service off (stored at
// once), asks the terminal (the simulated one on simHost) to show itself, renames it with a
// non-ASCII alias on the alias page, and closes the page; the window stays open. The alias text
// and its editing keys are injected on both backends, as the clipboard and a keyboard give them.
void RunDetailPageFlow(tbtest::UserInput& input, const std::string& simHost);

// The channel drop-down switches USB and LAN discovery (forgetting the remembered choices), the
// remember pop-up sets the mode, and a drag in the list view scrolls it without choosing.
// lanAddress: the loopback address LAN discovery binds.
void RunWindowMenusFlow(tbtest::UserInput& input, const std::string& lanAddress);

}  // namespace pagetest
