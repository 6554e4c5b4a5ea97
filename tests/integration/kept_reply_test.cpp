// A reply kept because another process held the journal locked outlives the host: the host is
// killed (SIGKILL) once it has heard the terminal's answer, the lock is let go, the library is
// loaded again by a new host process, and the reply is in the journal; its private file, there
// until then, is gone. The same for a host with two payments on a serial line whose finals came
// behind ten stray replies: the strays too are in the journal after the next start.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "exchange/journal_keeper.h"
#include "exchange/journal_notifications.h"
#include "exchange/kept_reply_file.h"
#include "hostile_peers.h"
#include "journal_outcome_support.h"
#include "platform/private_file.h"
#include "sqlite_lock_holder.h"
#include "test_support.h"

namespace kept_reply {

// The payment host (payment_loop_host with the arguments given) in the host folder given, every
// other variable of this process kept but those of `more`; its standard input and output are pipes
// of the test.
class Host {
 public:
  Host(const std::string& hostFolder, std::vector<std::string> arguments, const std::vector<std::string>& more = {}) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    tbtest::HostProcessEnvironment environment(hostFolder, more);
    arguments.insert(arguments.begin(), TB_PAYMENT_LOOP_HOST);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environment.envp()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toHost_ = in[1];
    fromHost_ = out[0];
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host() {
    if (pid_ > 0) Kill();
    for (int fd : {toHost_, fromHost_})
      if (fd >= 0) ::close(fd);
  }
  bool started() const { return pid_ > 0; }

