// The connection page (CConnectionSettingDlg), which shows whether USB or LAN is the current
// channel, and the method page (CCommunicationParameterDlg) it opens for one of them, which
// switches that method on or off and, for LAN, whether a terminal must be paired before use.
// Changes take effect in memory at once; the selection window saves them with its local setting.
#pragma once

#include "ui/owner_drawn_page.h"

class CConnectionSettingDlg : public tb::ui::OwnerDrawnPage {
 public:
  CConnectionSettingDlg();

  static tb::ui::Rect UsbRow(int side) { return tb::ui::Rect{20, 20, side - 40, 70}; }
  static tb::ui::Rect LanRow(int side) { return tb::ui::Rect{20, 90, side - 40, 140}; }

 protected:
  tb::ui::PageLook look() override;
  void drawPage(tb::ui::Canvas& canvas) override;
  intptr_t onMessage(const tb::ui::Message& message) override;

 private:
  void OnLButtonUp(tb::ui::Point point);
};

class CCommunicationParameterDlg : public tb::ui::OwnerDrawnPage {
 public:
  // pageType is the channel type the method row switches: 1 USB, 2 LAN, 3 UART, 4 Bluetooth; any
  // other shows as USB.
  explicit CCommunicationParameterDlg(int pageType);

  static tb::ui::Rect MethodRow(int side) { return tb::ui::Rect{20, 20, side - 40, 70}; }
  static tb::ui::Rect AuthenticationRow(int side) { return tb::ui::Rect{20, 90, side - 40, 140}; }

 protected:
  tb::ui::PageLook look() override;
  void drawPage(tb::ui::Canvas& canvas) override;
  intptr_t onMessage(const tb::ui::Message& message) override;

 private:
  void OnLButtonUp(tb::ui::Point point);
  int pageType_;
};

// Run modally on the calling (window) thread; IDOK, IDCANCEL, or -1 when it cannot open.
int RunConnectionSettingPage();
int RunCommunicationParameterPage(int pageType);
