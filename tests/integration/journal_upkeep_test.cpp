// The journal's expiry on a register's journal of 200,000 exchanges, 170,000 of them past the
// month it keeps (a quarter of it in the sanitizer builds), whose first row is a young exchange
// ahead of all the old ones: the process's first payment starts it,
// and payments go on meanwhile, in this process and in a second host process on the same journal.
// None of them is held back (each callback within kReportBound, made patient), none fails, each
// has its reply in the journal; the write-ahead log stays within its bound throughout; once the
// expiry has run (again, alone, when the other process's hold ended its run early), no exchange
// past the month is left and every younger one is there with its messages. The same again on a
// small file system with room for the journal and little more, followed by another process's
// payments and a check of the file.
//
// The journal lives on a tmpfs in a mount namespace of this test program: a journal of some 600 MB
// written and then synced to a shared disk would measure how busy the machine's disk is rather
// than what the library holds back, and the kernel frees a tmpfs however the test ends, killed by
// a time-out included. Where no mount namespace can be had, the large journal goes to the disk in
// the test's own host folder (removed with it) and the small file system is skipped.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exchange/journal_keeper.h"
#include "generated_journal.h"
#include "hostile_peers.h"
#include "journal_outcome_support.h"
#include "platform/clock.h"
#include "store/terminal_db.h"
#include "tallybrook/tallybrook.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Under the sanitizers every row costs several times what it costs in Release, and the expiry's
// pauses, as long as its batches, grow with it: on a busy machine the register's journal then takes
// longer than the test may run. A quarter of it takes those builds through the same batches,
// checkpoints and log restarts; the Release build keeps the register's size.
// The first row is a young exchange: the expiry walks on past it to the old ones behind.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr upkeeptest::JournalAges kRegisterJournal = {42500, 7500, 60, 10, true};
#else
constexpr upkeeptest::JournalAges kRegisterJournal = {170000, 30000, 60, 10, true};
#endif
constexpr int64_t kDayMs = 24LL * 60 * 60 * 1000;

// A payment's callback comes well under a second after its start on a quiet machine, in every
// build; an expiry that held the journal for its whole run kept the first payment's callback
// waiting 5.8 to 8.3 s on this journal, and a second process's payment 7.1 s. The bound sits far
// above the first and far below the second on a quiet machine, and grows as the tests' waits do
// with the build's and the machine's slowness (PatientLimit): a sanitizer build under a busy
// machine's load saw single payments reported after 2 to 4 s, spread over the expiry, while a
// held journal, slowed as much, still outlasts the bound in the Release build.
constexpr auto kReportBound = 2000ms;
// The size the write-ahead log is started again at, and its file cut back to: the expiry, beside
// this process's payments and a few of another's, must not push the log past it.
constexpr off_t kWalBound = 8 << 20;
// Payments of this process whose callback came while the expiry was still running: with fewer the
// test proves nothing about payments during the expiry.
constexpr int kPaymentsDuringExpiry = 6;
// A register pays a few times a minute; this process pays twenty times a second, far more, and yet
// leaves the expiry's batches room between its payments. Back to back, a payment on loopback takes
// about a millisecond: payments alone then grow the log past its bound with no expiry at all, and
// an expiry that lets every payment go first would wait for the end of the stream.
constexpr auto kPaymentGap = 50ms;
// Payments of the second process, and of the process started after the expiry on the small disk.
constexpr int kOtherProcessPayments = 10;
constexpr int kRestartPayments = 3;
// Free room left on the small file system once the journal is on it.
constexpr unsigned long long kSmallDiskRoom = 16ULL << 20;

// Made before main, while the program has one thread, so every thread it starts later, and every
// host process it starts, shares the mount namespace with the tmpfs in it.
struct JournalDisk {
  tbtest::TempDir base;  // removed once the tmpfs in it is let go
  std::string folder;    // the host folder: the tmpfs, else base on the disk
  std::string why;       // why there is no tmpfs; empty when the folder is one

