#include "ui/pages/category_display_page.h"

#include <cstdio>
#include <cstring>

#include "platform/text.h"
#include "platform/ui/window.h"
#include "resources/resource_ids.h"
#include "runtime/process_objects.h"
#include "store/setting_db.h"
#include "store/terminal_db.h"
#include "ui/draw_helpers.h"
#include "ui/pages/remember_choices.h"
#include "ui/pages/remember_option_page.h"
#include "ui/pages/service_page_parts.h"

char g_currentServiceCategory[64] = {};

using namespace tb::ui;
using namespace tb::resources;
using namespace tb::ui::service_pages;

namespace {

constexpr char kHeading[] = "Remember Options";
constexpr int kListTop = 35;  // below the card's top edge, under its heading

constexpr int kRowHeight = 40;
constexpr int kRowLeft = 10;
constexpr int kRowDrawnHeight = 30;
constexpr int kTypeLeft = 50;
constexpr int kTargetLeft = 300;
constexpr int kMaxServiceTypes = 10000;
constexpr size_t kTargetTextSize = 64;  // the target line: at most 63 characters

struct CategoryTitle {
  const char* category;
  const char* title;
};
constexpr CategoryTitle kCategoryTitles[] = {
    {"FINANCIAL", " - Financial Service"},
    {"DEVICE", " - Device Service"},
    {"SYSTEM", " - System Service"},
    {"ADMINISTRATIVE", " - Administrative Service"},
    {"GENERAL", " - General Service"},
};
constexpr char kOtherCategoryTitle[] = " - Other Service";

const char* CategoryTitleSuffix(const char* category) {
  for (const CategoryTitle& entry : kCategoryTitles)
    if (std::strcmp(entry.category, category) == 0) return entry.title;
  return kOtherCategoryTitle;
}

// The service types of a category in the order of the first serial number offering each.
void ReadServiceTypes(const std::string& preferred, std::vector<std::string>& types) {
  tb::store::ResultTable table;
  const std::string limit = std::to_string(kMaxServiceTypes);
  if (CTerminalDB::GetInstance()->QueryTable(
          ("SELECT serviceType, MIN(sn) AS firstSn FROM terminal_service WHERE category = ?1 AND (?2 = '' OR sn = ?2) "
           "GROUP BY serviceType ORDER BY firstSn, MIN(tsId) LIMIT " + limit + ";").c_str(),
          {g_currentServiceCategory, preferred.c_str()}, table) != 0) {
    return;  // a failed read shows no row
  }
  for (int r = 0; r < table.rows(); ++r)
    if (table.cell(r, 0)[0] != '\0') types.emplace_back(table.cell(r, 0));
}

// The offers of a type: how many, and in the designated view the sole one's terminal and name.
void ReadOffers(const std::string& type, const remember::RememberView& view, ST_CategoryServiceRow& row) {
  tb::store::ResultTable offers;
  if (CTerminalDB::GetInstance()->QueryTable(
          "SELECT sn, serviceName FROM terminal_service WHERE serviceType = ?1 AND (?2 = '' OR sn = ?2) ORDER BY tsId;",
          {type.c_str(), view.designatedView() ? view.preferred.c_str() : ""}, offers) != 0) {
    return;  // available stays 0
  }
  row.available = offers.rows();
  if (view.designatedView() && offers.rows() == 1) {
    tb::CopyText(row.targetSn, offers.cell(0, 0));
    tb::CopyText(row.targetName, offers.cell(0, 1));
  }
}

// The remembered target: the last rule of the type (in the designated view, of the preferred
// terminal) names it.
void ReadRememberedTarget(const tb::store::ResultTable& rules, const remember::RememberView& view,
                          ST_CategoryServiceRow& row) {
  enum { kSn = 1, kServiceType = 2, kServiceId = 4 };
  for (int r = 0; r < rules.rows(); ++r) {
    if (std::strcmp(rules.cell(r, kServiceType), row.serviceType) != 0) continue;
    if (view.designatedView() && view.preferred != rules.cell(r, kSn)) continue;
    tb::CopyText(row.targetSn, rules.cell(r, kSn));
    tb::CopyText(row.targetName, rules.cell(r, kServiceId));
  }
}

}  // namespace

std::string CategoryPageTitle(const char* category) {
  return std::string("Lumarex Connect") + CategoryTitleSuffix(category != nullptr ? category : "");
}

CCategoryDisplayDlg::CCategoryDisplayDlg() : ListPage(CategoryTitleSuffix(g_currentServiceCategory)) {}

bool CCategoryDisplayDlg::onInitDialog() {
  remember::DropPairingOnSerialLine();
  return OwnerDrawnPage::onInitDialog();
}

