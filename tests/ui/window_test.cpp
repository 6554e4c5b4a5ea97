// Thread queues, sends and posts, timers, modal loops and capture on the headless backend.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "platform/ui/headless.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"
#include "test_support.h"

namespace {

using namespace tb::ui;
using namespace std::chrono_literals;

constexpr uint32_t WM_PROBE = WM_USER + 1;

// A window that records every message it handles (by id, with wParam) and lets a test hook in.
class RecordingWindow : public Window {
 public:
  struct Entry {
    uint32_t id;
    intptr_t wParam;
    Point point;
  };

  std::vector<Entry> entries() {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_;
  }
  std::vector<intptr_t> wParamsOf(uint32_t id) {
    std::vector<intptr_t> out;
    for (auto& e : entries()) {
      if (e.id == id) out.push_back(e.wParam);
    }
    return out;
  }
  std::function<intptr_t(const Message&)> hook;

  bool make(Rect frame = RectOf(0, 0, 200, 100)) {
    WindowOptions o;
    o.frame = frame;
    return create(o);
  }

 protected:
  intptr_t onMessage(const Message& m) override {
    if (m.id != WM_PAINT && m.id != WM_ACTIVATE) {
      std::lock_guard<std::mutex> guard(lock_);
      entries_.push_back(Entry{m.id, m.wParam, ParamPoint(m.lParam)});
    }
    if (hook) {
      if (intptr_t r = hook(m)) return r;
    }
    return defaultHandling(m);
  }