  JournalDisk() {
    tbtest::IsolatedHost();  // its host folder is replaced by this one below
    folder = base.path() + "/journal";
    ::mkdir(folder.c_str(), 0700);
    if (::unshare(CLONE_NEWNS) != 0) {
      why = std::string("no mount namespace: ") + std::strerror(errno);
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
               ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4g,mode=0700") != 0) {
      why = std::string("no tmpfs: ") + std::strerror(errno);
    }
    if (!why.empty()) folder = base.path();
    ::setenv("TALLYBROOK_HOST_DIR", folder.c_str(), 1);
  }
  ~JournalDisk() {
    if (onTmpfs()) ::umount2(folder.c_str(), MNT_DETACH);
  }
  bool onTmpfs() const { return why.empty(); }
  std::string journal() const { return folder + "/VentraTerminal.db"; }

  // Shrinks the tmpfs to what it holds and room more; its new size, or 0 with why it cannot.
  unsigned long long ShrinkTo(unsigned long long room, std::string* cannot) const {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) {
      *cannot = std::string("statvfs: ") + std::strerror(errno);
      return 0;
    }
    const unsigned long long used = (fs.f_blocks - fs.f_bfree) * fs.f_frsize;
    const unsigned long long size = (used + room + 4095) / 4096 * 4096;
    const std::string options = "size=" + std::to_string(size) + ",mode=0700";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      *cannot = std::string("remount: ") + std::strerror(errno);
      return 0;
    }
    return size;
  }
};
const JournalDisk g_disk;

// Samples the write-ahead log's size every 2 ms on a thread of its own while it lives.
class WalSampler {
 public:
  explicit WalSampler(std::string path) : path_(std::move(path)), thread_([this] { Run(); }) {}
  ~WalSampler() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  off_t largest() const { return largest_.load(); }
  long samples() const { return samples_.load(); }

 private:
  void Run() {
    while (!stop_) {
      struct stat st {};
      if (::stat(path_.c_str(), &st) == 0 && st.st_size > largest_.load()) largest_ = st.st_size;
      ++samples_;
      std::this_thread::sleep_for(2ms);
    }
  }
  const std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<off_t> largest_{0};
  std::atomic<long> samples_{0};
  std::thread thread_;  // last: started once the members it reads are made
};

// One payment's end, as its callbacks reported it.
struct Paid {
  std::string exchangeId;
  std::string outcome;  // the result code, "error <code>: <text>", or "no report"
  std::chrono::milliseconds took{0};  // from its start to its callback
  bool duringExpiry = false;          // its callback came before this process's expiry had run
};

std::mutex g_reportLock;  // guards g_report
std::condition_variable g_reported;
struct {
  bool done = false;
  std::string outcome;
  Clock::time_point at;
} g_report;

void Report(std::string outcome) {
  const auto now = Clock::now();
  std::lock_guard<std::mutex> hold(g_reportLock);
  g_report.done = true;
  g_report.outcome = std::move(outcome);
  g_report.at = now;
  g_reported.notify_all();
}
void OnError(int code, const char* text) {
  Report("error " + std::to_string(code) + ": " + (text != nullptr ? text : ""));
}
void OnResult(ST_Payment_Result result) { Report(result.response); }

Paid PayOnLan(int port) {
  static const ST_Payment_Callback_Func callbacks = {OnError, OnResult};
  {
    std::lock_guard<std::mutex> hold(g_reportLock);
    g_report.done = false;
  }
  Paid paid;
  const std::string portText = std::to_string(port);
  CPayment* payment = CreatePayment();
  Payment_totalAmount(payment, "12.50");
  Payment_currency(payment, CURRENCY_EUR);
  Payment_terminalOnLan(payment, "127.0.0.1", portText.c_str());
  const auto start = Clock::now();
  if (!Payment_startAsyncExchange(payment, &callbacks)) {
    paid.outcome = "not started";
  } else {
    std::unique_lock<std::mutex> hold(g_reportLock);
    const bool done = g_reported.wait_for(hold, tbtest::PatientLimit(60s), [] { return g_report.done; });
    paid.outcome = done ? g_report.outcome : "no report";
    paid.took = std::chrono::duration_cast<std::chrono::milliseconds>((done ? g_report.at : Clock::now()) - start);
  }
  paid.duringExpiry = JournalExpiryRuns() == 0;
  char exchangeId[64] = {};
  Payment_exchangeIdentification(payment, exchangeId);
  paid.exchangeId = exchangeId;
  DestroyPayment(payment);
  return paid;
}

