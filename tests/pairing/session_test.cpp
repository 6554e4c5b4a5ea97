// The one pairing session: a later pairing replaces an earlier one, whose copies then no longer
// write back; the user's code entry completes only four ASCII digits for a responder that awaits
// them; the responder's wait events and the export that reaches the first of them; the result
// that reaches the pairing-code dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pairing/pairing_dialog.h"
#include "pairing/pairing_session.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/ui/window.h"
#include "tallybrook/tallybrook_pairing.h"

namespace {

ST_AuthItem ItemWithCode(const char* random1) {
  ST_AuthItem item{};
  tb::CopyText(item.sn, "TERM-1");
  tb::CopyText(item.random1, random1);
  tb::CopyText(item.eccPri, "PRIVATE");
  return item;
}

TEST(PairingSessionTest, ALaterPairingReplacesTheEarlierOneWhoseCopiesNoLongerWriteBack) {
  const uint64_t first = BeginPairingSession(PairingStage::kInitiating, ItemWithCode("11112222"), "");
  const uint64_t second = BeginPairingSession(PairingStage::kAwaitingCode, ItemWithCode("3333"), "127.0.0.9");
  PairingSession copy;
  EXPECT_FALSE(CopyPairingSession(first, &copy));
  EXPECT_FALSE(UpdatePairingSession(first, ItemWithCode("99999999"), PairingStage::kInitiating));
  EndPairingSession(first);  // not the current one: nothing happens
  ASSERT_TRUE(CopyPairingSession(second, &copy));
  EXPECT_STREQ(copy.item.random1, "3333");
  EXPECT_EQ(copy.peerAddress, "127.0.0.9");
  EXPECT_EQ(copy.stage, PairingStage::kAwaitingCode);
  EndPairingSession(second);
  PairingStage stage = PairingStage::kAwaitingCode;
  EXPECT_EQ(CurrentPairingSession(&stage), second);
  EXPECT_EQ(stage, PairingStage::kIdle);
  std::lock_guard<std::mutex> hold(g_mtxAuthItem);
  EXPECT_EQ(g_authItem.eccPri[0], '\0');  // the ended pairing's key is gone
}

TEST(PairingSessionTest, OnlyFourAsciiDigitsForAResponderAwaitingThemCompleteTheCode) {
  EXPECT_FALSE(ConfirmPairingCode("5678"));  // nothing awaits a code
  const uint64_t number = BeginPairingSession(PairingStage::kAwaitingCode, ItemWithCode("1234"), "127.0.0.9");
  for (const char* typed : {"", "567", "56789", "56a8", "5 78", "٥٦٧٨"})
    EXPECT_FALSE(ConfirmPairingCode(typed)) << typed;
  PairingSession copy;
  ASSERT_TRUE(CopyPairingSession(number, &copy));
  EXPECT_STREQ(copy.item.random1, "1234");
  EXPECT_FALSE(copy.codeConfirmed);

  EXPECT_TRUE(ConfirmPairingCode("5678"));
  EXPECT_FALSE(ConfirmPairingCode("9999"));  // confirmed once
  ASSERT_TRUE(CopyPairingSession(number, &copy));
  EXPECT_STREQ(copy.item.random1, "12345678");
  EXPECT_TRUE(copy.codeConfirmed);

  BeginPairingSession(PairingStage::kAwaitingApprove, ItemWithCode("12345678"), "127.0.0.9");
  EXPECT_FALSE(ConfirmPairingCode("5678"));  // the code is complete already
  EndPairingSession(CurrentPairingSession());
}

// The first wait of the process is the one SelectClientTerminal reaches; every later wait has an
// event of another name, and a new wait releases one still registered. The dialog's Confirm and
// Cancel reach the current wait; with none, nothing.
TEST(PairingSessionTest, OnlyTheFirstWaitIsReachedBySelectClientTerminal) {
  auto first = std::make_unique<CodeWait>();
  SelectClientTerminal();
  EXPECT_TRUE(first->event().isSet());
  first->event().reset();
  CodeWait later;
  EXPECT_TRUE(first->event().isSet());  // an earlier waiter goes on
  first.reset();
  SelectClientTerminal();
  EXPECT_FALSE(later.event().isSet());
  EXPECT_TRUE(tb::SignalNamedEvent("InputRandomEvent"));
  EXPECT_TRUE(later.event().isSet());
  later.event().reset();
  CancelPairingCode();
  EXPECT_TRUE(later.event().isSet());
}

}  // namespace

namespace {

// A pairing-code dialog that keeps the results it is posted.
class ResultDialog : public tb::ui::Window {
 public:
  ResultDialog() {
    tb::ui::WindowOptions options;
    options.visible = false;
    create(options);
  }
  ~ResultDialog() override { destroy(); }
  std::vector<PairingResult> results() {
    tb::ui::PumpMessages();
    return results_;
  }

 protected:
  intptr_t onMessage(const tb::ui::Message& message) override {
    if (message.id != WM_PAIRING_RESULT) return defaultHandling(message);
    results_.push_back(ReadPairingResult(message.data));
    return 0;
  }

 private:
  std::vector<PairingResult> results_;
};

// The dialog opens on the window's thread after the code is shown; an outcome that is quicker
// (a terminal's prompt refusal) waits for it instead of being lost.
TEST(PairingDialogTest, AResultThatComesBeforeTheDialogOpensIsHandedToIt) {
  g_hRandomDlg = nullptr;
  BeginPairingSession(PairingStage::kInitiating, ItemWithCode("11112222"), "");
  EXPECT_FALSE(PostPairingResult("REJE", "user cancel!"));
  ResultDialog dialog;
  OpenPairingDialog(dialog.handle());
  auto results = dialog.results();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].code, "REJE");
  EXPECT_EQ(results[0].message, "user cancel!");
  EXPECT_TRUE(PostPairingResult("FAIL", ""));
  EXPECT_EQ(dialog.results().size(), 2u);

  // Kept for the pairing it belongs to only.
  g_hRandomDlg = nullptr;
  EXPECT_FALSE(PostPairingResult("FAIL", "no answer from the terminal"));
  BeginPairingSession(PairingStage::kInitiating, ItemWithCode("33334444"), "");
  ResultDialog next;
  OpenPairingDialog(next.handle());
  EXPECT_TRUE(next.results().empty());
  EndPairingSession(CurrentPairingSession());
  g_hRandomDlg = nullptr;
}

}  // namespace