 private:
  std::mutex lock_;  // guards entries_
  std::vector<Entry> entries_;
};

std::chrono::milliseconds Elapsed(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
}

TEST(WindowSend, CrossThreadSendReturnsOnlyAfterTheOwnerHandledIt) {
  RecordingWindow window;
  ASSERT_TRUE(window.make());
  std::atomic<bool> handled{false};
  std::thread::id handlerThread;
  window.hook = [&](const Message& m) -> intptr_t {
    if (m.id != WM_PROBE) return 0;
    std::this_thread::sleep_for(30ms);
    handlerThread = std::this_thread::get_id();
    handled = true;
    return 42 + static_cast<intptr_t>(m.data.size());
  };
  std::atomic<intptr_t> result{0};
  std::atomic<bool> handledWhenReturned{false};
  std::atomic<bool> returned{false};
  const WindowHandle h = window.handle();
  std::thread sender([&] {
    result = SendMessage(h, WM_PROBE, 0, 0, "abc");
    handledWhenReturned = handled.load();
    returned = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(returned) << "a send must wait for the owner";
  EXPECT_TRUE(PumpMessagesUntil([&] { return returned.load(); }, 5s));
  sender.join();
  EXPECT_TRUE(handledWhenReturned);
  EXPECT_EQ(result, 45);
  EXPECT_EQ(handlerThread, std::this_thread::get_id()) << "the handler runs on the owner's thread";
}

TEST(WindowSend, SendToADestroyedWindowReturnsAtOnce) {
  RecordingWindow window;
  ASSERT_TRUE(window.make());
  const WindowHandle h = window.handle();

  // A send that is waiting when the owner destroys the window is released with 0.
  std::atomic<intptr_t> pending{-1};
  std::thread waiting([&] { pending = SendMessage(h, WM_PROBE); });
  auto queue = tb::ui::detail::FindWindow(h)->owner;
  EXPECT_TRUE(tbtest::WaitUntil("the send to wait in the owner's queue", [&] {
    std::lock_guard<std::mutex> guard(queue->lock);
    return !queue->sent.empty();
  }));
  window.destroy();
  waiting.join();
  EXPECT_EQ(pending, 0);
  EXPECT_TRUE(window.wParamsOf(WM_PROBE).empty());

  // Sends and posts after the window went return at once.
  EXPECT_FALSE(IsWindow(h));
  const auto start = std::chrono::steady_clock::now();
  intptr_t late = -1;
  std::thread([&] { late = SendMessage(h, WM_PROBE); }).join();
  EXPECT_EQ(late, 0);
  EXPECT_LT(Elapsed(start), tbtest::PatientLimit(500ms));
  EXPECT_FALSE(PostMessage(h, WM_PROBE));
}

TEST(WindowSend, SendToAWindowWhoseThreadEndedReturnsAtOnce) {
  WindowHandle h = nullptr;
  std::thread owner([&] {
    RecordingWindow window;
    ASSERT_TRUE(window.make());
    h = window.handle();
    window.destroy();
  });
  owner.join();
  EXPECT_EQ(SendMessage(h, WM_PROBE), 0);
}

TEST(WindowSend, ABoundedWaitServesSendsFromTheThreadItWaitsFor) {
  RecordingWindow window;
  ASSERT_TRUE(window.make());
  const WindowHandle h = window.handle();
  tb::WorkerThread worker;
  std::atomic<intptr_t> result{0};
  worker.start("tb-test-sender", [&] { result = SendMessage(h, WM_PROBE, 7); });
  window.hook = [](const Message& m) -> intptr_t { return m.id == WM_PROBE ? 99 : 0; };

  const auto start = std::chrono::steady_clock::now();
  // A wait that did not serve the worker's send would sit out its time-out and fail: the worker
  // ends only once its send was served.
  const auto limit = tbtest::PatientLimit(10s);
  EXPECT_TRUE(JoinServingSends(worker, limit));
  EXPECT_LT(Elapsed(start), limit) << "the wait must not sit out its time-out";
  EXPECT_EQ(result, 99);
  EXPECT_EQ(window.wParamsOf(WM_PROBE), std::vector<intptr_t>{7});
}

TEST(WindowSend, ASenderStillServesSendsMadeToItsOwnWindows) {
  // Two threads, each owning a window, send to each other: neither may stall.
  RecordingWindow mine;
  ASSERT_TRUE(mine.make());
  const WindowHandle myHandle = mine.handle();
  mine.hook = [](const Message& m) -> intptr_t { return m.id == WM_PROBE ? 5 : 0; };

  std::atomic<WindowHandle> theirs{nullptr};
  std::atomic<bool> stop{false};
  std::thread other([&] {
    RecordingWindow window;
    window.make();
    // Its handler sends back to the first thread while that one waits in its own send.
    window.hook = [&](const Message& m) -> intptr_t {
      return m.id == WM_PROBE ? 10 + SendMessage(myHandle, WM_PROBE) : 0;
    };
    theirs = window.handle();
    PumpMessagesUntil([&] { return stop.load(); }, tbtest::PatientLimit(10s));
  });
  EXPECT_TRUE(tbtest::WaitUntil("the other thread's window", [&] { return theirs.load() != nullptr; }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendMessage(theirs, WM_PROBE), 15);
  EXPECT_LT(Elapsed(start), tbtest::PatientLimit(1000ms));
  stop = true;
  other.join();
}

TEST(WindowQueue, SentMessagesGoBeforePostedOnesAndPostsCarryTheirOwnData) {
  RecordingWindow window;
  ASSERT_TRUE(window.make());
  const WindowHandle h = window.handle();
  std::vector<std::string> order;
  window.hook = [&](const Message& m) -> intptr_t {
    if (m.id == WM_PROBE) order.push_back(std::string(m.data));
    return 0;
  };
  {
    std::string text = "posted 1";
    ASSERT_TRUE(PostMessage(h, WM_PROBE, 0, 0, text));
    text.assign("overwritten");  // the queue keeps its own copy
  }
  std::thread([&] { PostMessage(h, WM_PROBE, 0, 0, "posted 2"); }).join();
  std::thread sender([&] { SendMessage(h, WM_PROBE, 0, 0, "sent"); });
  auto queue = tb::ui::detail::FindWindow(h)->owner;
  EXPECT_TRUE(tbtest::WaitUntil("the send to wait in the owner's queue", [&] {
    std::lock_guard<std::mutex> guard(queue->lock);
    return !queue->sent.empty();
  }));
  PumpMessages();
  sender.join();
  EXPECT_EQ(order, (std::vector<std::string>{"sent", "posted 1", "posted 2"}));
}

class ManualClockTest : public ::testing::Test {
 protected:
  void SetUp() override { headless::UseManualClock(1000); }
  void TearDown() override { headless::UseRealClock(); }
};

TEST_F(ManualClockTest, TimersFirePerWindowAndIdOnTheInjectedClock) {
  RecordingWindow window, other;
  ASSERT_TRUE(window.make());
  ASSERT_TRUE(other.make());
  ASSERT_TRUE(window.setTimer(1501, 40000));
  ASSERT_TRUE(window.setTimer(7, 3000));
  ASSERT_TRUE(window.setTimer(1301, 10));
  ASSERT_TRUE(other.setTimer(1301, 3000));  // same id, other window: a timer of its own
  PumpMessages();
  EXPECT_TRUE(window.wParamsOf(WM_TIMER).empty());

  headless::AdvanceClock(10);
  PumpMessages();
  EXPECT_EQ(window.wParamsOf(WM_TIMER), std::vector<intptr_t>{1301});

  // 2990 ms later: the 3 s timer is due; the 10 ms one fires once however many periods passed.
  headless::AdvanceClock(2990);
  PumpMessages();
  EXPECT_EQ(window.wParamsOf(WM_TIMER), (std::vector<intptr_t>{1301, 1301, 7}));
  EXPECT_EQ(other.wParamsOf(WM_TIMER), std::vector<intptr_t>{1301});

  // Setting a timer again restarts it; killing one stops it.
  ASSERT_TRUE(window.setTimer(1501, 40000));
  ASSERT_TRUE(window.killTimer(1301));
  ASSERT_TRUE(window.killTimer(7));
  headless::AdvanceClock(39999);
  PumpMessages();
  EXPECT_EQ(window.wParamsOf(WM_TIMER).size(), 3u);
  headless::AdvanceClock(1);
  PumpMessages();
  EXPECT_EQ(window.wParamsOf(WM_TIMER), (std::vector<intptr_t>{1301, 1301, 7, 1501}));
  EXPECT_FALSE(window.killTimer(7));
}

// A page that scripts itself with posted messages: each step runs once its loop is running.
class ScriptedPage : public RecordingWindow {
 public:
  std::function<void()> onInit;

 protected:
  bool onInitDialog() override {
    if (onInit) onInit();
    return true;
  }
};

TEST_F(ManualClockTest, NestedModalLoopsKeepTheOwnerAliveButDeaf) {
  RecordingWindow owner;
  ASSERT_TRUE(owner.make(RectOf(0, 0, 300, 300)));
  const WindowHandle ownerHandle = owner.handle();
  ASSERT_TRUE(owner.setTimer(1501, 100));

  ScriptedPage page, inner;
  std::vector<std::string> steps;
  int innerResult = 0;
  page.onInit = [&] { PostMessage(page.handle(), WM_PROBE, 1); };
  page.hook = [&](const Message& m) -> intptr_t {
    if (m.id == WM_LBUTTONUP) {
      page.endDialog(IDOK);  // input reaches the page again once the inner page has gone
      return 1;
    }
    if (m.id != WM_PROBE) return 0;
    if (m.wParam == 1) {
      // While the page runs: input to the owner is dropped; its timers and sends still arrive.
      headless::Click(ownerHandle, Point{5, 5});
      headless::KeyDown(ownerHandle, VK_ESCAPE);
      headless::AdvanceClock(100);
      tb::WorkerThread sender;
      sender.start("tb-test-sender", [&] { SendMessage(ownerHandle, WM_PROBE, 77); });
      EXPECT_TRUE(JoinServingSends(sender, 5000ms));
      // The owner's timer, when it fires under the page, moves the script on.
    } else if (m.wParam == 2) {
      steps.push_back("inner opens");
      innerResult = inner.doModal(WindowOptions{"inner", RectOf(0, 0, 100, 100), true});
      steps.push_back("inner closed");
      headless::Click(page.handle(), Point{3, 3});
    }
    return 1;
  };
  owner.hook = [&](const Message& m) -> intptr_t {
    if (m.id == WM_TIMER) PostMessage(page.handle(), WM_PROBE, 2);
    return 0;
  };
  inner.onInit = [&] {
    headless::Click(page.handle(), Point{1, 1});   // the page under the inner one is deaf too
    headless::KeyDown(inner.handle(), VK_RETURN);  // Enter confirms the inner page
  };

  const int result = page.doModal(WindowOptions{"page", RectOf(0, 0, 200, 200), true});
  EXPECT_EQ(innerResult, IDOK);
  EXPECT_EQ(steps, (std::vector<std::string>{"inner opens", "inner closed"}));
  EXPECT_EQ(result, IDOK);
  EXPECT_FALSE(IsWindow(page.handle()));

  EXPECT_TRUE(owner.wParamsOf(WM_LBUTTONUP).empty());
  EXPECT_TRUE(owner.wParamsOf(WM_KEYDOWN).empty());
  EXPECT_EQ(owner.wParamsOf(WM_TIMER), std::vector<intptr_t>{1501});
  EXPECT_EQ(owner.wParamsOf(WM_PROBE), std::vector<intptr_t>{77});
  std::vector<Point> pageClicks;
  for (auto& e : page.entries()) {
    if (e.id == WM_LBUTTONUP) pageClicks.push_back(e.point);
  }
  ASSERT_EQ(pageClicks.size(), 1u);
  EXPECT_EQ(pageClicks[0].x, 3);

  // Once the pages are gone the owner takes input again.
  headless::Click(ownerHandle, Point{5, 5});
  PumpMessages();
  EXPECT_EQ(owner.wParamsOf(WM_LBUTTONUP).size(), 1u);
}

TEST(WindowCapture, CaptureRoutesMovesAndReleasesToTheCapturingWindow) {
  RecordingWindow dragged, other;
  ASSERT_TRUE(dragged.make(RectOf(0, 0, 200, 200)));
  ASSERT_TRUE(other.make(RectOf(50, 20, 200, 200)));
  dragged.hook = [&](const Message& m) -> intptr_t {
    if (m.id == WM_LBUTTONDOWN) SetCapture(dragged.handle());
    if (m.id == WM_LBUTTONUP) ReleaseCapture();
    return 0;
  };
  headless::MouseDown(dragged.handle(), Point{10, 10});
  headless::MouseMove(other.handle(), Point{5, 6});
  headless::MouseUp(other.handle(), Point{7, 8});
  headless::MouseMove(other.handle(), Point{9, 9});  // after the release: the window under it
  PumpMessages();

  auto entries = dragged.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].id, WM_MOUSEMOVE);
  EXPECT_EQ(entries[1].point.x, 55);  // in the capturing window's own coordinates
  EXPECT_EQ(entries[1].point.y, 26);
  EXPECT_EQ(entries[2].id, WM_LBUTTONUP);
  EXPECT_EQ(entries[2].point.x, 57);
  EXPECT_EQ(GetCapture(), nullptr);
  auto seen = other.entries();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].id, WM_MOUSEMOVE);
}