// A host process of its own on the same host folder: payment_loop_host --timed, its lines read as
// they come, each noted with whether this process's expiry was still running then.
class TimedHost {
 public:
  TimedHost(const std::string& hostFolder, int port, int payments) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    tbtest::HostProcessEnvironment environment(hostFolder);
    std::string program = TB_PAYMENT_LOOP_HOST, host = "127.0.0.1", portText = std::to_string(port),
                mode = "--timed", count = std::to_string(payments);
    char* argv[] = {program.data(), host.data(), portText.data(), mode.data(), count.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environment.envp()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    fromHost_ = out[0];
    if (pid_ > 0) reader_ = std::thread([this] { Read(); });
  }
  ~TimedHost() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (fromHost_ >= 0) ::close(fromHost_);
  }
  bool started() const { return pid_ > 0; }

  // Waits for the host to end (killing it past the limit); true when it ended by itself with 0.
  bool Finish(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + tbtest::PatientLimit(limit);
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    if (ended == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    if (reader_.joinable()) reader_.join();
    return ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // Its payments, from its lines "paid <exchange> <outcome> <milliseconds>".
  std::vector<Paid> payments() {
    std::lock_guard<std::mutex> hold(linesLock_);
    return payments_;
  }

 private:
  void Read() {
    std::string pending;
    char chunk[512];
    for (;;) {
      const ssize_t n = ::read(fromHost_, chunk, sizeof chunk);
      if (n <= 0) break;
      pending.append(chunk, static_cast<size_t>(n));
      for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        std::istringstream line(pending.substr(0, end));
        std::string word;
        long long ms = -1;
        Paid paid;
        line >> word >> paid.exchangeId >> paid.outcome >> ms;
        if (word != "paid") paid.outcome = "unreadable line: " + pending.substr(0, end);
        paid.took = std::chrono::milliseconds(ms);
        paid.duringExpiry = JournalExpiryRuns() == 0;
        std::lock_guard<std::mutex> hold(linesLock_);
        payments_.push_back(paid);
      }
    }
  }

  pid_t pid_ = -1;
  int fromHost_ = -1;
  std::mutex linesLock_;  // guards payments_
  std::vector<Paid> payments_;
  std::thread reader_;
};

std::string Latencies(const std::vector<Paid>& payments) {
  std::string text;
  for (size_t i = 0; i < payments.size(); ++i) {
    text += (i % 20 == 0 ? "\n  " : " ") + std::to_string(payments[i].took.count());
    if (payments[i].duringExpiry) text += "*";
  }
  return text;
}

// Every payment succeeded within the bound, and its reply is in the journal.
void ExpectPaidAndJournalled(const std::vector<Paid>& payments, const char* who) {
  const std::chrono::milliseconds bound = tbtest::PatientLimit(kReportBound);
  for (size_t i = 0; i < payments.size(); ++i) {
    const Paid& paid = payments[i];
    EXPECT_EQ("SUCC", paid.outcome) << who << " payment " << i << " " << paid.exchangeId;
    EXPECT_LE(paid.took, bound) << who << " payment " << i << " " << paid.exchangeId
                                << " was reported late" << (paid.duringExpiry ? ", during the expiry" : "");
    const std::string reply = journaltest::StoredReplyOf(g_disk.journal(), paid.exchangeId);
    EXPECT_NE(std::string::npos, reply.find(paid.exchangeId))
        << who << " payment " << i << " " << paid.exchangeId << ": its reply is not in the journal";
  }
}

hostile::Step Succeeding() {
  hostile::Step answer;
  answer.writes.push_back([](const std::string& exchangeId) {
    return hostile::HttpResponse(journaltest::PaymentReply(exchangeId, "SUCC", "UPKEEP"))(exchangeId);
  });
  return answer;
}

