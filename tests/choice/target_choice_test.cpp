// The terminal choice over seeded databases, with a scripted selection window and an injected
// list of USB serial ports.
#include "exchange/target_choice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "discovery/subnet_purge.h"
#include "exchange/current_terminal.h"
#include "runtime/log.h"
#include "exchange/link/usb_ports.h"
#include "exchange/service_types.h"
#include "platform/ini.h"
#include "platform/shared_section.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "store/setting_db.h"
#include "store/setting_options.h"
#include "store/terminal_db.h"
#include "tallybrook/tallybrook_store.h"
#include "test_support.h"

namespace {

// Bound at namespace scope, so the isolated host folder is in place before a test here touches
// setting.ini or Debug.ini.
const tbtest::TempDir& g_hostDir = tbtest::IsolatedHost().folder();

std::vector<std::pair<int, std::string>> g_errors;  // what the payment class's onError received
// Also stored for the refund class in one test, so g_errors can hold errors of both classes; the
// order of entries is the order of the calls.
void OnPaymentError(int code, const char* text) { g_errors.emplace_back(code, text); }
void OnPaymentResult(ST_Payment_Result) {}

// What the scripted window does when it is shown.
enum class WindowAction { kCancel, kChooseLan };

// Puts the process-wide state (databases, options, selected terminal, callback table) into a known
// start and replaces window and USB ports with scripts. A test seeds terminals and rules, calls
// Prepare, then reads the outcome from the selected terminal, the two id buffers, g_errors and
// windowShown_. Several tests call SetUp again for each case of a loop, so it must stay repeatable
// within one test.
class TargetChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CTerminalDB* terminals = CTerminalDB::GetInstance();
    terminals->ClearTerminalChannel();
    terminals->ClearTerminalService();
    ClearSettingOption();  // the stored settings and the options read from them
    CSettingDB::GetInstance()->ClearRememberService();
    // The first-use test sets commType to 0 to get the opposite starting point.
    WithSelectedTerminal([](ST_TerminalInfo& t) {
      ClearTerminalInfo(&t);
      t.commType = 2;  // past the first use
    });
    g_rememberInfo = ST_RememberInfo{};
    g_selectionStatus = 0;
    // Start from 1, so that a 0 written by an earlier cancelled window is not carried into the
    // next case.
    SetOrvikWinResult(1);
    g_errors.clear();
    ServiceCallbackTable.Store(ST_Payment_Callback_Func{OnPaymentError, OnPaymentResult});
    // The ports that count as plugged in. Tests that need an absent one name ttyUSB7 or ttyUSB9.
    presentPorts_ = {"ttyUSB0", "ttyUSB1"};
    // Reads presentPorts_ at each call, so a change to the list made after SetUp still takes
    // effect. The lambda holds this, which is why TearDown has to remove it.
    tb::link::SetUsbSerialEnumerator([this](std::vector<tb::link::UsbSerialDevice>* out) {
      for (const auto& port : presentPorts_) out->push_back({"USB\\VID_0730&PID_dcba\\1", port});
      return true;
    });
    windowShown_ = 0;
    // Stands in for the window: it counts the showing, notes how many errors had been reported by
    // then, and acts on windowAction_. The return value is the window's own outcome, 1 for a
    // choice and 0 for none; the shared result is written to match.
    SetSelectionWindowRunner([this] {
      ++windowShown_;
      errorsBeforeWindow_ = g_errors.size();
      if (windowAction_ == WindowAction::kCancel) {
        SetOrvikWinResult(0);
        return 0;
      }
      // The choice is handed over through the selected terminal, so it must be written before 1 is
      // returned. Tests recognise it by the serial number CHOSEN arriving in targetSn_.
      WithSelectedTerminal([](ST_TerminalInfo& t) {
        ClearTerminalInfo(&t);
        t.commType = 2;
        tb::CopyText(t.sn, "CHOSEN");
        tb::CopyText(t.address, "127.0.0.5:8080");
      });
      SetOrvikWinResult(1);
      return 1;
    });
    // Recognisable host values, so a test can tell a request that left the ids alone from one that
    // replaced them.
    std::strcpy(exchangeId_, "host-exchange-id");
    std::strcpy(targetSn_, "host-target");
  }
  // Both hooks capture this fixture, and they must be gone before it is destroyed or a later call
  // would reach a dead object.
  void TearDown() override {
    SetSelectionWindowRunner(nullptr);
    tb::link::SetUsbSerialEnumerator(nullptr);
  }

  // The two id buffers are passed for reading and writing and are not refilled here: a second
  // Prepare in the same test starts with the ids the first one left.
  bool Prepare(int serviceType, const char* lanIp = "", const char* lanPort = "", const char* usb = "",
               const char* bluetooth = "", const char* sn = "", const char* destination = "") {
    return PrepareExchangeTarget(serviceType, lanIp, lanPort, usb, bluetooth, sn, destination, exchangeId_, targetSn_);
  }
  // Two steps: the value goes into the stored settings, then the options are read again from them.
  // Without the reload the request would go by the old options.
  static void Remember(const char* key, const char* value) {
    SetSettingValue(key, value);
    LoadSettingOptions();
  }
  // Channel "0" with an ip:port address makes a LAN terminal, channel "1" with a port name a
  // serial one. A failing ASSERT in this helper, as in Rule and StoreLocalSettingRow, returns from
  // the helper alone; the test itself carries on.
  static void SeedTerminal(const char* sn, const char* channel, const char* address,
                           std::vector<std::pair<const char*, const char*>> services) {
    CTerminalDB* db = CTerminalDB::GetInstance();
    ASSERT_EQ(db->InsertTerminalChannel(sn, address, "", channel, "", "0", "1700000000000", false), 0);
    for (const auto& [type, id] : services)
      ASSERT_EQ(db->InsertTerminalService(sn, type, type, "pkg", id, id, "", "1700000000000", false), 0);
  }
  // Type "All" with strategy "3" designates a terminal for service types that have no rule of
  // their own; a named type with strategy "2" serves that type. An empty serviceId leaves the
  // service open.
  static void Rule(const char* sn, const char* type, const char* serviceId, const char* strategy) {
    ASSERT_EQ(CSettingDB::GetInstance()->InsertRememberService(sn, type, "pkg", serviceId, "", strategy, "1"), 0);
  }
  // This register's local_setting row: a LAN terminal and the window result it was saved with
  // (an empty value keeps what the row held).
  static void StoreLocalSettingRow(const char* sn, const char* address, const char* isClose) {
    // The row is keyed by this register's own serial number, so one must exist before it is copied
    // below.
    EnsureLocalSerialNumber(kFallbackLocalSN);
    char mySn[sizeof g_localSN] = {};
    CopyLocalSerialNumber(mySn, sizeof mySn);
    const char* values[kLocalSettingColumnCount];
    // The array starts uninitialised; filling it with empty strings gives the columns not set
    // below a valid pointer that leaves the stored value as it is.
    for (const char*& value : values) value = "";
    // The indexes are column positions of local_setting: 0 this register, 1 the communication type
    // (2 is LAN), 3 the address, 9 the terminal, 13 the window result. A change in column order
    // has to be followed here.
    values[0] = mySn;
    values[1] = "2";
    values[3] = address;
    values[9] = sn;
    values[13] = isClose;
    ASSERT_EQ(CSettingDB::GetInstance()->InsertLocalSetting(values), 0);
  }
  static ST_TerminalInfo Current() { return SnapshotSelectedTerminal(); }
  // Reads back the service type the request left on disk. Section and key must match the writer's
  // spelling letter for letter.
  static std::string SettingIniServiceType() {
    return tb::IniReadString(g_hostDir.file("setting.ini"), "DISCOVERRY", "ServiceType", "");
  }
  // Accepts exactly 32 lowercase hex digits. The preset "host-exchange-id" has 16 characters, so
  // an untouched buffer fails at the length check.
  static bool IsNewExchangeId(const char* id) {
    if (std::strlen(id) != 32) return false;
    for (const char* p = id; *p; ++p)
      if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
    return true;
  }

  std::vector<std::string> presentPorts_;
  int windowShown_ = 0;
  // Taken at the latest showing; it proves whether an error came before the window or after it.
  size_t errorsBeforeWindow_ = 0;
  // SetUp leaves this alone, so an action set before a repeated SetUp stays in force.
  WindowAction windowAction_ = WindowAction::kCancel;
  char exchangeId_[64];
  char targetSn_[64];
};

