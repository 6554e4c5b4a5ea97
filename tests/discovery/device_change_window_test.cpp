// The hidden device-notification window and the notifications windows register for.
#include <gtest/gtest.h>

#include <thread>

#include "discovery/device_change_window.h"
#include "discovery_fixture.h"
#include "exchange/current_terminal.h"
#include "exchange/target_choice.h"
#include "platform/device_notifications.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "resources/resources.h"

namespace {

using namespace std::chrono_literals;

TEST(DeviceChangeWindow, TheFirstUseInitialisationMakesOneHiddenWindowThatAcceptsEveryChange) {
  for (int request = 0; request < 2; ++request) {
    WithSelectedTerminal([](ST_TerminalInfo& t) { t.commType = 0; });
    ApplyRememberStrategy();
  }
  CDeviceChangeDlg* window = g_pDeviceChangeDlg.load();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(tb::ui::IsWindow(window->handle()));
  EXPECT_FALSE(tb::ui::IsWindowVisible(window->handle()));
  // Made from its dialog template, which the resources' side hands over at loading.
  const tb::ui::DialogTemplate* page = tb::resources::FindDialogTemplate(7002);
  ASSERT_NE(page, nullptr);
  const tb::ui::Rect frame = tb::ui::GetWindowRect(window->handle());
  const tb::ui::Rect expected = tb::ui::DialogUnitsToPixels(0, 0, page->width, page->height);
  EXPECT_EQ(frame.width(), expected.width());
  EXPECT_EQ(frame.height(), expected.height());
  EXPECT_EQ(tb::ui::SendMessage(window->handle(), tb::ui::WM_DEVICECHANGE, 0x8000, 0), 1);  // an arrival
  // It hears of device changes, and a later request makes no second window.
  EXPECT_GE(tb::NotifyDeviceChange(), 1);
  EXPECT_GE(tb::ui::PumpMessages(), 1);
  WithSelectedTerminal([](ST_TerminalInfo& t) { t.commType = 0; });
  ApplyRememberStrategy();
  EXPECT_EQ(g_pDeviceChangeDlg.load(), window);
}

// A window whose thread does not pump has at most one notification waiting, whatever number of
// changes happened meanwhile; a destroyed one is no longer reached.
TEST(DeviceChangeWindow, NotificationsWaitAtMostOnceAndStopWithTheWindow) {
  auto listener = std::make_unique<discoverytest::DeviceChangeListener>();
  std::thread elsewhere([] {
    for (int change = 0; change < 5; ++change) tb::NotifyDeviceChange();
  });
  elsewhere.join();
  tb::ui::PumpMessages();  // the notifications are posted before NotifyDeviceChange returns
  EXPECT_EQ(listener->changes(), 1);
  tb::NotifyDeviceChange();
  tb::ui::PumpMessages();
  EXPECT_EQ(listener->changes(), 2);
  const int reachedBefore = tb::NotifyDeviceChange();
  listener.reset();
  EXPECT_EQ(tb::NotifyDeviceChange(), reachedBefore - 1);
}

}  // namespace
