// What the headless and the X11 window tests share beyond the fixture: payments with no route run
// end to end against the simulated terminal, with the user's input given through either backend,
// and the window's frame with five terminals in either view.
#pragma once


#include "platform/ui/canvas.h"
#include "platform/ui/ui_types.h"
#include "user_input.h"

namespace windowtest {

// The loopback addresses of one flow run: this register's and the simulated terminal's (its
// discovery side and its payment side). Runs that may go side by side use blocks of their own.
struct FlowAddresses {
  const char* registerAddress;
  const char* terminalAddress;
};

// A payment with no route, four times: the window opens on the payment's thread, shows the
// terminal the simulated terminal announces, and the user drops it on the centre picture (radar
// view), clicks it in the list view, presses Escape, or leaves the window idle (idle close made
// short). A choice sends the payment to that terminal, which answers SUCC; the other two end it
// with -601 "Cancel", nothing sent, and the local setting saved.
void RunPaymentFlows(tbtest::UserInput& input, const FlowAddresses& addresses);

// The selection window's frame with the same five terminals (no discovery, animation held
// still), in the list view or the radar view, as the screen shows it. On X11 the frame is read
// until it equals expected (when given), since the server shows it a little after it is drawn.
tb::ui::Surface FrameWithFiveTerminals(bool listView, const tb::ui::Surface* expected = nullptr);

}  // namespace windowtest