TEST_F(TargetChoiceTest, RoutesTakeTheFirstRowThatApplies) {
  struct Case {
    const char* name;
    const char *lanIp, *lanPort, *usb, *bluetooth;                      // on the request
    const char *rememberIp, *rememberPort, *rememberUart, *rememberUsb, *rememberBt;  // options
    int commType;
    const char* where;  // address for LAN, serialPort otherwise
  } cases[] = {
      {"request LAN", "127.0.0.9", "9000", "ttyUSB0", "", "", "", "", "", "", 2, "127.0.0.9:9000"},
      {"LAN without port falls through", "127.0.0.9", "", "ttyUSB0", "", "", "", "", "", "", 1, "ttyUSB0"},
      {"request Bluetooth", "", "", "", "AA:BB", "", "", "", "", "", 3, "AA:BB"},
      {"request route beats remembered", "", "", "ttyUSB1", "", "127.0.0.7", "8080", "", "", "", 1, "ttyUSB1"},
      {"remembered LAN", "", "", "", "", "127.0.0.7", "8080", "ttyUSB1", "", "", 2, "127.0.0.7:8080"},
      {"remembered LAN without port", "", "", "", "", "127.0.0.7", "", "", "ttyUSB0", "", 1, "ttyUSB0"},
      {"UART beats USB", "", "", "", "", "", "", "ttyUSB1", "ttyUSB0", "CC:DD", 1, "ttyUSB1"},
      {"USB beats Bluetooth", "", "", "", "", "", "", "", "ttyUSB0", "CC:DD", 1, "ttyUSB0"},
      {"remembered Bluetooth", "", "", "", "", "", "", "", "", "CC:DD", 3, "CC:DD"},
  };
  for (const auto& c : cases) {
    SetUp();
    // All five options are written for each row, empty ones included, so a row states the complete
    // remembered state.
    Remember("REMEMBER_ADDRESS_IP", c.rememberIp);
    Remember("REMEMBER_NET_ADDRESS_PORT", c.rememberPort);
    Remember("REMEMBER_UART_ADDRESS_PORT", c.rememberUart);
    Remember("REMEMBER_USB_ADDRESS_PORT", c.rememberUsb);
    Remember("REMEMBER_ADDRESS_BLUETOOTH", c.rememberBt);
    EXPECT_TRUE(Prepare(SERVICE_TYPE_PURCHASE, c.lanIp, c.lanPort, c.usb, c.bluetooth)) << c.name;
    ST_TerminalInfo t = Current();
    EXPECT_EQ(t.commType, c.commType) << c.name;
    // A Bluetooth address is kept in serialPort too, so only LAN rows look at address.
    EXPECT_STREQ(c.commType == 2 ? t.address : t.serialPort, c.where) << c.name;
    // A route names a device and no service, and it leaves the host's exchange id and target as
    // they came.
    EXPECT_TRUE(t.services.empty()) << c.name;
    EXPECT_STREQ(exchangeId_, "host-exchange-id") << c.name;
    EXPECT_STREQ(targetSn_, "host-target") << c.name;
    EXPECT_EQ(windowShown_, 0) << c.name;
    EXPECT_TRUE(g_errors.empty()) << c.name;
    EXPECT_EQ(SettingIniServiceType(), "Purchase") << c.name;
  }
}

