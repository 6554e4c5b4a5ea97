// Runs one owner-drawn page through its own runPage() on a thread of its own (page_probe.h), on
// whichever backend is selected, and reads what the screen shows of it: the same page rendered
// headless and shown by an X server must give the same pixels. Any page class with a public
// constructor can be run this way.
#pragma once

#include <chrono>

#include "page_probe.h"
#include "platform/ui/canvas.h"
#include "platform/ui/window.h"

namespace pagetest {

// A page run modally by its own runPage() until it ends or this object goes (then it is closed).
// Each input returns once the page has handled it.
template <class Page>
class PageThread : public PageRun<Page> {
 public:
  template <class... Args>
  explicit PageThread(Args... args) : PageRun<Page>([](Probed<Page>& page) { return page.runPage(); }, args...) {}

  void click(tb::ui::Point at) {
    PageRun<Page>::click(at);
    this->settle();
  }
  void drag(tb::ui::Point from, tb::ui::Point to) {
    PageRun<Page>::drag(from, to);
    this->settle();
  }
  // Whether the page ended within timeout.
  bool waitForEnd(std::chrono::milliseconds timeout) { return PageRun<Page>::waitForEnd(timeout) != kNotEnded; }
  tb::ui::Surface snapshot(const tb::ui::Surface* expected = nullptr) { return this->surface(expected); }
};

// Renders the page headless, then shows it on the X server; both frames, for the caller to
// compare and keep. Args are the page's constructor arguments.
struct RenderedPair {
  tb::ui::Surface headless;
  tb::ui::Surface shown;
};
template <class Page, class... Args>
RenderedPair RenderOnBothBackends(Args... args) {
  RenderedPair pair;
  tb::ui::SelectBackend(tb::ui::BackendKind::Headless);
  {
    PageThread<Page> page(args...);
    pair.headless = page.snapshot();
  }
  tb::ui::SelectBackend(tb::ui::BackendKind::X11);
  {
    PageThread<Page> page(args...);
    pair.shown = page.snapshot(&pair.headless);
  }
  return pair;
}

}  // namespace pagetest