// The whole scenario on the journal in g_disk's folder; smallDisk shrinks its file system first
// and starts a further host process once the expiry has run.
void PayThroughTheExpiry(bool smallDisk) {
  ASSERT_EQ(0, JournalExpiryRuns()) << "the expiry ran before this test: run it in a process of its own";
  const auto generating = Clock::now();
  const upkeeptest::GeneratedJournal journal = upkeeptest::GenerateJournal(g_disk.journal(), kRegisterJournal);
  ASSERT_EQ("", journal.error);
  std::printf("journal of %d exchanges (%d past the month), %lld bytes, written in %lld ms on %s\n",
              kRegisterJournal.oldExchanges + kRegisterJournal.youngExchanges, kRegisterJournal.oldExchanges,
              journal.fileBytes,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - generating).count()),
              g_disk.onTmpfs() ? "a tmpfs" : ("the disk (" + g_disk.why + ")").c_str());
  if (smallDisk) {
    std::string cannot;
    const unsigned long long size = g_disk.ShrinkTo(kSmallDiskRoom, &cannot);
    ASSERT_NE(0u, size) << "the tmpfs cannot be shrunk: " << cannot;
    std::printf("its file system shrunk to %llu bytes, %llu of them free\n", size, kSmallDiskRoom);
  }

  WalSampler wal(g_disk.journal() + "-wal");
  hostile::LanPeer terminal({Succeeding()});
  hostile::LanPeer otherTerminal({Succeeding()});

  // The first payment starts the expiry; the second process starts paying as soon as it is over.
  std::vector<Paid> paid;
  const auto firstStart = Clock::now();
  paid.push_back(PayOnLan(terminal.port()));
  TimedHost other(g_disk.folder, otherTerminal.port(), kOtherProcessPayments);
  ASSERT_TRUE(other.started());
  // Then payments one after the other until the expiry has run, the first six at least.
  const auto giveUp = firstStart + tbtest::PatientLimit(75s);
  Clock::time_point expiryOverBy = Clock::now();
  while ((JournalExpiryRuns() == 0 || paid.size() < 6) && Clock::now() < giveUp) {
    std::this_thread::sleep_for(kPaymentGap);
    paid.push_back(PayOnLan(terminal.port()));
    if (JournalExpiryRuns() == 0) expiryOverBy = Clock::now();
    if (paid.back().outcome == "no report") break;
  }
  ASSERT_TRUE(WaitJournalExpiryRuns(1, Clock::now() + tbtest::PatientLimit(60s))) << "the expiry never ended";
  const bool otherEnded = other.Finish(120s);
  EXPECT_TRUE(WaitKeptRepliesWritten(Clock::now() + tbtest::PatientLimit(20s))) << "replies kept for the journal";

  const long duringExpiry = std::count_if(paid.begin(), paid.end(), [](const Paid& p) { return p.duringExpiry; });
  const std::vector<Paid> otherPaid = other.payments();
  std::printf("the expiry ran for about %lld ms; %zu payments here, %ld of them while it ran (*), in ms:%s\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(expiryOverBy - firstStart).count()),
              paid.size(), duringExpiry, Latencies(paid).c_str());
  std::printf("the second process's %zu payments, in ms:%s\n", otherPaid.size(), Latencies(otherPaid).c_str());
  EXPECT_GE(duringExpiry, kPaymentsDuringExpiry)
      << "too few payments while the expiry ran: the test proves nothing about payments during an expiry";
  ExpectPaidAndJournalled(paid, "this process's");
  EXPECT_TRUE(otherEnded) << "the second host process did not end well";
  EXPECT_EQ(static_cast<size_t>(kOtherProcessPayments), otherPaid.size());
  ExpectPaidAndJournalled(otherPaid, "the second process's");

  if (smallDisk) {
    // Another start of the library on the full journal: its payments are written and sent.
    TimedHost restarted(g_disk.folder, otherTerminal.port(), kRestartPayments);
    ASSERT_TRUE(restarted.started());
    EXPECT_TRUE(restarted.Finish(60s)) << "the restarted host process did not end well";
    const std::vector<Paid> restartPaid = restarted.payments();
    std::printf("after a restart, %zu payments, in ms:%s\n", restartPaid.size(), Latencies(restartPaid).c_str());
    EXPECT_EQ(static_cast<size_t>(kRestartPayments), restartPaid.size());
    ExpectPaidAndJournalled(restartPaid, "the restarted process's");
  }

  // A batch that meets the journal held by another process ends the expiry's run, and the rest waits
  // for the next run: on a busy machine the second process's payment can hold it past the busy
  // wait. What such a run left must then go in a run that nobody else writes beside.
  const int64_t cutOffMs = tb::NowMillis() - 30 * kDayMs;
  std::string countError;
  const long long leftByRuns = upkeeptest::CountExchangesCreatedBefore(g_disk.journal(), cutOffMs, &countError);
  ASSERT_EQ("", countError);
  // A run that stopped at the young first row would have deleted none of them.
  EXPECT_LT(leftByRuns, kRegisterJournal.oldExchanges) << "the expiry went no further than the young first row";
  if (leftByRuns > 0) {
    std::printf("the expiry's run ended early, %lld exchanges past the month left: a run of their own now\n",
                leftByRuns);
    CTerminalDB* db = CTerminalDB::GetInstance();
    ASSERT_NE(nullptr, db);
    EXPECT_EQ(tb::store::kOk, db->ExpireJournal(kJournalExpiryDays));
  }

  wal.Stop();
  std::printf("largest write-ahead log seen: %lld bytes (%ld samples)\n", static_cast<long long>(wal.largest()),
              wal.samples());
  EXPECT_LE(wal.largest(), kWalBound) << "the write-ahead log outgrew its bound";

  // Nothing past the month is left; every younger exchange is there with both its messages.
  const upkeeptest::JournalCounts counts =
      upkeeptest::CountJournal(g_disk.journal(), cutOffMs, journal.youngOldestMs, journal.youngNewestMs);
  ASSERT_EQ("", counts.error);
  EXPECT_EQ(0, counts.exchangesCreatedBefore) << "exchanges past the month are left";
  EXPECT_EQ(kRegisterJournal.youngExchanges, counts.exchangesCreatedWithin);
  EXPECT_EQ(2LL * kRegisterJournal.youngExchanges, counts.messagesOfThoseWithin);
  EXPECT_EQ(0, counts.messagesWithoutExchange) << "message rows of expired exchanges are left";
  EXPECT_EQ("ok", counts.integrity);
}