TEST_F(TargetChoiceTest, ExplicitRouteToAnAbsentPortIsRefused) {
  // ttyUSB9 is not among the present ports. The refusal does not depend on a callback: this call
  // fails without an error reaching g_errors, the next one reports it.
  EXPECT_FALSE(Prepare(SERVICE_TYPE_REFUND, "", "", "ttyUSB9"));
  ServiceCallbackTable.Store(ST_Refund_Callback_Func{OnPaymentError, nullptr});
  EXPECT_FALSE(Prepare(SERVICE_TYPE_REFUND, "", "", "ttyUSB9"));
  ASSERT_EQ(g_errors.size(), 1u);  // the first refund had no onError stored
  EXPECT_EQ(g_errors[0].first, -501);
  EXPECT_EQ(g_errors[0].second, "The selected terminal [] does not exist.\nPlease select the service again.");
  // The service type is written even though the request was refused.
  EXPECT_EQ(SettingIniServiceType(), "Refund");
}

TEST_F(TargetChoiceTest, DesignatedTerminalWithOneServiceStartsWithoutTheWindow) {
  // Of the two services only svc1 is a Purchase, so the request has a single match and nothing to
  // ask.
  SeedTerminal("T1", "0", "127.0.0.3:8080", {{"Purchase", "svc1"}, {"Refund", "svc9"}});
  Rule("T1", "All", "", "3");
  EXPECT_TRUE(Prepare(SERVICE_TYPE_PURCHASE));
  EXPECT_EQ(windowShown_, 0);
  ST_TerminalInfo t = Current();
  EXPECT_EQ(t.commType, 2);
  EXPECT_STREQ(t.address, "127.0.0.3:8080");
  ASSERT_EQ(t.services.size(), 1u);
  EXPECT_STREQ(t.services[0].serviceId, "svc1");
  EXPECT_TRUE(IsNewExchangeId(exchangeId_)) << exchangeId_;
  EXPECT_STREQ(targetSn_, "T1");
  EXPECT_STREQ(g_rememberInfo.rememberType, "3");
  EXPECT_EQ(g_rememberInfo.matchCount, 1);
}

