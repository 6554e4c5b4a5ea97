// Expiry of terminals not seen for a number of days and of old exchanges, on an injected clock.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "store_fixture.h"

namespace {

using storetest::TerminalDbTest;
using tb::store::kOk;

constexpr int64_t kNow = 1700000000000;
constexpr int64_t kHour = 3600000, kDay = 24 * kHour;

class ExpiryTest : public TerminalDbTest {
 protected:
  ExpiryTest() { tb::SetClockForTest([] { return kNow; }); }
  ~ExpiryTest() override { tb::SetClockForTest(nullptr); }

  // A terminal with a row in every table that belongs to it.
  void AddTerminal(const std::string& sn, const std::string& first, const std::string& latest) {
    ASSERT_EQ(peer().exec("INSERT INTO discovered_terminal(sn, firstDiscoverTime, lastDiscoverTime) VALUES('" + sn +
                          "', '" + first + "', '" + latest + "')"),
              SQLITE_OK);
    ASSERT_EQ(db().InsertTerminalChannel(sn.c_str(), "127.0.0.1:8422", "", "0", "1", "0", "1", false), kOk);
    ASSERT_EQ(db().InsertTerminalService(sn.c_str(), "Purchase", "", "p", "i", "", "", "1", false), kOk);
    ASSERT_EQ(db().InsertTerminalAuthInfo(sn.c_str(), "1", "DCA", "", "1"), kOk);
    ASSERT_EQ(db().InsertTerminalCertKeyInfo(sn.c_str(), "", "pub", "", "", "", ""), kOk);
  }
  long long Rows(const std::string& sn) {
    long long total = 0;
    for (const char* table : {"discovered_terminal", "terminal_channel", "terminal_service", "T_DEVICE_AUTH_NIFO",
                              "T_DEVICE_CERT_KEY_INFO"})
      total += std::stoll(peer().scalar(std::string("SELECT count(*) FROM ") + table + " WHERE sn = '" + sn + "'"));
    return total;
  }
  static std::string Ago(int64_t millis) { return std::to_string(kNow - millis); }
};

TEST_F(ExpiryTest, TerminalsAgeByTheirLastElseFirstSighting) {
  AddTerminal("fresh", Ago(40 * kDay), Ago(30 * kDay - kHour));  // last seen 29 d 23 h ago
  AddTerminal("stale", Ago(40 * kDay), Ago(30 * kDay));           // last seen exactly 30 d ago
  AddTerminal("onlyFirst", Ago(30 * kDay), "");
  AddTerminal("noTimes", "", "");
  AddTerminal("future", Ago(-2 * kDay), "");
  EXPECT_EQ(db().ClearExpiredRecord(30), kOk);
  EXPECT_EQ(Rows("fresh"), 5);
  EXPECT_EQ(Rows("stale"), 0);
  EXPECT_EQ(Rows("onlyFirst"), 0);
  EXPECT_EQ(Rows("noTimes"), 0);
  EXPECT_EQ(Rows("future"), 5);

  // With 0 days everything goes but what lies a whole day or more in the future.
  EXPECT_EQ(db().ClearExpiredRecord(0), kOk);
  EXPECT_EQ(Rows("fresh"), 0);
  EXPECT_EQ(Rows("future"), 5);
}

TEST_F(ExpiryTest, OldExchangesGoWithAllTheirMessages) {
  auto exchange = [this](const char* requestId, const char* exchangeId, const std::string& created) {
    ASSERT_EQ(db().InsertCaspExchange(requestId, exchangeId, "", "", "", "", "1", "", "", "", "", "", "",
                                      created.c_str(), "", "", "", "1", ""),
              kOk);
    ASSERT_EQ(db().InsertCaspExchangeMsg(requestId, "1", "<req/>"), kOk);
    ASSERT_EQ(db().InsertCaspExchangeMsg(requestId, "2", "<rsp/>"), kOk);
  };
  exchange("Rold", "Xold", Ago(31 * kDay));
  exchange("Rnew", "Xnew", Ago(29 * kDay));
  exchange("Rnone", "Xnone", "");
  ASSERT_EQ(db().InsertCaspExchangeMsg("EVT1", "0", "<event/>"), kOk);
  EXPECT_EQ(db().ClearExpiredRecord(30), kOk);
  EXPECT_EQ(peer().scalar("SELECT group_concat(exchangeId) FROM (SELECT exchangeId FROM casp_exchange ORDER BY 1)"),
            "Xnew,Xnone");
  EXPECT_EQ(peer().scalar("SELECT count(*) FROM casp_exchange_msg WHERE requestId = 'Rold'"), "0");
  EXPECT_EQ(peer().count("casp_exchange_msg"), 5);
}

TEST_F(ExpiryTest, FailedExchangeReadStillExpiresTerminals) {
  AddTerminal("stale", Ago(31 * kDay), "");
  ASSERT_EQ(peer().exec("DROP TABLE casp_exchange"), SQLITE_OK);
  EXPECT_EQ(db().ClearExpiredRecord(30), tb::store::kQueryFailed);
  EXPECT_EQ(Rows("stale"), 0);
}

}  // namespace
