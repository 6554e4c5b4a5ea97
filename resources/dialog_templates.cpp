// The dialog templates. The owner-drawn pages use only a template's number and caption (they have
// no controls and are retitled and resized when they open); the small dialogs are laid out from
// their controls.
#include <array>

#include "resources/resources.h"

namespace tb::resources {

namespace {

using tb::ui::ControlKind;
using tb::ui::DialogTemplate;

constexpr double kPairingDigitPixels = 40;

// The small entry dialogs share one layout: a label, an edit beside it and one button below. The
// label's box reaches from the dialog's margin to the edit, so each label ("Alias Name" the
// longest) stays on one line in the dialog font.
DialogTemplate EntryDialog(int id, const char* caption, const char* label, int editId, const char* button,
                           int buttonId) {
  return DialogTemplate{id, caption, 217, 110,
                        {{ControlKind::Static, -1, 12, 30, 44, 8, label},
                         {ControlKind::Edit, editId, 58, 28, 142, 14, ""},
                         {ControlKind::Button, buttonId, 76, 59, 65, 19, button}}};
}

const std::array<DialogTemplate, 16>& Templates() {
  static const std::array<DialogTemplate, 16> templates = {{
      {102, "Lumarex Connect", 320, 200, {}},
      {1094, "Detail", 320, 200, {}},
      {1097, "Remember Options", 320, 200, {}},
      {7003, "Services Manager", 320, 200, {}},
      {7004, "Preferences", 320, 200, {}},
      {7006, "Services Category Display", 320, 200, {}},
      {7012, "Whitelist Device Manager", 320, 200, {}},
      {1095, "Settings", 467, 239, {}},
      {7007, "USB Parameters", 467, 239, {}},
      EntryDialog(1098, "Device alias", "Alias Name", 1064, "Ok", 1065),
      // The pairing code is what the cashier reads out or types: its digits are drawn large
      // (about 29 px high), two groups of four side by side under the prompt.
      {7000, "Tip", 217, 121,
       {{ControlKind::Static, 1079, 16, 10, 185, 30, "Enter or share the pairing code to complete\n the connection"},
        {ControlKind::Static, 1076, 33, 44, 70, 28, "1234", false, false, kPairingDigitPixels},
        {ControlKind::Static, 1080, 113, 44, 70, 28, "5678", false, false, kPairingDigitPixels},
        {ControlKind::Edit, 1077, 113, 44, 70, 28, "", true, true, kPairingDigitPixels},
        {ControlKind::Button, 1078, 31, 85, 65, 19, "Confirm"},
        {ControlKind::Button, 1064, 124, 85, 65, 19, "Cancel"}}},
      EntryDialog(7010, "Set IP", "Set IP", 7000, "Ok", 1065),
      EntryDialog(7011, "Set Port", "Port", 7001, "Ok", 1065),
      EntryDialog(1096, "Transaction", "Amount", 1062, "Send", 1063),
      {7005, "Connection Setting", 320, 200, {}},
      {7002, "", 40, 20, {}},  // the hidden device-notification window
  }};
  return templates;
}

}  // namespace

const tb::ui::DialogTemplate* FindDialogTemplate(int id) {
  for (const auto& t : Templates()) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

}  // namespace tb::resources
