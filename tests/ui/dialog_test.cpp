// The standard dialogs: edits with a length limit and a digits-only form, buttons, Escape and
// Enter, driven through synthetic input.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/headless.h"
#include "resources/resources.h"

namespace {

using namespace tb::ui;

// Runs a template's dialog modally; script queues the input once the dialog is up. The edit's
// text is read when the dialog ends.
class ScriptedDialog : public StandardDialog {
 public:
  ScriptedDialog(int templateId, int editId) : StandardDialog(*tb::resources::FindDialogTemplate(templateId)), edit_(editId) {}
  std::function<void(ScriptedDialog&)> script;
  std::string finalText;
  int commandSeen = 0;

 protected:
  bool onInitDialog() override {
    if (script) script(*this);
    return true;
  }
  void onOK() override {
    finalText = itemText(edit_);
    StandardDialog::onOK();
  }
  void onCancel() override {
    finalText = itemText(edit_);
    StandardDialog::onCancel();
  }
  void onCommand(int id) override {
    commandSeen = id;
    finalText = itemText(edit_);
    endDialog(id);
  }

 private:
  int edit_;
};

struct EditCase {
  const char* name;
  int templateId, editId;
  size_t limit;
  bool showEdit;  // the pairing dialog's edit is hidden in its template
  std::function<void(WindowHandle)> input;
  const char* expected;
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class EditInput : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditInput, KeepsToItsLimitAndForm) {
  const EditCase& c = GetParam();
  ScriptedDialog dialog(c.templateId, c.editId);
  dialog.script = [&](ScriptedDialog& d) {
    d.limitText(c.editId, c.limit);
    if (c.showEdit) d.showItem(c.editId, true);
    d.setFocusItem(c.editId);
    c.input(d.handle());
    headless::KeyDown(d.handle(), VK_RETURN);
  };
  EXPECT_EQ(dialog.doModal(), IDOK);
  EXPECT_EQ(dialog.finalText, c.expected);
}

const std::string kTwentyFive = "ABCDEFGHIJKLMNOPQRSTUVWXY";

INSTANTIATE_TEST_SUITE_P(
    AliasAndPairingEdits, EditInput,
    ::testing::Values(
        EditCase{"TypingStopsAtTwenty", 1098, 1064, 20, false,
                 [](WindowHandle h) { headless::TypeText(h, kTwentyFive); }, "ABCDEFGHIJKLMNOPQRST"},
        EditCase{"PasteIsCutToTheRoomLeft", 1098, 1064, 20, false,
                 [](WindowHandle h) {
                   headless::TypeText(h, "Desk ");
                   headless::Paste(h, kTwentyFive);
                 },
                 "Desk ABCDEFGHIJKLMNO"},
        EditCase{"PasteStopsAtALineBreak", 1098, 1064, 20, false,
                 [](WindowHandle h) { headless::Paste(h, "Till 2\r\nsecond line"); }, "Till 2"},
        EditCase{"BackspaceAndCaretKeys", 1098, 1064, 20, false,
                 [](WindowHandle h) {
                   headless::TypeText(h, "abcd");
                   headless::KeyDown(h, VK_BACK);
                   headless::KeyDown(h, VK_HOME);
                   headless::TypeText(h, "X");
                   headless::KeyDown(h, VK_END);
                   headless::KeyDown(h, VK_LEFT);
                   headless::KeyDown(h, VK_DELETE);
                 },
                 "Xab"},
        EditCase{"DigitsOnlyRefusesTypedLetters", 7000, 1077, 4, true,
                 [](WindowHandle h) { headless::TypeText(h, "1a2-3 b"); }, "123"},
        EditCase{"DigitsOnlyStopsAtFour", 7000, 1077, 4, true,
                 [](WindowHandle h) { headless::TypeText(h, "987654"); }, "9876"},
        EditCase{"DigitsOnlyRefusesAPasteWithLetters", 7000, 1077, 4, true,
                 [](WindowHandle h) {
                   headless::Paste(h, "12a4");
                   headless::Paste(h, "56");
                 },
                 "56"},
        EditCase{"DigitsOnlyCutsALongPaste", 7000, 1077, 4, true,
                 [](WindowHandle h) {
                   headless::TypeText(h, "1");
                   headless::Paste(h, "234567");
                 },
                 "1234"}),
    [](const ::testing::TestParamInfo<EditCase>& param) { return param.param.name; });

TEST(StandardDialog, EscapeCancelsEnterConfirmsAndButtonsReportTheirIds) {
  {
    ScriptedDialog dialog(1098, 1064);
    dialog.script = [](ScriptedDialog& d) { headless::KeyDown(d.handle(), VK_ESCAPE); };
    EXPECT_EQ(dialog.doModal(), IDCANCEL);
  }
  {
    // Enter in the edit confirms with IDOK, not with the Ok button's id.
    ScriptedDialog dialog(1098, 1064);
    dialog.script = [](ScriptedDialog& d) {
      headless::TypeText(d.handle(), "Front");
      headless::KeyDown(d.handle(), VK_RETURN);
    };
    EXPECT_EQ(dialog.doModal(), IDOK);
    EXPECT_EQ(dialog.commandSeen, 0);
    EXPECT_EQ(dialog.finalText, "Front");
  }
  {
    // A click on a button sends its id; a press that leaves the button before the release does not.
    ScriptedDialog dialog(7000, 1077);
    dialog.script = [](ScriptedDialog& d) {
      const Rect confirm = d.itemRect(1078);
      const Rect cancel = d.itemRect(1064);
      headless::MouseDown(d.handle(), Point{cancel.left + 3, cancel.top + 3});
      headless::MouseUp(d.handle(), Point{cancel.left - 20, cancel.top - 20});
      headless::Click(d.handle(), Point{confirm.left + 5, confirm.top + 5});
    };
    EXPECT_EQ(dialog.doModal(), 1078);
    EXPECT_EQ(dialog.commandSeen, 1078);
  }
}

TEST(StandardDialog, TemplatesLayOutInDialogUnits) {
  const auto* pairing = tb::resources::FindDialogTemplate(7000);
  ASSERT_NE(pairing, nullptr);
  StandardDialog dialog(*pairing);
  EXPECT_FALSE(dialog.itemVisible(1077)) << "the pairing edit starts hidden";
  EXPECT_TRUE(dialog.itemVisible(1080));
  const Rect confirm = dialog.itemRect(1078);
  EXPECT_EQ(confirm.left, 46);  // 31 dialog units across
  EXPECT_EQ(confirm.width(), 98);
  EXPECT_EQ(dialog.itemText(1076), "1234");
}

}  // namespace
