#include "service_page_flows.h"

#include "exchange/current_terminal.h"
#include "platform/text.h"
#include "runtime/process_objects.h"
#include "tallybrook/tallybrook_services.h"
#include "tallybrook/tallybrook_settings.h"
#include "ui/draw_helpers.h"
#include "ui/pages/category_display_page.h"
#include "ui/pages/preferred_terminal_page.h"
#include "ui/pages/remember_mode_page.h"
#include "ui/pages/remember_option_page.h"
#include "ui/pages/services_manager_page.h"

namespace servicepages {

namespace {

using tb::ui::Point;
using tb::ui::WindowHandle;
using Rules = std::vector<std::string>;

// Where things are on a page of side 720.
constexpr Point kModeRow{350, 45};
constexpr Point kPreferredRow{350, 115};  // designated mode; the description line in flexible mode
constexpr Point kFinancialFlexible{350, 155};
constexpr Point kClearFlexible{350, 505};
constexpr Point kClearDesignated{350, 575};
constexpr Point kClearNoPreferred{350, 225};
constexpr Point kFlexibleRadioRow{320, 75};
constexpr Point kDesignatedRadioRow{320, 145};
constexpr Point kSave{360, 640};
constexpr Point kCancel{620, 640};
constexpr Point kForget{90, 640};

// Row k of the preferred-terminal and option lists, and row i of the category list (no scroll).
Point ListRow(int k) { return Point{200, 50 + 30 * k}; }
Point CategoryRow(int i) { return Point{200, 70 + 40 * i}; }  // the list starts at 55, under the heading

int OpenManager() { return RunServicesManagerPage(); }

// Leaves the top page with Esc and waits for the page below (or for the end when title is empty).
void Leave(PageThread& pages, tbtest::UserInput& input, WindowHandle page, const std::string& below) {
  input.escape(page);
  if (below.empty()) {
    EXPECT_NE(pages.waitForEnd(), -2);
  } else {
    EXPECT_NE(pages.waitForPage(below), nullptr) << "back on " << below;
  }
}

struct CategoryRowSeen {
  std::string serviceType, targetSn, targetName;
  int available;
  bool operator==(const CategoryRowSeen&) const = default;
};

std::vector<CategoryRowSeen> CategoryRowsSeen(PageThread& pages) {
  std::vector<CategoryRowSeen> seen;
  pages.onThread([&] {
    for (const ST_CategoryServiceRow& row : g_categoryServiceRows)
      seen.push_back({std::string(tb::FieldView(row.serviceType)), std::string(tb::FieldView(row.targetSn)),
                      std::string(tb::FieldView(row.targetName)), row.available});
  });
  return seen;
}

// Row i of the open category page; an empty row when there is none.
CategoryRowSeen CategoryRowAt(PageThread& pages, size_t i) {
  const std::vector<CategoryRowSeen> rows = CategoryRowsSeen(pages);
  return i < rows.size() ? rows[i] : CategoryRowSeen{"<no row>", "", "", 0};
}

}  // namespace

void RememberModeFlow(tbtest::UserInput& input) {
  for (const char* spelling : {"ALL", "All"}) {
    SCOPED_TRACE(std::string("designated rule stored as ") + spelling);
    PrepareHost(ThreeTerminals(), true, "T1");
    StoreRule("T1", spelling, "", "3");
    EXPECT_EQ(NextPaymentTerminal(), "T1") << "the terminal choice reads the designated rule";

    PageThread pages(OpenManager);
    const WindowHandle manager = pages.waitForPage(kManagerTitle);
    ASSERT_NE(manager, nullptr);
    input.click(manager, kModeRow);
    const WindowHandle mode = pages.waitForPage(kRememberModeTitle);
    ASSERT_NE(mode, nullptr);
    input.click(mode, kFlexibleRadioRow);
    EXPECT_TRUE(WaitUntil([] { return !CurrentState().designatedMode; }));
    EXPECT_TRUE(WaitUntil([] { return RememberRules().empty(); })) << "the designated rule is deleted";
    EXPECT_EQ(CurrentState().rememberType, "1");
    EXPECT_EQ(CurrentState().rememberedSn, "");
    Leave(pages, input, mode, kManagerTitle);
    Leave(pages, input, manager, "");
    EXPECT_EQ(NextPaymentTerminal(), "window") << "no terminal stands in for the user's choice any more";
  }

  // Back to the designated terminal, first without a preferred terminal, then choosing one: the
  // one designated rule follows.
  PrepareHost(ThreeTerminals(), false, "");
  PageThread pages(OpenManager);
  const WindowHandle manager = pages.waitForPage(kManagerTitle);
  ASSERT_NE(manager, nullptr);
  input.click(manager, kModeRow);
  const WindowHandle mode = pages.waitForPage(kRememberModeTitle);
  ASSERT_NE(mode, nullptr);
  input.click(mode, kDesignatedRadioRow);
  EXPECT_TRUE(WaitUntil([] { return RememberRules() == Rules{"|All||3"}; })) << RememberRules().size();
  EXPECT_TRUE(CurrentState().designatedMode);
  EXPECT_EQ(CurrentState().rememberType, "3");
  Leave(pages, input, mode, kManagerTitle);

  input.click(manager, kPreferredRow);  // the manager now shows the preferred-terminal row
  const WindowHandle preferred = pages.waitForPage(kPreferredTitle);
  ASSERT_NE(preferred, nullptr);
  input.click(preferred, ListRow(2));
  EXPECT_TRUE(WaitUntil([] { return RememberRules() == Rules{"T3|All||3"}; })) << "the same rule, now on T3";
  EXPECT_EQ(CurrentState().preferred, "T3");
  EXPECT_EQ(CurrentState().rememberedSn, "T3");
  input.click(preferred, kCancel);
  EXPECT_NE(pages.waitForPage(kManagerTitle), nullptr);
  Leave(pages, input, manager, "");
  EXPECT_EQ(NextPaymentTerminal(), "T3");

  // The settings object deletes the rule by the name of the service type it is stored under.
  CRetailerSettingManager* settings = CreateRetailerSettingManager();
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(RetailerSettingManager_clearRememberOptionBySerivceType(settings, SERVICE_TYPE_ALL));
  DestroyRetailerSettingManager(settings);
  EXPECT_EQ(RememberRules(), Rules{});
}

void PreferredTerminalFlow(tbtest::UserInput& input) {
  PrepareHost(ThreeTerminals(), true, "");
  PageThread pages(OpenManager);
  const WindowHandle manager = pages.waitForPage(kManagerTitle);
  ASSERT_NE(manager, nullptr);
  input.click(manager, kPreferredRow);
  WindowHandle page = pages.waitForPage(kPreferredTitle);
  ASSERT_NE(page, nullptr);
  input.click(page, ListRow(1));
  // The page takes the terminal in memory first and stores its rule after: wait for both.
  EXPECT_TRUE(WaitUntil([] { return CurrentState().preferred == "T2" && RememberRules() == Rules{"T2|All||3"}; }));
  EXPECT_EQ(RememberRules(), Rules{"T2|All||3"});
  input.click(page, kCancel);  // what the row click did stays
  ASSERT_NE(pages.waitForPage(kManagerTitle), nullptr);
  EXPECT_EQ(CurrentState().preferred, "T2");
  EXPECT_EQ(NextPaymentTerminal(), "T2");

  // Save keeps the checked row, which the page shows checked when it opens again.
  input.click(manager, kPreferredRow);
  page = pages.waitForPage(kPreferredTitle);
  ASSERT_NE(page, nullptr);
  input.click(page, kSave);
  ASSERT_NE(pages.waitForPage(kManagerTitle), nullptr);
  EXPECT_EQ(CurrentState().preferred, "T2");
  EXPECT_EQ(RememberRules(), Rules{"T2|All||3"});
  Leave(pages, input, manager, "");
}

void ClearRememberedFlow(tbtest::UserInput& input) {
  struct Case {
    const char* name;
    bool designated;
    const char* preferred;
    Point clear;
    Rules left;
    const char* preferredAfter;
  };
  const Rules all = {"T1|All||3", "T1|Purchase|svc-p1|2", "T2|Refund|svc-r2|2"};
  const Case cases[] = {
      {"flexible: every rule", false, "", kClearFlexible, {}, ""},
      {"designated: the preferred terminal's rules", true, "T1", kClearDesignated, {"T2|Refund|svc-r2|2"}, ""},
      {"designated without a preferred terminal: nothing", true, "", kClearNoPreferred, all, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrepareHost(ThreeTerminals(), c.designated, c.preferred);
    StoreRule("T1", "All", "", "3");
    StoreRule("T1", "Purchase", "svc-p1", "2");
    StoreRule("T2", "Refund", "svc-r2", "2");
    PageThread pages(OpenManager);
    const WindowHandle manager = pages.waitForPage(kManagerTitle);
    ASSERT_NE(manager, nullptr);
    // In flexible mode the place of the preferred-terminal row is the description line: nothing.
    if (!c.designated) input.click(manager, kPreferredRow);
    input.click(manager, c.clear);
    // Input is handled in order: once the remember-mode page is up, the clicks before it are done.
    input.click(manager, kModeRow);
    const WindowHandle mode = pages.waitForPage(kRememberModeTitle);
    ASSERT_NE(mode, nullptr) << "the clear command leaves the manager open";
    EXPECT_EQ(RememberRules(), c.left);
    EXPECT_EQ(CurrentState().preferred, c.preferredAfter);
    Leave(pages, input, mode, kManagerTitle);
    Leave(pages, input, manager, "");
  }
}

void CategoryAndOptionFlow(tbtest::UserInput& input) {
  // Flexible mode as the remember-mode page leaves it: remember type "1".
  PrepareHost(ThreeTerminals(), false, "");
  WithSelectedTerminal([](ST_TerminalInfo&) { tb::CopyText(g_rememberInfo.rememberType, "1"); });
  StoreRule("T3", "Purchase", "svc-p3", "1");
  PageThread pages(OpenManager);
  const WindowHandle manager = pages.waitForPage(kManagerTitle);
  ASSERT_NE(manager, nullptr);
  input.click(manager, kFinancialFlexible);
  const WindowHandle category = pages.waitForPage(kFinancialTitle);
  ASSERT_NE(category, nullptr);
  EXPECT_EQ(CategoryRowsSeen(pages), (std::vector<CategoryRowSeen>{{"Purchase", "T3", "svc-p3", 3},
                                                                   {"Refund", "", "", 1}}))
      << "a rule names the target; a sole offer alone does not in the flexible view";

  // Refund has one offer: remembered as soon as its page opens, kept when leaving with Cancel.
  input.click(category, CategoryRow(1));
  WindowHandle option = pages.waitForPage("Remember Option--Refund");
  ASSERT_NE(option, nullptr);
  EXPECT_TRUE(WaitUntil([] { return RememberRules() == Rules{"T3|Purchase|svc-p3|1", "T1|Refund|svc-r1|1"}; }));
  input.click(option, kCancel);
  ASSERT_NE(pages.waitForPage(kFinancialTitle), nullptr);
  EXPECT_EQ(CategoryRowAt(pages, 1), (CategoryRowSeen{"Refund", "T1", "svc-r1", 1}));

  // Purchase: the rule's row is checked; a click checks another row, Save stores exactly that one.
  input.click(category, CategoryRow(0));
  option = pages.waitForPage("Remember Option--Purchase");
  ASSERT_NE(option, nullptr);
  input.click(option, ListRow(1));
  input.click(option, kSave);
  ASSERT_NE(pages.waitForPage(kFinancialTitle), nullptr);
  EXPECT_EQ(RememberRules(), (Rules{"T2|Purchase|svc-p2|1", "T1|Refund|svc-r1|1"}));
  EXPECT_EQ(CategoryRowAt(pages, 0), (CategoryRowSeen{"Purchase", "T2", "svc-p2", 3}));
  EXPECT_EQ(NextPaymentTerminal(), "window:T2") << "a flexible rule preselects, the user still chooses";

  // Forget it removes only the checked row's rule and closes the page.
  input.click(category, CategoryRow(0));
  option = pages.waitForPage("Remember Option--Purchase");
  ASSERT_NE(option, nullptr);
  input.click(option, kForget);
  ASSERT_NE(pages.waitForPage(kFinancialTitle), nullptr);
  EXPECT_EQ(RememberRules(), Rules{"T1|Refund|svc-r1|1"});
  EXPECT_EQ(CategoryRowAt(pages, 0), (CategoryRowSeen{"Purchase", "", "", 3}));
  EXPECT_EQ(NextPaymentTerminal(), "window");
  Leave(pages, input, category, kManagerTitle);
  Leave(pages, input, manager, "");
}

void IdleCloseFlow(tbtest::UserInput& input) {
  PrepareHost(ThreeTerminals(), true, "");
  // Room for the test to click in the manager before it closes itself, however slow the build
  // and the machine.
  const auto kIdle = tbtest::PatientLimit(std::chrono::milliseconds(1500));
  tb::ui::SetIdleCloseMsForTest(static_cast<uint32_t>(kIdle.count()));
  {
    PageThread pages(OpenManager);
    const WindowHandle manager = pages.waitForPage(kManagerTitle);
    ASSERT_NE(manager, nullptr);
    // Taken before the click, so before the page above starts its idle close: a late look at the
    // clock can only lengthen the span measured.
    const auto beforeAbove = std::chrono::steady_clock::now();
    input.click(manager, kModeRow);
    ASSERT_NE(pages.waitForPage(kRememberModeTitle), nullptr);
    EXPECT_EQ(pages.waitForEnd(), tb::ui::IDCANCEL);
    // The page above closes itself after its idle time; the manager's own idle close, paused
    // meanwhile, starts afresh then. The window clock counts whole milliseconds, so each period
    // may end up to 1 ms early.
    EXPECT_GE(std::chrono::steady_clock::now() - beforeAbove, kIdle * 2 - std::chrono::milliseconds(2));
  }
  EXPECT_EQ(RememberRules(), Rules{});
  EXPECT_TRUE(CurrentState().designatedMode);
  EXPECT_EQ(CurrentState().preferred, "");
  EXPECT_EQ(CurrentState().rememberType, "3");
  tb::ui::SetIdleCloseMsForTest(0);
}

std::vector<PageFrame> EveryPage(const std::vector<PageFrame>* expected) {
  struct Shown {
    const char* name;
    bool designated;
    const char* preferred;
    std::string title;
    std::function<int()> open;
  };
  const Shown pages[] = {
      {"services_manager_flexible", false, "", kManagerTitle, RunServicesManagerPage},
      {"services_manager_designated", true, "T2", kManagerTitle, RunServicesManagerPage},
      {"remember_mode", true, "T2", kRememberModeTitle, RunRememberModePage},
      {"preferred_terminal", true, "T2", kPreferredTitle, RunPreferredTerminalPage},
      {"category_financial", false, "", kFinancialTitle, RunCategoryDisplayPage},
      {"remember_option_purchase", false, "", "Remember Option--Purchase",
       [] {
         CRememberOptionDlg option;
         option.SetServiceType(0, "Purchase");
         return option.runPage();
       }},
  };
  std::vector<PageFrame> frames;
  for (size_t i = 0; i < std::size(pages); ++i) {
    const Shown& shown = pages[i];
    PrepareHost(ThreeTerminals(), shown.designated, shown.preferred);
    StoreRule("T3", "Purchase", "svc-p3", "2");
    tb::CopyText(g_currentServiceCategory, "FINANCIAL");
    PageFrame frame{shown.name, {}};
    PageThread thread(shown.open);
    const WindowHandle page = thread.waitForPage(shown.title);
    EXPECT_NE(page, nullptr) << shown.name;
    if (page == nullptr) {
      frames.push_back(std::move(frame));
      continue;
    }
    // The server shows a frame a little after it is drawn: look again until it shows the one
    // expected (the comparison of the caller says when it never did).
    WaitUntil([&] {
      frame.frame = thread.snapshot(page);
      return expected == nullptr || i >= expected->size() || frame.frame.samePixels((*expected)[i].frame);
    });
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace servicepages
