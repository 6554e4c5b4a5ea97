// The settings menu and the pages it opens, on the headless backend: opened from the selection
// window's settings icon with injected input, and each page on its own for its rows, its edges
// and what it stores.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <cstdlib>
#include <string>
#include <vector>

#include "exchange/current_terminal.h"
#include "page_snapshot.h"
#include "platform/ui/headless.h"
#include "resources/resources.h"
#include "settings_flow.h"
#include "store/device_whitelist.h"
#include "store/setting_db.h"
#include "store/setting_options.h"
#include "store/terminal_db.h"
#include "tallybrook/tallybrook_settings.h"
#include "ui/draw_helpers.h"
#include "ui/pages/connection_pages.h"
#include "ui/pages/preferences_page.h"
#include "ui/pages/settings_menu_page.h"
#include "ui/pages/whitelist_manager_page.h"
#include "ui/selection_window.h"
#include "user_input.h"
#include "window_fixture.h"

// Clicks through the settings pages and checks what each one stores, what it changes in memory and
// what it draws. Two tests go through the selection window; most of the others put the stores and
// globals into a known state, open one page on its own thread, click at points taken from that
// page's layout, and read the result back. The layouts are computed for the same side that SetUp
// gives the pages, so the two must stay equal. Whitelist tests compare three places: the page's
// check marks, the list in memory and the stored table. The last tests start a second program on
// the same host folder and look up resources.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using pagetest::Channel;
using pagetest::PageThread;
using pagetest::StoredSetting;
using pagetest::StoredWhitelist;
using tb::ui::Point;
using tb::ui::Rect;
using tb::ui::WindowHandle;

// SetUp gives the pages this side and the tests compute their click points from it; changing only
// one of the two would make the clicks miss.
constexpr int kSide = 984;  // the headless screen is 1024 high

Point Centre(const Rect& r) { return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Channel and pairing flag are set in one WithSelectedTerminal call, the same way the tests read
// them back.
void SetChannelAndAuth(int channel, bool needAuth) {
  WithSelectedTerminal([&](ST_TerminalInfo& t) {
    t.commType = channel;
    g_needAuth = needAuth;
  });
}

class SettingsPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreezeRadarAnimationForTest(true);
    tb::ui::headless::SetScreenSize(tb::ui::Size{1280, 1024});
    windowtest::PrepareHost({});
    // The pages opened here without the selection window get their size from these globals, so
    // they are set before any page exists.
    g_dialogWidth = g_dialogHeight = kSide;
  }
  void TearDown() override {
    FreezeRadarAnimationForTest(false);
    // The idle test sets a short idle close and resets it at its end, but a fatal assertion there
    // returns early. Resetting it here keeps the short time out of later tests.
    tb::ui::SetIdleCloseMsForTest(0);
  }
};

// ---- Through the selection window ----

TEST_F(SettingsPagesTest, EveryPageOpensFromTheSettingsIconAndChangesWhatItNames) {
  tbtest::HeadlessInput input;
  pagetest::RunSettingsPagesFromTheWindow(input, "127.0.95.1");
}

TEST_F(SettingsPagesTest, APageLeftAloneCancelsItselfWithoutWriting) {
  tbtest::HeadlessInput input;
  pagetest::RunIdlePagesFromTheWindow(input);
}

// ---- The connection and method pages ----

