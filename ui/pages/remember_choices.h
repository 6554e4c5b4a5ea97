// What the remember pages decide, apart from how they look: the remember mode and the preferred
// terminal in memory (saved with the local setting when the selection window closes), the
// remembered choice of this process, and the remember_service rules the next terminal choice
// reads, written at the moment of the click.
//
// g_rememberMode, g_preferredTerminal, g_rememberInfo and g_needAuth are read and written under
// g_csSelectedTerminal (exchange/current_terminal.h); the rules go through the settings
// database, whose writes and deletes take g_csSettingDB.
#pragma once

#include <string>

namespace tb::ui::remember {

// The designated-terminal rule: the one rule of strategy "3", with the service type "All" (the
// name of service type 35), as the selection window and the settings object write it and as the
// settings object deletes it by type. Files written by earlier versions of these pages may hold
// it as "ALL". The terminal choice finds it by its strategy (kRememberDesignated, with the other
// strategies in exchange/remember_info.h), whatever the spelling.
inline constexpr char kDesignatedServiceType[] = "All";
inline constexpr char kEarlierDesignatedServiceType[] = "ALL";

struct RememberView {
  bool designatedMode = false;  // "Prefer the Designated Terminal"
  std::string preferred;        // the preferred terminal's serial number; empty when none
  // Designated mode with a preferred terminal: the category and option pages show only what
  // that terminal offers.
  bool designatedView() const { return designatedMode && !preferred.empty(); }
};
RememberView CurrentRememberView();

// "Flexible Selection": mode 0, the designated rule deleted (either spelling), the remembered
// choice emptied with the remember type "1".
void ChooseFlexibleSelection();
// "Prefer the Designated Terminal": mode 1, the remember type "3" (with the preferred terminal as
// the remembered one when set), and the designated rule written for the preferred terminal, also
// when none is set yet.
void ChooseDesignatedMode();
// sn becomes the preferred terminal, the remembered one of remember type "3", and the designated
// rule's terminal.
void ChoosePreferredTerminal(const std::string& sn);
// "Clear All Remembered Options": in flexible mode every rule; in designated mode the preferred
// terminal's rules and the preferred terminal itself; nothing without a preferred terminal.
void ClearRememberedOptions();

// One terminal service remembered for a service type, with the current remember type as its
// strategy; and the rules of exactly that service forgotten.
void RememberServiceOption(const std::string& sn, const std::string& serviceType, const std::string& packageName,
                           const std::string& serviceId);
void ForgetServiceOption(const std::string& sn, const std::string& serviceType, const std::string& packageName,
                         const std::string& serviceId);

// The category page over a serial line: a terminal there needs no pairing.
void DropPairingOnSerialLine();

}  // namespace tb::ui::remember