TEST_F(TargetChoiceTest, DesignatedTerminalWithTwoServicesAsksUnlessOneIsRemembered) {
  SeedTerminal("T1", "0", "127.0.0.3:8080", {{"Purchase", "svc1"}, {"Purchase", "svc2"}});
  Rule("T1", "All", "", "3");
  windowAction_ = WindowAction::kCancel;
  EXPECT_FALSE(Prepare(SERVICE_TYPE_PURCHASE));
  // Two Purchase services on the designated terminal leave the choice open, so the window is
  // shown.
  EXPECT_EQ(g_rememberInfo.matchCount, 2);
  EXPECT_EQ(windowShown_, 1);
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0], std::make_pair(-601, std::string("Cancel")));

  // The remembered service narrows svc1 and svc2 to one match. The window count is not reset, so
  // the 1 expected below is still the showing from the first request.
  Remember("REMEMBER_SERVICE", "svc2");
  g_errors.clear();
  EXPECT_TRUE(Prepare(SERVICE_TYPE_PURCHASE));
  EXPECT_EQ(windowShown_, 1);
  EXPECT_EQ(g_rememberInfo.matchCount, 1);
  ASSERT_EQ(Current().services.size(), 1u);
  EXPECT_STREQ(Current().services[0].serviceId, "svc2");
  EXPECT_TRUE(g_errors.empty());
}

TEST_F(TargetChoiceTest, RulePerServiceTypeServesOnlyItsType) {
  SeedTerminal("T2", "0", "127.0.0.4:8080", {{"Purchase", "svc1"}, {"Refund", "svc3"}});
  Rule("T2", "Purchase", "svc1", "2");
  EXPECT_TRUE(Prepare(SERVICE_TYPE_PURCHASE));
  EXPECT_EQ(windowShown_, 0);
  EXPECT_STREQ(Current().sn, "T2");
  EXPECT_STREQ(targetSn_, "T2");

  // Needed before the second request: the rule covers Purchase alone, so Refund ends at the
  // window, and the default action would cancel it.
  windowAction_ = WindowAction::kChooseLan;
  EXPECT_TRUE(Prepare(SERVICE_TYPE_REFUND));  // no rule of its own, no designated terminal
  EXPECT_EQ(windowShown_, 1);
  EXPECT_STREQ(targetSn_, "CHOSEN");
  EXPECT_TRUE(IsNewExchangeId(exchangeId_));
}

