// Runs one of the window's pages modally on a thread of its own (as the selection window runs it
// on its thread), so a test can give it input and look at it on its own thread meanwhile.
#pragma once

#include "artifacts.h"
#include "test_support.h"

#include <gtest/gtest.h>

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

using namespace std::chrono_literals;

inline constexpr uint32_t kRunOnPage = tb::ui::WM_USER + 310;
inline constexpr uint32_t kScreenshotOfPage = tb::ui::WM_USER + 311;
inline constexpr uint32_t kSurfaceOfPage = tb::ui::WM_USER + 312;
// What PageRun::waitForEnd returns for a page that has not ended.
inline constexpr int kNotEnded = -100;

using tbtest::WaitUntil;

// A page with test hooks: it publishes its handle when it opens, counts the input it handled,
// runs functions sent to it and hands out what it shows (to a file or a surface), all on its own
// thread.
template <class Page>
class Probed : public Page {
 public:
  using Page::Page;
  std::atomic<tb::ui::WindowHandle> opened{nullptr};
  std::atomic<int> inputsHandled{0};

 protected:
  bool onInitDialog() override {
    const bool ok = Page::onInitDialog();
    opened = this->handle();
    return ok;
  }
  intptr_t onMessage(const tb::ui::Message& m) override {
    if (m.id == kRunOnPage) {
      (*reinterpret_cast<const std::function<void(Page&)>*>(m.lParam))(*this);
      return 0;
    }
    if (m.id == kScreenshotOfPage) {
      tb::ui::UpdateWindow(this->handle());
      return tb::ui::headless::SnapshotToPng(this->handle(), std::string(m.data)) ? 1 : 0;
    }
    if (m.id == kSurfaceOfPage) {
      tb::ui::UpdateWindow(this->handle());
      return tb::ui::headless::Snapshot(this->handle(), *reinterpret_cast<tb::ui::Surface*>(m.lParam)) ? 1 : 0;
    }
    const bool input = tb::ui::IsInputMessage(m.id);
    const intptr_t result = Page::onMessage(m);
    if (input) ++inputsHandled;
    return result;
  }
};

// Runs run(page) on a thread of its own; the page object lives as long as the run.
template <class Page>
class PageRun {
 public:
  template <class... Args>
  explicit PageRun(std::function<int(Probed<Page>&)> run, Args&&... args)
      : page_(std::make_unique<Probed<Page>>(std::forward<Args>(args)...)) {
    thread_ = std::thread([this, run] {
      result_ = run(*page_);
      ended_ = true;
    });
    WaitUntil([this] { return page_->opened.load() != nullptr || ended_.load(); });
  }
  ~PageRun() {
    if (!ended_.load() && handle() != nullptr) tb::ui::PostMessage(handle(), tb::ui::WM_CLOSE);
    thread_.join();
  }
  PageRun(const PageRun&) = delete;
  PageRun& operator=(const PageRun&) = delete;

  tb::ui::WindowHandle handle() const { return page_->opened.load(); }
  // Runs f on the page's thread once it has handled the input given so far.
  void onPage(const std::function<void(Page&)>& f) {
    settle();
    tb::ui::SendMessage(handle(), kRunOnPage, 0, reinterpret_cast<intptr_t>(&f));
  }
  bool screenshot(const std::string& name) {
    settle();
    return tb::ui::SendMessage(handle(), kScreenshotOfPage, 0, 0, tbtest::ArtifactPath(name)) == 1;
  }
  // What the screen shows of the page; on X11 read again until it equals expected (when given),
  // since the server shows a frame a little after it is drawn.
  tb::ui::Surface surface(const tb::ui::Surface* expected = nullptr) {
    settle();
    tb::ui::Surface shown;
    WaitUntil([&] {  // the caller's comparison says when it never showed expected
      tb::ui::SendMessage(handle(), kSurfaceOfPage, 0, reinterpret_cast<intptr_t>(&shown));
      return expected == nullptr || shown.samePixels(*expected);
    });
    return shown;
  }
  // The page's result, or kNotEnded when it did not end in time.
  int waitForEnd(std::chrono::milliseconds timeout = 10s) {
    return WaitUntil([this] { return ended_.load(); }, timeout) ? result_.load() : kNotEnded;
  }
  bool ended() const { return ended_.load(); }

  // Input, in client coordinates; settle() waits until the page handled it (or ended).
  void click(tb::ui::Point at) { count(tb::ui::headless::Click(handle(), at), 2); }
  void press(tb::ui::Point at) { count(tb::ui::headless::MouseDown(handle(), at), 1); }
  void move(tb::ui::Point at) { count(tb::ui::headless::MouseMove(handle(), at), 1); }
  void release(tb::ui::Point at) { count(tb::ui::headless::MouseUp(handle(), at), 1); }
  // Press, move (when the points differ) and release.
  void drag(tb::ui::Point from, tb::ui::Point to) {
    press(from);
    if (from.x != to.x || from.y != to.y) move(to);
    release(to);
  }
  void paste(const std::string& text) { count(tb::ui::headless::Paste(handle(), text), 1); }
  void type(const std::string& text) { count(tb::ui::headless::TypeText(handle(), text), static_cast<int>(text.size())); }
  void key(intptr_t virtualKey) { count(tb::ui::headless::KeyDown(handle(), virtualKey), 1); }
  void settle() {
    const ::testing::AssertionResult waited = WaitUntil(
        "the page to handle the " + std::to_string(given_) + " inputs given to it",
        [this] { return ended_.load() || page_->inputsHandled.load() >= given_; });
    if (!waited) ADD_FAILURE() << waited.message();
  }

 private:
  void count(bool queued, int inputs) {
    if (queued) given_ += inputs;
  }

  std::unique_ptr<Probed<Page>> page_;
  std::thread thread_;
  std::atomic<bool> ended_{false};
  std::atomic<int> result_{kNotEnded};
  int given_ = 0;
};

// The page shown above `under` once it opened (the foreground window), or null.
tb::ui::WindowHandle WaitForPageAbove(tb::ui::WindowHandle under, std::chrono::milliseconds timeout = 10s);

// The centre of a dialog control laid out at (x, y) with the size (width, height) in dialog units.
tb::ui::Point ControlCentre(int x, int y, int width, int height);

}  // namespace pagetest
