#include "ui/pages/alias_page.h"

#include <mutex>

#include "exchange/current_terminal.h"
#include "platform/text.h"
#include "resources/resources.h"
#include "runtime/discovery_lists.h"
#include "store/terminal_db.h"
#include "ui/draw_helpers.h"
#include "ui/pages/utf8_text.h"

namespace {

using namespace tb::ui;

// The bytes the alias field holds, its terminator left out.
constexpr size_t kAliasMaxBytes = sizeof(ST_TerminalInfo{}.alias) - 1;

const DialogTemplate& AliasTemplate() {
  static const DialogTemplate fallback{1098, "Device alias", 217, 110, {}};
  const DialogTemplate* found = tb::resources::FindDialogTemplate(1098);
  return found != nullptr ? *found : fallback;
}

// A complete character of text, at most the alias's characters and bytes.
std::string AliasText(std::string_view text) { return Utf8Prefix(text, kAliasMaxCharacters, kAliasMaxBytes); }

}  // namespace

CAliasNameDlg::CAliasNameDlg() : StandardDialog(AliasTemplate()) {}

CAliasNameDlg::~CAliasNameDlg() { destroy(); }

bool CAliasNameDlg::onInitDialog() {
  limitText(kAliasEditId, kAliasMaxBytes);
  const std::string sn = WithSelectedTerminal([](const ST_TerminalInfo& t) { return std::string(tb::FieldView(t.sn)); });
  char model[64] = {}, alias[64] = {}, status[64] = {}, communication[64] = {}, peripheral[64] = {}, time[64] = {};
  CTerminalDB::GetInstance()->SelectDiscoverTerminalFromSN(sn.c_str(), model, alias, status, communication,
                                                           peripheral, time);
  setItemText(kAliasEditId, AliasText(alias[0] != '\0' ? tb::FieldView(alias) : tb::FieldView(model)));
  setFocusItem(kAliasEditId);
  killTimer(TIMER_IDLE_CLOSE);
  setTimer(TIMER_IDLE_CLOSE, IdleCloseMs());
  return true;
}

bool CAliasNameDlg::AcceptTypedByte(unsigned char c) {
  const bool continuation = (c & 0xC0) == 0x80;
  if (continuation) return takingCharacter_;
  const size_t length = Utf8SequenceLength(c);
  const std::string now = itemText(kAliasEditId);
  takingCharacter_ = length > 0 && Utf8CharacterCount(now) < kAliasMaxCharacters &&
                     now.size() + length <= kAliasMaxBytes;
  return takingCharacter_;
}

std::string CAliasNameDlg::AcceptablePaste(std::string_view text) const {
  const std::string now = itemText(kAliasEditId);
  const size_t characters = Utf8CharacterCount(now);
  const size_t roomCharacters = characters < kAliasMaxCharacters ? kAliasMaxCharacters - characters : 0;
  const size_t roomBytes = now.size() < kAliasMaxBytes ? kAliasMaxBytes - now.size() : 0;
  return Utf8Prefix(text.substr(0, text.find_first_of("\r\n")), roomCharacters, roomBytes);
}

intptr_t CAliasNameDlg::onMessage(const Message& m) {
  switch (m.id) {
    case WM_CHAR:
      if (focusedItem() == kAliasEditId && !AcceptTypedByte(static_cast<unsigned char>(m.wParam))) return 0;
      break;
    case WM_PASTE:
      if (focusedItem() == kAliasEditId) {
        const std::string accepted = AcceptablePaste(m.data);
        Message cut = m;
        cut.data = accepted;
        return StandardDialog::onMessage(cut);
      }
      break;
    case WM_TIMER:
      if (static_cast<uintptr_t>(m.wParam) == TIMER_IDLE_CLOSE) {
        killTimer(TIMER_IDLE_CLOSE);
        onCancel();
        return 0;
      }
      break;
    case WM_DESTROY:
      killTimer(TIMER_IDLE_CLOSE);
      break;
  }
  return StandardDialog::onMessage(m);
}

void CAliasNameDlg::onCommand(int id) {
  if (id == kAliasOkId) StoreAlias();
}

// The alias is stored at once: in the terminal database (an empty one does not replace a stored
// alias), in the current terminal and in every listed entry of the terminal.
void CAliasNameDlg::StoreAlias() {
  // Editing can leave a broken character behind (a deleted byte); only whole characters are kept.
  const std::string alias = AliasText(itemText(kAliasEditId));
  ST_TerminalInfo shown;
  WithSelectedTerminal([&](ST_TerminalInfo& t) {
    tb::CopyUtf8Text(t.alias, sizeof t.alias, alias);
    shown = t;
  });
  CTerminalDB::GetInstance()->InsertDiscoverTerminal(shown.sn, shown.model, alias.c_str(), "",
                                                     shown.isCommunicationDevice, shown.isPeripheral, shown.time,
                                                     false);
  {
    std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
    for (size_t i = 0; i < m_DicoveryList.size(); ++i) {
      if (tb::FieldView(m_DicoveryList[i].sn) != tb::FieldView(shown.sn)) continue;
      tb::CopyUtf8Text(m_DicoveryList[i].alias, sizeof m_DicoveryList[i].alias, alias);
      if (i < m_RadarItemList.size())
        tb::CopyUtf8Text(m_RadarItemList[i].alias, sizeof m_RadarItemList[i].alias, alias);
    }
  }
  endDialog(IDOK);
}

int RunAliasPage() {
  CAliasNameDlg page;
  return page.doModal();
}