TEST_F(TargetChoiceTest, RulesOfTheTypeCountEvenWhenTheyNameNoTerminal) {
  SeedTerminal("T1", "0", "127.0.0.3:8080", {{"Purchase", "svc1"}, {"Refund", "svc2"}});
  Rule("T1", "All", "", "3");
  Rule("", "Purchase", "", "2");  // the type's own rule, without a terminal
  windowAction_ = WindowAction::kChooseLan;
  EXPECT_TRUE(Prepare(SERVICE_TYPE_PURCHASE));
  EXPECT_EQ(windowShown_, 1) << "the designated terminal does not stand in for the type's own rule";
  EXPECT_STREQ(targetSn_, "CHOSEN");
  // Still empty: no rule supplied the terminal, the window did.
  EXPECT_STREQ(g_rememberInfo.rememberType, "");

  // Reset by hand, because SetUp is not run again between the two requests.
  windowShown_ = 0;
  EXPECT_TRUE(Prepare(SERVICE_TYPE_REFUND));  // no rule of its own: the designated terminal
  EXPECT_EQ(windowShown_, 0);
  EXPECT_STREQ(targetSn_, "T1");
}

TEST_F(TargetChoiceTest, EmptyStrategyReadsAsDesignated) {
  Remember("REMEMBER_STRATEGY", "");
  windowAction_ = WindowAction::kCancel;
  EXPECT_FALSE(Prepare(SERVICE_TYPE_PURCHASE));
  // Looked at after the request, so the test does not settle whether loading the options or
  // preparing the target fills in "3".
  EXPECT_STREQ(g_settingOption.rememberStrategy, "3");
  EXPECT_STREQ(g_rememberInfo.rememberType, "3");
}

TEST_F(TargetChoiceTest, RememberedSerialTerminalGoneReportsThenAsks) {
  SeedTerminal("T3", "1", "ttyUSB7", {{"Purchase", "svc1"}});
  Rule("T3", "All", "", "3");
  // T3 sits on ttyUSB7, which is not present. A choice in the window leaves the single -501; a
  // cancel adds -601 after it, two errors in all.
  for (WindowAction action : {WindowAction::kChooseLan, WindowAction::kCancel}) {
    SetUp();
    SeedTerminal("T3", "1", "ttyUSB7", {{"Purchase", "svc1"}});
    Rule("T3", "All", "", "3");
    windowAction_ = action;
    bool started = Prepare(SERVICE_TYPE_PURCHASE);
    EXPECT_EQ(windowShown_, 1);
    ASSERT_GE(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0].first, -501);
    EXPECT_EQ(errorsBeforeWindow_, 1u) << "-501 comes before the window";
    if (action == WindowAction::kChooseLan) {
      EXPECT_TRUE(started);
      EXPECT_EQ(g_errors.size(), 1u);
      EXPECT_STREQ(targetSn_, "CHOSEN");
    } else {
      EXPECT_FALSE(started);
      ASSERT_EQ(g_errors.size(), 2u);
      EXPECT_EQ(g_errors[1].first, -601);
    }
  }
}

TEST_F(TargetChoiceTest, WithoutAWindowTheChoiceIsCancelled) {
  // With no runner the request ends just as a cancelled window does, with one -601.
  SetSelectionWindowRunner(nullptr);
  EXPECT_FALSE(Prepare(SERVICE_TYPE_PURCHASE));
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0], std::make_pair(-601, std::string("Cancel")));
}

// The shared window result is seen by every register program on the machine: another one's
// window may write it while ours is open. The choice goes by its own window's outcome.
TEST_F(TargetChoiceTest, TheChoiceFollowsItsOwnWindowNotTheSharedResult) {
  struct Case {
    int ownOutcome;
    int writtenByAnotherProgram;
  };
  // Outcome and shared value are crossed on purpose: {1, 0} must start although the shared result
  // says 0, and {0, 1} must cancel although it says 1.
  for (const Case c : {Case{1, 0}, Case{0, 1}}) {
    SCOPED_TRACE(c.ownOutcome);
    g_errors.clear();
    SetSelectionWindowRunner([c] {
      if (c.ownOutcome == 1)
        WithSelectedTerminal([](ST_TerminalInfo& t) {
          ClearTerminalInfo(&t);
          t.commType = 2;
          tb::CopyText(t.sn, "CHOSEN");
          tb::CopyText(t.address, "127.0.0.5:8080");
        });
      // Written last, just before returning, so the other program's value is what the shared
      // result holds when the request resumes.
      SetOrvikWinResult(c.writtenByAnotherProgram);
      return c.ownOutcome;
    });
    const bool started = Prepare(SERVICE_TYPE_PURCHASE);
    EXPECT_EQ(started, c.ownOutcome == 1);
    if (c.ownOutcome == 1) {
      EXPECT_TRUE(g_errors.empty());
      EXPECT_STREQ(targetSn_, "CHOSEN");
    } else {
      ASSERT_EQ(g_errors.size(), 1u);
      EXPECT_EQ(g_errors[0], std::make_pair(-601, std::string("Cancel")));
    }
  }
}

