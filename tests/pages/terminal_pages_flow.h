// What the user does with the selection window's menus and the terminal pages, run end to end
// through either backend: the headless one with injected input, or an X server with XTest.
#pragma once

#include <string>

#include "platform/ui/ui_types.h"

namespace pagetest {

// How a click, a drag or Escape reaches a window: client coordinates of the window, whose frame
// on the screen is given. Text and editing keys are injected on both backends, as the clipboard
// and a keyboard would give them.
class PageInput {
 public:
  virtual ~PageInput() = default;
  virtual void click(tb::ui::WindowHandle window, const tb::ui::Rect& frame, tb::ui::Point at) = 0;
  virtual void drag(tb::ui::WindowHandle window, const tb::ui::Rect& frame, tb::ui::Point from, tb::ui::Point to) = 0;
  virtual void escape(tb::ui::WindowHandle window, const tb::ui::Rect& frame) = 0;
};

// Clicks a terminal's icon in the window; on its detail page turns a service off (stored at
// once), asks the terminal (the simulated one on simHost) to show itself, renames it with a
// non-ASCII alias on the alias page, and closes the page; the window stays open.
void RunDetailPageFlow(PageInput& input, const std::string& simHost);

// The channel drop-down switches USB and LAN discovery (forgetting the remembered choices), the
// remember pop-up sets the mode, and a drag in the list view scrolls it without choosing.
// lanAddress: the loopback address LAN discovery binds.
void RunWindowMenusFlow(PageInput& input, const std::string& lanAddress);

}  // namespace pagetest
