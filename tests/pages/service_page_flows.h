// The remember pages driven end to end by the user's input, shared by the headless and the X11
// tests: each flow opens the services manager as the settings menu does and checks what every
// click leaves in memory, in the remember rules and in the next terminal choice.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/canvas.h"
#include "service_pages_fixture.h"
#include "user_input.h"

namespace servicepages {

// Both remember-mode rows, with the designated rule stored under either spelling.
void RememberModeFlow(tbtest::UserInput& input);
// A row of the preferred-terminal page makes its terminal the preferred one at once.
void PreferredTerminalFlow(tbtest::UserInput& input);
// "Clear All Remembered Options" in each mode; clicks outside every row do nothing.
void ClearRememberedFlow(tbtest::UserInput& input);
// A category row, its option page: a sole offer remembered on opening, Save and Forget it.
void CategoryAndOptionFlow(tbtest::UserInput& input);
// Left alone, a page above the manager and then the manager cancel themselves, writing nothing.
void IdleCloseFlow(tbtest::UserInput& input);

// Every page as the screen shows it, in a fixed order with a name each. On X11 each page is read
// until it equals the expected frame of the same index (when given), since the server shows it a
// little after it is drawn.
struct PageFrame {
  std::string name;
  tb::ui::Surface frame;
};
std::vector<PageFrame> EveryPage(const std::vector<PageFrame>* expected = nullptr);

}  // namespace servicepages
