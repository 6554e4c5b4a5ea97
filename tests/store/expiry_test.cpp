// Expiry of terminals not seen for a number of days and of old exchanges, on an injected clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "io_watch_vfs.h"
#include "platform/clock.h"
#include "store/journal_expiry.h"
#include "store_fixture.h"

namespace {

using storetest::LogToFolder;
using storetest::TerminalDbTest;
using tb::store::kOk;

// Every connection of this program goes through the watch, so a test can give a file little room.
const bool kWatched = (tbtest::IoWatch::Install(), true);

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

// A journal of many exchanges, written as another process would have left it.
class LargeJournalTest : public ExpiryTest {
 protected:
  // Appends `count` exchanges started `age` ago, each with a request message of `messageBytes`;
  // their ids are prefix + number.
  void Append(const std::string& prefix, int count, int64_t age, size_t messageBytes = 64) {
    const std::string created = Ago(age), message(messageBytes, 'm');
    ASSERT_EQ(peer().exec("BEGIN"), SQLITE_OK);
    for (int i = 0; i < count; ++i) {
      const std::string id = prefix + std::to_string(i);
      ASSERT_EQ(peer().exec("INSERT INTO casp_exchange(requestId, exchangeId, initiatingCreateTime) VALUES('R" + id +
                            "', 'X" + id + "', '" + created + "')"),
                SQLITE_OK);
      ASSERT_EQ(peer().exec("INSERT INTO casp_exchange_msg(requestId, type, message) VALUES('R" + id + "', '1', '" +
                            message + "')"),
                SQLITE_OK);
    }
    ASSERT_EQ(peer().exec("COMMIT"), SQLITE_OK);
  }
  long long Exchanges(const std::string& prefix) {
    return std::stoll(peer().scalar("SELECT count(*) FROM casp_exchange WHERE exchangeId LIKE 'X" + prefix + "%'"));
  }
  long long Messages(const std::string& prefix) {
    return std::stoll(peer().scalar("SELECT count(*) FROM casp_exchange_msg WHERE requestId LIKE 'R" + prefix + "%'"));
  }
  // Appends `count` event-notification rows (type "0"), their ids "N" and the number in six digits.
  void AppendNotifications(int count) {
    ASSERT_EQ(peer().exec("BEGIN"), SQLITE_OK);
    for (int i = 0; i < count; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "N%06d", i);
      ASSERT_EQ(peer().exec(std::string("INSERT INTO casp_exchange_msg(requestId, type, message) VALUES('") + id +
                            "', '0', '<event/>')"),
                SQLITE_OK);
    }
    ASSERT_EQ(peer().exec("COMMIT"), SQLITE_OK);
  }
  long long WalBytes() {
    struct stat st {};
    return ::stat((path_ + "-wal").c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
  }
};

TEST_F(LargeJournalTest, OldExchangesGoInOneRunWhereverTheyStandWithOneLineOnTheLog) {
  // In row order: a young one first (a host's own row, a kept reply taken in late), old ones over
  // several batches, one stamped in the future (a clock set wrong for a while), more old ones, a
  // young one, and an old one behind it (a clock set back a month).
  constexpr int kOld = 2 * tb::store::kExpiryBatchExchanges + 7;
  Append("first", 1, 1 * kDay);
  Append("old", kOld, 31 * kDay);
  Append("future", 1, -5 * kDay);
  Append("later", 40, 45 * kDay);
  Append("young", 1, 29 * kDay);
  Append("behind", 1, 31 * kDay);
  LogToFolder log;
  EXPECT_EQ(db().ExpireJournal(30), kOk);

  for (const char* gone : {"old", "later", "behind"}) {
    EXPECT_EQ(Exchanges(gone), 0) << gone;
    EXPECT_EQ(Messages(gone), 0) << gone;
  }
  for (const char* kept : {"first", "future", "young"}) {
    EXPECT_EQ(Exchanges(kept), 1) << kept;
    EXPECT_EQ(Messages(kept), 1) << kept;
  }
  const std::string text = log.text();
  const std::string line = "journal expiry: " + std::to_string(kOld + 40 + 1) + " exchanges started 30 days ago or "
                           "earlier deleted with their messages (the oldest 45 days old)";
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find("ExchangeId="), std::string::npos) << "a line per exchange:\n" << text;
}

TEST_F(LargeJournalTest, AWriteOfAnotherThreadGoesInBetweenBatches) {
  Append("old", 100 * tb::store::kExpiryBatchExchanges, 60 * kDay);
  std::thread expiry([this] { db().ExpireJournal(30); });
  // Once the first batch is in, a request's row goes in while most of the old ones are still
  // there: the expiry does not hold the journal for its whole run.
  while (Exchanges("old") == 100 * tb::store::kExpiryBatchExchanges) std::this_thread::yield();
  ASSERT_EQ(db().InsertCaspExchange("Rnew", "Xnew", "", "", "", "", "1", "", "", "", "", "", "", Ago(0).c_str(), "",
                                    "", "", "1", ""),
            kOk);
  const long long oldLeft = Exchanges("old");
  expiry.join();
  EXPECT_GT(oldLeft, 0) << "the write waited for the whole expiry";
  EXPECT_EQ(Exchanges("old"), 0);
  EXPECT_EQ(Exchanges("new"), 1);
  // The log was copied back as the expiry went: it never held the whole run's pages.
  EXPECT_LT(WalBytes(), 8LL << 20);
}

