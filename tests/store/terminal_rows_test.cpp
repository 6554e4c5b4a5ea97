// Terminal, pairing-state, channel, service and journal rows: the upsert particulars of each
// table and the first-and-latest time rule.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "store_fixture.h"

namespace {

using storetest::LogToFolder;
using storetest::TerminalDbTest;
using tb::store::kOk;
using tb::store::kQueryFailed;

class TerminalRowsTest : public TerminalDbTest {
 protected:
  std::string Times(const std::string& table, const std::string& first, const std::string& latest,
                    const std::string& sn = "SN1") {
    return peer().scalar("SELECT ifnull(" + first + ", '<null>') || '|' || ifnull(" + latest + ", '<null>') FROM " +
                         table + " WHERE sn = '" + sn + "'");
  }
  std::string Column(const std::string& table, const std::string& column, const std::string& sn = "SN1") {
    return peer().scalar("SELECT " + column + " FROM " + table + " WHERE sn = '" + sn + "'");
  }
};

// One table of steps for the time rule, run against all three tables that follow it.
struct TimeStep {
  const char* time;
  bool force;
  const char* expected;  // first|latest after the step
};

const TimeStep kTimeSteps[] = {
    {"1000", false, "1000|"},        // a new row: the time is the first sighting
    {"2000", false, "1000|2000"},    // seen again: the latest is filled
    {"3000", false, "1000|3000"},    // later again: the latest keeps advancing
    {"2500", false, "1000|3000"},    // an earlier time never moves it back unless forced
    {"", false, "1000|3000"},        // no time: nothing changes
    {"", true, "1000|3000"},         // the window's write-back (forced, no time) changes no time
    {"2500", true, "1000|2500"},     // forced: follows every differing time
    {"2500", true, "1000|2500"},
};

TEST_F(TerminalRowsTest, FirstAndLatestTimeRuleOnEveryTimedTable) {
  for (const TimeStep& step : kTimeSteps) {
    SCOPED_TRACE(std::string(step.time) + (step.force ? " forced" : ""));
    ASSERT_EQ(db().InsertDiscoverTerminal("SN1", "M1", "", "1", "0", "0", step.time, step.force), kOk);
    ASSERT_EQ(db().InsertTerminalChannel("SN1", "127.0.0.1:8422", "", "0", "1", "0", step.time, step.force), kOk);
    ASSERT_EQ(db().InsertTerminalService("SN1", "Purchase", "Purchase", "pkg", "id", "Pay", "", step.time, step.force),
              kOk);
    EXPECT_EQ(Times("discovered_terminal", "firstDiscoverTime", "lastDiscoverTime"), step.expected);
    EXPECT_EQ(Times("terminal_channel", "firstDiscoverTime", "lastDiscoverTime"), step.expected);
    EXPECT_EQ(Times("terminal_service", "createTime", "updateTime"), step.expected);
  }
}

TEST_F(TerminalRowsTest, EmptyFirstTimeIsFilledAndLatestKept) {
  ASSERT_EQ(peer().exec("INSERT INTO discovered_terminal(sn, firstDiscoverTime, lastDiscoverTime) "
                        "VALUES('SN1', '', '5000')"),
            SQLITE_OK);
  ASSERT_EQ(db().InsertDiscoverTerminal("SN1", "", "", "", "", "", "7000", false), kOk);
  EXPECT_EQ(Times("discovered_terminal", "firstDiscoverTime", "lastDiscoverTime"), "7000|5000");
}

TEST_F(TerminalRowsTest, UnchangedRowWritesNothing) {
  ASSERT_EQ(db().InsertDiscoverTerminal("SN1", "M1", "Desk", "1", "0", "0", "1000", false), kOk);
  long long version = peer().dataVersion();
  EXPECT_EQ(db().InsertDiscoverTerminal("SN1", "M1", "Desk", "1", "0", "0", "", false), kOk);
  EXPECT_EQ(db().InsertDiscoverTerminal("SN1", "", "", "", "", "", "", true), kOk);
  EXPECT_EQ(peer().dataVersion(), version);
}

TEST_F(TerminalRowsTest, ShorterValuesReplaceLongerOnes) {
  ASSERT_EQ(db().InsertDiscoverTerminal("SN1", "M10", "Front desk", "1", "0", "0", "1000", false), kOk);
  ASSERT_EQ(db().InsertDiscoverTerminal("SN1", "M1", "Front", "", "", "", "", false), kOk);
  EXPECT_EQ(Column("discovered_terminal", "model || '|' || alias"), "M1|Front");
  ASSERT_EQ(db().InsertTerminalChannel("SN1", "10.0.0.12:8422", "", "0", "1", "0", "1000", false), kOk);
  ASSERT_EQ(db().InsertTerminalChannel("SN1", "10.0.0.1:8422", "", "", "", "", "", false), kOk);
  EXPECT_EQ(Column("terminal_channel", "address"), "10.0.0.1:8422");
  EXPECT_EQ(peer().count("discovered_terminal"), 1);
}

TEST_F(TerminalRowsTest, UpdatesOfTerminalRowsAreLoggedWithTheirValues) {
  LogToFolder log;
  ASSERT_EQ(db().InsertDiscoverTerminal("SN1", "M1", "", "", "", "", "1000", false), kOk);
  EXPECT_EQ(log.text().find("UPDATE"), std::string::npos);  // an insert is not logged
  ASSERT_EQ(db().InsertDiscoverTerminal("SN1", "M2", "", "", "", "", "", false), kOk);
  EXPECT_NE(log.text().find("UPDATE discovered_terminal SET model = 'M2' WHERE sn IS 'SN1';"), std::string::npos);
}

TEST_F(TerminalRowsTest, AuthInfoIsAPlainUpsert) {
  ASSERT_EQ(db().InsertTerminalAuthInfo("SN1", "1", "DCA", "DCA", "1000"), kOk);
  ASSERT_EQ(db().InsertTerminalAuthInfo("SN1", "", "", "", "900"), kOk);
  EXPECT_EQ(Column("T_DEVICE_AUTH_NIFO", "status || authType || '|' || authTime"), "1DCA|900");
}

TEST_F(TerminalRowsTest, ChannelStatusIsWrittenOnInsertOnly) {
  ASSERT_EQ(db().InsertTerminalChannel("SN1", "ttyUSB0", "", "1", "S", "0", "1000", false), kOk);
  ASSERT_EQ(db().InsertTerminalChannel("SN1", "ttyUSB1", "", "", "T", "2", "", false), kOk);
  EXPECT_EQ(Column("terminal_channel", "address || status || failCount"), "ttyUSB1S2");
}

TEST_F(TerminalRowsTest, ServiceRowsDefaultsCategoriesAndKeys) {
  ASSERT_EQ(db().InsertTerminalService("SN1", "Clear Reversal Flag", "Clear", "pkg", "id", "Clear", "", "1000", false),
            kOk);
  ASSERT_EQ(db().InsertTerminalService("SN1", "Purchase", "Purchase", "pkgA", "id", "Pay", "0", "1000", false), kOk);
  ASSERT_EQ(db().InsertTerminalService("SN1", "Purchase", "Purchase", "pkgB", "id", "Pay", "", "1000", false), kOk);
  ASSERT_EQ(db().InsertTerminalService("SN1", "Made Up", "", "pkg", "id", "", "", "1000", false), kOk);
  EXPECT_EQ(peer().scalar("SELECT group_concat(serviceType || ':' || packageName || ':' || isEnabled || ':' || category, "
                          "',') FROM (SELECT * FROM terminal_service ORDER BY tsId)"),
            "Clear Reversal Flag:pkg:1:ADMINISTRATIVE,Purchase:pkgA:0:FINANCIAL,Purchase:pkgB:1:FINANCIAL,"
            "Made Up:pkg:1:UNKNOWN");

  // Switching a service off with no time touches only its flag.
  ASSERT_EQ(db().InsertTerminalService("SN1", "Purchase", "", "pkgB", "id", "", "0", "", false), kOk);
  EXPECT_EQ(peer().scalar("SELECT isEnabled || '|' || createTime || '|' || updateTime FROM terminal_service "
                          "WHERE packageName = 'pkgB'"),
            "0|1000|");
}

TEST_F(TerminalRowsTest, JournalRowsUpdateOnlyWhatIsGiven) {
  ASSERT_EQ(db().InsertCaspExchange("R1", "X1", "POS", "0", "casp", "wifi-127.0.0.1:8422", "1", "", "", "Purchase",
                                    "pkg", "id", "0", "1000", "", "20240101120000", "", "1", ""),
            kOk);
  EXPECT_EQ(peer().scalar("SELECT quote(parentRequestId) || receiveTime FROM casp_exchange"), "''");
  ASSERT_EQ(db().InsertCaspExchange("", "X1", "", "", "", "", "0", "", "", "", "", "", "", "", "2000",
                                    "20240101120001", "", "", "2"),
            kOk);
  EXPECT_EQ(peer().scalar("SELECT requestId || direction || receiveTime || finishTime || respExchangeMsgId || "
                          "initiatingCreateTime FROM casp_exchange"),
            "R10200020240101120001" "21000");
  long long version = peer().dataVersion();
  ASSERT_EQ(db().InsertCaspExchange("R1", "X1", "POS", "0", "casp", "wifi-127.0.0.1:8422", "0", "", "", "Purchase",
                                    "pkg", "id", "0", "1000", "2000", "20240101120001", "", "1", "2"),
            kOk);
  EXPECT_EQ(peer().dataVersion(), version);

  std::string message(20000, 'x');
  ASSERT_EQ(db().InsertCaspExchangeMsg("R1", "1", message.c_str()), kOk);
  ASSERT_EQ(db().InsertCaspExchangeMsg("R1", "2", "<reply/>"), kOk);
  ASSERT_EQ(db().InsertCaspExchangeMsg("R1", "2", "<reply2/>"), kOk);
  EXPECT_EQ(peer().count("casp_exchange_msg"), 2);
  tb::store::ResultTable table;
  ASSERT_EQ(db().QueryTable("SELECT message FROM casp_exchange_msg WHERE requestId = ? AND type = ?;", {"R1", "1"},
                            table),
            kOk);
  EXPECT_EQ(std::string(table.cell(0, 0)), message);
  std::string cut(9000, '\0');
  ASSERT_EQ(db().SelectCaspExchangeMsgFromRequestId("R1", "1", cut.data()), kOk);
  EXPECT_EQ(std::string(cut.c_str()), std::string(8191, 'x'));
  char reply[64];
  ASSERT_EQ(db().SelectCaspExchangeMsgFromRequestId("R1", "2", reply), kOk);
  EXPECT_STREQ(reply, "<reply2/>");
}

TEST_F(TerminalRowsTest, FailedLookupWritesNothing) {
  ASSERT_EQ(peer().exec("DROP TABLE terminal_service; CREATE TABLE terminal_service(sn char(64));"), SQLITE_OK);
  EXPECT_EQ(db().InsertTerminalService("SN1", "Purchase", "", "", "", "", "", "1", false), kQueryFailed);
  EXPECT_EQ(peer().count("terminal_service"), 0);
}

TEST_F(TerminalRowsTest, HostileTextsRoundTripThroughStoreLookupAndDelete) {
  const char* sn = "'; DROP TABLE discovered_terminal;--";
  const char* alias = "Bob's \"100%\" terminal";
  ASSERT_EQ(db().InsertDiscoverTerminal(sn, "M'1", alias, "1", "0", "0", "1000", false), kOk);
  char model[64], storedAlias[64], status[8], comm[8], peripheral[8], time[32];
  ASSERT_EQ(db().SelectDiscoverTerminalFromSN(sn, model, storedAlias, status, comm, peripheral, time), kOk);
  EXPECT_STREQ(model, "M'1");
  EXPECT_STREQ(storedAlias, alias);
  EXPECT_EQ(db().DeleteDiscoverTerminal(sn), kOk);
  EXPECT_EQ(peer().count("discovered_terminal"), 0);
  EXPECT_EQ(peer().scalar("SELECT count(*) FROM sqlite_schema WHERE name = 'discovered_terminal'"), "1");
}

}  // namespace

