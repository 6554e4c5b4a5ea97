/*
 * Builds a known host state, opens a page on a thread of its own and reads back what the page left
 * in the store and in memory. PrepareHost comes first because it wipes both; StoreRule then adds
 * rules before a PageThread opens the page. The selection globals are shared with the page thread,
 * so they are reached through WithSelectedTerminal, and work that must happen between a page's own
 * messages goes through onThread.
 */
#include "service_pages_fixture.h"

#include "exchange/current_terminal.h"
#include "exchange/target_choice.h"
#include "platform/shared_section.h"
#include "platform/text.h"
#include "platform/ui/headless.h"
#include "runtime/host_config.h"
#include "store/setting_db.h"
#include "store/setting_options.h"
#include "store/terminal_db.h"
#include "tallybrook/tallybrook_services.h"
#include "test_support.h"
#include "ui/device_change_template.h"
#include "ui/draw_helpers.h"

namespace servicepages {

namespace {

const tbtest::HostEnvironment& g_host = tbtest::IsolatedHost();
// The device-notification window's template, handed over as the library's loading does.
[[maybe_unused]] const bool kDeviceChangeTemplate = (InstallDeviceChangeWindowTemplate(), true);
// The lParam of this message points to the std::function to run; wParam is unused.
constexpr uint32_t kRunOnPageThread = tb::ui::WM_USER + 310;

}  // namespace

// Purchase is offered by all three terminals and Refund by T1 alone, so the flows get both a real
// choice and a sole offer.
std::vector<KnownTerminal> ThreeTerminals() {
  return {
      {"T1", {{"Purchase", "svc-p1"}, {"Refund", "svc-r1"}, {"Scanner", "svc-s1"}}},
      {"T2", {{"Purchase", "svc-p2"}}},
      {"T3", {{"Purchase", "svc-p3"}, {"Mystery", "svc-m3"}}},
  };
}

// Both modes start with remember type "3"; a flow that needs "1" sets it afterwards. The options
// are loaded from the emptied settings before the globals get their values, and saving comes last
// so that it sees those values.
void PrepareHost(const std::vector<KnownTerminal>& terminals, bool designatedMode, const char* preferred) {
  static_cast<void>(g_host);
  g_dialogWidth = kPageSide;
  g_dialogHeight = kPageSide;
  tb::CopyText(g_localSN, "REGISTER-9");
  CTerminalDB* db = CTerminalDB::GetInstance();
  db->ClearDiscoverTerminal();
  db->ClearTerminalChannel();
  db->ClearTerminalService();
  CSettingDB* settings = CSettingDB::GetInstance();
  settings->ClearSetting();
  settings->ClearRememberService();
  LoadSettingOptions();
  int host = 2;
  for (const KnownTerminal& t : terminals) {
    const std::string address = "127.0.97." + std::to_string(host++) + ":8080";
    EXPECT_EQ(db->InsertDiscoverTerminal(t.sn, "Vardo A", "", "1", "1", "0", "", false), 0);
    EXPECT_EQ(db->InsertTerminalChannel(t.sn, address.c_str(), "", "0", "", "0", "", false), 0);
    for (const auto& [type, id] : t.services)
      EXPECT_EQ(db->InsertTerminalService(t.sn, type, type, "com.pay", id, id, "", "", false), 0);
  }
  WithSelectedTerminal([&](ST_TerminalInfo& current) {
    ClearTerminalInfo(&current);
    current.commType = 2;  // past the first use
    g_rememberInfo = ST_RememberInfo{};
    tb::CopyText(g_rememberInfo.rememberType, "3");
    g_rememberMode = designatedMode;
    tb::CopyText(g_preferredTerminal, preferred);
    g_needAuth = true;
    g_selectionStatus = 0;
  });
  SaveLocalSetting();
}

// Gives each rule as sn|serviceType|serviceId|strategy in rsId order, for example
// "T1|Purchase|svc-p1|2".
std::vector<std::string> RememberRules() {
  tb::store::ResultTable table;
  std::vector<std::string> rules;
  if (CSettingDB::GetInstance()->database().QueryTable(
          "SELECT sn, serviceType, serviceId, rememberStrategy FROM remember_service ORDER BY rsId;", {}, table) != 0) {
    // Keeps a failed read from passing as an empty rule list.
    rules.push_back("<read failed>");
    return rules;
  }
  for (int r = 0; r < table.rows(); ++r) {
    rules.push_back(std::string(table.cell(r, 0)) + "|" + table.cell(r, 1) + "|" + table.cell(r, 2) + "|" +
                    table.cell(r, 3));
  }
  return rules;
}

// An empty serviceId also leaves the package empty, as in "T1|All||3". The id must not be null,
// since its first character is read.
void StoreRule(const char* sn, const char* serviceType, const char* serviceId, const char* strategy) {
  EXPECT_EQ(CSettingDB::GetInstance()->InsertRememberService(sn, serviceType, serviceId[0] ? "com.pay" : "", serviceId,
                                                             "", strategy, "1"),
            0);
}

RememberState CurrentState() {
  return WithSelectedTerminal([](ST_TerminalInfo&) {
    return RememberState{g_rememberMode, std::string(tb::FieldView(g_preferredTerminal)),
                         std::string(tb::FieldView(g_rememberInfo.rememberType)),
                         std::string(tb::FieldView(g_rememberInfo.sn))};
  });
}

// Returns the chosen serial number, "window" or "window:T2" when the user would be asked, or
// "refused". It is not a pure read: it saves the settings and resets the selected terminal.
std::string NextPaymentTerminal() {
  SaveLocalSetting();
  bool windowShown = false;
  std::string offered;  // the remembered terminal the window would offer
  SetSelectionWindowRunner([&windowShown, &offered] {
    windowShown = true;
    offered = WithSelectedTerminal([](ST_TerminalInfo&) { return std::string(tb::FieldView(g_rememberInfo.sn)); });
    SetOrvikWinResult(0);
    return 0;
  });
  // Each choice starts from what a new request sees: no remembered choice of this process.
  WithSelectedTerminal([](ST_TerminalInfo& current) {
    ClearTerminalInfo(&current);
    current.commType = 2;
    // With this emptied, a serial number the window offers comes from the choice itself, not from
    // an earlier one.
    g_rememberInfo.sn[0] = '\0';
    g_rememberInfo.packageName[0] = '\0';
    g_rememberInfo.matchCount = 0;
  });
  char exchangeId[64] = {};
  char target[64] = {};
  const bool started = PrepareExchangeTarget(SERVICE_TYPE_PURCHASE, "", "", "", "", "", "", exchangeId, target);
  // The runner refers to locals of this function, so it must be gone before the return.
  SetSelectionWindowRunner(nullptr);
  if (windowShown) return offered.empty() ? "window" : "window:" + offered;
  return started ? std::string(target) : std::string("refused");
}

class PageThread::Probe : public tb::ui::Window {
 protected:
  intptr_t onMessage(const tb::ui::Message& m) override {
    if (m.id == kRunOnPageThread) {
      (*reinterpret_cast<const std::function<void()>*>(m.lParam))();
      return 0;
    }
    return defaultHandling(m);
  }
};

// The probe is created on the page thread, so that thread's message loop handles what is sent to
// it. Waiting here lets onThread be used as soon as the constructor returns.
PageThread::PageThread(std::function<int()> open) : probe_(std::make_unique<Probe>()) {
  thread_ = std::thread([this, open = std::move(open)] {
    tb::ui::WindowOptions options;
    options.title = "probe";
    options.frame = tb::ui::RectOf(0, 0, 10, 10);
    options.visible = false;
    if (probe_->create(options)) probeHandle_ = probe_->handle();
    result_ = open();
    probe_->destroy();
    // Set last, so whoever sees it true can read the final result_.
    ended_ = true;
  });
  WaitUntil([this] { return probeHandle_.load() != nullptr || ended_.load(); });
}

PageThread::~PageThread() {
  // Cancel the pages from the top down until open() returns.
  while (!WaitUntil([this] { return ended_.load(); }, 200ms)) {
    const tb::ui::WindowHandle top = tb::ui::GetForegroundWindow();
    if (top != nullptr) tb::ui::PostMessage(top, tb::ui::WM_CLOSE);
  }
  // The thread uses members of this object until it ends.
  thread_.join();
}

// Returns null without a test failure of its own when open() has already ended, so callers must
// check the handle; a timeout does add a failure.
tb::ui::WindowHandle PageThread::waitForPage(const std::string& title, std::chrono::milliseconds timeout) {
  tb::ui::WindowHandle found = nullptr;
  const ::testing::AssertionResult waited = WaitUntil(
      "the page \"" + title + "\" in front",
      [&] {
        const tb::ui::WindowHandle top = tb::ui::GetForegroundWindow();
        if (top != nullptr && tb::ui::GetWindowText(top) == title) found = top;
        return found != nullptr || ended_.load();
      },
      timeout);
  if (!waited) ADD_FAILURE() << waited.message();
  return found;
}

// SendMessage returns only after f has run, so f may capture the caller's locals by reference.
void PageThread::onThread(const std::function<void()>& f) {
  tb::ui::SendMessage(probeHandle_.load(), kRunOnPageThread, 0, reinterpret_cast<intptr_t>(&f));
}

tb::ui::Surface PageThread::snapshot(tb::ui::WindowHandle page) {
  tb::ui::Surface frame;
  onThread([&] {
    // Invalidating and updating paints the page now, so the copy shows its present state.
    tb::ui::InvalidateWindow(page);
    tb::ui::UpdateWindow(page);
    tb::ui::headless::Snapshot(page, frame);
  });
  return frame;
}

// A timeout gives -2 and leaves the page running.
int PageThread::waitForEnd(std::chrono::milliseconds timeout) {
  if (!WaitUntil([this] { return ended_.load(); }, timeout)) return -2;
  return result_.load();
}

}  // namespace servicepages
