// The remember pages on the headless backend: the flows shared with the X11 tests through
// injected input, the list pages' scrolling and filtering, and each page's frame kept as an
// artifact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "artifacts.h"
#include "exchange/current_terminal.h"
#include "platform/text.h"
#include "runtime/process_objects.h"
#include "service_page_flows.h"
#include "service_pages_fixture.h"
#include "ui/pages/category_display_page.h"
#include "ui/pages/preferred_terminal_page.h"
#include "user_input.h"

namespace {

using namespace servicepages;
using tb::ui::Point;
using tb::ui::WindowHandle;

// The tests open remember pages on a page thread and act on them from the test thread: some pass a
// headless input to a flow shared with the X server tests, others do the steps here. In those,
// PrepareHost empties the stores before a page opens, and waitForPage must return before input is
// sent. Page objects and rows belong to the page thread and are read through onThread, while
// stored rules and the current state are read directly. The category tests also pass the category
// through a global, which has to be set before the thread starts. The last test keeps a frame of
// each page.
TEST(ServicePagesFlow, RememberModeRowsSwitchTheModeAndTheDesignatedRule) {
  tbtest::HeadlessInput input;
  RememberModeFlow(input);
}

TEST(ServicePagesFlow, APreferredTerminalRowTakesEffectAtOnce) {
  tbtest::HeadlessInput input;
  PreferredTerminalFlow(input);
}

TEST(ServicePagesFlow, ClearingRememberedOptionsFollowsTheMode) {
  tbtest::HeadlessInput input;
  ClearRememberedFlow(input);
}

TEST(ServicePagesFlow, CategoryRowsOpenTheirOptionsAndRememberTheChoice) {
  tbtest::HeadlessInput input;
  CategoryAndOptionFlow(input);
}

TEST(ServicePagesFlow, IdlePagesCancelThemselvesWithoutWriting) {
  tbtest::HeadlessInput input;
  IdleCloseFlow(input);
}

TEST(PreferredTerminalPage, AClickAfterScrollingTakesTheRowUnderThePointer) {
  std::vector<KnownTerminal> many;
  std::vector<std::string> names;
  // Two digits in each name keep name order and number order the same, so row 18 is P18 either
  // way.
  for (int i = 0; i < 40; ++i) names.push_back((i < 10 ? "P0" : "P") + std::to_string(i));
  // KnownTerminal keeps bare pointers, so names is filled completely first: growing it afterwards
  // could move short strings and leave the pointers dangling.
  for (const std::string& name : names) many.push_back({name.c_str(), {{"Purchase", "svc"}}});
  PrepareHost(many, true, "");
  tbtest::HeadlessInput input;

  PreferredTerminalPage* shown = nullptr;  // page thread only
  // The page object lives on the page thread's stack, so shown is good only until runPage returns.
  // The checks below therefore run before Escape.
  PageThread pages([&shown] {
    PreferredTerminalPage opened;
    shown = &opened;
    return opened.runPage();
  });
  const WindowHandle page = pages.waitForPage(kPreferredTitle);
  ASSERT_NE(page, nullptr);
  // 40 rows of 30 under a viewport 620 high, scrolled by 500 along its left margin (x 30 to 40,
  // beside the rows), where letting go picks no row: only the click after it does.
  input.drag(page, Point{35, 600}, Point{35, 100});
  // The rows are 1200 px high in a 620 px viewport, so up to 580 px can be scrolled and the 500 is
  // not cut short. List y 555 divided by 30 gives row 18.
  input.click(page, Point{200, 95});  // list y 95 - 40 + 500: row 18
  // The stored choice is awaited before onThread is used, because a sent message would overtake
  // the queued click.
  ASSERT_TRUE(WaitUntil([] { return CurrentState().preferred == "P18"; })) << CurrentState().preferred;
  pages.onThread([&] {
    EXPECT_EQ(shown->list().scrollY(), 500);
    int checked = 0;
    for (const ST_TerminalListRow& row : shown->rows()) checked += row.selected ? 1 : 0;
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(shown->rows()[18].selected);
  });
  // Asked while the page is still open: the choice counts without Save or closing.
  EXPECT_EQ(NextPaymentTerminal(), "P18");
  input.escape(page);
  // Escape still reports a cancel, although the row's choice has already been kept.
  EXPECT_EQ(pages.waitForEnd(), tb::ui::IDCANCEL);

  // Opened again, the page checks the preferred terminal's row.
  PageThread again([&shown] {
    PreferredTerminalPage opened;
    shown = &opened;
    return opened.runPage();
  });
  ASSERT_NE(again.waitForPage(kPreferredTitle), nullptr);
  again.onThread([&] {
    // A failed ASSERT leaves only this lambda, which is enough to keep the indexing below from
    // running past a shorter list.
    ASSERT_EQ(shown->rows().size(), 40u);
    EXPECT_TRUE(shown->rows()[18].selected);
    EXPECT_FALSE(shown->rows()[0].selected);
  });
}

TEST(PreferredTerminalPage, WithoutTerminalsSaveClosesAndWritesNothing) {
  PrepareHost({}, true, "");
  tbtest::HeadlessInput input;
  PageThread pages(RunPreferredTerminalPage);
  const WindowHandle page = pages.waitForPage(kPreferredTitle);
  ASSERT_NE(page, nullptr);
  // With no rows there is nothing to scroll or pick, so neither the drag nor Save may leave a
  // preferred terminal or a rule behind.
  input.drag(page, Point{200, 300}, Point{200, 100});
  input.click(page, Point{360, 640});  // Save
  EXPECT_EQ(pages.waitForEnd(), tb::ui::IDCANCEL);
  EXPECT_EQ(RememberRules(), std::vector<std::string>{});
  EXPECT_EQ(CurrentState().preferred, "");
}

// Rows are copied into plain strings so that they can be compared after their page has closed. The
// target fields stay empty when the row names no target.
struct SeenRow {
  std::string serviceType, targetSn, targetName;
  int available;
  bool operator==(const SeenRow&) const = default;
};

// Opens the category page of category and reads its rows.
std::vector<SeenRow> CategoryRows(const char* category) {
  // RunCategoryDisplayPage takes no argument, so the category has to be in place before the page
  // thread starts.
  tb::CopyText(g_currentServiceCategory, category);
  PageThread pages(RunCategoryDisplayPage);
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_NE(pages.waitForPage(CategoryPageTitle(category)), nullptr);
  std::vector<SeenRow> seen;
  pages.onThread([&] {
    for (const ST_CategoryServiceRow& row : g_categoryServiceRows)
      seen.push_back({std::string(tb::FieldView(row.serviceType)), std::string(tb::FieldView(row.targetSn)),
                      std::string(tb::FieldView(row.targetName)), row.available});
  });
  return seen;
}

TEST(CategoryPage, TheDesignatedViewListsOnlyWhatThePreferredTerminalOffers) {
  PrepareHost(ThreeTerminals(), true, "T3");
  StoreRule("T1", "Purchase", "svc-p1", "2");  // another terminal's rule: not shown
  EXPECT_EQ(CategoryRows("FINANCIAL"), (std::vector<SeenRow>{{"Purchase", "T3", "svc-p3", 1}}))
      << "a sole offer names the target before any rule exists";
  StoreRule("T3", "Purchase", "svc-p3-bis", "2");
  EXPECT_EQ(CategoryRows("FINANCIAL"), (std::vector<SeenRow>{{"Purchase", "T3", "svc-p3-bis", 1}}))
      << "the preferred terminal's rule names it instead";

  PrepareHost(ThreeTerminals(), false, "T3");  // flexible: every terminal, whatever is preferred
  // Purchase counts 3 because all three terminals offer it. Refund has a single offer, yet names
  // no target here, unlike a sole offer in the designated view.
  EXPECT_EQ(CategoryRows("FINANCIAL"),
            (std::vector<SeenRow>{{"Purchase", "", "", 3}, {"Refund", "", "", 1}}));
  EXPECT_EQ(CategoryRows("GENERAL"), (std::vector<SeenRow>{{"Scanner", "", "", 1}}));
  // T3's service of unknown category shows up in none of the three lists.
  EXPECT_EQ(CategoryRows("DEVICE"), std::vector<SeenRow>{});
}

TEST(CategoryPage, AnEmptyCategoryTakesNoClick) {
  PrepareHost(ThreeTerminals(), false, "");
  tb::CopyText(g_currentServiceCategory, "DEVICE");
  tbtest::HeadlessInput input;
  PageThread pages(RunCategoryDisplayPage);
  const WindowHandle page = pages.waitForPage("Lumarex Connect - Device Service");
  ASSERT_NE(page, nullptr);
  input.click(page, Point{200, 50});
  input.escape(page);
  EXPECT_EQ(pages.waitForEnd(), tb::ui::IDCANCEL) << "no option page opened above it";
  EXPECT_EQ(RememberRules(), std::vector<std::string>{});
}

TEST(CategoryPage, OnASerialLineNoPairingIsAsked) {
  const struct {
    int commType;
    bool needAuthAfter;
  } cases[] = {{1, false}, {2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commType);
    PrepareHost(ThreeTerminals(), false, "");
    WithSelectedTerminal([&](ST_TerminalInfo& current) {
      current.commType = c.commType;
      // Set after PrepareHost and true in both cases, so a false afterwards can only come from
      // opening the page.
      g_needAuth = true;
    });
    // Called for the effect of opening the page; the rows are not needed.
    CategoryRows("FINANCIAL");
    EXPECT_EQ(WithSelectedTerminal([](ST_TerminalInfo&) { return g_needAuth; }), c.needAuthAfter);
  }
}

TEST(ServicePagesLook, EveryPageIsKeptAsAnArtifact) {
  for (const PageFrame& page : EveryPage()) {
    SCOPED_TRACE(page.name);
    ASSERT_TRUE(page.frame.valid());
    EXPECT_EQ(page.frame.width(), kPageSide);
    EXPECT_FALSE(tbtest::KeepArtifact(page.frame, page.name + "_headless").empty());
  }
}

}  // namespace