namespace {

// Writers, readers, deletes and the expiry on the shared terminal connection at once: every
// terminal ends with one row, nothing fails, and (under ThreadSanitizer) nothing races.
TEST_F(TerminalRowsTest, ConcurrentWritersKeepOneRowPerKey) {
  constexpr int kThreads = 4, kTerminals = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, &failures, t] {
      for (int i = 0; i < kTerminals; ++i) {
        std::string sn = "SN" + std::to_string(i), time = std::to_string(1000 + t * 100 + i);
        if (db().InsertDiscoverTerminal(sn.c_str(), "M1", "", "1", "0", "0", time.c_str(), false) != kOk) ++failures;
        if (db().InsertTerminalChannel(sn.c_str(), "127.0.0.1:8422", "", "0", "1", "0", time.c_str(), false) != kOk)
          ++failures;
        if (db().DeleteTerminalService(("gone" + sn).c_str()) != kOk) ++failures;
        char address[32], parameter[16], out[8], when[32];
        db().SelectTerminalChannelFromSN(sn.c_str(), address, parameter, out, out, out, when);
        if (i % 10 == 0 && db().ClearExpiredRecord(100000) != kOk) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(peer().count("discovered_terminal"), kTerminals);
  EXPECT_EQ(peer().count("terminal_channel"), kTerminals);
}

}  // namespace