TEST(JournalUpkeep, PaymentsGoOnUnheldWhileTheExpiryClearsAMonthsOldJournal) {
  PayThroughTheExpiry(false);
}

TEST(JournalUpkeep, OnASmallDiskTheExpiryLeavesRoomForEveryPayment) {
  if (!g_disk.onTmpfs()) GTEST_SKIP() << "the small file system cannot be made here: " << g_disk.why;
  PayThroughTheExpiry(true);
}

// ---- a nearly full disk ----

// A register's journal on a disk with 2 MiB left, as the expiry of a long journal leaves it: free
// pages inside the file, little room outside it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr upkeeptest::JournalAges kNearlyFullJournal = {5000, 1000, 60, 10, true};
#else
constexpr upkeeptest::JournalAges kNearlyFullJournal = {20000, 2000, 60, 10, true};
#endif
constexpr long long kFreePagesInTheJournal = 16LL << 20;
constexpr unsigned long long kNearlyFullRoom = 2ULL << 20;
// Payments once the expiry has run: as many as let the log regrow into the last room, were it
// left to payments alone.
constexpr int kPaymentsAfterTheExpiry = 60;
// From a payment refused for want of room to the next one that goes.
constexpr auto kRoomBackWithin = 10s;
constexpr char kRefusedForRoom[] = "error -4: not sent: the journal cannot be written (database or disk is full)";