TEST_F(SettingsPagesTest, TheMethodRowSwitchesItsChannelAndTheLanPageSwitchesPairing) {
  const Point method = Centre(CCommunicationParameterDlg::MethodRow(kSide));
  const Point authentication = Centre(CCommunicationParameterDlg::AuthenticationRow(kSide));
  struct Case {
    const char* name;
    int pageType, channel;
    Point at;
    int channelAfter;
    bool needAuthAfter;
  };
  // A click on the method row selects the page's own channel, or 0 if that channel is already
  // current: page 2 turns 1 into 2 and 2 into 0. The edge cases show that the row's left edge at x
  // 20 and top edge at y 20 are outside it, while its bottom edge at y 70 is inside. Pairing
  // changes independently of the channel.
  const Case cases[] = {
      {"USB on from LAN", 1, 2, method, 1, false},
      {"LAN on from USB", 2, 1, method, 2, false},
      {"the current one off leaves none", 2, 2, method, 0, false},
      {"USB on from a Bluetooth route", 1, 4, method, 1, false},
      {"pairing on while LAN is off", 2, 1, authentication, 1, true},
      {"the USB page has no pairing row", 1, 2, authentication, 2, false},
      {"on the left edge: outside", 1, 2, Point{20, 45}, 2, false},
      {"on the top edge: outside", 1, 2, Point{100, 20}, 2, false},
      {"on the bottom edge: inside", 1, 2, Point{100, 70}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from its own channel with pairing off, so a switch made by the case before
    // cannot carry over.
    SetChannelAndAuth(c.channel, false);
    PageThread<CCommunicationParameterDlg> page(c.pageType);
    ASSERT_NE(page.handle(), nullptr);
    page.click(c.at);
    EXPECT_EQ(Channel(), c.channelAfter);
    EXPECT_EQ(WithSelectedTerminal([](const ST_TerminalInfo&) { return g_needAuth; }), c.needAuthAfter);
  }
  // A second click on the pairing row switches it back.
  SetChannelAndAuth(2, true);
  // Pairing is on when this page opens, so a single click has to turn it off.
  PageThread<CCommunicationParameterDlg> lan(2);
  lan.click(authentication);
  EXPECT_FALSE(WithSelectedTerminal([](const ST_TerminalInfo&) { return g_needAuth; }));
}

TEST_F(SettingsPagesTest, PagesAreTitledByTheirMethodAndFallBackToUsb) {
  const struct {
    int pageType;
    const char* title;
  } cases[] = {{1, "Lumarex Connect - USB Parameter"},
               {2, "Lumarex Connect - LAN Parameter"},
               {3, "Lumarex Connect - UART Parameter"},
               {4, "Lumarex Connect - Bluetooth Parameter"},
               {9, "Lumarex Connect - USB Parameter"}};
  // Type 9 names no method and gets the USB title.
  for (const auto& c : cases) {
    PageThread<CCommunicationParameterDlg> page(c.pageType);
    EXPECT_EQ(tb::ui::GetWindowText(page.handle()), c.title);
  }
  PageThread<CConnectionSettingDlg> connection;
  EXPECT_EQ(tb::ui::GetWindowText(connection.handle()), "Lumarex Connect - Connection Setting");
  tb::ui::Rect frame;
  connection.onPage([&](CConnectionSettingDlg& p) { frame = tb::ui::GetWindowRect(p.handle()); });
  // The page is a square of 984 at the screen's origin, although the screen is 1280 wide.
  EXPECT_EQ((std::vector<int>{frame.left, frame.top, frame.width(), frame.height()}),
            (std::vector<int>{0, 0, kSide, kSide}));
}

// The switch shows the method's state: on only while the page's channel is current (a Bluetooth
// channel shows both off).
TEST_F(SettingsPagesTest, TheSwitchFollowsTheCurrentChannel) {
  const Rect row = CCommunicationParameterDlg::MethodRow(kSide);
  // A point on the switch itself, 22 px in from the row's right edge, so that its colour tells on
  // from off.
  const Point switchCentre{row.right - 22, (row.top + row.bottom) / 2};
  // The channel is set before the page is built, and each call opens a new page, so every frame
  // shows the state the page found on opening.
  auto shown = [&](int pageType, int channel) {
    SetChannelAndAuth(channel, false);
    PageThread<CCommunicationParameterDlg> page(pageType);
    const tb::ui::Surface frame = page.snapshot();
    return frame.pixel(switchCentre.x, switchCentre.y);
  };
  const tb::ui::Argb on = shown(1, 1);
  const tb::ui::Argb off = shown(1, 2);
  // The comparisons below mean something only if the two reference colours differ.
  EXPECT_NE(on, off);
  EXPECT_EQ(shown(2, 2), on);
  EXPECT_EQ(shown(1, 4), off);
  EXPECT_EQ(shown(2, 3), off);
}

// ---- The preferences page ----

TEST_F(SettingsPagesTest, PreferencesLayOutByThePageSide) {
  // At side 1040 both boxes are 460 px squares with 40 px between them: 20 to 480 and 520 to 980.
  // The rows below are 50 px high and 20 px apart: 510 + 20 = 530 to 580, then 600 to 650.
  const CPreferencesDlg::Layout l = CPreferencesDlg::LayoutFor(1040);
  EXPECT_EQ((std::vector<int>{l.radarBox.left, l.radarBox.top, l.radarBox.right, l.radarBox.bottom}),
            (std::vector<int>{20, 50, 480, 510}));
  EXPECT_EQ((std::vector<int>{l.listBox.left, l.listBox.right, l.listBox.bottom}), (std::vector<int>{520, 980, 510}));
  EXPECT_EQ((std::vector<int>{l.settingsRow.top, l.settingsRow.right, l.settingsRow.bottom}),
            (std::vector<int>{530, 1000, 580}));
  EXPECT_EQ((std::vector<int>{l.rememberRow.top, l.rememberRow.bottom}), (std::vector<int>{600, 650}));
}

TEST_F(SettingsPagesTest, PreferencesChangeTheViewAndStoreTheShowFlags) {
  const CPreferencesDlg::Layout l = CPreferencesDlg::LayoutFor(kSide);
  struct Case {
    const char* name;
    Point at;
    bool listView;
    const char* showSetting;   // stored text after the click
    const char* showRemember;
  };
  // A flag with no stored row counts as on, so the first click on its row stores "false", not
  // "true". Each row writes its own key and leaves the other at "(none)", and the view choice
  // writes neither.
  const Case cases[] = {
      {"list box", Centre(l.listBox), true, "(none)", "(none)"},
      {"radar box while radar is chosen", Centre(l.radarBox), false, "(none)", "(none)"},
      {"settings row: the missing row counted as on", Centre(l.settingsRow), false, "false", "(none)"},
      {"remember row", Centre(l.rememberRow), false, "(none)", "false"},
      {"list box left edge: outside", Point{l.listBox.left, 200}, false, "(none)", "(none)"},
      {"list box top edge: outside", Point{l.listBox.left + 5, l.listBox.top}, false, "(none)", "(none)"},
      {"list box bottom edge: inside", Point{l.listBox.left + 5, l.listBox.bottom}, true, "(none)", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSettingDB::GetInstance()->ClearSetting();
    // Loaded after the table is cleared; otherwise the flags in memory would still be those of the
    // case before.
    LoadSettingOptions();
    WithSelectedTerminal([](ST_TerminalInfo&) { g_viewMode = false; });
    PageThread<CPreferencesDlg> page;
    ASSERT_NE(page.handle(), nullptr);
    page.click(c.at);
    EXPECT_EQ(WithSelectedTerminal([](const ST_TerminalInfo&) { return g_viewMode; }), c.listView);
    EXPECT_EQ(StoredSetting("SHOW_SETTING"), c.showSetting);
    EXPECT_EQ(StoredSetting("SHOW_REMEMBER"), c.showRemember);
    // Both "(none)" and "true" mean shown; only a stored "false" hides.
    EXPECT_EQ(g_settingOption.showSetting, std::string(c.showSetting) != "false");
    EXPECT_EQ(g_settingOption.showRemember, std::string(c.showRemember) != "false");
  }
  // A flag stored off shows off and a click stores it on again.
  ASSERT_EQ(0, SetSettingValue("SHOW_REMEMBER", "false"));
  PageThread<CPreferencesDlg> page;
  // The test does not reload the options itself: by the time the page is open, the flag in memory
  // has to match the store.
  EXPECT_FALSE(g_settingOption.showRemember);
  page.click(Centre(l.rememberRow));
  EXPECT_EQ(StoredSetting("SHOW_REMEMBER"), "true");
}

// ---- The whitelist page ----

class WhitelistPageTest : public SettingsPagesTest {
 protected:
  // Discovered terminals in table order; those in allowed have their device_access row.
  static void Discovered(const std::vector<std::string>& sns, const std::vector<std::string>& allowed) {
    CTerminalDB::GetInstance()->ClearDiscoverTerminal();
    // Only the two tables are reset. The list in memory keeps its old entries until a page opens
    // and rebuilds it.
    CSettingDB::GetInstance()->ClearDeviceAccess();
    for (const std::string& sn : sns)
      CTerminalDB::GetInstance()->InsertDiscoverTerminal(sn.c_str(), "Vardo A", "", "1", "1", "0", "1700000000000",
                                                         true);
    for (const std::string& sn : allowed) CSettingDB::GetInstance()->InsertDeviceAccess(sn.c_str(), "1700000000000");
  }
  // Copied under the list's mutex, so the caller compares a stable copy without holding the lock.
  static std::vector<std::string> Image() {
    std::lock_guard<std::mutex> hold(g_mtxWhiteDeviceList);
    std::vector<std::string> sns;
    for (const WhiteDeviceInfo& entry : g_whiteDeviceList) sns.emplace_back(entry.sn);
    return sns;
  }
  using Page = PageThread<CWhitelistDeviceManagerDlg>;
  // Rows are read on the page's thread and their serial numbers copied, in the order the page
  // lists them.
  static std::vector<std::string> Checked(Page& page) {
    std::vector<std::string> checked;
    page.onPage([&](CWhitelistDeviceManagerDlg& p) {
      for (const auto& row : p.rows())
        if (row.selected) checked.emplace_back(row.sn);
    });
    return checked;
  }
  const CWhitelistDeviceManagerDlg::Layout areas_ = CWhitelistDeviceManagerDlg::LayoutFor(kSide);
  // Right only while the list is not scrolled. Rows are 39 px apart, so row 1 is clicked 39 + 15 =
  // 54 px below the viewport's top.
  Point RowPoint(int k) const { return Point{areas_.listViewport.left + 100, areas_.listViewport.top + 39 * k + 15}; }
  Point SavePoint() const { return Point{areas_.save.left + 10, areas_.save.top + 10}; }
  Point CancelPoint() const { return Point{areas_.cancel.left + 10, areas_.cancel.top + 10}; }
};

TEST_F(WhitelistPageTest, LaysOutByThePageSide) {
  const CWhitelistDeviceManagerDlg::Layout l = CWhitelistDeviceManagerDlg::LayoutFor(1040);
  auto edges = [](const Rect& r) { return std::vector<int>{r.left, r.top, r.right, r.bottom}; };
  // The viewport ends at 931, 10 px above the buttons at 941, and the card reaches 10 px below
  // them, to 980. Both buttons are 120 by 29.
  EXPECT_EQ(edges(l.switchRow), (std::vector<int>{20, 20, 1000, 70}));
  EXPECT_EQ(edges(l.listCard), (std::vector<int>{20, 90, 1000, 980}));
  EXPECT_EQ(edges(l.listViewport), (std::vector<int>{30, 119, 970, 931}));  // above Save and Cancel
  EXPECT_EQ(edges(l.save), (std::vector<int>{460, 941, 580, 970}));
  EXPECT_EQ(edges(l.cancel), (std::vector<int>{880, 941, 1000, 970}));
}

TEST_F(WhitelistPageTest, OpeningListsTheDiscoveredTerminalsAndRebuildsTheImage) {
  // An empty serial number and one too long for a row are left out; OTHER is allowed but not
  // discovered, so it stays stored but not in memory.
  Discovered({"SN-1", "", "SN-2", std::string(64, 'L'), "SN-3"}, {"SN-2", "OTHER"});
  // An entry in neither table: if opening only added to the list in memory, STALE would still be
  // there.
  ReplaceWhiteDeviceList({"STALE"});
  Page page;
  std::vector<std::string> listed;
  page.onPage([&](CWhitelistDeviceManagerDlg& p) {
    for (const auto& row : p.rows()) listed.emplace_back(row.sn);
  });
  EXPECT_EQ((std::vector<std::string>{"SN-1", "SN-2", "SN-3"}), listed);
  EXPECT_EQ((std::vector<std::string>{"SN-2"}), Checked(page));
  // In memory are the terminals both discovered and allowed, here SN-2 alone.
  EXPECT_EQ((std::vector<std::string>{"SN-2"}), Image());
  // Opening the page writes nothing to the table. StoredWhitelist sorts by serial number, so OTHER
  // comes first.
  EXPECT_EQ((std::vector<std::string>{"OTHER", "SN-2"}), StoredWhitelist());
}

TEST_F(WhitelistPageTest, SaveWritesTheCheckMarksAndCancelDropsThem) {
  struct Case {
    const char* name;
    std::vector<int> toggled;  // rows clicked
    bool save;
    std::vector<std::string> stored;
  };
  // SN-2 and SN-3 start checked. Clicking rows 0 and 1 checks SN-1 and unchecks SN-2, so a save
  // leaves SN-1 and SN-3. OTHER has no row on the page, so it survives every save, even one with
  // no row checked.
  const Case cases[] = {
      {"save after checking SN-1 and unchecking SN-2", {0, 1}, true, {"OTHER", "SN-1", "SN-3"}},
      {"save with every row unchecked", {1, 2}, true, {"OTHER"}},
      {"cancel", {0, 1}, false, {"OTHER", "SN-2", "SN-3"}},
      {"a row clicked twice", {0, 0}, true, {"OTHER", "SN-2", "SN-3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled again for each case, since a save in the case before has changed the table.
    Discovered({"SN-1", "SN-2", "SN-3"}, {"SN-2", "SN-3", "OTHER"});
    Page page;
    for (int row : c.toggled) page.click(RowPoint(row));
    EXPECT_EQ((std::vector<std::string>{"OTHER", "SN-2", "SN-3"}), StoredWhitelist()) << "nothing before Save";
    page.click(c.save ? SavePoint() : CancelPoint());
    // The page has to end before the table is read, or the check could run ahead of the save.
    EXPECT_TRUE(page.waitForEnd(5s));
    EXPECT_EQ(c.stored, StoredWhitelist());
    // The list in memory holds the stored entries that are also discovered, so OTHER is left out.
    // After a cancel the same rule holds, because opening the page had already built that list.
    std::vector<std::string> listedAllowed;
    for (const std::string& sn : c.stored)
      if (sn != "OTHER") listedAllowed.push_back(sn);
    EXPECT_EQ(listedAllowed, Image());
    EXPECT_EQ("(none)", StoredSetting(kAllowDeviceListKey)) << "the switch keeps its value";
  }
}

TEST_F(WhitelistPageTest, TheSwitchIsStoredAtOnceAndDecidesWhatDiscoveryTakes) {
  Discovered({"SN-1", "SN-2"}, {"SN-1"});
  Page page;
  EXPECT_FALSE(g_settingOption.allowDeviceList);
  // While the switch is off every terminal is allowed, even one without a row in the table.
  EXPECT_TRUE(IsDeviceAllowed("SN-2")) << "the whitelist is off";
  page.click(Centre(areas_.switchRow));
  EXPECT_EQ("true", StoredSetting(kAllowDeviceListKey));
  EXPECT_TRUE(g_settingOption.allowDeviceList);
  EXPECT_TRUE(IsDeviceAllowed("SN-1"));
  EXPECT_FALSE(IsDeviceAllowed("SN-2"));
  // Cancel drops check marks only; the switch was stored by its own click.
  page.click(CancelPoint());  // the switch stays as stored
  EXPECT_TRUE(page.waitForEnd(5s));
  EXPECT_EQ("true", StoredSetting(kAllowDeviceListKey));
  // A new page starts from the stored "true", so one click must turn the switch off and let SN-2
  // in again.
  Page again;
  again.click(Centre(areas_.switchRow));
  EXPECT_EQ("false", StoredSetting(kAllowDeviceListKey));
  EXPECT_TRUE(IsDeviceAllowed("SN-2"));
}

TEST_F(WhitelistPageTest, ADraggedListTakesClicksWhereItShowsItsRows) {
  std::vector<std::string> sns;
  // Three-digit numbers keep name order equal to row order. The 40 rows take 40 * 39 = 1560 px,
  // more than the whole page, so a scroll of 78 px is not cut short.
  for (int i = 0; i < 40; ++i) sns.push_back("SN-" + std::to_string(100 + i));
  Discovered(sns, {});
  Page page;
  const Rect& viewport = areas_.listViewport;
  // Dragged up by 78 px: the release also clicks the row under the pointer (list y 300: row 7).
  page.drag(Point{300, viewport.top + 300}, Point{300, viewport.top + 222});
  int scrolled = -1;
  page.onPage([&](CWhitelistDeviceManagerDlg& p) { scrolled = p.scrollY(); });
  EXPECT_EQ(scrolled, 78);
  // The pointer is let go 222 px down the viewport, which is list y 222 + 78 = 300. 300 / 39 is 7
  // with 27 px left over, so row 7 takes the click.
  EXPECT_EQ((std::vector<std::string>{"SN-107"}), Checked(page));
  // 10 px below the viewport's top edge: the third row, the one drawn there.
  page.click(Point{300, viewport.top + 10});
  // 10 + 78 = 88, which is 10 px into row 2. Without the scroll offset the click would have taken
  // row 0.
  EXPECT_EQ((std::vector<std::string>{"SN-102", "SN-107"}), Checked(page));
  // Between two rows, and below the viewport where no row shows: nothing.
  page.click(Point{300, viewport.top + 39 * 3 - 78 + 33});
  page.click(Point{300, viewport.bottom + 5});
  // The first click is at 72 px in the viewport, so list y 150, which is 33 px into row 3 and
  // already in the gap below it. The 27 px of the earlier release still counted as on its row.
  EXPECT_EQ((std::vector<std::string>{"SN-102", "SN-107"}), Checked(page));
}

TEST_F(WhitelistPageTest, AnEmptyListShowsTheCardAndDoesNotScroll) {
  Discovered({}, {});
  Page page;
  page.drag(Point{300, 400}, Point{300, 200});
  // These starting values cannot pass the checks, so the test fails if the lambda never sets them.
  int scrolled = -1;
  size_t rows = 1;
  page.onPage([&](CWhitelistDeviceManagerDlg& p) {
    scrolled = p.scrollY();
    rows = p.rows().size();
  });
  EXPECT_EQ(scrolled, 0);
  EXPECT_EQ(rows, 0u);
  // Save works without rows: it closes the page and adds nothing to the table.
  page.click(SavePoint());
  EXPECT_TRUE(page.waitForEnd(5s));
  EXPECT_TRUE(StoredWhitelist().empty());
}

// The page and the host's settings object change one whitelist: what the page saved is what the
// settings object extends, and what the host adds the page shows checked.
TEST_F(WhitelistPageTest, ThePageAndTheSettingsObjectShareOneWhitelist) {
  Discovered({"SN-1", "SN-2", "SN-3"}, {"SN-1", "SN-2"});
  {
    Page page;
    // Unchecking SN-2 leaves SN-1 as the only stored entry for the settings object to add to.
    page.click(RowPoint(1));  // SN-2 unchecked
    page.click(SavePoint());
    ASSERT_TRUE(page.waitForEnd(5s));
  }
  CRetailerSettingManager* settings = CreateRetailerSettingManager();
  ASSERT_NE(settings, nullptr);
  auto array = std::make_unique<WhiteDeviceInfo[]>(100);
  std::memset(array.get(), 0, sizeof(WhiteDeviceInfo) * 100);
  // Five bytes: the four characters and the terminating zero. The other entries stay zero, and the
  // call below is told to take one.
  std::memcpy(array[0].sn, "SN-3", 5);
  EXPECT_TRUE(RetailerSettingManager_deviceAcessList2(settings, array.get(), 1));
  DestroyRetailerSettingManager(settings);
  // The host's entry is added to what the page saved; SN-2, which the page removed, does not come
  // back.
  EXPECT_EQ((std::vector<std::string>{"SN-1", "SN-3"}), StoredWhitelist());
  // This also shows that the switch is on, since with it off SN-2 would be allowed.
  EXPECT_FALSE(IsDeviceAllowed("SN-2"));
  Page again;
  EXPECT_EQ((std::vector<std::string>{"SN-1", "SN-3"}), Checked(again));
  EXPECT_TRUE(g_settingOption.allowDeviceList) << "the settings object switched it on";
}

// Below the last row the card shows, not what lies past the end of the list image.
TEST_F(WhitelistPageTest, AShortListLeavesTheCardBelowItsRows) {
  Discovered({"SN-1", "SN-2"}, {"SN-1"});
  Page page;
  const tb::ui::Surface frame = page.snapshot();
  ASSERT_TRUE(frame.valid());
  const Rect& viewport = areas_.listViewport;
  // The two rows end 78 px below the viewport's top, so a point 400 px down is well past them.
  EXPECT_EQ(frame.pixel(viewport.left + 300, viewport.top + 400), 0xFFFFFFFFu) << "the white card";
}

// The list written by the page is what a new process starts with: a program of its own
// (whitelist_restart_probe.cpp) starts on the same host folder and is asked only what it allows.
TEST_F(WhitelistPageTest, TheSavedListSurvivesARestart) {
  Discovered({"SN-1", "SN-2"}, {"SN-1", "SN-2"});
  {
    Page page;
    // Without the switch on, every terminal would be allowed and the new process could not show
    // which ones were saved. It is stored at once, while the unchecked row needs Save.
    page.click(Centre(areas_.switchRow));
    page.click(RowPoint(1));
    page.click(SavePoint());
    ASSERT_TRUE(page.waitForEnd(5s));
  }
  const char* folder = getenv("TALLYBROOK_HOST_DIR");
  // Checked before the std::string is built from it, which a null pointer would make undefined.
  ASSERT_NE(folder, nullptr);
  // An array rather than a pointer to the literal, because argv takes pointers to writable
  // characters.
  char probe[] = TB_WHITELIST_RESTART_PROBE;
  std::string hostDir = folder;
  char* argv[] = {probe, hostDir.data(), nullptr};
  pid_t child = 0;
  // The child gets this process's environment. argv points into probe and hostDir, so both must
  // still exist here.
  ASSERT_EQ(0, posix_spawn(&child, probe, nullptr, nullptr, argv, environ));
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  // The exit status has meaning only after a normal exit, so that is tested first; a child ended
  // by a signal fails too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the restarted program saw another whitelist";
}

// ---- Resources ----

// Pictures and dialog templates are numbered apart: 7007 is both the radar illustration and the
// USB parameters template, 7010 and 7011 both switches and entry dialogs.
TEST(SettingsPageResources, TemplatesAreFoundByTypeWithThePagesCaptions) {
  // These captions belong to the templates and can differ from the titles of the open pages: 7007
  // says "USB Parameters", while its page is titled "USB Parameter".
  const struct {
    int id;
    const char* caption;
  } templates[] = {{1095, "Settings"},
                   {7005, "Connection Setting"},
                   {7007, "USB Parameters"},
                   {7004, "Preferences"},
                   {7012, "Whitelist Device Manager"},
                   {7010, "Set IP"},
                   {7011, "Set Port"}};
  for (const auto& t : templates) {
    SCOPED_TRACE(t.id);
    const tb::ui::DialogTemplate* found = tb::resources::FindDialogTemplate(t.id);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->caption, t.caption);
  }
  // The same three numbers looked up as pictures: each must load even though a template has its
  // number.
  for (int picture : {7007, 7010, 7011}) {
    std::unique_ptr<tb::ui::Image> image;
    EXPECT_TRUE(LoadPngResource(picture, image)) << picture;
  }
  std::unique_ptr<tb::ui::Image> radar;
  ASSERT_TRUE(LoadPngResource(7007, radar));
  // The width shows that 7007 gave the radar illustration and not just some picture.
  EXPECT_EQ(radar->width(), 210);
}

}  // namespace
