// A page that shows every picture and the text alignments: the headless and X11 tests render it
// and compare what each backend shows.
#pragma once

#include "platform/ui/window.h"

namespace tbtest {

constexpr int kDemoWidth = 900;
constexpr int kDemoHeight = 960;

// Draws the demo page on canvas (kDemoWidth by kDemoHeight).
void DrawDemoPage(tb::ui::Canvas& canvas);

// A window that paints the demo page and counts the clicks it gets.
class DemoWindow : public tb::ui::Window {
 public:
  int clicks = 0;
  tb::ui::Point lastClick;

 protected:
  void onPaint(tb::ui::Canvas& canvas) override { DrawDemoPage(canvas); }
  intptr_t onMessage(const tb::ui::Message& m) override;
};

}  // namespace tbtest