TEST_F(LargeJournalTest, AStopEndsTheRunAtTheNextBatch) {
  constexpr int kOld = 100 * tb::store::kExpiryBatchExchanges;
  Append("old", kOld, 60 * kDay);
  std::atomic<bool> stop{false};
  LogToFolder log;
  std::thread expiry([&] { db().ExpireJournal(30, &stop); });
  while (Exchanges("old") == kOld) std::this_thread::yield();
  stop = true;
  expiry.join();  // a hang here is the fault
  EXPECT_GT(Exchanges("old"), 0);
  EXPECT_NE(log.text().find("stopped early, the library unloads"), std::string::npos) << log.text();
}

TEST_F(LargeJournalTest, ABatchThatFindsNoRoomIsUndoneAndGivesTheLogBackToTheJournal) {
  // Messages large enough that one batch's deletes need more room than the log is given.
  Append("old", 3 * tb::store::kExpiryBatchExchanges, 60 * kDay, 3000);
  ASSERT_EQ(peer().exec("PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
  const std::string wal = path_ + "-wal";
  tbtest::IoWatch::Install().LimitRoom(wal, 128 * 1024);
  LogToFolder log;
  EXPECT_EQ(db().ExpireJournal(30), kOk);
  EXPECT_EQ(Exchanges("old"), 3 * tb::store::kExpiryBatchExchanges) << "a batch was kept in part";
  EXPECT_EQ(Messages("old"), 3 * tb::store::kExpiryBatchExchanges);
  EXPECT_EQ(WalBytes(), 0) << "the failed batch's pages still take the disk's room";
  EXPECT_NE(log.text().find("stopped early, the rest waits for the next run: database or disk is full"),
            std::string::npos)
      << log.text();
  // A request's rows still go in, in the room the log gave back.
  ASSERT_EQ(db().InsertCaspExchange("Rnew", "Xnew", "", "", "", "", "1", "", "", "", "", "", "", Ago(0).c_str(), "",
                                    "", "", "1", ""),
            kOk);
  ASSERT_EQ(db().InsertCaspExchangeMsg("Rnew", "1", "<req/>"), kOk);
  // With room again the next run expires them all.
  tbtest::IoWatch::Install().LimitRoom(wal, -1);
  EXPECT_EQ(db().ExpireJournal(30), kOk);
  EXPECT_EQ(Exchanges("old"), 0);
  EXPECT_EQ(Exchanges("new"), 1);
  EXPECT_EQ(peer().scalar("PRAGMA integrity_check"), "ok");
}

// Two processes expire one journal at the same moment, this one and a host that loads the
// library, five times over: each time exactly the newest kKeptEventNotificationRows notifications
// are left. Each run deletes what lies below the newest kept one as it found them; had each
// counted the excess and deleted that many of the oldest left, together they would have deleted
// it twice over.
TEST_F(LargeJournalTest, ExpiriesOfTwoProcessesAtOnceLeaveExactlyTheNewestNotifications) {
  constexpr int kNotifications = 60000;
  constexpr int kKept = CTerminalDB::kKeptEventNotificationRows;
  char oldestKept[16];
  std::snprintf(oldestKept, sizeof oldestKept, "N%06d", kNotifications - kKept);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(peer().exec("DELETE FROM casp_exchange_msg"), SQLITE_OK);
    AppendNotifications(kNotifications);
    // The other process opens the journal, says so, and starts at the signal as this one starts.
    FILE* other = ::popen(("'" TB_EXPIRY_HOST "' '" + dir_.path() + "' 30").c_str(), "r");
    ASSERT_NE(other, nullptr);
    int pid = 0;
    const bool ready = std::fscanf(other, "ready %d", &pid) == 1 && pid > 0 && ::kill(pid, SIGUSR1) == 0;
    EXPECT_EQ(db().ClearExpiredRecord(30), kOk);
    const int status = ::pclose(other);
    ASSERT_TRUE(ready) << "the other process did not start";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(peer().count("casp_exchange_msg"), kKept);
    EXPECT_EQ(peer().scalar("SELECT min(requestId) FROM casp_exchange_msg"), oldestKept);
  }
}

TEST_F(ExpiryTest, FailedExchangeReadStillExpiresTerminals) {
  AddTerminal("stale", Ago(31 * kDay), "");
  ASSERT_EQ(peer().exec("DROP TABLE casp_exchange"), SQLITE_OK);
  EXPECT_EQ(db().ClearExpiredRecord(30), tb::store::kQueryFailed);
  EXPECT_EQ(Rows("stale"), 0);
}

}  // namespace