void CCategoryDisplayDlg::layoutPage() {
  const int w = pageRect().width();
  const int h = pageRect().height();
  card_ = Rect{20, 20, w - 40, h - 40};  // its right edge where every other page's card ends
  LoadServiceRows();
  // The list starts under the card's heading.
  list_.layout(Rect{card_.left + 10, card_.top + kListTop, card_.right - 20, h - 70}, kRowHeight,
               static_cast<int>(serviceTypes_.size()), h);
  DrawServiceList();
}

void CCategoryDisplayDlg::LoadServiceRows() {
  g_categoryServiceRows.clear();
  serviceTypes_.clear();
  const remember::RememberView view = remember::CurrentRememberView();
  ReadServiceTypes(view.designatedView() ? view.preferred : std::string(), serviceTypes_);

  tb::store::ResultTable rules;
  const bool haveRules =
      CSettingDB::GetInstance()->database().QueryTable("SELECT * FROM remember_service ;", {}, rules) == 0;
  for (size_t i = 0; i < serviceTypes_.size(); ++i) {
    const int top = kRowHeight * static_cast<int>(i);
    ST_CategoryServiceRow row{};
    row.left = kRowLeft;
    row.top = top;
    row.right = card_.width() - kRowLeft;
    row.bottom = top + kRowDrawnHeight;
    tb::CopyText(row.serviceType, serviceTypes_[i]);
    ReadOffers(serviceTypes_[i], view, row);
    if (haveRules) ReadRememberedTarget(rules, view, row);
    g_categoryServiceRows.push_back(row);
  }
}

void CCategoryDisplayDlg::DrawServiceList() {
  Surface& image = list_.resetImage(card_.width());
  Canvas canvas(image);
  canvas.fillRect(Rect{0, 0, image.width(), image.height()}, kColourCard);
  for (size_t f = 0; f < g_categoryServiceRows.size(); ++f) {
    const ST_CategoryServiceRow& row = g_categoryServiceRows[f];
    const int y0 = kRowHeight * static_cast<int>(f);
    const int w = row.right - row.left;
    const Rect band{0, y0, w, y0 + kRowHeight};
    DrawPng(canvas, kPictureServiceIcon, 10, y0 + 5, kChevronSide, kChevronSide);
    const std::string type(tb::FieldView(row.serviceType));
    DrawTextFrom(canvas, type.c_str(), kColourBlack, kTypeLeft, band);
    char target[kTargetTextSize];
    if (row.targetSn[0] != '\0') {
      std::snprintf(target, sizeof target, "%s\n(%s)", std::string(tb::FieldView(row.targetName)).c_str(),
                    std::string(tb::FieldView(row.targetSn)).c_str());
    } else {
      tb::CopyText(target, "No default target");
    }
    DrawTextFrom(canvas, target, kColourGrey, kTargetLeft, band);
    if (row.available > 0) {
      char available[32];
      std::snprintf(available, sizeof available, "%d available", row.available);
      DrawTextEndingAt(canvas, available, kColourGrey, w - kChevronSide, band);
    }
    DrawChevron(canvas, band);
    DrawSeparator(canvas, 10, w - 10, y0 + kRowHeight);
  }
}

PageLook CCategoryDisplayDlg::look() {
  return PageLook{{CardLook{card_, HeadingBox(), {list_.viewport()}}}, {}};
}

Rect CCategoryDisplayDlg::HeadingBox() const {
  return PageTextBox(kHeading, kTextSize, false, card_.left + kCardInset, card_.top + kCardHeadingTop);
}

void CCategoryDisplayDlg::drawPage(Canvas& canvas) {
  DrawPngInRect(canvas, kPictureCard, card_);
  const Rect heading = HeadingBox();
  DrawTextAtTopLeft(canvas, kHeading, kColourBlack, heading);
  list_.paintInto(canvas);
}

void CCategoryDisplayDlg::onClick(Point point) {
  const int hit = RowUnder(list_, g_categoryServiceRows, point, [](const ST_CategoryServiceRow& row) {
    return Rect{row.left, row.top, row.right, row.bottom};
  });
  if (hit < 0 || serviceTypes_.empty()) return;
  runAbove([&] {
    CRememberOptionDlg option;
    option.SetServiceType(hit, g_categoryServiceRows[static_cast<size_t>(hit)].serviceType);
    return option.runPage();
  });
  // The rows are not read again: the option page wrote its choice into the row.
  DrawServiceList();
  renderPage();
}

int RunCategoryDisplayPage() {
  CCategoryDisplayDlg page;
  return page.runPage();
}
