#include "ui/pages/pairing_code_dialog.h"

#include <algorithm>

#include "discovery/terminal_handover.h"
#include "pairing/pairing_dialog.h"
#include "pairing/pairing_session.h"
#include "resources/resource_ids.h"
#include "resources/resources.h"
#include "runtime/log.h"
#include "runtime/process_objects.h"
#include "ui/draw_helpers.h"
#include "ui/selection_texts.h"

using namespace tb::resources;

namespace {

using namespace tb::ui;

constexpr size_t kCodeLength = 8;
constexpr size_t kGroupLength = 4;

const DialogTemplate& PairingTemplate() {
  static const DialogTemplate fallback{kDialogPairingCode, "Tip", 217, 121, {}};
  const DialogTemplate* found = tb::resources::FindDialogTemplate(kDialogPairingCode);
  return found != nullptr ? *found : fallback;
}

std::string DigitsOnly(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

}  // namespace

CRandomDlg::CRandomDlg() : StandardDialog(PairingTemplate()) { g_pairingResult.clear(); }

CRandomDlg::~CRandomDlg() { destroy(); }

void CRandomDlg::SetMode(intptr_t mode, std::string_view code) {
  mode_ = mode;
  if (mode == 1) {
    firstText_ = std::string(code.substr(0, std::min(code.size(), kGroupLength)));
    secondText_ = code.size() > kGroupLength ? std::string(code.substr(kGroupLength, kGroupLength)) : std::string();
  } else {
    firstText_ = std::string(code);
    secondText_.clear();
  }
}

size_t CRandomDlg::RemainingDigits() const {
  const size_t known = std::min(firstText_.size(), kCodeLength);
  return std::min(kCodeLength - known, kGroupLength);
}

void CRandomDlg::SetEntryText(std::string_view text) {
  std::string digits = DigitsOnly(text);
  digits.resize(std::min(digits.size(), RemainingDigits()));
  setItemText(kPairingEntryId, digits);
}

bool CRandomDlg::onInitDialog() {
  limitText(kPairingEntryId, RemainingDigits());
  g_pairingResult.clear();
  const bool showCode = mode_ == 1;
  showItem(kPairingSecondDigitsId, showCode);
  showItem(kPairingEntryId, !showCode);
  setItemText(kPairingFirstDigitsId, firstText_);
  if (showCode) {
    setItemText(kPairingSecondDigitsId, secondText_);
  } else {
    SetEntryText(secondText_);
    setFocusItem(kPairingEntryId);
  }
  SetForegroundWindow(handle());
  ShowWindow(handle(), SW_SHOW);
  OpenPairingDialog(handle());
  return true;
}

intptr_t CRandomDlg::onMessage(const Message& m) {
  switch (m.id) {
    case WM_PAIRING_RESULT:
      OnPairingResult(m.data);
      return 0;
    case WM_TIMER:
      if (static_cast<uintptr_t>(m.wParam) == TIMER_PAIRING_RESULT) {
        OnResultShown();
        return 0;
      }
      break;
    case WM_DESTROY:
      killTimer(TIMER_PAIRING_RESULT);
      killTimer(TIMER_IDLE_CLOSE);
      break;
  }
  return StandardDialog::onMessage(m);
}

void CRandomDlg::onCommand(int id) {
  if (id == kPairingConfirmId) OnConfirm();
  else if (id == kPairingCancelId) onCancel();
}

// Enter in the entry confirms what was typed, as the Confirm button does, so a waiting responder
// is never left without an answer.
void CRandomDlg::onOK() { OnConfirm(); }

void CRandomDlg::OnConfirm() {
  if (mode_ != 1) ConfirmPairingCode(itemText(kPairingEntryId));
  endDialog(IDOK);
}

void CRandomDlg::onCancel() {
  CancelPairingCode();
  endDialog(IDCANCEL);
}

void CRandomDlg::OnPairingResult(std::string_view data) {
  const PairingResult result = ReadPairingResult(data);
  g_pairingResult = result.code;
  showItem(kPairingSecondDigitsId, false);
  showItem(kPairingFirstDigitsId, false);
  showItem(kPairingEntryId, false);
  setItemText(kPairingPromptId, PairingOutcomeText(result.code, result.message));
  killTimer(TIMER_PAIRING_RESULT);
  setTimer(TIMER_PAIRING_RESULT, kPairingResultShownMs);
}

void CRandomDlg::OnResultShown() {
  killTimer(TIMER_PAIRING_RESULT);
  if (!g_pairingResult.empty() && g_pairingResult == "SUCC") {
    ShowWindow(g_hMainWnd.load(), SW_HIDE);
    endDialog(IDOK);
    return;
  }
  onCancel();
}

int RunPairingCodeDialogPage(intptr_t mode, std::string_view digits) {
  CRandomDlg dialog;
  dialog.SetMode(mode, digits);
  return dialog.doModal();
}
