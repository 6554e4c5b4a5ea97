// The settings pages driven the way a user drives them: opened from the selection window's
// settings icon, with the user's input given through either backend (injected events headless,
// XTest on an X server).
#pragma once

#include <string>
#include <vector>

#include "platform/ui/ui_types.h"
#include "user_input.h"

namespace pagetest {

// What the rest of the library reads back after a page saved: the selected terminal's channel,
// a setting's stored value ("(none)" when it has none), the whitelist's serial numbers in order.
int Channel();
std::string StoredSetting(const char* key);
std::vector<std::string> StoredWhitelist();

// The page in front once its title is "Lumarex Connect" + titleSuffix; null when none is
// within 10 s.
tb::ui::WindowHandle WaitForPage(const std::string& titleSuffix);

// Discovered terminals A and B, both on the whitelist, which is off; then through the window's
// settings icon: USB and LAN switched on in turn and pairing switched on, the list view chosen
// and the settings icon hidden, the whitelist switched on with B unchecked and saved. Each change
// is checked where the rest of the library reads it. LAN discovery, which the window starts when
// the pages return, runs on lanAddress.
void RunSettingsPagesFromTheWindow(tbtest::UserInput& input, const char* lanAddress);

// With the idle close made short, each page opened from the window and left alone (the
// whitelist page with a check mark changed) cancels itself and writes nothing.
void RunIdlePagesFromTheWindow(tbtest::UserInput& input);

}  // namespace pagetest
