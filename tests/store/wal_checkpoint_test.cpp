// The journal's write-ahead log: commits never checkpoint on the thread that commits, a due
// checkpoint waits for the running exchange unless the log has passed its bound, the log file is
// cut back to its limit, and a synced batch reaches the disk while a deferred one does not.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "io_watch_vfs.h"
#include "runtime/process_objects.h"
#include "store/database.h"
#include "store/schema.h"
#include "store_fixture.h"
#include "test_support.h"

namespace {

using tb::store::Database;
using tb::store::Durability;
using tb::store::ExchangeUnderWay;
using tb::store::UpsertColumn;
using tb::store::UpsertTable;
using tb::store::WalLimits;

const UpsertColumn kMessageColumns[] = {{"requestId"}, {"type"}, {"message"}};
const size_t kMessageKey[] = {0, 1};
const UpsertTable kMessages = {"casp_exchange_msg", kMessageColumns, std::size(kMessageColumns), kMessageKey,
                               std::size(kMessageKey), false};

long long FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

class WalTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tbtest::IoWatch::Install(); }

  WalTest() : path_(dir_.file("VentraTerminal.db")) {}

  void Open(const WalLimits& limits) {
    db_.emplace(path_, "VentraTerminal.db", tb::store::kTerminalDbSchema, g_csTerminalDB, &g_mtxSqlExec, limits);
    ASSERT_TRUE(db_->isOpen());
    tbtest::IoWatch::Install().Reset();
  }

  // One journal entry: a message row of 6000 bytes, a few frames in the log.
  int Commit(Durability durability = Durability::kDeferred) {
    const std::string id = std::to_string(next_++);
    const std::string text(6000, 'm');
    return db_->WriteBatch([&] { return db_->UpsertValues(kMessages, {id.c_str(), "1", text.c_str()}); }, durability);
  }

  // Commits until the log holds at least frames frames not yet copied back; false when that does
  // not happen within a few thousand commits.
  bool CommitUntilPending(int frames) {
    for (int i = 0; i < 5000; ++i) {
      if (checkpointer().pendingFrames() >= frames) return true;
      if (Commit() != SQLITE_OK) return false;
    }
    return false;
  }

  // Limits under which no checkpoint falls due by itself: the test runs the ones it needs.
  static WalLimits NoCheckpointDue() {
    WalLimits limits;
    limits.dueFrames = 1000000;
    limits.boundFrames = 1000000;
    return limits;
  }

  // Read by another connection, the file is sound and holds a row of every commit.
  void ExpectEveryCommitInASoundFile() {
    storetest::SecondConnection peer(path_);
    EXPECT_EQ(peer.scalar("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(peer.count("casp_exchange_msg"), next_);
  }

  tb::store::WalCheckpointer& checkpointer() { return *db_->checkpointer(); }
  std::set<std::thread::id> MainFileWriters() { return tbtest::IoWatch::Install().mainWriters(path_); }

  tbtest::TempDir dir_;
  std::string path_;
  std::optional<Database> db_;
  int next_ = 0;
};

TEST_F(WalTest, CommitsLeaveTheLogToTheCheckpointThreadWhichWaitsForTheExchange) {
  WalLimits limits;
  limits.dueFrames = 50;
  limits.boundFrames = 1000000;
  Open(limits);
  const long long mainSize = FileSize(path_);
  {
    ExchangeUnderWay exchange;
    // Past SQLite's own automatic threshold (1000 frames of 4 KiB): nothing is copied back
    // meanwhile.
    for (int i = 0; i < 600; ++i) ASSERT_EQ(Commit(), SQLITE_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GT(FileSize(path_ + "-wal"), 1000 * 4096);
    EXPECT_GT(checkpointer().pendingFrames(), 1000);
    EXPECT_EQ(checkpointer().checkpointsRun(), 0);
    EXPECT_EQ(FileSize(path_), mainSize);
    EXPECT_TRUE(MainFileWriters().empty());
  }
  // The exchange has ended: the checkpoint follows, on a thread of its own.
  ASSERT_TRUE(tbtest::WaitUntil([&] { return checkpointer().checkpointsRun() > 0; }));
  ASSERT_TRUE(tb::store::WaitForCheckpoints(static_cast<int>(tbtest::PatientLimit(std::chrono::seconds(10)).count())));
  EXPECT_EQ(checkpointer().pendingFrames(), 0);
  EXPECT_GT(FileSize(path_), mainSize);
  const auto writers = MainFileWriters();
  EXPECT_FALSE(writers.empty());
  EXPECT_EQ(writers.count(std::this_thread::get_id()), 0u);

  ExpectEveryCommitInASoundFile();
}

// Back-to-back exchanges never leave a moment with none under way: the end of one (its final
// callback) is when the due checkpoint runs, beside the next one.
TEST_F(WalTest, TheEndOfAnExchangeLetsTheDueCheckpointRunBesideTheNextOne) {
  WalLimits limits;
  limits.dueFrames = 50;
  limits.boundFrames = 1000000;
  Open(limits);
  ExchangeUnderWay next;
  {
    ExchangeUnderWay first;
    ASSERT_TRUE(CommitUntilPending(limits.dueFrames));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(checkpointer().checkpointsRun(), 0);
  }
  EXPECT_TRUE(tbtest::WaitUntil([&] { return checkpointer().checkpointsRun() > 0; }));
  EXPECT_EQ(MainFileWriters().count(std::this_thread::get_id()), 0u);
}

TEST_F(WalTest, PastItsBoundTheLogIsCheckpointedEvenDuringAnExchange) {
  WalLimits limits;
  limits.dueFrames = 50;
  limits.boundFrames = 200;
  Open(limits);
  ExchangeUnderWay exchange;
  ASSERT_TRUE(CommitUntilPending(limits.dueFrames));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(checkpointer().checkpointsRun(), 0) << "due, but the exchange runs and the bound is not reached";

  for (int i = 0; i < 400 && checkpointer().checkpointsRun() == 0; ++i) ASSERT_EQ(Commit(), SQLITE_OK);
  EXPECT_TRUE(tbtest::WaitUntil([&] { return checkpointer().checkpointsRun() > 0; }));
  EXPECT_EQ(MainFileWriters().count(std::this_thread::get_id()), 0u);
}

// Once a write has found no room, the log starts again at its short size, exchange or none: the
// commits that follow never grow it back into the room they need. (Without, these commits would
// leave some 900 frames in the log.)
TEST_F(WalTest, ShortOfRoomTheLogStartsAgainAtItsShortSizeEvenDuringAnExchange) {
  WalLimits limits = NoCheckpointDue();
  limits.shortOfRoomFrames = 64;
  Open(limits);
  checkpointer().NoteShortOfRoom();
  constexpr int kFramesOfOneCommit = 16;  // a 6000-byte message with its pages, more than enough
  ExchangeUnderWay exchange;
  int most = 0;
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(Commit(), SQLITE_OK);
    most = std::max(most, checkpointer().logFrames());
    ASSERT_TRUE(tb::store::WaitForCheckpoints(static_cast<int>(tbtest::PatientLimit(std::chrono::seconds(10)).count())));
  }
  EXPECT_GT(checkpointer().checkpointsRun(), 0);
  EXPECT_LT(most, limits.shortOfRoomFrames + kFramesOfOneCommit);
  EXPECT_LT(FileSize(path_ + "-wal"), (limits.shortOfRoomFrames + kFramesOfOneCommit) * (4096 + 24) + 32);
  ExpectEveryCommitInASoundFile();
}

// A checkpoint that starts the log again copies it back and syncs the database file first without
// holding writers back: a payment's commit goes in while that sync waits for the disk (on a large
// journal with much written, the first such sync took up to 0.7 s), and only the short restart
// that follows holds commits, for the frames committed meanwhile.
TEST_F(WalTest, ACheckpointThatStartsTheLogAgainLetsCommitsGoWhileItSyncsTheDatabase) {
  Open(NoCheckpointDue());
  ASSERT_TRUE(CommitUntilPending(200));
  tbtest::IoWatch& watch = tbtest::IoWatch::Install();
  watch.HoldSyncs(path_);
  std::thread restart([&] { checkpointer().CheckpointNow(true); });
  struct LetGo {
    tbtest::IoWatch& watch;
    std::thread& restart;
    ~LetGo() {
      watch.ReleaseSyncs();
      if (restart.joinable()) restart.join();
    }
  } letGo{watch, restart};
  ASSERT_TRUE(watch.WaitSyncHeld(tbtest::PatientLimit(std::chrono::seconds(10)))) << "the checkpoint never synced";

  std::atomic<int> committed{-1};
  std::thread payment([&] { committed = Commit(); });
  const bool inWhileSyncing = tbtest::WaitUntil([&] { return committed.load() >= 0; }, std::chrono::seconds(5));
  watch.ReleaseSyncs();
  payment.join();
  EXPECT_TRUE(inWhileSyncing) << "the commit waited for the checkpoint's sync";
  EXPECT_EQ(SQLITE_OK, committed.load());
  restart.join();
  ExpectEveryCommitInASoundFile();
}

// Exchanges one after the other, each committing while the checkpoint of the last may still run,
// so that a passive checkpoint rarely finds the whole log copied back: the log still starts again
// from its beginning once it has reached its restart size, instead of growing with every exchange.
TEST_F(WalTest, UnderASteadyFlowOfExchangesTheLogKeepsStartingAgain) {
  constexpr long long kFrameBytes = 4096 + 24;
  WalLimits limits;
  limits.dueFrames = 50;
  limits.restartFrames = 100;
  limits.sizeLimitBytes = limits.restartFrames * kFrameBytes;
  Open(limits);
  constexpr int kExchanges = 600;
  for (int i = 0; i < kExchanges; ++i) {
    ExchangeUnderWay exchange;
    ASSERT_EQ(Commit(), SQLITE_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the terminal's round trip
    // A checkpoint thread the machine has not let run yet is waited for, not counted against the
    // log: what is checked is that the log starts again once checkpoints run between exchanges.
    ASSERT_TRUE(tbtest::WaitUntil([&] { return checkpointer().pendingFrames() < limits.restartFrames; }));
  }
  // Every exchange adds a few frames: a log that never started again would hold them all (about
  // 5 * kExchanges frames).
  EXPECT_LT(FileSize(path_ + "-wal"), kExchanges * kFrameBytes);
  storetest::SecondConnection peer(path_);
  EXPECT_EQ(peer.scalar("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(peer.count("casp_exchange_msg"), kExchanges);
}

TEST_F(WalTest, TheLogFileIsCutBackToItsLimitWhenItRestarts) {
  WalLimits limits;
  limits.dueFrames = 20;
  limits.sizeLimitBytes = 64 * 1024;
  Open(limits);
  {
    ExchangeUnderWay exchange;  // the log grows well past its limit first
    ASSERT_TRUE(CommitUntilPending(200));
  }
  EXPECT_GT(FileSize(path_ + "-wal"), limits.sizeLimitBytes);
  ASSERT_TRUE(tbtest::WaitUntil([&] { return checkpointer().pendingFrames() == 0; }));
  ASSERT_EQ(Commit(), SQLITE_OK);  // restarts the log from its beginning
  EXPECT_LE(FileSize(path_ + "-wal"), limits.sizeLimitBytes);
}

TEST_F(WalTest, OnlyASyncedBatchWaitsForTheDisk) {
  Open(WalLimits());
  struct Case {
    Durability durability;
    bool synced;
  };
  // Deferred after synced: the safety level is back to NORMAL once the synced batch is done.
  const Case cases[] = {{Durability::kDeferred, false},
                        {Durability::kSynced, true},
                        {Durability::kDeferred, false},
                        {Durability::kSynced, true}};
  tbtest::IoWatch& watch = tbtest::IoWatch::Install();
  for (const Case& c : cases) {
    watch.Reset();
    ASSERT_EQ(Commit(c.durability), SQLITE_OK);
    EXPECT_EQ(watch.syncs(path_ + "-wal") > 0, c.synced) << (c.synced ? "synced" : "deferred");
  }
}

}  // namespace
