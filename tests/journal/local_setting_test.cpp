// The current terminal and its local_setting row: loading, saving, restoring, the channel
// lookup before a send, and the split of a LAN address.
#include <climits>
#include <cstring>

#include "exchange/current_terminal.h"
#include "journal_fixture.h"
#include "platform/shared_section.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "runtime/log.h"
#include "store/setting_db.h"
#include "store/terminal_db.h"
#include "test_support.h"

namespace tbtest {
namespace {

// Fixture for the local_setting row. StoreRow writes a row straight through CSettingDB and Column
// reads one back with plain SQL, so the loading tests don't depend on SaveLocalSetting and the
// saving tests don't depend on ReadLocalSetting.
class LocalSettingTest : public JournalTest {
 protected:
  // Stores a row for this register with the given columns (all others empty).
  static void StoreRow(std::map<int, const char*> columns) {
    // Held in a local because values[0] points into it and must stay valid through
    // InsertLocalSetting.
    const std::string mySn = LocalSN();
    const char* values[kLocalSettingColumnCount];
    // Every slot gets a valid pointer first, so a column the caller leaves out is stored as empty
    // text.
    for (int i = 0; i < kLocalSettingColumnCount; ++i) values[i] = "";
    values[0] = mySn.c_str();
    // Keys are column positions and are not range-checked: they must be below
    // kLocalSettingColumnCount, and a key of 0 would replace this register's serial number.
    for (auto [index, value] : columns) values[index] = value;
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_EQ(0, CSettingDB::GetInstance()->InsertLocalSetting(values));
  }
  // quote() keeps the SQL type visible: empty text comes back as two single quotes, a missing
  // value as NULL. Unless exactly one row exists, the result is a text such as "<0 rows>", which
  // makes the comparison fail and shows the count.
  static std::string Column(const char* column) {
    auto rows = Sql("VentraSetting.db", std::string("SELECT quote(") + column + ") FROM local_setting;");
    return rows.size() == 1 ? rows[0] : "<" + std::to_string(rows.size()) + " rows>";
  }
};

TEST_F(LocalSettingTest, MissingRowLoadsEmptyValuesWithLanChannelAndLogsEveryColumn) {
  TempDir logDir;
  ScopedCurrentDir inLogDir(logDir.path());
  DebugOutputCapture output;
  SetLogEnabled(true);
  // The flags and the serial terminal start out different from what is expected below, so a load
  // that merely left them alone would fail.
  g_needAuth = g_viewMode = g_rememberMode = true;
  UseSerialTerminal("OLD", "ttyUSB9");

  ReadLocalSetting();

  const ST_TerminalInfo t = SnapshotSelectedTerminal();
  EXPECT_EQ(2, t.commType);
  EXPECT_EQ(0, GetOrvikWinResult());
  EXPECT_FALSE(g_needAuth || g_viewMode || g_rememberMode);
  EXPECT_STREQ("", t.sn);
  EXPECT_STREQ("", t.serialPort);
  EXPECT_STREQ("", t.address);
  const std::string log = output.joined();
  for (const char* line : {"GetLocalSetting LocalSN = HKF511625376", "commType = ", "serialport = ",
                           "address = ", "rememberType = ", "sn = ", "model = ", "isClose = ",
                           "needAuth = ", "RememberMode = ", "ViewMode = ", "preferedTerminal = ",
                           "serviceType = ", "packageName = ", "serviceId = "}) {
    EXPECT_NE(std::string::npos, log.find(line)) << line;
  }
}

// Flags hold only for "1": needAuth "x" loads as false. The window result takes the number itself,
// so isClose "7" gives 7. A stored commType "0" stays 0, unlike a missing row, which gives 2.
TEST_F(LocalSettingTest, StoredRowLoadsChannelTerminalFlagsAndWindowResult) {
  struct Case {
    const char* commType;
    const char* isClose;
    const char* needAuth;
    int wantCommType;
    int wantWindowResult;
    bool wantNeedAuth;
  };
  for (const Case& c : {Case{"1", "1", "1", 1, 1, true}, Case{"0", "0", "0", 0, 0, false},
                        Case{"2", "7", "x", 2, 7, false}}) {
    SCOPED_TRACE(c.commType);
    // Runs the fixture's set-up again, so that each case stores and loads its own row.
    SetUp();
    // The positions follow the column order of the SELECT in the save test below: 4 is needAuth, 6
    // viewMode, 13 isClose. Position 7, rememberMode, is left empty and must load as false.
    StoreRow({{1, c.commType}, {2, "ttyUSB0"}, {3, "192.0.2.10:9000"}, {4, c.needAuth}, {6, "1"},
              {8, "PREF1"}, {9, "SN1"}, {10, "A920"}, {11, "ECDH"}, {12, "1"}, {13, c.isClose}});
    ReadLocalSetting();
    const ST_TerminalInfo t = SnapshotSelectedTerminal();
    EXPECT_EQ(c.wantCommType, t.commType);
    EXPECT_STREQ("ttyUSB0", t.serialPort);
    EXPECT_STREQ("192.0.2.10:9000", t.address);
    EXPECT_STREQ("SN1", t.sn);
    EXPECT_STREQ("A920", t.model);
    EXPECT_STREQ("ECDH", t.authTypes);
    EXPECT_STREQ("1", t.authStatus);
    EXPECT_STREQ("PREF1", g_preferredTerminal);
    EXPECT_EQ(c.wantWindowResult, GetOrvikWinResult());
    EXPECT_EQ(c.wantNeedAuth, g_needAuth);
    EXPECT_TRUE(g_viewMode);
    EXPECT_FALSE(g_rememberMode);
  }
}

TEST_F(LocalSettingTest, SaveWritesEveryColumnAndEmptyValuesKeepWhatWasStored) {
  UseSerialTerminal("SN1", "ttyUSB0");
  SetOrvikWinResult(0);
  ASSERT_EQ(0, SaveLocalSetting());
  // On a first save, values that are not set are stored as empty text rather than NULL, and flags
  // that are off as '0'. The window result lands in isClose.
  EXPECT_EQ("'" + LocalSN() + "'|'1'|'ttyUSB0'|''|'0'|''|'0'|'0'|''|'SN1'|''|''|''|'0'|''|''|''|''|''|''|''",
            Sql("VentraSetting.db", "SELECT quote(mySn), quote(commType), quote(serialport), quote(address), "
                                    "quote(needAuth), quote(rememberType), quote(viewMode), quote(rememberMode), "
                                    "quote(preferedTerminal), quote(sn), quote(model), quote(authType), "
                                    "quote(authStatus), quote(isClose), quote(serviceSn), quote(serviceType), "
                                    "quote(serviceTypeName), quote(packageName), quote(serviceId), "
                                    "quote(serviceName), quote(transactionId) FROM local_setting;")
                .at(0));

  WithSelectedTerminal([](ST_TerminalInfo& t) { t.services.push_back(MakeService("SN1", "svc-1", "0")); });
  SetOrvikWinResult(1);
  // Column accepts only a single row, so the checks after this save also prove that the register's
  // row was updated and no second one added.
  ASSERT_EQ(0, SaveLocalSetting());
  EXPECT_EQ("'svc-1'", Column("serviceId"));
  EXPECT_EQ("'1'", Column("isClose"));

  // No port and no service: the stored port and service stay.
  WithSelectedTerminal([](ST_TerminalInfo& t) {
    t.services.clear();
    t.serialPort[0] = '\0';
  });
  ASSERT_EQ(0, SaveLocalSetting());
  EXPECT_EQ("'ttyUSB0'", Column("serialport"));
  EXPECT_EQ("'svc-1'", Column("serviceId"));
  EXPECT_EQ("'com.example.pay'", Column("packageName"));
}

TEST_F(LocalSettingTest, RestoreAppliesTheRememberedServiceAndReadsTheRowOnlyWithoutAChannel) {
  // The row differs from the current terminal in channel, port and serial number, so the checks
  // show which of the two was used.
  StoreRow({{1, "1"}, {2, "ttyACM3"}, {9, "ROWSN"}, {13, "0"}});
  UseLanTerminal("SN1", "192.0.2.10:9000");
  WithSelectedTerminal([](ST_TerminalInfo& t) { t.services.push_back(MakeService("SN1", "a", "0")); });
  tb::CopyText(g_rememberInfo.rememberType, "3");
  tb::CopyText(g_rememberInfo.sn, "SN7");
  tb::CopyText(g_rememberInfo.serviceId, "svc-7");
  tb::CopyText(g_rememberInfo.packageName, "pkg7");
  tb::CopyText(g_rememberInfo.serviceName, "ignored");
  tb::CopyText(g_rememberInfo.serviceType, "0");
  g_rememberInfo.matchCount = 1;

  RestoreLocalSetting();

  ST_TerminalInfo t = SnapshotSelectedTerminal();
  ASSERT_EQ(1u, t.services.size());
  EXPECT_STREQ("SN7", t.services[0].sn);
  EXPECT_STREQ("svc-7", t.services[0].serviceId);
  EXPECT_STREQ("pkg7", t.services[0].packageName);
  // The remembered serviceName "ignored" is not carried over; the restored entry has an empty
  // name.
  EXPECT_STREQ("", t.services[0].serviceName);
  EXPECT_STREQ("", t.services[0].serviceTypeName);
  EXPECT_STREQ("192.0.2.10:9000", t.address);  // the row was not read
  EXPECT_EQ(1, GetOrvikWinResult());

  // A per-service-type choice for another service type leaves the list alone; without a channel
  // the row is read.
  tb::CopyText(g_rememberInfo.rememberType, "2");
  tb::CopyText(g_rememberInfo.serviceType, "Refund");
  WithSelectedTerminal([](ST_TerminalInfo& t2) { t2.address[0] = '\0'; });
  RestoreLocalSetting();
  t = SnapshotSelectedTerminal();
  ASSERT_EQ(1u, t.services.size());
  // Still the entry made by the first restore: reading the row replaces the terminal's channel and
  // serial number but not its service list.
  EXPECT_STREQ("SN7", t.services[0].sn);
  EXPECT_EQ(1, t.commType);
  EXPECT_STREQ("ttyACM3", t.serialPort);
  EXPECT_STREQ("ROWSN", t.sn);
  EXPECT_EQ(0, GetOrvikWinResult());
}

TEST_F(LocalSettingTest, LoadTerminalChannelLooksUpTheTerminalOrItsRememberedSerialNumber) {
  CTerminalDB* db = CTerminalDB::GetInstance();
  // The table's channel code is not the commType: "0" loads as commType 2 with an address, "3" as
  // commType 1 with a port. "2" is found but gives no usable channel, so the lookup returns false.
  ASSERT_EQ(0, db->InsertTerminalChannel("LAN1", "192.0.2.10:9000", "p1", "0", "", "0", "1", false));
  ASSERT_EQ(0, db->InsertTerminalChannel("USB1", "ttyUSB2", "", "3", "", "0", "1", false));
  ASSERT_EQ(0, db->InsertTerminalChannel("BT1", "00:11:22", "", "2", "", "0", "1", false));
  struct Case {
    const char* sn;
    const char* rememberedSn;
    bool want;
    int commType;
    const char* address;
    const char* port;
  };
  for (const Case& c : {Case{"LAN1", "", true, 2, "192.0.2.10:9000", ""}, Case{"", "USB1", true, 1, "", "ttyUSB2"},
                        Case{"BT1", "", false, 0, "", ""}, Case{"NONE", "", false, 0, "", ""},
                        Case{"", "", false, 0, "", ""}}) {
    SCOPED_TRACE(std::string(c.sn) + "/" + c.rememberedSn);
    // The whole terminal is reset for each case, because an address left by the case before would
    // make the lookup succeed without reading the table. The reset also explains the commType 0
    // expected on failure.
    WithSelectedTerminal([&](ST_TerminalInfo& t) {
      t = ST_TerminalInfo{};
      tb::CopyText(t.sn, c.sn);
    });
    tb::CopyText(g_rememberInfo.sn, c.rememberedSn);
    EXPECT_EQ(c.want, LoadTerminalChannel());
    const ST_TerminalInfo t = SnapshotSelectedTerminal();
    EXPECT_EQ(c.commType, t.commType);
    EXPECT_STREQ(c.address, t.address);
    EXPECT_STREQ(c.port, t.serialPort);
  }
  // A known address needs no lookup, whatever the serial number.
  UseLanTerminal("NOT-IN-DB", "192.0.2.99");
  EXPECT_TRUE(LoadTerminalChannel());
}

TEST_F(LocalSettingTest, ClearTerminalInfoEmptiesTextsAndServicesButKeepsTheChannelType) {
  ST_TerminalInfo t{};
  t.commType = 1;
  // Counts the bytes after the leading commType up to the end of requireResponse. This relies on
  // commType being the first member and on services lying outside the range, since overwriting a
  // live vector would corrupt it.
  const size_t textBytes = offsetof(ST_TerminalInfo, requireResponse) + sizeof t.requireResponse - sizeof(int);
  memset(reinterpret_cast<char*>(&t) + sizeof(int), 'x', textBytes);
  for (int i = 0; i < 3; ++i) t.services.push_back(MakeService("S", "id", "0"));
  ClearTerminalInfo(&t);
  EXPECT_EQ(1, t.commType);
  EXPECT_TRUE(t.services.empty());
  const char* texts = reinterpret_cast<const char*>(&t) + sizeof(int);
  // Checks each byte, so clearing only the first character of a text would fail.
  for (size_t i = 0; i < textBytes; ++i) ASSERT_EQ(0, texts[i]) << i;
}

TEST(SplitLanAddressTest, SplitsAtTheFirstColonWithPort8080WhenThereIsNone) {
  struct Case {
    const char* address;
    const char* ip;
    int port;
  };
  // The 40 digits exceed the 32-byte buffer: 31 are kept plus the terminator, and the port after
  // the colon is still read as 1.
  const std::string longAddress = std::string(40, '1') + ":1";
  // A colon with nothing after it gives port 0, not 8080. Digits are read up to the first other
  // character, so "80x" gives 80; 70000 is returned as it is, and a number too large for int
  // becomes INT_MAX. An empty address leaves both outputs as they were.
  for (const Case& c : {Case{"192.0.2.10:9000", "192.0.2.10", 9000}, Case{"192.0.2.10", "192.0.2.10", 8080},
                        Case{"192.0.2.10:", "192.0.2.10", 0}, Case{"192.0.2.10:80x", "192.0.2.10", 80},
                        Case{"192.0.2.10:70000", "192.0.2.10", 70000},
                        Case{"h:99999999999999999999999", "h", INT_MAX}, Case{"", "unchanged", -7},
                        Case{longAddress.c_str(), "1111111111111111111111111111111", 1}}) {
    SCOPED_TRACE(c.address);
    char ip[32] = "unchanged";
    int port = -7;
    SplitLanAddress(c.address, ip, &port);
    EXPECT_STREQ(c.ip, ip);
    EXPECT_EQ(c.port, port);
  }
}

TEST_F(LocalSettingTest, GetLanAddressPortSplitsTheCurrentTerminalsAddress) {
  UseLanTerminal("SN1", "192.0.2.10:9000");
  char ip[32] = "";
  // Starts at the port used when an address has none, so 9000 can only come from the address.
  int port = 8080;
  GetLanAddressPort(ip, &port);
  EXPECT_STREQ("192.0.2.10", ip);
  EXPECT_EQ(9000, port);
}

}  // namespace
}  // namespace tbtest
