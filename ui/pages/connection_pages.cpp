#include "ui/pages/connection_pages.h"

#include <array>
#include <string>

#include "exchange/current_terminal.h"
#include "resources/resource_ids.h"
#include "ui/draw_helpers.h"
#include "ui/pages/settings_page_look.h"

using namespace tb::ui;
using namespace tb::resources;

namespace {

constexpr double kRowTextSize = 17;

struct ConnectionMethod {
  int pageType;
  const char* titleSuffix;
  const char* rowText;
};

constexpr std::array<ConnectionMethod, 4> kMethods = {{
    {1, " - USB Parameter", "USB"},
    {2, " - LAN Parameter", "LAN"},
    {3, " - UART Parameter", "UART"},
    {4, " - Bluetooth Parameter", "Bluetooth"},
}};

// A page type no method has shows as USB.
const ConnectionMethod& MethodOf(int pageType) {
  for (const ConnectionMethod& method : kMethods) {
    if (method.pageType == pageType) return method;
  }
  return kMethods[0];
}

int CurrentChannel() {
  return WithSelectedTerminal([](const ST_TerminalInfo& t) { return t.commType; });
}

bool NeedAuth() {
  return WithSelectedTerminal([](const ST_TerminalInfo&) { return g_needAuth; });
}

}  // namespace

// ---- The connection page ----

CConnectionSettingDlg::CConnectionSettingDlg() : OwnerDrawnPage(" - Connection Setting") {}

PageLook CConnectionSettingDlg::look() {
  const int side = pageRect().width();
  CardLook card{Rect{20, 20, side - 40, 140}, {}, {}};
  for (const Rect& row : {UsbRow(side), LanRow(side)}) {
    card.inside.push_back(RowTextBox("OFF", kRowTextSize, true, side - 90 - MeasurePageTextSize("OFF", kRowTextSize, true).width, row));
    card.inside.push_back(PictureAtRowEnd(kArrowSize, row));
  }
  card.inside.push_back(RowTextBox("USB", kRowTextSize, true, 30, UsbRow(side)));
  card.inside.push_back(RowTextBox("LAN", kRowTextSize, true, 30, LanRow(side)));
  return PageLook{{card}, {}};
}

void CConnectionSettingDlg::drawPage(Canvas& canvas) {
  const int side = pageRect().width();
  const int channel = CurrentChannel();
  DrawPngInRect(canvas, kPictureCard, Rect{20, 20, side - 40, 140});
  const struct {
    Rect row;
    const char* text;
    int channel;
  } rows[] = {{UsbRow(side), "USB", COMM_TYPE_SERIAL}, {LanRow(side), "LAN", COMM_TYPE_LAN}};
  for (const auto& r : rows) {
    DrawRowText(canvas, r.text, kRowTextSize, true, kColourBlack, 30, r.row);
    DrawRowTextEndingAt(canvas, channel == r.channel ? "ON" : "OFF", kRowTextSize, true, kColourBlack, side - 90, r.row);
    canvas.drawLine(30, r.row.bottom, side - 80, r.row.bottom, kColourSeparator, kSeparatorWidth);
    DrawPictureAtRowEnd(canvas, kPictureChevron, kArrowSize, r.row);
  }
}

void CConnectionSettingDlg::OnLButtonUp(Point point) {
  const int side = pageRect().width();
  int pageType = 0;
  if (HitsRow(UsbRow(side), point)) pageType = COMM_TYPE_SERIAL;
  else if (HitsRow(LanRow(side), point)) pageType = COMM_TYPE_LAN;
  else return;
  runAbove([pageType] { return RunCommunicationParameterPage(pageType); });
  renderPage();  // the ON and OFF texts follow the channel the method page left
}

intptr_t CConnectionSettingDlg::onMessage(const Message& m) {
  if (m.id == WM_LBUTTONUP) {
    OnLButtonUp(ParamPoint(m.lParam));
    return 0;
  }
  return OwnerDrawnPage::onMessage(m);
}

int RunConnectionSettingPage() {
  CConnectionSettingDlg page;
  return page.runPage();
}

// ---- The method page ----

CCommunicationParameterDlg::CCommunicationParameterDlg(int pageType)
    : OwnerDrawnPage(MethodOf(pageType).titleSuffix), pageType_(pageType) {}

PageLook CCommunicationParameterDlg::look() {
  const int side = pageRect().width();
  PageLook look;
  const Rect method = MethodRow(side);
  look.cards.push_back(CardLook{method, {}, {RowTextBox(MethodOf(pageType_).rowText, kRowTextSize, true, 30, method),
                                             PictureAtRowEnd(kSwitchSize, method)}});
  if (pageType_ == COMM_TYPE_LAN) {
    const Rect authentication = AuthenticationRow(side);
    look.cards.push_back(CardLook{authentication, {},
                                  {RowTextBox("Authentication", kRowTextSize, true, 30, authentication),
                                   PictureAtRowEnd(kSwitchSize, authentication)}});
  }
  return look;
}

void CCommunicationParameterDlg::drawPage(Canvas& canvas) {
  const int side = pageRect().width();
  const Rect method = MethodRow(side);
  DrawPngInRect(canvas, kPictureCard, method);
  DrawRowText(canvas, MethodOf(pageType_).rowText, kRowTextSize, true, kColourBlack, 30, method);
  DrawSwitchAtRowEnd(canvas, CurrentChannel() == pageType_, method);
  if (pageType_ != COMM_TYPE_LAN) return;
  const Rect authentication = AuthenticationRow(side);
  DrawPngInRect(canvas, kPictureCard, authentication);
  DrawRowText(canvas, "Authentication", kRowTextSize, true, kColourBlack, 30, authentication);
  DrawSwitchAtRowEnd(canvas, NeedAuth(), authentication);
}

void CCommunicationParameterDlg::OnLButtonUp(Point point) {
  const int side = pageRect().width();
  if (HitsRow(MethodRow(side), point)) {
    // Switching a method on switches the other off; switching the current one off leaves none.
    const int pageType = pageType_;
    WithSelectedTerminal(
        [pageType](ST_TerminalInfo& t) { t.commType = t.commType == pageType ? COMM_TYPE_NONE : pageType; });
  } else if (pageType_ == COMM_TYPE_LAN && HitsRow(AuthenticationRow(side), point)) {
    WithSelectedTerminal([](ST_TerminalInfo&) { g_needAuth = !g_needAuth; });
  } else {
    return;
  }
  renderPage();
}

intptr_t CCommunicationParameterDlg::onMessage(const Message& m) {
  if (m.id == WM_LBUTTONUP) {
    OnLButtonUp(ParamPoint(m.lParam));
    return 0;
  }
  return OwnerDrawnPage::onMessage(m);
}

int RunCommunicationParameterPage(int pageType) {
  CCommunicationParameterDlg page(pageType);
  return page.runPage();
}
