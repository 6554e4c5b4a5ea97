// The common pattern of every owner-drawn page: a square page of side g_dialogWidth at the
// screen's top-left corner, titled "Lumarex Connect" and the page's suffix, drawn whole into a
// back buffer that WM_PAINT copies to the window, and cancelled after 40 s without a page above
// it.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/window.h"

namespace tb::ui {

class OwnerDrawnPage : public Window {
 public:
  explicit OwnerDrawnPage(std::string titleSuffix) : titleSuffix_(std::move(titleSuffix)) {}
  ~OwnerDrawnPage() override;

  // Runs the page modally on the calling thread; IDOK, IDCANCEL, or -1 when it cannot open.
  int runPage();

  // Runs run (which opens a page above this one) with the idle close paused, and restarts it
  // for a full 40 s afterwards.
  int runAbove(const std::function<int()>& run);

  const Rect& pageRect() const { return pageRect_; }
  Surface& backBuffer() { return backBuffer_; }

 protected:
  // Lays the page out once its rectangle is known.
  virtual void layoutPage() {}
  // Draws everything on top of the page background.
  virtual void drawPage(Canvas& canvas) = 0;
  // Makes the back buffer anew, draws the page into it and marks the window for painting.
  void renderPage();

  bool onInitDialog() override;
  intptr_t onMessage(const Message& message) override;
  void onPaint(Canvas& canvas) override;

 private:
  std::string titleSuffix_;
  Rect pageRect_;
  Surface backBuffer_;
};

}  // namespace tb::ui
