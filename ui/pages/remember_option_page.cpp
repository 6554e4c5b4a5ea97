/*
 * The page reads the offers of one service type from the terminal database and keeps each choice
 * in two places: a rule in the settings database and the target fields of the calling row in
 * g_categoryServiceRows. Saving, forgetting and the automatic choice of a sole offer all update
 * both. SetServiceType has to come first, because the window title and the query are built from
 * its text.
 */
#include "ui/pages/remember_option_page.h"

#include <cstring>

#include "platform/text.h"
#include "platform/ui/window.h"
#include "runtime/process_objects.h"
#include "store/setting_db.h"
#include "store/terminal_db.h"
#include "ui/draw_helpers.h"
#include "ui/pages/remember_choices.h"
#include "ui/pages/service_page_parts.h"

using namespace tb::ui;
using namespace tb::ui::service_pages;

namespace {

constexpr size_t kServiceTypeSize = 64;  // the type text, terminator included
constexpr char kTitlePrefix[] = "Remember Option--";

}  // namespace

CRememberOptionDlg::CRememberOptionDlg() : RadioListPage("", "Forget it") {}

void CRememberOptionDlg::SetServiceType(int index, const char* serviceType) {
  callerIndex_ = index;
  // Null counts as an empty type, for which loadRows leaves the list empty.
  serviceType_.assign(serviceType != nullptr ? serviceType : "");
  if (serviceType_.size() >= kServiceTypeSize) serviceType_.resize(kServiceTypeSize - 1);
}

bool CRememberOptionDlg::onInitDialog() {
  const bool opened = OwnerDrawnPage::onInitDialog();
  // The constructor gives the base an empty title suffix because the type is not known then; the
  // full title is set here, once the base has done its own start-up.
  SetWindowText(handle(), kTitlePrefix + serviceType_);
  return opened;
}

void CRememberOptionDlg::setCallerTarget(const std::string& sn, const std::string& name) const {
  // The index is checked at each use, not when it is set. With the initial -1, or an index past
  // the end, no row is touched and the rule alone is kept.
  if (callerIndex_ < 0 || static_cast<size_t>(callerIndex_) >= g_categoryServiceRows.size()) return;
  ST_CategoryServiceRow& caller = g_categoryServiceRows[static_cast<size_t>(callerIndex_)];
  tb::CopyText(caller.targetSn, sn);
  tb::CopyText(caller.targetName, name);
}

void CRememberOptionDlg::loadRows() {
  rows_.clear();
  if (serviceType_.empty()) return;
  const remember::RememberView view = remember::CurrentRememberView();
  tb::store::ResultTable offers;
  // Only in the designated view is the query held to the preferred terminal; otherwise the first
  // half of the OR lets every terminal through.
  if (CTerminalDB::GetInstance()->QueryTable(
          "SELECT sn, packageName, serviceId FROM terminal_service WHERE serviceType = ?1 AND (?2 = '' OR sn = ?2) "
          "ORDER BY tsId;",
          {serviceType_.c_str(), view.designatedView() ? view.preferred.c_str() : ""}, offers) != 0) {
    return;  // no offer
  }
  enum { kSn, kPackageName, kServiceId };
  for (int r = 0; r < offers.rows(); ++r) {
    if (offers.cell(r, kSn)[0] == '\0') continue;
    ST_ServiceOptionRow row;
    // Placed by the rows kept so far, not by r, so a skipped record leaves no gap: if the second
    // of three is skipped, the third takes position 1.
    row.rect = rowRect(static_cast<int>(rows_.size()));
    row.sn = offers.cell(r, kSn);
    row.packageName = offers.cell(r, kPackageName);
    row.serviceId = offers.cell(r, kServiceId);
    rows_.push_back(row);
  }
  // A sole offer is the only choice there is: remembered at once.
  if (rows_.size() == 1) {
    ST_ServiceOptionRow& sole = rows_.front();
    sole.selected = true;
    setCallerTarget(sole.sn, sole.serviceId);
    remember::RememberServiceOption(sole.sn, serviceType_, sole.packageName, sole.serviceId);
  }
  // A result of 0 means a rule for exactly this service was found. Several rows can match, so more
  // than one may start out checked; a row click then reduces them to one.
  for (ST_ServiceOptionRow& row : rows_) {
    if (CSettingDB::GetInstance()->SelectRememberServiceUnique(row.sn.c_str(), serviceType_.c_str(),
                                                               row.packageName.c_str(), row.serviceId.c_str()) == 0) {
      row.selected = true;
    }
  }
}

void CRememberOptionDlg::DrawList() {
  Surface& image = list_.resetImage(card().width());
  Canvas canvas(image);
  canvas.fillRect(Rect{0, 0, image.width(), image.height()}, kColourCard);
  for (const ST_ServiceOptionRow& row : rows_) {
    // Text is centred on the radio's 20 pixels. For a row at top 0 the radio covers 0 to 20, the
    // separator lies at 25 and the next row starts at 30.
    const Rect radioBand{row.rect.left, row.rect.top, row.rect.right, row.rect.top + kRadioSide};
    DrawRadio(canvas, row.selected, row.rect.left, row.rect.top);
    DrawTextFrom(canvas, row.sn.c_str(), kColourGrey, row.rect.left + kTextLeft, radioBand);
    DrawTextFrom(canvas, row.serviceId.c_str(), kColourBlack, row.rect.left + row.rect.width() / 2, radioBand);
    DrawSeparator(canvas, row.rect.left + 10, row.rect.right - 10, row.rect.top + kSeparatorDrop);
  }
}

void CRememberOptionDlg::saveRow(const ST_ServiceOptionRow& row) {
  setCallerTarget(row.sn, row.serviceId);
  remember::RememberServiceOption(row.sn, serviceType_, row.packageName, row.serviceId);
}

void CRememberOptionDlg::onOwnButton() {
  // Unlike Save, which stops at the first checked row, this goes through them all, since loadRows
  // may have checked several. The page then closes even if none was checked.
  for (ST_ServiceOptionRow& row : rows_) {
    if (!row.selected) continue;
    row.selected = false;
    setCallerTarget("", "");
    remember::ForgetServiceOption(row.sn, serviceType_, row.packageName, row.serviceId);
  }
  DrawList();
  renderPage();
  onCancel();
}