// Another register program's window writing one value into the shared window result without
// pause, for as long as this object lives.
class AnotherProgramsWindow {
 public:
  explicit AnotherProgramsWindow(int written)
      : writer_([this, written] {
          while (!done_.load()) SetOrvikWinResult(written);
        }) {}
  // The flag must be set before the join, or the writer would loop on and the join would never
  // return.
  ~AnotherProgramsWindow() {
    done_ = true;
    writer_.join();
  }

 private:
  // Declared before writer_ because members are built in declaration order and the thread reads
  // this flag as soon as it starts.
  std::atomic<bool> done_{false};
  std::thread writer_;
};

// A request that its own route, a remember rule or its terminal's serial number settles is a
// choice of its own: another register program closing its window meanwhile (writing 0 into the
// shared result) never cancels it.
TEST_F(TargetChoiceTest, ARequestsOwnChoiceGoesOnWhileAnotherProgramsWindowWritesTheSharedResult) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas capture nothing; they can call Rule and Remember
    // because those are static.
    void (*arrange)();
    const char *lanIp, *lanPort, *sn;
    const char* wantTarget;  // the request's target serial number afterwards
  } cases[] = {
      {"the request's own route", [] {}, "127.0.0.9", "9000", "", "host-target"},
      {"a remembered route",
       [] {
         Remember("REMEMBER_ADDRESS_IP", "127.0.0.7");
         Remember("REMEMBER_NET_ADDRESS_PORT", "8080");
       },
       "", "", "", "host-target"},
      {"a designated terminal", [] { Rule("T1", "All", "", kRememberDesignated); }, "", "", "", "T1"},
      {"a rule of the service type", [] { Rule("T1", "Purchase", "", kRememberPerServiceType); }, "", "", "",
       "T1"},
      {"the terminal named by serial number", [] {}, "", "", "T1", "T1"},
  };
  // The writer is not synchronised with the requests, so many starts are needed to make an overlap
  // likely.
  constexpr int kStarts = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SeedTerminal("T1", "0", "127.0.0.3:8080", {{"Purchase", "svc1"}});
    // Must follow SetUp, which clears the rules and settings that arrange puts in.
    c.arrange();
    int started = 0;
    {
      // The inner scope joins the writer before the results are checked.
      AnotherProgramsWindow closedWithoutAChoice(0);
      for (int i = 0; i < kStarts; ++i) started += Prepare(SERVICE_TYPE_PURCHASE, c.lanIp, c.lanPort, "", "", c.sn);
    }
    EXPECT_EQ(started, kStarts);
    // The streamed text is evaluated only when the check fails, so g_errors[0] is not read from an
    // empty list.
    EXPECT_TRUE(g_errors.empty()) << g_errors.size() << " errors, the first " << g_errors[0].first;
    EXPECT_EQ(windowShown_, 0);
    EXPECT_STREQ(targetSn_, c.wantTarget);
  }
}

