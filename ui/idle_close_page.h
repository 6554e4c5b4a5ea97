// The idle close every page shares: a page cancels itself IdleCloseMs() (40 s) after its timer was
// last started, whatever happens on it meanwhile, and stops the timer when it is destroyed. Base
// is the window the page is made of: Window for the owner-drawn pages, StandardDialog for the
// small dialogs.
#pragma once

#include <cstdint>

#include "platform/ui/window.h"
#include "ui/draw_helpers.h"

namespace tb::ui {

template <class Base>
class IdleClosePage : public Base {
 public:
  using Base::Base;

 protected:
  // Starts the idle close anew: the page cancels itself a full IdleCloseMs() from now.
  void restartIdleClose() {
    stopIdleClose();
    this->setTimer(TIMER_IDLE_CLOSE, IdleCloseMs());
  }
  void stopIdleClose() { this->killTimer(TIMER_IDLE_CLOSE); }

  intptr_t onMessage(const Message& m) override {
    switch (m.id) {
      case WM_TIMER:
        if (static_cast<uintptr_t>(m.wParam) == TIMER_IDLE_CLOSE) {
          stopIdleClose();
          this->onCancel();
          return 0;
        }
        break;
      case WM_DESTROY:
        stopIdleClose();
        break;
    }
    return Base::onMessage(m);
  }
};

}  // namespace tb::ui