// Payments back to back while the expiry runs and after it: the disk runs out of room (a write,
// the expiry's or a payment's, finds it full), every payment is paid or refused for want of room,
// a refusal is followed by a payment that goes within kRoomBackWithin, none of the payments after
// the expiry is refused, and the expiry's one run deletes every old exchange. Before the log gave
// its room back from the path that failed, the run ended at its first full disk (19,873 of 20,000
// old exchanges left) and payments after it were refused.
TEST(JournalUpkeep, OnANearlyFullDiskPaymentsGoOnOnceTheLogGivesItsRoomBackAndTheExpiryDeletesEveryOldExchange) {
  if (!g_disk.onTmpfs()) GTEST_SKIP() << "the small file system cannot be made here: " << g_disk.why;
  ASSERT_EQ(0, JournalExpiryRuns()) << "the expiry ran before this test: run it in a process of its own";
  const upkeeptest::GeneratedJournal journal = upkeeptest::GenerateJournal(g_disk.journal(), kNearlyFullJournal);
  ASSERT_EQ("", journal.error);
  ASSERT_EQ("", upkeeptest::AddFreePages(g_disk.journal(), kFreePagesInTheJournal));
  ASSERT_NE(nullptr, CTerminalDB::GetInstance());  // the library's -wal and -shm files are there
  std::string cannot;
  ASSERT_NE(0u, g_disk.ShrinkTo(kNearlyFullRoom, &cannot)) << "the tmpfs cannot be shrunk: " << cannot;
  hostile::LanPeer terminal({Succeeding()});

  struct Outcome {
    Paid paid;
    Clock::time_point at;
    bool afterTheExpiry;
  };
  std::vector<Outcome> outcomes;
  int afterTheExpiry = 0;
  const auto giveUp = Clock::now() + tbtest::PatientLimit(180s);
  while (afterTheExpiry < kPaymentsAfterTheExpiry && Clock::now() < giveUp) {
    const bool expiryOver = JournalExpiryRuns() > 0;
    outcomes.push_back({PayOnLan(terminal.port()), Clock::now(), expiryOver});
    if (expiryOver) ++afterTheExpiry;
    const std::string& outcome = outcomes.back().paid.outcome;
    ASSERT_TRUE(outcome == "SUCC" || outcome == kRefusedForRoom) << outcomes.size() << ": " << outcome;
  }
  ASSERT_TRUE(WaitJournalExpiryRuns(1, Clock::now() + tbtest::PatientLimit(60s))) << "the expiry never ended";

  int refused = 0;
  std::chrono::milliseconds longestRefusal{0};
  for (size_t i = 0; i < outcomes.size(); ++i) {
    if (outcomes[i].paid.outcome == "SUCC") continue;
    ++refused;
    EXPECT_FALSE(outcomes[i].afterTheExpiry) << "payment " << i << " after the expiry was refused";
    size_t next = i + 1;
    while (next < outcomes.size() && outcomes[next].paid.outcome != "SUCC") ++next;
    const auto until = next < outcomes.size() ? outcomes[next].at : Clock::now();
    longestRefusal =
        std::max(longestRefusal, std::chrono::duration_cast<std::chrono::milliseconds>(until - outcomes[i].at));
  }
  std::printf("%zu payments, %d refused for want of room; the longest from a refusal to a payment that went: %lld ms\n",
              outcomes.size(), refused, static_cast<long long>(longestRefusal.count()));
  const tb::store::WalCheckpointer* log = CTerminalDB::GetInstance()->checkpointer();
  ASSERT_NE(nullptr, log);
  EXPECT_TRUE(log->shortOfRoom()) << "no write ever found the disk full: the test tried nothing";
  EXPECT_EQ(kPaymentsAfterTheExpiry, afterTheExpiry) << "the payments after the expiry did not all come";
  EXPECT_LE(longestRefusal, kRoomBackWithin) << "payments stayed refused after the room came back";
  for (const Outcome& outcome : outcomes) {
    if (outcome.paid.outcome != "SUCC") continue;
    EXPECT_NE(std::string::npos,
              journaltest::StoredReplyOf(g_disk.journal(), outcome.paid.exchangeId).find(outcome.paid.exchangeId))
        << outcome.paid.exchangeId << ": paid, and its reply is not in the journal";
  }

  // The one run the first payment started went past every lack of room to the end.
  const upkeeptest::JournalCounts counts = upkeeptest::CountJournal(
      g_disk.journal(), tb::NowMillis() - 30 * kDayMs, journal.youngOldestMs, journal.youngNewestMs);
  ASSERT_EQ("", counts.error);
  EXPECT_EQ(0, counts.exchangesCreatedBefore) << "the expiry's run left exchanges past the month";
  EXPECT_EQ(kNearlyFullJournal.youngExchanges, counts.exchangesCreatedWithin);
  EXPECT_EQ(0, counts.messagesWithoutExchange) << "message rows of expired exchanges are left";
  EXPECT_EQ("ok", counts.integrity);
}

}  // namespace
