// The settings object through its flat family (and its class where the overloads matter): the
// connection-method and remember-strategy tables, remembered routes, remember rules, the
// whitelist, the discovery report and the service listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "discovery/terminal_handover.h"
#include "exchange/current_terminal.h"
#include "runtime/host_config.h"
#include "settings/service_listing.h"
#include "settings/settings_discovery.h"
#include "settings_object_fixture.h"
#include "store/device_whitelist.h"
#include "store/setting_options.h"
#include "store/terminal_db.h"
#include "tallybrook/tallybrook.h"

namespace tbtest {
namespace {

using namespace std::chrono_literals;

// Reads the value inside the WithSelectedTerminal callback and hands back a copy, so no reference
// to the current terminal leaves the call.
int CurrentCommType() {
  return WithSelectedTerminal([](ST_TerminalInfo& t) { return t.commType; });
}

// ---- connection method, remember strategy, routes --------------------------------------------

TEST_F(SettingsObjectTest, ConnectionMethodTable) {
  struct Case {
    int method;
    int commType;
  };
  // USB and UART share type 1. Numbers that match no method, negative ones included, are accepted
  // and fall back to 2, the LAN type.
  const Case cases[] = {{CONNECTION_METHOD_USB, 1}, {CONNECTION_METHOD_LAN, 2}, {CONNECTION_METHOD_UART, 1},
                        {CONNECTION_METHOD_BLUETOOTH, 4}, {0, 2}, {7, 2}, {-1, 2}, {1000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_TRUE(RetailerSettingManager_enableConnectMethod(settings_, c.method));
    EXPECT_EQ(c.commType, CurrentCommType());
    // The column holds decimal text, so type 4 is expected as "4". Checking it beside the current
    // terminal shows that one call updates both.
    EXPECT_EQ(std::to_string(c.commType), StoredCommType());
  }
}

// Changing the method must touch commType alone. The test seeds a full row with recognisable
// values, switches to LAN and reads a few of the other columns back.
TEST_F(SettingsObjectTest, ConnectionMethodKeepsTheRestOfTheStoredLocalSetting) {
  char mySn[64] = {};
  // The seeded row must carry the serial number the object will use; under another one the call
  // would not meet this row and the test would prove nothing.
  EnsureLocalSerialNumber(kFallbackLocalSN);
  CopyLocalSerialNumber(mySn, sizeof mySn);
  // One text per column, in column order. The array size is fixed by the constant, so leaving a
  // text out would still compile and put a null pointer at the end.
  const char* const row[kLocalSettingColumnCount] = {mySn, "1", "ttyUSB3", "", "1", "3", "1", "1", "PREF-1", "SN-7",
                                                     "T650", "", "", "1", "", "", "", "", "", "", ""};
  ASSERT_EQ(0, db().InsertLocalSetting(row));
  // The row starts with type "1", so the "2" read below can only come from this call.
  EXPECT_TRUE(RetailerSettingManager_enableConnectMethod(settings_, CONNECTION_METHOD_LAN));
  tb::store::ResultTable stored;
  ASSERT_EQ(0, db().database().QueryTable(
                   "SELECT commType, serialport, viewMode, preferedTerminal, sn FROM local_setting WHERE mySn = ?;",
                   {mySn}, stored));
  ASSERT_EQ(1, stored.rows());
  EXPECT_STREQ("2", stored.cell(0, 0));
  EXPECT_STREQ("ttyUSB3", stored.cell(0, 1));
  EXPECT_STREQ("1", stored.cell(0, 2));
  EXPECT_STREQ("PREF-1", stored.cell(0, 3));
  EXPECT_STREQ("SN-7", stored.cell(0, 4));
}

TEST_F(SettingsObjectTest, RememberStrategyTableDeletesEveryRule) {
  struct Case {
    const char* given;
    const char* stored;
  };
  // Only the exact texts "0" and "1" map to "1" and "2"; everything else becomes "3". "01" and "
  // 0" show that the text is compared whole and not parsed as a number.
  const Case cases[] = {{"0", "1"}, {"1", "2"}, {"2", "3"}, {"01", "3"}, {"3", "3"}, {" 0", "3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    // Two rules are put back on every pass, since the previous pass deleted them. They differ in
    // terminal, type and strategy, so an empty table afterwards means that no kind of rule is
    // spared.
    ASSERT_EQ(0, db().InsertRememberService("SN-1", "Purchase", "", "", "", "2", ""));
    ASSERT_EQ(0, db().InsertRememberService("SN-2", "All", "", "", "", "3", ""));
    EXPECT_TRUE(RetailerSettingManager_chooseRememberStrategy(settings_, c.given));
    EXPECT_EQ(c.stored, StoredSetting("REMEMBER_STRATEGY"));
    EXPECT_STREQ(c.stored, g_settingOption.rememberStrategy);
    // The remembered choice starts over with the new strategy.
    EXPECT_STREQ(c.stored, g_rememberInfo.rememberType);
    EXPECT_TRUE(Rules().empty());
  }
}

// Null and empty are both refused before anything is written: no setting row appears and the rule
// inserted here survives, although a valid choice would have deleted it.
TEST_F(SettingsObjectTest, AnAbsentRememberStrategyChangesNothing) {
  ASSERT_EQ(0, db().InsertRememberService("SN-1", "Purchase", "", "", "", "2", ""));
  EXPECT_FALSE(RetailerSettingManager_chooseRememberStrategy(settings_, nullptr));
  EXPECT_FALSE(RetailerSettingManager_chooseRememberStrategy(settings_, ""));
  EXPECT_EQ("(none)", StoredSetting("REMEMBER_STRATEGY"));
  EXPECT_EQ(1u, Rules().size());
}

TEST_F(SettingsObjectTest, DeviceRoutesAreStoredAndAnEmptyTextRemovesOneForGood) {
  // One row per route. The field pointer aims into the global g_settingOption, so each comparison
  // reads the live value, and width is the size of that field including its terminator.
  struct Case {
    const char* name;
    bool (*set)(CRetailerSettingManager*, const char*);
    const char* key;
    const char* field;
    size_t width;
  };
  const Case cases[] = {
      {"USB", RetailerSettingManager_terminalOnUsb, "REMEMBER_USB_ADDRESS_PORT", g_settingOption.rememberUsbAddressPort,
       sizeof g_settingOption.rememberUsbAddressPort},
      {"UART", RetailerSettingManager_terminalOnUart, "REMEMBER_UART_ADDRESS_PORT",
       g_settingOption.rememberUartAddressPort, sizeof g_settingOption.rememberUartAddressPort},
      {"Bluetooth", RetailerSettingManager_terminalOnBluetooth, "REMEMBER_ADDRESS_BLUETOOTH",
       g_settingOption.rememberAddressBluetooth, sizeof g_settingOption.rememberAddressBluetooth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The longest text that fits leaves one character for the terminator; the refused text below
    // is exactly one character longer.
    const std::string longest(c.width - 1, 'p');
    EXPECT_TRUE(c.set(settings_, longest.c_str()));
    EXPECT_EQ(longest, c.field);
    EXPECT_EQ(longest, StoredSetting(c.key));
    // A text that does not fit, or none, is refused whole.
    EXPECT_FALSE(c.set(settings_, std::string(c.width, 'q').c_str()));
    EXPECT_FALSE(c.set(settings_, nullptr));
    // After a refusal both copies still hold the earlier text, so nothing was cut to fit and
    // memory and store did not drift apart.
    EXPECT_EQ(longest, c.field);
    EXPECT_EQ(longest, StoredSetting(c.key));
    // An empty text removes the route, also from the store: the next start does not bring it back.
    EXPECT_TRUE(c.set(settings_, ""));
    // The row itself remains and holds an empty text; a deleted row would read as "(none)".
    EXPECT_EQ("", StoredSetting(c.key));
    // Reloading the options from the store plays the part of a restart. It would bring the old
    // route back if only the in-memory field had been emptied.
    LoadSettingOptions();
    EXPECT_STREQ("", c.field);
  }
}

// Address and port are two settings but one route, so a pair with one bad half must leave both
// halves as they were.
TEST_F(SettingsObjectTest, TheLanRouteTakesBothTextsOrNeither) {
  EXPECT_TRUE(RetailerSettingManager_terminalOnLan(settings_, "192.0.2.7", "8080"));
  EXPECT_EQ("192.0.2.7", StoredSetting("REMEMBER_ADDRESS_IP"));
  EXPECT_EQ("8080", StoredSetting("REMEMBER_NET_ADDRESS_PORT"));
  // The address alone would be acceptable here; the 32-character port is what gets the pair
  // refused. The next call reverses this, with a null address and a valid port.
  EXPECT_FALSE(RetailerSettingManager_terminalOnLan(settings_, "192.0.2.8", std::string(32, '9').c_str()));
  EXPECT_FALSE(RetailerSettingManager_terminalOnLan(settings_, nullptr, "8081"));
  EXPECT_STREQ("192.0.2.7", g_settingOption.rememberAddressIp);
  EXPECT_STREQ("8080", g_settingOption.rememberNetAddressPort);
  EXPECT_EQ("192.0.2.7", StoredSetting("REMEMBER_ADDRESS_IP"));
  // Two empty texts are a valid pair and remove the route, as an empty text does for the other
  // routes.
  EXPECT_TRUE(RetailerSettingManager_terminalOnLan(settings_, "", ""));
  EXPECT_EQ("", StoredSetting("REMEMBER_ADDRESS_IP"));
  EXPECT_STREQ("", g_settingOption.rememberNetAddressPort);
}

// Unlike the routes, the remembered service cannot be removed with an empty text: empty, null and
// a 64-character text are all refused, and the earlier value stays in memory and in the store.
TEST_F(SettingsObjectTest, TheRememberedServiceMustBeGivenAndFit) {
  EXPECT_TRUE(RetailerSettingManager_serviceDestination(settings_, "svc.pay"));
  EXPECT_EQ("svc.pay", StoredSetting("REMEMBER_SERVICE"));
  EXPECT_FALSE(RetailerSettingManager_serviceDestination(settings_, ""));
  EXPECT_FALSE(RetailerSettingManager_serviceDestination(settings_, nullptr));
  EXPECT_FALSE(RetailerSettingManager_serviceDestination(settings_, std::string(64, 's').c_str()));
  EXPECT_STREQ("svc.pay", g_settingOption.rememberService);
  EXPECT_EQ("svc.pay", StoredSetting("REMEMBER_SERVICE"));
}

// ---- remember rules ----------------------------------------------------------------------------

TEST_F(SettingsObjectTest, RememberRulesAsTheMembersWriteThem) {
  EXPECT_TRUE(RetailerSettingManager_terminal(settings_, "SN-1"));
  // Designating a terminal also fills the in-memory choice, with strategy "3" and the serial
  // number.
  EXPECT_STREQ("3", g_rememberInfo.rememberType);
  EXPECT_STREQ("SN-1", g_rememberInfo.sn);
  // The designated terminal is one rule; a second designation replaces it.
  EXPECT_TRUE(RetailerSettingManager_terminal(settings_, "SN-2"));
  // The designation is stored under the type "All" with no package or service id. The rule for
  // SN-1 is gone, although its serial number differs from the new one.
  EXPECT_EQ((std::vector<Rule>{{"SN-2", "All", "", "", "3"}}), Rules());

  // svc1 appears with two types, so one service id can give two rules. svc10 begins with the same
  // characters and would show up if ids were matched by prefix.
  StoreTerminal("SN-1", "0", {{"svc1", "Purchase"}, {"svc1", "Refund"}, {"svc2", "Purchase"}, {"svc10", "Display"}});
  StoreTerminal("SN-3", "0", {{"svc1", "Printer"}});
  EXPECT_TRUE(RetailerSettingManager_serviceIdSNDestination(settings_, "svc1", "SN-1"));
  // Exact service ids only, of that terminal only; none found is no error.
  EXPECT_TRUE(RetailerSettingManager_serviceIdSNDestination(settings_, "svc", "SN-1"));
  // SN-9 has no stored services, so the call succeeds and adds no rule.
  EXPECT_TRUE(RetailerSettingManager_serviceIdSNDestination(settings_, "svc1", "SN-9"));
  // A rule made by type records only terminal and type; package and service id stay empty although
  // the stored service has both.
  EXPECT_TRUE(RetailerSettingManager_terminalTargetByType(settings_, "Printer", "SN-3"));
  // Rules() sorts by rsId, so this list also checks the order of writing: the designation first,
  // then the two svc1 rules, then the Printer rule. The later rules do not displace the
  // designation.
  EXPECT_EQ((std::vector<Rule>{{"SN-2", "All", "", "", "3"},
                               {"SN-1", "Purchase", "pkg.svc1", "svc1", "2"},
                               {"SN-1", "Refund", "pkg.svc1", "svc1", "2"},
                               {"SN-3", "Printer", "", "", "2"}}),
            Rules());
}

// Every refused call must leave no trace, neither a rule in the table nor a serial number in the
// remembered choice. The terminal and service are stored first, so a refusal comes from the bad
// argument and not from missing data.
TEST_F(SettingsObjectTest, RememberRuleArgumentsAreChecked) {
  StoreTerminal("SN-1", "0", {{"svc1", "Purchase"}});
  // 64 characters for a serial number and 32 for a type are expected to be too long. Both strings
  // outlive the table below, whose lambdas capture them by reference.
  const std::string longSn(64, 'S'), longType(32, 'T');
  struct Case {
    const char* name;
    std::function<bool()> call;
  };
  const Case cases[] = {
      {"terminal null", [&] { return RetailerSettingManager_terminal(settings_, nullptr); }},
      {"terminal empty", [&] { return RetailerSettingManager_terminal(settings_, ""); }},
      {"terminal too long", [&] { return RetailerSettingManager_terminal(settings_, longSn.c_str()); }},
      {"service id null", [&] { return RetailerSettingManager_serviceIdSNDestination(settings_, nullptr, "SN-1"); }},
      {"service id empty", [&] { return RetailerSettingManager_serviceIdSNDestination(settings_, "", "SN-1"); }},
      {"service sn null", [&] { return RetailerSettingManager_serviceIdSNDestination(settings_, "svc1", nullptr); }},
      {"service sn empty", [&] { return RetailerSettingManager_serviceIdSNDestination(settings_, "svc1", ""); }},
      {"type null", [&] { return RetailerSettingManager_terminalTargetByType(settings_, nullptr, "SN-1"); }},
      {"type empty", [&] { return RetailerSettingManager_terminalTargetByType(settings_, "", "SN-1"); }},
      {"type too long", [&] { return RetailerSettingManager_terminalTargetByType(settings_, longType.c_str(), "SN-1"); }},
      {"type sn empty", [&] { return RetailerSettingManager_terminalTargetByType(settings_, "Purchase", ""); }},
      {"type sn too long",
       [&] { return RetailerSettingManager_terminalTargetByType(settings_, "Purchase", longSn.c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.call());
    EXPECT_TRUE(Rules().empty());
    // Checked on every pass, so a call that copied its argument before refusing it would be caught
    // here.
    EXPECT_STREQ("", g_rememberInfo.sn);
  }
}

TEST_F(SettingsObjectTest, ClearingRulesByTerminalServiceTypeAndCategory) {
  // Types starting with P go to SN-1 and the rest to SN-2: Purchase and Printer on one side,
  // Display, NFCTag and Refund on the other. Both terminals thus have a financial and a device
  // rule, and clearing by category has to reach across terminals.
  for (const char* type : {"Purchase", "Display", "Printer", "NFCTag", "Refund"})
    ASSERT_EQ(0, db().InsertRememberService(type[0] == 'P' ? "SN-1" : "SN-2", type, "", "", "", "2", ""));
  // Type numbers 36 and -1, category 6 and an empty or null serial number are refused. The count
  // of five afterwards shows that none of them is taken to mean "clear everything".
  EXPECT_FALSE(RetailerSettingManager_clearRememberOptionBySerivceType(settings_, 36));
  EXPECT_FALSE(RetailerSettingManager_clearRememberOptionBySerivceType(settings_, -1));
  EXPECT_FALSE(RetailerSettingManager_clearRememberOptionBySerivceCategory(settings_, 6));
  EXPECT_FALSE(RetailerSettingManager_clearRememberOption(settings_, ""));
  EXPECT_FALSE(RetailerSettingManager_clearRememberOption(settings_, nullptr));
  EXPECT_EQ(5u, Rules().size());

  // DEVICE: the device service types go, the financial ones stay.
  EXPECT_TRUE(RetailerSettingManager_clearRememberOptionBySerivceCategory(settings_, SERVICE_CATEGORY_DEVICE));
  // Display, Printer and NFCTag are gone from both terminals, and the two financial rules keep
  // their order.
  EXPECT_EQ((std::vector<Rule>{{"SN-1", "Purchase", "", "", "2"}, {"SN-2", "Refund", "", "", "2"}}), Rules());
  // The class's enumerated overloads reach the same.
  EXPECT_TRUE(settings_->clearRememberOption(SERVICE_TYPE_REFUND));
  EXPECT_EQ((std::vector<Rule>{{"SN-1", "Purchase", "", "", "2"}}), Rules());
  // A string argument selects the overload that clears by serial number, which removes the last
  // rule.
  EXPECT_TRUE(settings_->clearRememberOption("SN-1"));
  EXPECT_TRUE(Rules().empty());
}

// ---- whitelist ---------------------------------------------------------------------------------

WhiteDeviceInfo Entry(const std::string& sn) {
  // The entry starts zeroed, so a short serial number is terminated. The copy is limited to the
  // field: 64 X characters fill it to the last byte and leave no terminator, which is how the
  // tests build an unusable entry.
  WhiteDeviceInfo entry{};
  std::memcpy(entry.sn, sn.data(), std::min(sn.size(), sizeof entry.sn));
  return entry;
}

TEST_F(SettingsObjectTest, ReplacingTheWhitelistIsKeptAcrossRestarts) {
  ASSERT_EQ(0, db().InsertDeviceAccess("OLD-1", ""));
  // Brings the in-memory list in line with the row just inserted, as a start does.
  LoadDeviceAccessList();
  // A count of zero succeeds even with a null array and changes nothing; it neither empties the
  // list nor turns the switch on. Null with a positive count is refused.
  EXPECT_TRUE(RetailerSettingManager_deviceAcessList(settings_, nullptr, 0));
  EXPECT_FALSE(g_settingOption.allowDeviceList);
  EXPECT_EQ("(none)", StoredSetting(kAllowDeviceListKey));
  EXPECT_FALSE(RetailerSettingManager_deviceAcessList(settings_, nullptr, 2));

  // Entries of which none names a terminal change nothing: the stored list stays, the switch too.
  const WhiteDeviceInfo unusable[] = {Entry(""), Entry(std::string(64, 'X')), Entry("")};
  // A count of 1 offers only the empty entry, a count of 3 also the one without a terminator. Both
  // must be refused before OLD-1 is deleted, or the register would be left with an empty list.
  for (int count : {1, 3}) {
    EXPECT_FALSE(RetailerSettingManager_deviceAcessList(settings_, unusable, count)) << count;
    EXPECT_FALSE(g_settingOption.allowDeviceList);
    EXPECT_EQ("(none)", StoredSetting(kAllowDeviceListKey));
    EXPECT_EQ(std::vector<std::string>{"OLD-1"}, StoredWhitelist());
  }

  // Two of the four are usable, with the unusable ones in between, so a bad entry must be skipped
  // without ending the loop. One usable entry is enough to replace the list and turn the switch
  // on.
  const WhiteDeviceInfo entries[] = {Entry("SN-A"), Entry(std::string(64, 'X')), Entry(""), Entry("SN-B")};
  EXPECT_TRUE(RetailerSettingManager_deviceAcessList(settings_, entries, 4));
  EXPECT_TRUE(g_settingOption.allowDeviceList);
  EXPECT_EQ("true", StoredSetting(kAllowDeviceListKey));
  // The empty entry and the one without a terminator are left out of both.
  EXPECT_EQ((std::vector<std::string>{"SN-A", "SN-B"}), StoredWhitelist());
  EXPECT_EQ((std::vector<std::string>{"SN-A", "SN-B"}), WhitelistImage());
  // What the next start loads is the same list: the old one does not come back.
  LoadDeviceAccessList();
  EXPECT_EQ((std::vector<std::string>{"SN-A", "SN-B"}), WhitelistImage());
  // OLD-1 was allowed by the first load, so this shows that the replacement removed it instead of
  // adding to it.
  EXPECT_FALSE(IsDeviceAllowed("OLD-1"));
  EXPECT_TRUE(IsDeviceAllowed("SN-B"));
}

// This call adds to the whitelist where the previous test's call replaces it: OLD-1 stays in
// front. The count given by the host is limited to the size of the array.
TEST_F(SettingsObjectTest, TheWhitelistArrayAddsAtMostAHundredEntries) {
  ASSERT_EQ(0, db().InsertDeviceAccess("OLD-1", ""));
  LoadDeviceAccessList();
  // Exactly the array the host owns: reading past it would be caught by the address sanitizer.
  auto array = std::make_unique<WhiteDeviceInfo[]>(TALLYBROOK_WHITELIST_ARRAY_SIZE);
  // Serial numbers follow the index, SN-0 to SN-99. Entries 5 and 6 are then spoiled, one empty
  // and one without a terminator, so the gap can be located in the result.
  for (int i = 0; i < TALLYBROOK_WHITELIST_ARRAY_SIZE; ++i) array[i] = Entry("SN-" + std::to_string(i));
  array[5] = Entry("");
  array[6] = Entry(std::string(64, 'X'));

  EXPECT_TRUE(RetailerSettingManager_deviceAcessList2(settings_, array.get(), 0));
  EXPECT_FALSE(g_settingOption.allowDeviceList);
  EXPECT_EQ(1u, StoredWhitelist().size());
  EXPECT_FALSE(RetailerSettingManager_deviceAcessList2(settings_, nullptr, 3));
  // Given only entries that name no terminal, nothing changes.
  EXPECT_FALSE(RetailerSettingManager_deviceAcessList2(settings_, array.get() + 5, 2));
  EXPECT_FALSE(g_settingOption.allowDeviceList);
  EXPECT_EQ("(none)", StoredSetting(kAllowDeviceListKey));
  EXPECT_EQ(1u, StoredWhitelist().size());

  // The count claims 150 entries where the array has 100, so only the limit keeps the loop inside
  // it.
  EXPECT_TRUE(RetailerSettingManager_deviceAcessList2(settings_, array.get(), 150));
  EXPECT_EQ("true", StoredSetting(kAllowDeviceListKey));
  const std::vector<std::string> stored = StoredWhitelist();
  const std::vector<std::string> image = WhitelistImage();
  // One old entry plus 100 minus the two spoiled ones gives 99. The size is asserted because the
  // fixed indexes below rely on it.
  ASSERT_EQ(1u + 98u, stored.size());
  EXPECT_EQ(stored, image);
  EXPECT_EQ("OLD-1", stored.front());
  // OLD-1 is at index 0 and SN-0 at 1, which puts SN-4 at 5. SN-5 and SN-6 were skipped, so SN-7
  // follows directly at 6.
  EXPECT_EQ("SN-4", stored[5]);
  EXPECT_EQ("SN-7", stored[6]);
  EXPECT_EQ("SN-99", stored.back());
}

// ---- discovery report --------------------------------------------------------------------------

// What the host's callbacks received, with the thread they ran on.
template <class Record>
struct Reports {
  std::mutex lock;  // guards everything below
  std::condition_variable arrived;
  std::vector<std::vector<Record>> calls;
  std::vector<int> counts;
  std::vector<std::thread::id> threads;

  // Runs inside the callback, on whichever thread makes it. The records are copied, so a test can
  // examine them after the callback has returned.
  void add(Record* records, int* count) {
    std::lock_guard<std::mutex> hold(lock);
    calls.emplace_back(records, records + *count);
    counts.push_back(*count);
    threads.push_back(std::this_thread::get_id());
    arrived.notify_all();
  }
  // Returns true once at least n calls have arrived, or false after ten seconds. The condition is
  // tested before waiting, so a call that came in earlier is not missed. The lock is released on
  // return, so a test that reads the vectors afterwards relies on no further call coming in.
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> hold(lock);
    return arrived.wait_for(hold, 10s, [&] { return calls.size() >= n; });
  }
  // The collectors are globals that outlive a test, so each use starts by dropping what an earlier
  // one gathered.
  void clear() {
    std::lock_guard<std::mutex> hold(lock);
    calls.clear();
    counts.clear();
    threads.clear();
  }
};

// A global, because the callback is a plain function pointer and receives no context through which
// it could find its collector.
Reports<ST_DiscoverDeviceInfo> g_terminalReports;
void OnTerminals(ST_DiscoverDeviceInfo* devices, int* count) { g_terminalReports.add(devices, count); }

ST_TerminalInfo PendingTerminal(int i) {
  ST_TerminalInfo t{};
  t.commType = 2;
  std::snprintf(t.sn, sizeof t.sn, "T-%02d", i);
  std::snprintf(t.address, sizeof t.address, "192.0.2.%d:8080", i + 1);
  std::snprintf(t.model, sizeof t.model, "T650");
  std::snprintf(t.signature, sizeof t.signature, "SIGNED");
  return t;
}

TEST_F(SettingsObjectTest, TheDiscoveryReportHoldsThirtyAndSaysSo) {
  g_terminalReports.clear();
  const ST_DiscoverDeviceInfo_Callback_Func callback = {OnTerminals};
  g_discoverDeviceCallback.store(callback);
  // Nothing found: no callback.
  EXPECT_TRUE(RetailerSettingManager_stopDiscoverServices(settings_));
  // Read without the lock: reports are made on the calling thread, as checked further down, so
  // none can still be under way.
  EXPECT_TRUE(g_terminalReports.calls.empty());

  for (int i = 0; i < 31; ++i) {
    // Each terminal goes into the pending list and into the discovery table. Thirty-one are added,
    // one more than a report holds.
    ASSERT_TRUE(AppendPendingTerminal(PendingTerminal(i)));
    // Heard at the same moment, so the report keeps the order they were found in.
    CTerminalDB::GetInstance()->InsertDiscoverTerminal(PendingTerminal(i).sn, "T650", "", "0", "", "", "1700000000000",
                                                       false);
  }
  EXPECT_TRUE(RetailerSettingManager_stopDiscoverServices(settings_));
  // The pending list stays: a second stop reports the same terminals.
  EXPECT_TRUE(RetailerSettingManager_stopDiscoverServices(settings_));
  // Asserted, because the loop below indexes both calls.
  ASSERT_EQ(2u, g_terminalReports.calls.size());
  for (size_t call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    EXPECT_EQ(std::this_thread::get_id(), g_terminalReports.threads[call]);
    // The count given to the host is the number actually reported, 30, and not the 31 that were
    // found.
    EXPECT_EQ(30, g_terminalReports.counts[call]);
    const std::vector<ST_DiscoverDeviceInfo>& report = g_terminalReports.calls[call];
    for (int i = 0; i < 30; ++i) {
      // The oldest thirty are reported in the order they were found, so T-30 is the one left out.
      EXPECT_EQ(PendingTerminal(i).sn, std::string(report[i].sn));
      EXPECT_STREQ(PendingTerminal(i).address, report[i].address);
      EXPECT_EQ(2, report[i].commType);
      // The pending entry carries "SIGNED", but the host gets an empty signature.
      EXPECT_STREQ("", report[i].signature);
      EXPECT_EQ(0, report[i].serviceCount);
    }
  }
  // The limit applies to the report alone; the list still holds the terminal that did not fit.
  EXPECT_EQ(31u, PendingTerminalCount());
  CTerminalDB::GetInstance()->ClearDiscoverTerminal();
}

// ---- service listing ---------------------------------------------------------------------------

Reports<ST_TerminalServiceInfo> g_serviceReports;
void OnServices(ST_TerminalServiceInfo* services, int* count) { g_serviceReports.add(services, count); }

// Reduces a listing to its service ids, in order, so that a whole list can be compared at once.
std::vector<std::string> ServiceIds(const std::vector<ST_TerminalServiceInfo>& services) {
  std::vector<std::string> ids;
  for (const ST_TerminalServiceInfo& s : services) ids.emplace_back(s.serviceId);
  return ids;
}

// A listing is filtered by the current connection type, handed to the host on another thread and
// kept in g_terminalServiceList. The terminals cover the channels "0", "1" and "3" and one
// terminal with no channel row.
TEST_F(SettingsObjectTest, TheServiceListingKeepsTheCurrentChannelsServicesAndCallsBackOnItsThread) {
  StoreTerminal("LAN-1", "0", {{"a", "Purchase"}});
  StoreTerminal("USB-1", "1", {{"b", "Purchase"}});
  StoreTerminal("UART-1", "3", {{"c", "Refund"}});
  StoreTerminal("GONE-1", "", {{"d", "Purchase"}});
  StoreTerminal("LAN-2", "0", {{"e", "Display"}});
  struct Case {
    int method;
    std::vector<std::string> serviceIds;
  };
  // USB and UART share connection type 1, so USB lists the services of channels "1" and "3".
  // Bluetooth matches none and is still called back, with a count of 0. Service d has no channel
  // and appears in no case.
  const Case cases[] = {{CONNECTION_METHOD_LAN, {"a", "e"}},
                        {CONNECTION_METHOD_USB, {"b", "c"}},
                        {CONNECTION_METHOD_BLUETOOTH, {}}};
  const ST_TerminalServiceInfo_Callback_Func callback = {OnServices};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    g_serviceReports.clear();
    ASSERT_TRUE(RetailerSettingManager_enableConnectMethod(settings_, c.method));
    ASSERT_TRUE(RetailerSettingManager_showAllService(settings_, callback));
    ASSERT_TRUE(g_serviceReports.waitFor(1));
    // waitFor returns as soon as the callback has arrived, while the listing thread may still be
    // finishing. Waiting for its end makes the exact count of one call meaningful and leaves the
    // vectors free to be read without the lock.
    ASSERT_TRUE(WaitForServiceListings(10s));
    ASSERT_EQ(1u, g_serviceReports.calls.size());
    EXPECT_NE(std::this_thread::get_id(), g_serviceReports.threads[0]);
    EXPECT_EQ(static_cast<int>(c.serviceIds.size()), g_serviceReports.counts[0]);
    EXPECT_EQ(c.serviceIds, ServiceIds(g_serviceReports.calls[0]));
    // The kept list must equal what the host was given. The lock ends with the loop body, before
    // the next pass starts another listing.
    std::lock_guard<std::mutex> hold(g_mtxTerminalServiceList);
    EXPECT_EQ(c.serviceIds, ServiceIds({g_terminalServiceList.begin(), g_terminalServiceList.end()}));
  }
  // Every field comes from the stored row.
  g_serviceReports.clear();
  ASSERT_TRUE(RetailerSettingManager_enableConnectMethod(settings_, CONNECTION_METHOD_UART));
  ASSERT_TRUE(RetailerSettingManager_showAllService(settings_, callback));
  ASSERT_TRUE(g_serviceReports.waitFor(1));
  // Under UART the listing is b, then c, so index 1 is UART-1's service. The reference points into
  // the collector and is valid only until the next clear.
  const ST_TerminalServiceInfo& uart = g_serviceReports.calls[0][1];
  EXPECT_STREQ("UART-1", uart.sn);
  EXPECT_STREQ("Refund", uart.serviceType);
  EXPECT_STREQ("Refund name", uart.serviceTypeName);
  EXPECT_STREQ("pkg.c", uart.packageName);
  EXPECT_STREQ("c", uart.serviceId);
  EXPECT_STREQ("Service c", uart.serviceName);
}

// "No service" is said only of services stored on other channels; with nothing stored, or
// nothing readable, the host hears nothing and the last listing is forgotten.
TEST_F(SettingsObjectTest, AListingWithNothingStoredOrReadableCallsNothingBackAndOutlivesItsObject) {
  CTerminalDB* terminals = CTerminalDB::GetInstance();
  const ST_TerminalServiceInfo_Callback_Func callback = {OnServices};
  ASSERT_TRUE(RetailerSettingManager_enableConnectMethod(settings_, CONNECTION_METHOD_LAN));
  // The only stored service is on USB while LAN is selected, so the first listing calls back with
  // a count of 0.
  StoreTerminal("USB-1", "1", {{"b", "Purchase"}});
  g_serviceReports.clear();
  ASSERT_TRUE(RetailerSettingManager_showAllService(settings_, callback));
  ASSERT_TRUE(g_serviceReports.waitFor(1));
  EXPECT_EQ(0, g_serviceReports.counts[0]);  // stored, but none on this channel
  {
    // The braces release the lock before the next listing starts, since that listing has to empty
    // this same list.
    std::lock_guard<std::mutex> hold(g_mtxTerminalServiceList);
    // The listing above matched nothing, so an entry is added by hand; without it the check for an
    // emptied list would hold trivially.
    g_terminalServiceList.push_back(ST_TerminalServiceInfo{});  // a previous listing's
  }
  // Each case breaks the table in its own way and undoes it in restore. The second renames the
  // table, so that the query itself fails instead of returning no rows.
  const struct {
    const char* name;
    std::function<void()> arrange, restore;
  } cases[] = {
      {"an empty table", [&] { terminals->ClearTerminalService(); }, [] {}},
      {"a table that cannot be read", [&] { terminals->ExecSql("ALTER TABLE terminal_service RENAME TO aside;"); },
       [&] { terminals->ExecSql("ALTER TABLE aside RENAME TO terminal_service;"); }},
  };
  for (const auto& c : cases) {
    c.arrange();
    g_serviceReports.clear();
    // The object is destroyed straight after the listing is requested, possibly while the listing
    // is still running. The listing therefore must not depend on the object that started it.
    CRetailerSettingManager* shortLived = CreateRetailerSettingManager();
    ASSERT_TRUE(RetailerSettingManager_showAllService(shortLived, callback)) << c.name;
    DestroyRetailerSettingManager(shortLived);
    // Comes before restore, because a listing still running could otherwise find the table back
    // under its own name and read it successfully.
    ASSERT_TRUE(WaitForServiceListings(10s)) << c.name;
    c.restore();
    EXPECT_TRUE(g_serviceReports.calls.empty()) << c.name;
    std::lock_guard<std::mutex> hold(g_mtxTerminalServiceList);
    EXPECT_TRUE(g_terminalServiceList.empty()) << c.name;
  }
}

// One service more than the report capacity is stored, and the listing must stop at the capacity
// and keep the first ones.
TEST_F(SettingsObjectTest, AListingReportsTheFirstThousandServices) {
  CTerminalDB* terminals = CTerminalDB::GetInstance();
  StoreTerminal("LAN-1", "0", {});
  // All rows are written in one batch. The first failing insert returns its code, which ends the
  // loop and becomes visible in the assertion.
  ASSERT_EQ(0, terminals->WriteBatch([&] {
    for (int i = 0; i < kServiceReportCapacity + 1; ++i) {
      const std::string id = "svc" + std::to_string(i);
      if (int rc = terminals->InsertTerminalService("LAN-1", "Purchase", "", "pkg", id.c_str(), "", "", "", false))
        return rc;
    }
    return 0;
  }));
  g_serviceReports.clear();
  ASSERT_TRUE(RetailerSettingManager_enableConnectMethod(settings_, CONNECTION_METHOD_LAN));
  const ST_TerminalServiceInfo_Callback_Func callback = {OnServices};
  ASSERT_TRUE(RetailerSettingManager_showAllService(settings_, callback));
  ASSERT_TRUE(g_serviceReports.waitFor(1));
  EXPECT_EQ(kServiceReportCapacity, g_serviceReports.counts[0]);
  // The ids begin at svc0, so the thousandth is svc999 and svc1000 is the one left out.
  EXPECT_EQ("svc999", ServiceIds(g_serviceReports.calls[0]).back());
}

}  // namespace
}  // namespace tbtest