  // The host's next line ("reported <exchange> <outcome>"), once it has written it ("" when it has
  // not in time or has ended), and in *at, when given, when it came.
  std::string WaitReported(std::chrono::steady_clock::time_point* at = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + tbtest::PatientLimit(std::chrono::seconds(60));
    while (said_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd wait{fromHost_, POLLIN, 0};
      if (::poll(&wait, 1, 100) <= 0) continue;
      char chunk[256];
      const ssize_t n = ::read(fromHost_, chunk, sizeof chunk);
      if (n <= 0) break;
      said_.append(chunk, static_cast<size_t>(n));
      lastReadAt_ = std::chrono::steady_clock::now();
    }
    if (at != nullptr) *at = lastReadAt_;
    const size_t end = said_.find('\n');
    const std::string line = said_.substr(0, end);
    said_.erase(0, end == std::string::npos ? said_.size() : end + 1);
    return line;
  }
  // Closes its input: it destroys its payment, unloads and ends. True when it ended with 0.
  bool Finish() {
    ::close(toHost_);
    toHost_ = -1;
    int status = 0;
    const bool ended = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // SIGKILL; true when it died of it.
  bool Kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    const bool ended = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t pid_ = -1;
  int toHost_ = -1;
  int fromHost_ = -1;
  std::string said_;  // read from the host and not yet taken as a line
  std::chrono::steady_clock::time_point lastReadAt_;
};


std::vector<std::string> KeptFiles(const std::string& folder) {
  return tb::ListFilesStartingWith(folder, kKeptReplyFilePrefix);
}

TEST(KeptReply, AReplyKeptForALockedJournalIsInTheJournalAfterAKillAndTheNextStart) {
  tbtest::TempDir hostFolder;
  const std::string journal = hostFolder.file("VentraTerminal.db");
  // The first payment's terminal answers once the other process holds the journal; the next
  // start's payment is answered at once.
  std::promise<void> locked;
  std::shared_future<void> lockedNow = locked.get_future().share();
  hostile::Step held, atOnce;
  held.writes.push_back([lockedNow](const std::string& exchangeId) {
    lockedNow.wait();
    return hostile::HttpResponse(journaltest::PaymentReply(exchangeId, "SUCC", "KEPT-77"))(exchangeId);
  });
  atOnce.writes.push_back([](const std::string& exchangeId) {
    return hostile::HttpResponse(journaltest::PaymentReply(exchangeId, "SUCC", "NEXT-1"))(exchangeId);
  });
  hostile::LanPeer terminal({held, atOnce});
  journaltest::LetGo letGo(locked);  // declared after the peer: the peer is let go before it is joined

  Host first(hostFolder.path(), {"127.0.0.1", std::to_string(terminal.port()), "--once"});
  ASSERT_TRUE(first.started());
  // The request left with its rows; now another process takes the journal.
  ASSERT_TRUE(tbtest::WaitUntil([&] { return terminal.requests() >= 1; }, std::chrono::seconds(60)));
  tbtest::SqliteLockHolder holder(journal, 300);
  ASSERT_TRUE(holder.WaitLocked());
  letGo.Now();

  // The host has heard the answer: the reply is kept, in memory and in its private file.
  const std::string reported = first.WaitReported();
  ASSERT_EQ(0u, reported.find("reported ")) << reported;
  const std::string exchangeId = reported.substr(9, 32);
  EXPECT_EQ(" SUCC", reported.substr(41)) << reported;
  const std::vector<std::string> files = KeptFiles(hostFolder.path());
  ASSERT_EQ(1u, files.size());
  struct stat st {};
  ASSERT_EQ(0, ::stat(hostFolder.file(files[0]).c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  std::string kept;
  ASSERT_TRUE(tb::ReadPrivateFile(hostFolder.file(files[0]), kMaxKeptReplyFileBytes, &kept));
  EXPECT_NE(std::string::npos, kept.find("<AuthstnCd>KEPT-77</AuthstnCd>"));
  EXPECT_NE(std::string::npos, kept.find(exchangeId));

  ASSERT_TRUE(first.Kill());
  ASSERT_TRUE(holder.Release());
  EXPECT_EQ("", journaltest::StoredReplyOf(journal, exchangeId)) << "the journal had the reply before the next start";

  // The library loaded again: its first request takes the kept reply into the journal.
  Host next(hostFolder.path(), {"127.0.0.1", std::to_string(terminal.port()), "--once"});
  ASSERT_TRUE(next.started());
  EXPECT_NE(std::string::npos, next.WaitReported().find(" SUCC"));
  EXPECT_TRUE(tbtest::WaitUntil("the kept reply in the journal", [&] {
    return journaltest::StoredReplyOf(journal, exchangeId).find("<AuthstnCd>KEPT-77</AuthstnCd>") != std::string::npos;
  }, std::chrono::seconds(60)));
  EXPECT_TRUE(tbtest::WaitUntil("its file gone", [&] { return KeptFiles(hostFolder.path()).empty(); }));
  EXPECT_TRUE(next.Finish());
}

// Two payments on a serial line; another process takes the journal, and the terminal sends ten
// stray replies and then both finals. The host hears each final at once and is killed while the
// journal is still held, with twelve documents kept in their files; a new host's first payment
// takes them into the journal.
TEST(KeptReply, StraysAndFinalsKeptByAHostKilledOnTheLineAreInTheJournalAfterTheNextStart) {
  tbtest::TempDir hostFolder;
  const std::string journal = hostFolder.file("VentraTerminal.db");
  std::promise<void> locked;
  const journaltest::StraysThenFinals script = journaltest::AnswerBehindStrays(locked.get_future().share());
  hostile::SerialPeer line(script.steps);
  journaltest::LetGo letGo(locked);  // declared after the peer: the peer is let go before it is joined
  const std::vector<std::string> present = {"TALLYBROOK_SIMULATED_SERIAL_PORTS=" + line.ptyName()};

  Host first(hostFolder.path(), {"uart", line.ptyName(), "--together", "2"}, present);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(tbtest::WaitUntil("both requests at the terminal", [&] { return line.requests() >= 2; },
                                std::chrono::seconds(60)));
  tbtest::SqliteLockHolder holder(journal, 300);  // let go when told; the hold only stops a hang
  ASSERT_TRUE(holder.WaitLocked());
  letGo.Now();

  std::vector<std::string> exchangeIds;
  for (int i = 0; i < 2; ++i) {
    std::chrono::steady_clock::time_point heardAt;
    const std::string reported = first.WaitReported(&heardAt);
    SCOPED_TRACE(reported);
    ASSERT_EQ(0u, reported.find("reported "));
    exchangeIds.push_back(reported.substr(9, 32));
    EXPECT_EQ(" SUCC", reported.substr(41));
    // A bound of a Release build on an idle machine, grown with the build's and the machine's
    // slowness as every limit of the tests is.
    EXPECT_LE(heardAt - script.finalsWrittenAt(), tbtest::PatientLimit(std::chrono::seconds(1)))
        << std::chrono::duration_cast<std::chrono::milliseconds>(heardAt - script.finalsWrittenAt()).count() << " ms";
  }
  EXPECT_TRUE(holder.Holding()) << "the host waited for the whole lock";
  EXPECT_EQ(static_cast<size_t>(journaltest::kStrayReplies) + 2, KeptFiles(hostFolder.path()).size());

  ASSERT_TRUE(first.Kill());
  ASSERT_TRUE(holder.Release());
  EXPECT_EQ(0, journaltest::StrayRepliesIn(journal)) << "the journal had the strays before the next start";

  // The library loaded again: its first request takes the kept documents into the journal.
  Host next(hostFolder.path(), {"uart", line.ptyName(), "--once"}, present);
  ASSERT_TRUE(next.started());
  EXPECT_NE(std::string::npos, next.WaitReported().find(" SUCC"));
  EXPECT_TRUE(tbtest::WaitUntil("the strays and both replies in the journal", [&] {
    for (const std::string& id : exchangeIds) {
      const std::string authorisation = "<AuthstnCd>" + journaltest::AuthorisationOf(id) + "</AuthstnCd>";
      if (journaltest::StoredReplyOf(journal, id).find(authorisation) == std::string::npos) return false;
    }
    return journaltest::StrayRepliesIn(journal) == journaltest::kStrayReplies;
  }, std::chrono::seconds(60)));
  EXPECT_TRUE(tbtest::WaitUntil("their files gone", [&] { return KeptFiles(hostFolder.path()).empty(); }));
  EXPECT_TRUE(next.Finish());
}

// ---- a channel's count across a kill and a second process ----

// What a host folder holds of the documents no exchange awaited, from a channel: rows of their own
// and what the channel's count counts, in the journal or in kept files.
struct Unawaited {
  long long own = 0;
  long long counted = 0;
  long long all() const { return own + counted; }
};

Unawaited InTheJournal(const std::string& journal, const std::string& channel) {
  Unawaited found;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(journal.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 1000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT requestId, message FROM casp_exchange_msg WHERE type = '0'", -1, &stmt,
                           nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        const std::string key = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        OverRateRow count;
        if (key != channel) ++found.own;
        else if (ReadOverRateRowText(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)), channel, &count))
          found.counted += count.count.counted;
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return found;
}

Unawaited InKeptFiles(const std::string& folder, const std::string& channel) {
  Unawaited found;
  for (const std::string& name : KeptFiles(folder)) {
    std::string text;
    KeptReply kept;
    if (!tb::ReadPrivateFile(folder + "/" + name, kMaxKeptReplyFileBytes, &text) || !DecodeKeptReply(text, &kept))
      continue;
    OverRateRow count;
    if (kept.kind == &kKeptStrayReply) ++found.own;
    else if (kept.kind == &kKeptUnawaitedCount && ReadOverRateRowText(kept.text, channel, &count))
      found.counted += count.count.counted;
  }
  return found;
}

// A terminal's stream for one payment: strays stray documents, far past the channel's rate, then
// the payment's final reply.
hostile::Step StraysThenFinal(int firstStray, int strays, std::shared_future<void> go) {
  hostile::Step stream;
  stream.pauseMs = 2;
  stream.writes.push_back([go](const std::string& id) {
    go.wait();
    return hostile::HttpChunkedHead()(id);
  });
  for (int n = firstStray; n < firstStray + strays; ++n) {
    std::string stray = journaltest::PaymentReply(journaltest::StrayId(n), "SUCC", "STRAY");
    stray.replace(stray.find("<Hdr>"), 5, "<Hdr><endFlag>false</endFlag>");
    stream.writes.push_back(hostile::HttpChunk(stray));
  }
  stream.writes.push_back([](const std::string& id) {
    return hostile::HttpChunk(journaltest::PaymentReply(id, "SUCC", "FINAL"))(id) + hostile::HttpLastChunk()(id);
  });
  return stream;
}

// A LAN terminal floods a payment's stream with stray documents while another process holds the
// journal; the register, which kept them in files (most of them counted in the channel's count),
// is killed. With the journal free, the next process takes the files in and the terminal floods its
// payment too: the channel's count row adds the second process's counts to the first's, and every
// stray is in a row of its own or in the count.
TEST(KeptReply, AChannelsCountAfterAKillAndASecondProcesssFloodIsTheSumOfBoth) {
  constexpr int kStrays = 300;
  tbtest::TempDir hostFolder;
  const std::string journal = hostFolder.file("VentraTerminal.db");
  std::promise<void> locked;
  std::promise<void> atOnce;
  atOnce.set_value();
  hostile::LanPeer terminal({StraysThenFinal(0, kStrays, locked.get_future().share()),
                             StraysThenFinal(kStrays, kStrays, atOnce.get_future().share())});
  journaltest::LetGo letGo(locked);  // declared after the peer: the peer is let go before it is joined
  const std::string port = std::to_string(terminal.port());
  const std::string channel = "wifi-127.0.0.1:" + port;

  Host first(hostFolder.path(), {"127.0.0.1", port, "--once"});
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(tbtest::WaitUntil([&] { return terminal.requests() >= 1; }, std::chrono::seconds(60)));
  tbtest::SqliteLockHolder holder(journal, 300);  // let go when told; the hold only stops a hang
  ASSERT_TRUE(holder.WaitLocked());
  letGo.Now();
  EXPECT_NE(std::string::npos, first.WaitReported().find(" SUCC"));
  // Every stray is in a file: the count's is written again a second after its last change.
  ASSERT_TRUE(tbtest::WaitUntil("every stray in a kept file",
                                [&] { return InKeptFiles(hostFolder.path(), channel).all() == kStrays; },
                                std::chrono::seconds(60)))
      << InKeptFiles(hostFolder.path(), channel).counted << " counted";
  ASSERT_GT(InKeptFiles(hostFolder.path(), channel).counted, 0);
  ASSERT_TRUE(first.Kill());
  ASSERT_TRUE(holder.Release());

  Host next(hostFolder.path(), {"127.0.0.1", port, "--once"});
  ASSERT_TRUE(next.started());
  EXPECT_NE(std::string::npos, next.WaitReported().find(" SUCC"));
  EXPECT_TRUE(tbtest::WaitUntil("both floods in the journal", [&] {
    return InTheJournal(journal, channel).all() == 2 * kStrays && KeptFiles(hostFolder.path()).empty();
  }, std::chrono::seconds(60)))
      << InTheJournal(journal, channel).own << " own rows, " << InTheJournal(journal, channel).counted << " counted";
  EXPECT_TRUE(next.Finish());
}

}  // namespace kept_reply
