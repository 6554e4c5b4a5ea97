// The selection window as the terminal choice's window (exchange/target_choice.h): installed
// when the library loads, so a request that no route or rule settles opens it on its own thread.
#pragma once

#include "platform/ui/ui_types.h"

// Installs the window as the choice's window; a test that installed a scripted chooser calls it
// to have the real window again.
void InstallSelectionWindow();

// Runs one selection window modally on the calling thread and returns its own outcome: 1 when a
// terminal was chosen, 0 when it closed without a choice or could not be shown. One window at a
// time per process: while one is open, a second request is refused at once with 0 (logged) and
// changes nothing.
int RunSelectionWindow();

// True while a selection window is open in this process.
bool SelectionWindowOpen();
// The open window's handle once it has opened; null while none is open.
tb::ui::WindowHandle OpenSelectionWindow();