// A remembered terminal without a stored channel goes where this register's local_setting row
// says, and by what the row says of the window: a row saved after the window closed without a
// choice cancels the request, whatever another program writes into the shared result meanwhile.
TEST_F(TargetChoiceTest, ARememberedChoiceGoesByTheIsCloseOfTheRowItRead) {
  struct Case {
    const char* isClose;           // as the row saved it
    int writtenByAnotherProgram;  // into the shared result, throughout
    bool wantStarted;
  };
  constexpr int kStarts = 200;
  // Each row's value is opposed by the other program's: "0" against 1 must cancel, "1" against 0
  // must start.
  for (const Case& c : {Case{"0", 1, false}, Case{"1", 0, true}}) {
    SCOPED_TRACE(c.isClose);
    SetUp();
    CTerminalDB::GetInstance()->InsertTerminalService("T7", "Purchase", "Purchase", "pkg", "svc1", "svc1", "", "1",
                                                      false);  // known services, no stored channel
    Rule("T7", "Purchase", "", kRememberPerServiceType);
    StoreLocalSettingRow("T7", "127.0.0.8:8080", c.isClose);
    int started = 0;
    {
      AnotherProgramsWindow anotherProgram(c.writtenByAnotherProgram);
      for (int i = 0; i < kStarts; ++i) started += Prepare(SERVICE_TYPE_PURCHASE);
    }
    EXPECT_EQ(started, c.wantStarted ? kStarts : 0);
    EXPECT_EQ(windowShown_, 0);
    // One error for each cancelled start: 200 for the "0" row, none for the "1" row.
    EXPECT_EQ(g_errors.size(), c.wantStarted ? 0u : size_t{kStarts});
    for (const auto& error : g_errors) ASSERT_EQ(error, std::make_pair(-601, std::string("Cancel")));
    if (c.wantStarted) {
      EXPECT_STREQ(Current().address, "127.0.0.8:8080");
    }
    // Alone, the request still leaves the row's value in the shared result for whoever reads it.
    Prepare(SERVICE_TYPE_PURCHASE);
    // The writer is gone by now, so the value found comes from this last request: for the "0" row
    // it is 0, although the other program had been writing 1.
    EXPECT_EQ(GetOrvikWinResult(), c.wantStarted ? 1 : 0);
  }
  // The empty serial number and address keep what the row held; only the window result is written,
  // so the row does not end as a cancelled one.
  StoreLocalSettingRow("", "", "1");
}

TEST_F(TargetChoiceTest, DestinationSelectionStatuses) {
  SeedTerminal("T4", "0", "127.0.0.6:8080", {{"Purchase", "svc1"}});
  // Two Purchase services on one terminal: the destination svc5 alone still gives one match,
  // because it names the service itself.
  SeedTerminal("T5", "0", "127.0.0.7:8080", {{"Purchase", "svc5"}, {"Purchase", "svc6"}});
  CTerminalDB::GetInstance()->InsertTerminalService("T6", "Purchase", "Purchase", "pkg", "svc7", "svc7", "", "1",
                                                    false);  // a service on a terminal with no channel
  struct Case {
    const char *sn, *svc;
    int status, matchCount;
    const char* rememberType;
  } cases[] = {
      {"T4", "svc1", 0, 1, "3"},   // named terminal offers the service
      {"T4", "", 0, 1, "3"},       // named terminal alone
      {"", "svc5", 0, 1, "3"},     // destination alone
      {"T4", "svc5", 3, 0, "3"},   // terminal lacks the service but offers the type
      {"T4", "nope", 3, 0, "3"},
      {"", "nope", 2, 0, "3"},     // destination unknown
      {"T9", "", 1, 0, "3"},       // terminal without channel, no destination
      {"T6", "svc7", 4, 1, "1"},   // destination known, named terminal has no channel
  };
  for (const auto& c : cases) {
    g_rememberInfo = ST_RememberInfo{};
    // SelectServiceTerminal is called directly here, so the service type that Prepare would leave
    // in the ini file has to be written first.
    WriteDiscoveryServiceType("Purchase");
    SelectServiceTerminal(c.sn, c.svc, &g_SelectedTerminal);
    EXPECT_EQ(g_selectionStatus, c.status) << c.sn << "/" << c.svc;
    EXPECT_EQ(g_rememberInfo.matchCount, c.matchCount) << c.sn << "/" << c.svc;
    EXPECT_STREQ(g_rememberInfo.rememberType, c.rememberType) << c.sn << "/" << c.svc;
  }
}

