// The dialog templates. The owner-drawn pages use only a template's number and caption (they have
// no controls and are retitled and resized when they open); the small dialogs are laid out from
// their controls.
#include <array>

#include "resources/resources.h"

namespace tb::resources {

namespace {

using tb::ui::ControlKind;
using tb::ui::DialogTemplate;

const std::array<DialogTemplate, 13>& Templates() {
  static const std::array<DialogTemplate, 13> templates = {{
      {102, "Lumarex Connect", 320, 200, {}},
      {1094, "Detail", 320, 200, {}},
      {1097, "Remember Options", 320, 200, {}},
      {7003, "Services Manager", 320, 200, {}},
      {7004, "Preferences", 320, 200, {}},
      {7006, "Services Category Display", 320, 200, {}},
      {7012, "Connection Setting", 320, 200, {}},
      {1098, "Device alias", 217, 110,
       {{ControlKind::Static, -1, 19, 30, 36, 8, "Alias Name"},
        {ControlKind::Edit, 1064, 58, 28, 142, 14, ""},
        {ControlKind::Button, 1065, 76, 59, 65, 19, "Ok"}}},
      {7000, "Tip", 217, 121,
       {{ControlKind::Static, 1079, 16, 19, 185, 34, "Enter or share the pairing code to complete\n the connection"},
        {ControlKind::Static, 1076, 73, 63, 19, 8, "1234"},
        {ControlKind::Static, 1080, 98, 63, 47, 8, "5678"},
        {ControlKind::Edit, 1077, 97, 61, 33, 14, "", true, true},
        {ControlKind::Button, 1078, 31, 85, 65, 19, "Confirm"},
        {ControlKind::Button, 1064, 124, 85, 65, 19, "Cancel"}}},
      {7010, "Set IP", 217, 110,
       {{ControlKind::Static, -1, 19, 30, 36, 8, "Set IP"},
        {ControlKind::Edit, 7000, 58, 28, 142, 14, ""},
        {ControlKind::Button, 1065, 76, 59, 65, 19, "Ok"}}},
      {7011, "Set Port", 217, 110,
       {{ControlKind::Static, -1, 19, 30, 36, 8, "Port"},
        {ControlKind::Edit, 7001, 58, 28, 142, 14, ""},
        {ControlKind::Button, 1065, 76, 59, 65, 19, "Ok"}}},
      {1096, "Transaction", 217, 110,
       {{ControlKind::Static, -1, 19, 30, 36, 8, "Amount"},
        {ControlKind::Edit, 1062, 58, 28, 142, 14, ""},
        {ControlKind::Button, 1063, 76, 59, 65, 19, "Send"}}},
      {7005, "Connection Setting", 320, 200, {}},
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
