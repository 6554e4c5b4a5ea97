// The terminal pages the selection window opens: the detail page (with its alias page) and the
// pairing-code dialog.
#pragma once

// Installs them in the window's page hooks (ui/window_pages.h).
void InstallTerminalPages();