// A named terminal without a channel, with a destination: the remember rules choose, and what they
// chose stands; the destination's outcome is written only when they found nothing.
TEST_F(TargetChoiceTest, NamedTerminalWithoutChannelFallsBackToTheRememberRules) {
  SeedTerminal("T4", "0", "127.0.0.6:8080", {{"Purchase", "svc1"}});
  // This rule makes the difference to the T6 row of the test above, where no rule exists and
  // status 4 is reported.
  Rule("T4", "Purchase", "", kRememberPerServiceType);
  WriteDiscoveryServiceType("Purchase");
  SelectServiceTerminal("T9", "svc1", &g_SelectedTerminal);
  EXPECT_EQ(g_selectionStatus, kSelectionNothingReported);
  EXPECT_EQ(g_rememberInfo.matchCount, 1);
  EXPECT_STREQ(g_rememberInfo.rememberType, kRememberPerServiceType);
  // The terminal is the rule's T4, not the T9 that was asked for.
  EXPECT_STREQ(g_rememberInfo.sn, "T4");
  // One snapshot for the checks below, so they describe the same moment.
  const ST_TerminalInfo current = SnapshotSelectedTerminal();
  EXPECT_STREQ(current.sn, "T4");
  EXPECT_EQ(current.commType, COMM_TYPE_LAN);
  EXPECT_STREQ(current.address, "127.0.0.6:8080");
  ASSERT_EQ(current.services.size(), 1u);
  EXPECT_STREQ(current.services[0].serviceId, "svc1");
}

TEST_F(TargetChoiceTest, NotifyServiceErrorReachesOnlyClassesThatUseTheType) {
  // These numbers must stay silent even though a payment onError is stored.
  for (int type : {1, 2, 3, 9, 12, 15, 18, 20, 21, 22, 23, 25, 27, 35, -1, 36}) NotifyServiceError(type, -1, "x");
  EXPECT_TRUE(g_errors.empty());
  NotifyServiceError(SERVICE_TYPE_PURCHASE, -9, "payment");
  // Replaces the stored pair with null pointers: the next call must skip the missing onError,
  // which leaves "payment" as the only entry. SetUp stores the real callbacks again for the next
  // test.
  ServiceCallbackTable.Store(ST_Payment_Callback_Func{nullptr, nullptr});
  NotifyServiceError(SERVICE_TYPE_PURCHASE, -9, "null onError");
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0].second, "payment");
}

}  // namespace

namespace {

TEST_F(TargetChoiceTest, FirstUseInitialisationRunsWhileNoChannelIsKnown) {
  int windowsCreated = 0;
  // Captures a local by reference, so the factory is removed at the end of the test, before the
  // counter goes out of scope.
  SetDeviceNotificationWindowFactory([&] { ++windowsCreated; });
  tbtest::WriteFile(g_hostDir.file("Debug.ini"), "[LOG]\r\nDebug=1\r\n");
  SeedTerminal("FAR", "0", "203.0.113.9:8080", {{"Purchase", "svc1"}});  // never a local subnet here
  // The terminal is put back to commType 0 in both rounds, yet the notification window may be
  // created once only.
  for (int round = 0; round < 2; ++round) {
    WithSelectedTerminal([](ST_TerminalInfo& t) { t.commType = 0; });
    ApplyRememberStrategy();
  }
  EXPECT_EQ(windowsCreated, 1);
  EXPECT_TRUE(g_logEnabled.load());
  // Logging was switched on by Debug.ini and is process-wide, so it is switched off again for the
  // tests that follow.
  SetLogEnabled(false);
  // FAR lies outside the local subnets, so its channel must be gone and the lookup gives -100.
  // Without a local address there is no subnet to compare with, and the check is left out.
  if (!GetLocalIpAddress().empty()) {
    char address[64] = {}, parameter[64] = {}, channel[16] = {}, status[16] = {}, failCount[16] = {}, time[32] = {};
    EXPECT_EQ(CTerminalDB::GetInstance()->SelectTerminalChannelFromSN("FAR", address, parameter, channel, status,
                                                                      failCount, time),
              -100);
  }
  // The checks above are EXPECTs, which do not leave the test, so this clean-up runs even when one
  // of them fails.
  SetDeviceNotificationWindowFactory(nullptr);
  std::remove(g_hostDir.file("Debug.ini").c_str());
}

}  // namespace