TEST(WindowState, TitleShowForegroundAndScreenSize) {
  headless::SetScreenSize(Size{1920, 1080});
  EXPECT_EQ(GetScreenSize().cy, 1080);
  RecordingWindow window;
  ASSERT_TRUE(window.make());
  const WindowHandle h = window.handle();
  EXPECT_TRUE(SetWindowText(h, "Lumarex Connect----SN1"));
  std::string seenFromElsewhere;
  std::atomic<bool> read{false};  // the reader's text is read here only after this is set
  std::thread reader([&] {
    seenFromElsewhere = GetWindowText(h);
    read = true;
  });
  EXPECT_TRUE(PumpMessagesUntil([&] { return read.load(); }, 5s));
  reader.join();
  EXPECT_EQ(seenFromElsewhere, "Lumarex Connect----SN1");

  EXPECT_TRUE(ShowWindow(h, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_TRUE(ShowWindow(h, SW_SHOWNORMAL));
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_TRUE(SetForegroundWindow(h));
  EXPECT_EQ(GetForegroundWindow(), h);
  window.destroy();
  EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST(WindowBackend, WithoutADisplayADialogCannotOpen) {
  const char* display = getenv("DISPLAY");
  std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  SelectBackend(BackendKind::X11);
  int result = 0;
  // A fresh thread picks its backend anew.
  std::thread([&] {
    Window dialog;
    result = dialog.doModal(WindowOptions{"x", RectOf(0, 0, 10, 10), true});
  }).join();
  SelectBackend(BackendKind::Headless);
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_EQ(result, -1);
}

}  // namespace
