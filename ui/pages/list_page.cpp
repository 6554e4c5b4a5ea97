#include "ui/pages/list_page.h"

namespace tb::ui {

intptr_t ListPage::onMessage(const Message& message) {
  switch (message.id) {
    case WM_LBUTTONDOWN:
      if (list_.press(ParamPoint(message.lParam))) SetCapture(handle());
      return 0;
    case WM_MOUSEMOVE:
      if (list_.move(ParamPoint(message.lParam))) renderPage();
      return 0;
    case WM_LBUTTONUP:
      if (list_.release()) ReleaseCapture();
      onClick(ParamPoint(message.lParam));
      return 0;
    case WM_DESTROY:
      list_.image().release();
      break;
  }
  return OwnerDrawnPage::onMessage(message);
}

}  // namespace tb::ui
