// Runs one owner-drawn page on a thread of its own, on whichever backend is selected, and reads
// what the screen shows of it: the same page rendered headless and shown by an X server must
// give the same pixels. Any page class with a public constructor can be run this way.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/ui/canvas.h"
#include "platform/ui/headless.h"
#include "platform/ui/window.h"

namespace pagetest {

inline constexpr uint32_t kSnapshotMessage = tb::ui::WM_USER + 411;
inline constexpr uint32_t kRunOnPageMessage = tb::ui::WM_USER + 412;

// The page with its test hooks: its handle once it is open, the button releases it has handled,
// and snapshots and code run on its own thread.
template <class Page>
class Observed : public Page {
 public:
  using Page::Page;
  std::atomic<tb::ui::WindowHandle> opened{nullptr};
  std::atomic<int> releasesHandled{0};

 protected:
  bool onInitDialog() override {
    const bool ok = Page::onInitDialog();
    opened = this->handle();
    return ok;
  }
  intptr_t onMessage(const tb::ui::Message& m) override {
    if (m.id == kRunOnPageMessage) {
      (*reinterpret_cast<const std::function<void(Observed&)>*>(m.lParam))(*this);
      return 0;
    }
    if (m.id != kSnapshotMessage) {
      const intptr_t result = Page::onMessage(m);
      if (m.id == tb::ui::WM_LBUTTONUP) ++releasesHandled;
      return result;
    }
    tb::ui::UpdateWindow(this->handle());
    return tb::ui::headless::Snapshot(this->handle(), *reinterpret_cast<tb::ui::Surface*>(m.lParam)) ? 1 : 0;
  }
};

// A page run modally on a thread of its own until it ends or this object goes (then it is closed).
template <class Page>
class PageThread {
 public:
  template <class... Args>
  explicit PageThread(Args... args) : page_(std::make_unique<Observed<Page>>(args...)) {
    thread_ = std::thread([this] {
      result_ = page_->runPage();
      ended_ = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (page_->opened.load() == nullptr && !ended_.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~PageThread() {
    if (!ended_.load() && handle() != nullptr) tb::ui::PostMessage(handle(), tb::ui::WM_CLOSE);
    thread_.join();
  }
  PageThread(const PageThread&) = delete;
  PageThread& operator=(const PageThread&) = delete;

  tb::ui::WindowHandle handle() const { return page_->opened.load(); }
  bool ended() const { return ended_.load(); }
  int result() const { return result_.load(); }

  // Injected input (headless backend), returning once the page has handled the release.
  void click(tb::ui::Point at) { drag(at, at); }
  void drag(tb::ui::Point from, tb::ui::Point to) {
    const int before = page_->releasesHandled.load();
    tb::ui::headless::MouseDown(handle(), from);
    if (from.x != to.x || from.y != to.y) tb::ui::headless::MouseMove(handle(), to);
    tb::ui::headless::MouseUp(handle(), to);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (page_->releasesHandled.load() == before && !ended_.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Runs f on the page's thread (nothing when the page has gone).
  void onPage(const std::function<void(Observed<Page>&)>& f) {
    tb::ui::SendMessage(handle(), kRunOnPageMessage, 0, reinterpret_cast<intptr_t>(&f));
  }
  // Waits until the page has ended; false when it did not within timeout.
  bool waitForEnd(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ended_.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ended_.load();
  }

  // What the screen shows of the page; on X11 read again until it equals expected (when given),
  // since the server shows a frame a little after it is drawn.
  tb::ui::Surface snapshot(const tb::ui::Surface* expected = nullptr) {
    tb::ui::Surface shown;
    for (int attempt = 0; attempt < 40; ++attempt) {
      tb::ui::SendMessage(handle(), kSnapshotMessage, 0, reinterpret_cast<intptr_t>(&shown));
      if (expected == nullptr || shown.samePixels(*expected)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return shown;
  }

 private:
  std::unique_ptr<Observed<Page>> page_;
  std::thread thread_;
  std::atomic<bool> ended_{false};
  std::atomic<int> result_{-1};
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
