// The list pages of the remember choices (preferred terminal, remember option): a white card
// holding a drag-scrolled list of radio rows, and under it Save, Cancel and, on some pages, a
// button of the page's own at the left. A row click checks that row alone; Save acts on the
// checked row and closes the page; Cancel closes it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ui/pages/list_page.h"
#include "ui/pages/service_page_parts.h"

namespace tb::ui {

class ChoiceListPage : public ListPage {
 public:
  // ownButton: the text of the page's own button, or null for none.
  ChoiceListPage(std::string titleSuffix, const char* ownButton);

  PageLook look() override;

 protected:
  // Rows are kRowHeight apart; each is drawn kRowDrawnHeight high from kRowLeft, its text
  // kTextLeft from the row's left and its separator kSeparatorDrop below its top.
  static constexpr int kRowHeight = 30;
  static constexpr int kRowLeft = 10;
  static constexpr int kRowDrawnHeight = 20;
  static constexpr int kTextLeft = 40;
  static constexpr int kSeparatorDrop = 25;

  // The rectangle of row k in list coordinates.
  Rect rowRect(int k) const;
  const Rect& card() const { return card_; }

  // Reads the rows anew (the card is laid out by then).
  virtual void loadRows() = 0;
  virtual size_t rowCount() const = 0;
  // Draws the rows into the list image.
  virtual void DrawList() = 0;
  // Save: acts on the checked row, if any.
  virtual void saveCheckedRow() = 0;
  // Checks the row under point (page coordinates) alone; false when no row is there.
  virtual bool checkRowAt(Point point) = 0;
  // The page's own button was clicked.
  virtual void onOwnButton() {}

  void layoutPage() override;
  void drawPage(Canvas& canvas) override;

 private:
  struct Button {
    const char* text;
    Rect rect;
  };
  std::vector<Button> buttons() const;
  void onClick(Point point) final;

  const char* ownButton_;
  Rect card_;
  Rect own_;
  Rect save_;
  Rect cancel_;
};

// The rows of a choice list page; a Row has its rectangle (list coordinates) as `rect` and its
// check as `selected`.
template <class Row>
class RadioListPage : public ChoiceListPage {
 public:
  using ChoiceListPage::ChoiceListPage;

  const std::vector<Row>& rows() const { return rows_; }

 protected:
  // Save on the first checked row.
  virtual void saveRow(const Row& row) = 0;
  // A row click has just checked row.
  virtual void rowChecked(const Row& row) { (void)row; }

  size_t rowCount() const override { return rows_.size(); }

  void saveCheckedRow() override {
    for (const Row& row : rows_) {
      if (!row.selected) continue;
      saveRow(row);
      return;
    }
  }

  bool checkRowAt(Point point) override {
    const int hit = service_pages::RowUnder(list_, rows_, point);
    if (hit < 0) return false;
    for (Row& row : rows_) row.selected = false;
    Row& checked = rows_[static_cast<size_t>(hit)];
    checked.selected = true;
    rowChecked(checked);
    return true;
  }

  std::vector<Row> rows_;
};

}  // namespace tb::ui
