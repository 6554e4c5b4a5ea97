#include "ui/pages/preferences_page.h"

#include <algorithm>
#include <utility>

#include "exchange/current_terminal.h"
#include "resources/resource_ids.h"
#include "runtime/log.h"
#include "store/setting_options.h"
#include "ui/draw_helpers.h"
#include "ui/pages/settings_page_look.h"

using namespace tb::ui;
using namespace tb::resources;

namespace {

constexpr Size kIllustrationSize{210, 210};
// Below the illustrations: their label, their radio and the card's foot.
constexpr int kBelowIllustration = 10 + 10 + 20 + 8;
constexpr int kRadioSide = 20;
constexpr double kTextSize = 14;

constexpr char kShowSettingKey[] = "SHOW_SETTING";
constexpr char kShowRememberKey[] = "SHOW_REMEMBER";

bool ListView() {
  return WithSelectedTerminal([](const ST_TerminalInfo&) { return g_viewMode; });
}

void SetListView(bool on) {
  WithSelectedTerminal([on](ST_TerminalInfo&) { g_viewMode = on; });
}

// Flips one show flag of the setting options and stores it at once.
void ToggleShowFlag(bool ST_SettingOption::*optionFlag, const char* key) {
  const bool on = ChangeSettingOptions([&](ST_SettingOption& options) {
    options.*optionFlag = !(options.*optionFlag);
    return options.*optionFlag;
  });
  const int rc = SetSettingValue(key, on ? "true" : "false");
  if (rc != 0) LogPrintf("Preferences: storing %s failed (%d)\n", key, rc);
}

}  // namespace

CPreferencesDlg::CPreferencesDlg() : OwnerDrawnPage(" - Preferences") {}

CPreferencesDlg::Layout CPreferencesDlg::LayoutFor(int s) {
  const int a = (s - 120) / 2;
  return Layout{Rect{20, 50, a + 20, a + 50}, Rect{a + 60, 50, 2 * a + 60, a + 50}, Rect{20, a + 70, s - 40, a + 120},
                Rect{20, a + 140, s - 40, a + 190}};
}

void CPreferencesDlg::layoutPage() {
  layout_ = LayoutFor(pageRect().width());
  // The stored flags count, not what the options held: a missing or empty row reads as on.
  bool showSetting = true, showRemember = true;
  GetSettingFlag(kShowSettingKey, &showSetting);
  GetSettingFlag(kShowRememberKey, &showRemember);
  ChangeSettingOptions([&](ST_SettingOption& options) {
    options.showSetting = showSetting;
    options.showRemember = showRemember;
  });
}

// The illustrations' side: 210 px, or less when the card (as tall as half the page less 60) would
// not hold them with their labels and radios, as on a short screen.
int CPreferencesDlg::IllustrationSide(int pictureY, int labelHeight) const {
  const int s = pageRect().width();
  const int cardBottom = 50 + (s - 120) / 2;
  return std::clamp(cardBottom - pictureY - labelHeight - kBelowIllustration, 0, kIllustrationSize.cx);
}

PageLook CPreferencesDlg::look() {
  const int s = pageRect().width();
  const int a = (s - 120) / 2;
  const Rect heading = PageTextBox("Services Display", kTextSize, false, 30, 60);
  const int pictureY = 50 + 20 + heading.height();
  const int labelHeight = PageTextBox("List view", kTextSize, false, 0, 0).height();
  const int side = IllustrationSide(pictureY, labelHeight);
  const int labelY = pictureY + side + 10;
  const int radioY = labelY + labelHeight + 10;
  CardLook display{RectOf(20, 50, s - 60, a), heading, {}};
  for (const Rect& box : {layout_.radarBox, layout_.listBox}) {
    display.inside.push_back(RectOf(box.left + (box.width() - side) / 2, pictureY, side, side));
    display.inside.push_back(RectOf(box.left + (box.width() - kRadioSide) / 2, radioY, kRadioSide, kRadioSide));
  }
  PageLook look{{display}, {}};
  for (const auto& [row, text] : {std::pair{layout_.settingsRow, "Show Setting Icon"},
                                  std::pair{layout_.rememberRow, "Show Remember Option"}})
    look.cards.push_back(
        CardLook{row, {}, {RowTextBox(text, kTextSize, false, row.left + 10, row), PictureAtRowEnd(kSwitchSize, row)}});
  return look;
}

void CPreferencesDlg::drawPage(Canvas& canvas) {
  const int s = pageRect().width();
  const int a = (s - 120) / 2;
  DrawPng(canvas, kPictureCard, 20, 50, s - 60, a);
  DrawPageText(canvas, "Services Display", kTextSize, false, kColourBlue, 30, 60);

  const int pictureY = 50 + 20 + PageTextBox("Services Display", kTextSize, false, 30, 60).height();
  const struct {
    const Rect& box;
    int picture;
    const char* label;
    bool chosen;
  } views[] = {{layout_.radarBox, kPictureRadarIllustration, "Radar view", !ListView()},
               {layout_.listBox, kPictureListIllustration, "List view", ListView()}};
  const int labelHeight = PageTextBox("List view", kTextSize, false, 0, 0).height();
  const int side = IllustrationSide(pictureY, labelHeight);
  const int labelY = pictureY + side + 10;
  const int radioY = labelY + labelHeight + 10;
  for (const auto& view : views) {
    const int boxSide = view.box.width();
    DrawPng(canvas, view.picture, view.box.left + (boxSide - side) / 2, pictureY, side, side);
    const SizeF label = MeasurePageText(canvas, view.label, kTextSize, false);
    DrawPageText(canvas, view.label, kTextSize, false, kColourGrey,
                 static_cast<int>(view.box.left + (boxSide - label.width) * 0.5), labelY);
    DrawPng(canvas, view.chosen ? kPictureRadioChecked : kPictureRadioUnchecked,
            view.box.left + (boxSide - kRadioSide) / 2, radioY, kRadioSide, kRadioSide);
  }

  const ST_SettingOption options = SettingOptionsSnapshot();
  const struct {
    const Rect& row;
    const char* text;
    bool on;
  } rows[] = {{layout_.settingsRow, "Show Setting Icon", options.showSetting},
              {layout_.rememberRow, "Show Remember Option", options.showRemember}};
  for (const auto& r : rows) {
    DrawPngInRect(canvas, kPictureCard, r.row);
    DrawRowText(canvas, r.text, kTextSize, false, kColourBlack, r.row.left + 10, r.row);
    DrawSwitchAtRowEnd(canvas, r.on, r.row);
  }
}

void CPreferencesDlg::OnLButtonUp(Point point) {
  if (HitsRow(layout_.radarBox, point)) SetListView(false);
  else if (HitsRow(layout_.listBox, point)) SetListView(true);
  else if (HitsRow(layout_.settingsRow, point)) ToggleShowFlag(&ST_SettingOption::showSetting, kShowSettingKey);
  else if (HitsRow(layout_.rememberRow, point)) ToggleShowFlag(&ST_SettingOption::showRemember, kShowRememberKey);
  else return;
  renderPage();
}

intptr_t CPreferencesDlg::onMessage(const Message& m) {
  if (m.id == WM_LBUTTONUP) {
    OnLButtonUp(ParamPoint(m.lParam));
    return 0;
  }
  return OwnerDrawnPage::onMessage(m);
}

int RunPreferencesPage() {
  CPreferencesDlg page;
  return page.runPage();
}
