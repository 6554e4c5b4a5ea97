#include "exchange/journal_keeper.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <list>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "exchange/card_number.h"
#include "exchange/journal_notifications.h"
#include "exchange/kept_reply_file.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "runtime/library_residence.h"
#include "runtime/log.h"
#include "runtime/process_objects.h"
#include "store/database.h"
#include "store/terminal_db.h"

namespace {

// The pause after a failed attempt doubles from the first to the longest.
constexpr std::chrono::milliseconds kFirstPause{200};
constexpr std::chrono::milliseconds kLongestPause{10000};
// At unloading: how long the last try may take, and how long the stop waits for the thread (one
// attempt in progress, at most SQLite's busy wait, plus the last try).
constexpr std::chrono::milliseconds kLastTryLimit{2000};
constexpr std::chrono::milliseconds kStopLimit{5000};
// How often the file of a kept count row that later counts of its channel are added to is written
// again: a crash loses at most the last second's count.
constexpr int64_t kSupersededFileIntervalMs = 1000;

struct KeptEntry {
  KeptReply reply;
  KeptReplyWriter write;
  unsigned long long number;  // in the order kept; a new one when a later document supersedes it
  std::string file;           // the document's private file; "" when it could not be written
  int64_t fileWrittenMs = 0;  // when the file was written
  bool fileBehind = false;    // the file holds less than the entry: written again once its second is over
};

// A received document of a key (KeptRows::kExchange, kMessageByKey, kCountByKey) from its coming
// until it is written or kept: later documents of its key wait their turns behind it.
struct InFlight {
  KeptReply rows;  // the rows only, without the text
  // While it waits for an earlier document of its key: the condition its turn is signalled on.
  std::condition_variable* turn = nullptr;
};

struct KeeperState {
  std::mutex lock;  // guards every member below but thread
  // The thread waits on work for something to keep, take in or expire; changed tells waiters of
  // the thread's progress (a write, an expiry run, the end of an attempt).
  std::condition_variable work;
  std::condition_variable changed;
  // Oldest first; only the thread (and ForgetKeptReplies) takes entries out. The thread writes a
  // copy of the front entry and takes it out after only when its number is still the same.
  std::deque<KeptEntry> kept;
  unsigned long long nextNumber = 0;
  bool attempting = false;               // the thread is writing a kept reply,
  unsigned long long attemptNumber = 0;  // the one of this number
  // The documents of a key in the order they came, until each is written or kept.
  std::list<InFlight> inFlight;
  size_t waitingForTheirKey = 0;  // documents waiting their turns so
  // Kept files were left on the disk for lack of room in memory: the thread takes in more, with
  // takeInWrite, once the journal has written half of what waits.
  bool moreOnDisk = false;
  KeptReplyWriter takeInWrite = nullptr;
  bool takingIn = false;  // the thread is reading kept files
  bool threadStarted = false;
  bool stopping = false;
  // Set with stopping, read by a running expiry between its batches: it ends at the next one.
  std::atomic<bool> expiryStop{false};
  bool expiryRequested = false;
  int64_t expiryRequestedMs = -1;  // when the last expiry was asked for; -1: never in this process
  int expiryRuns = 0;
  // When the thread runs the expiry again of its own accord (a day after the last run).
  std::chrono::steady_clock::time_point nextExpiry;
  tb::WorkerThread thread;  // started once under lock, joined by StopJournalKeeper
};

// Made at first use and never freed: the thread may outlive a stop that gave up on it, and a
// reply may still arrive while the library's objects are being torn down. g_madeState is set once,
// when it is made, so that the module stop of a process that never journalled makes nothing.
std::atomic<KeeperState*> g_madeState{nullptr};  // set once by State(), never reset

KeeperState& State() {
  static KeeperState* const state = [] {
    KeeperState* made = new KeeperState;
    g_madeState.store(made, std::memory_order_release);
    return made;
  }();
  return *state;
}

[[maybe_unused]] const bool kStopRegistered = RegisterModuleStop(&StopJournalKeeper);

// Said every time, on the log and on the debugger output, which a host may watch with the log off.
[[gnu::format(printf, 1, 2)]] void Say(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  LogPrintf("%s", line);
  tb::DebugOutput(line);
}

// The store's text of the failed write on this thread, else SQLite's text of its code.
const char* WhyNotStored(int rc) {
  const char* text = tb::store::LastErrorText();
  return text[0] != '\0' ? text : tb::store::ResultCodeText(rc);
}

// How log lines name a document: "reply of exchange ID", "stray reply under KEY", a card number in
// the identification masked (a kept file may have been edited).
std::string Named(const KeptReply& reply) {
  std::string named = reply.kind->rows == KeptRows::kExchange
                          ? std::string(reply.kind->what) + " of exchange " + reply.row.exchangeId
                          : std::string(reply.kind->what) + " under " + reply.row.requestId;
  MaskCardNumbers(named.data(), named.size());
  return named;
}

void SayLost(const KeptReply& reply, int rc) {
  Say("journal write failed: %s not stored: %s (%d)\n", Named(reply).c_str(), WhyNotStored(rc), rc);
  // The reply itself, card data masked, is the only record of it left.
  LogPrintf("%s\n", reply.text.c_str());
}

// A kept reply the journal did not take before the thread stopped: its file has it for the next
// start, else it is lost.
void SayLeft(const KeptEntry& entry, int rc) {
  if (entry.file.empty()) {
    SayLost(entry.reply, rc);
    return;
  }
  Say("journal write failed: %s not stored: %s (%d); left in %s for the next start\n", Named(entry.reply).c_str(),
      WhyNotStored(rc), rc, entry.file.c_str());
}

void SayWritten(const KeptReply& reply, size_t kept) {
  Say("the kept %s is now in the journal; %zu kept\n", Named(reply).c_str(), kept);
}

// One attempt at writing a kept document. The thread's own attempts never wait on a held file, so
// they never keep the write lock while another process holds the journal (a receive path may be
// waiting for it); the last try, as the library unloads, waits for the file as one write may.
int Attempt(const KeptEntry& entry, bool last) {
  if (last) {
    tb::store::SingleAttemptWrites once;
    return entry.write(entry.reply, false);
  }
  tb::store::BriefWaitAccess briefWait;
  return entry.write(entry.reply, false);
}

void RunExpiry(const std::atomic<bool>& stop) {
  tb::store::SingleAttemptWrites once;  // a locked journal is expired another day, not waited for
  CTerminalDB* db = CTerminalDB::GetInstance();
  // The journal only: a terminal not seen for a while keeps its pairing until discovery or the
  // host expires it.
  if (db != nullptr) db->ExpireJournal(kJournalExpiryDays, &stop);
}

// Writes the file of a kept entry again, for what it holds now; the earlier file goes once the new
// one is on the disk. Runs under s.lock.
void RewriteFile(KeptEntry& entry, int64_t now) {
  const std::string file = WriteKeptReplyFile(entry.reply);
  if (file.empty()) return;
  RemoveKeptReplyFile(entry.file);
  entry.file = file;
  entry.fileWrittenMs = now;
  entry.fileBehind = false;
}

// Writes again the files that are behind their entries once their second is over; how long until
// the next is due (kSupersededFileIntervalMs at most), or -1 when none is behind. Runs under s.lock.
int64_t CatchUpFiles(KeeperState& s) {
  const int64_t now = tb::NowMillis();
  int64_t next = -1;
  for (KeptEntry& entry : s.kept) {
    if (!entry.fileBehind) continue;
    const int64_t since = now - entry.fileWrittenMs;
    if (since < 0 || since >= kSupersededFileIntervalMs) {
      RewriteFile(entry, now);
      if (!entry.fileBehind) continue;
    }
    const int64_t due = since < 0 || since >= kSupersededFileIntervalMs ? kSupersededFileIntervalMs
                                                                          : kSupersededFileIntervalMs - since;
    next = next < 0 ? due : std::min(next, due);
  }
  return next;
}

// After the journal took the copy `written` of the front entry: the entry and its file go. When a
// later document of its key superseded it meanwhile, the entry stays, and so does its file, which
// the later document may share (written again at most once a second): written again now, for the
// later document, never removed under it. Runs under s.lock.
void TakeOutWritten(KeeperState& s, const KeptEntry& written) {
  if (!s.kept.empty() && s.kept.front().number == written.number) {
    s.kept.pop_front();
    RemoveKeptReplyFile(written.file);  // the journal has it now
    return;
  }
  for (KeptEntry& live : s.kept) {
    if (!written.file.empty() && live.file == written.file) {
      RewriteFile(live, tb::NowMillis());
      return;
    }
  }
  RemoveKeptReplyFile(written.file);
}

// The last try, as the library unloads: every kept reply once, while the time lasts.
void LastTry(KeeperState& s, std::unique_lock<std::mutex>& hold) {
  const auto deadline = std::chrono::steady_clock::now() + kLastTryLimit;
  while (!s.kept.empty()) {
    KeptEntry entry = s.kept.front();
    const size_t left = s.kept.size() - 1;
    s.attempting = true;
    s.attemptNumber = entry.number;
    hold.unlock();
    const int rc = std::chrono::steady_clock::now() < deadline ? Attempt(entry, true) : SQLITE_BUSY;
    hold.lock();
    s.attempting = false;
    if (rc == 0) {
      TakeOutWritten(s, entry);
      SayWritten(entry.reply, left);
    } else {
      SayLeft(entry, rc);
    }
    if (!s.kept.empty() && s.kept.front().number == entry.number) s.kept.pop_front();
  }
  s.changed.notify_all();
}

void TakeInMore(KeeperState& s, std::unique_lock<std::mutex>& hold);

void Run(KeeperState& s) {
  std::unique_lock<std::mutex> hold(s.lock);
  std::chrono::milliseconds pause = kFirstPause;
  while (!s.stopping) {
    if (s.expiryRequested) {
      s.expiryRequested = false;
      hold.unlock();
      RunExpiry(s.expiryStop);
      hold.lock();
      ++s.expiryRuns;
      s.nextExpiry = std::chrono::steady_clock::now() + std::chrono::milliseconds(kJournalExpiryIntervalMs);
      s.changed.notify_all();
      continue;
    }
    if (s.moreOnDisk && s.kept.size() <= kMaxKeptReplies / 2) {
      TakeInMore(s, hold);
      continue;
    }
    if (s.kept.empty()) {
      pause = kFirstPause;
      // Idle until there is work, or until the day since the last expiry is over.
      const auto work = [&] { return s.stopping || s.expiryRequested || !s.kept.empty() || s.moreOnDisk; };
      if (s.expiryRuns == 0) {
        s.work.wait(hold, work);
      } else if (!s.work.wait_until(hold, s.nextExpiry, work)) {
        s.expiryRequested = true;
        s.expiryRequestedMs = tb::NowMillis();
      }
      continue;
    }
    KeptEntry entry = s.kept.front();
    s.attempting = true;
    s.attemptNumber = entry.number;
    hold.unlock();
    const int rc = Attempt(entry, false);
    hold.lock();
    s.attempting = false;
    if (rc == 0) {
      TakeOutWritten(s, entry);
      SayWritten(entry.reply, s.kept.size());
      s.changed.notify_all();
      pause = kFirstPause;
      continue;
    }
    s.changed.notify_all();
    // The pause before the next attempt; the files of counts added meanwhile are kept up to date.
    const auto retryAt = std::chrono::steady_clock::now() + pause;
    const auto interrupted = [&] { return s.stopping || s.expiryRequested; };
    for (;;) {
      const int64_t fileDue = CatchUpFiles(s);
      auto until = retryAt;
      if (fileDue >= 0) until = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(fileDue));
      if (s.work.wait_until(hold, until, interrupted) || std::chrono::steady_clock::now() >= retryAt) break;
    }
    pause = std::min(pause * 2, kLongestPause);
  }
  LastTry(s, hold);
}

// Starts the thread at its first use. Runs under s.lock.
void EnsureThread(KeeperState& s) {
  if (s.threadStarted || s.stopping) return;
  tb::KeepLibraryResident();  // an unload must not unmap the code this thread runs
  s.threadStarted = s.thread.start("tb-journal", [&s] { Run(s); });
}

// Whether a document writes a message row by its key (requestId and type).
bool WritesByMessageKey(const KeptReply& reply) {
  return reply.kind->rows == KeptRows::kMessageByKey || reply.kind->rows == KeptRows::kCountByKey;
}

// Whether two documents write the same keyed row: one exchange row, or one message row (a
// notification and a count may share it). A message row of its own has no key.
bool SameKey(const KeptReply& a, const KeptReply& b) {
  if (a.kind->rows == KeptRows::kExchange && b.kind->rows == KeptRows::kExchange)
    return strcmp(a.row.exchangeId, b.row.exchangeId) == 0;
  return WritesByMessageKey(a) && WritesByMessageKey(b) && strcmp(a.row.requestId, b.row.requestId) == 0 &&
         strcmp(a.row.respExchangeMsgId, b.row.respExchangeMsgId) == 0;
}

// How many kept documents are of a bounded kind. Runs under s.lock.
size_t BoundedKept(const KeeperState& s) {
  return static_cast<size_t>(std::count_if(s.kept.begin(), s.kept.end(), [](const KeptEntry& entry) {
    return entry.reply.kind->bound == KeptBound::kBounded;
  }));
}

// The last kept entry that writes the document's key; end() when none. Runs under s.lock.
std::deque<KeptEntry>::iterator KeptWithKey(KeeperState& s, const KeptReply& reply) {
  for (auto it = s.kept.rbegin(); it != s.kept.rend(); ++it)
    if (SameKey(it->reply, reply)) return std::prev(it.base());
  return s.kept.end();
}

// Puts the document in place of the kept entry of its key, whose rows it supersedes (a later
// notification, or the kept count with a later one added), and writes its file again: an event
// notification's at once (within the rate of its channel: a few a second), a channel's count row's,
// which may change with every document of a flood, when the last writing is a second ago, else
// once that second is over (CatchUpFiles). A thread writing the entry's earlier text meanwhile finds
// it renumbered and leaves it for the next attempt (TakeOutWritten). Runs under s.lock.
void Supersede(KeeperState& s, KeptEntry& entry, KeptReply reply) {
  entry.reply = std::move(reply);
  entry.number = s.nextNumber++;
  const int64_t now = tb::NowMillis();
  const bool recent = now - entry.fileWrittenMs < kSupersededFileIntervalMs && now >= entry.fileWrittenMs;
  if (recent && entry.reply.kind == &kKeptUnawaitedCount && !entry.file.empty()) {
    entry.fileBehind = true;  // the journal's thread writes it once the second is over
    return;
  }
  RewriteFile(entry, now);
}

// Kept reply files that cannot be read back (not one whole, a column not of its form, another
// name or another owner): said once with their count and renamed out of the kept files' names, so
// no later start reads them again; never removed, since one may hold a reply the journal lacks.
void SetUnreadableFilesAside(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  size_t setAside = 0;
  for (const std::string& path : paths) setAside += SetKeptReplyFileAside(path) ? 1 : 0;
  Say("%zu kept reply files cannot be read back; %zu of them set aside as %s<32 digits>%s, read again by no "
      "start\n",
      paths.size(), setAside, kKeptReplyFilePrefix, kUnreadableKeptReplySuffix);
}

// Kept files read in for the journal's thread, and what else a look at them found.
struct TakenIn {
  std::vector<KeptEntry> entries;
  std::vector<std::string> unreadable;
  bool more = false;  // files were left for lack of room
};

// The files of the kept entries. Runs under s.lock.
std::unordered_set<std::string> FilesOfKeptEntries(const KeeperState& s) {
  std::unordered_set<std::string> files;
  for (const KeptEntry& entry : s.kept) files.insert(entry.file);
  return files;
}

// Reads the kept files other processes left, up to room of them, and makes each this process's
// own; runs without s.lock. held: the files of the kept entries when the look began.
TakenIn ReadLeftFiles(KeptReplyWriter write, size_t room, const std::unordered_set<std::string>& held) {
  TakenIn taken;
  for (const std::string& path : ListKeptReplyFiles()) {
    // This process's own are its kept entries' (a file is written before its entry is kept).
    if (IsOwnKeptReplyFile(path) || held.count(path) != 0 || !MayTakeInKeptReplyFile(path)) continue;
    if (taken.entries.size() >= room) {
      taken.more = true;  // the rest wait in their files until those in memory are written
      break;
    }
    KeptEntry entry{KeptReply{}, write, 0, path};
    if (!ReadKeptReplyFile(path, &entry.reply)) {
      taken.unreadable.push_back(path);
      continue;
    }
    entry.file = ClaimKeptReplyFile(path);
    if (!entry.file.empty()) taken.entries.push_back(std::move(entry));  // else another process has it
  }
  return taken;
}

// Keeps what a look at the kept files took in, behind what waits already. Runs under s.lock.
size_t KeepTakenIn(KeeperState& s, TakenIn& taken) {
  if (taken.more) s.moreOnDisk = true;
  for (KeptEntry& entry : taken.entries) {
    entry.number = s.nextNumber++;
    s.kept.push_back(std::move(entry));
  }
  return taken.entries.size();
}

// The thread's look at the kept files left on the disk for lack of room, once the journal has
// written half of what waited. Runs under s.lock, which it lets go while it reads.
void TakeInMore(KeeperState& s, std::unique_lock<std::mutex>& hold) {
  s.moreOnDisk = false;
  s.takingIn = true;
  const KeptReplyWriter write = s.takeInWrite;
  const size_t room = kMaxKeptReplies - s.kept.size();
  const std::unordered_set<std::string> held = FilesOfKeptEntries(s);
  hold.unlock();
  TakenIn taken = ReadLeftFiles(write, room, held);
  SetUnreadableFilesAside(taken.unreadable);
  hold.lock();
  s.takingIn = false;
  const size_t kept = KeepTakenIn(s, taken);
  s.changed.notify_all();
  if (kept == 0) return;
  hold.unlock();
  Say("%zu more kept replies taken from the files other processes left, for the journal\n", kept);
  hold.lock();
}

// A document's place among the documents of its key that are in flight, from its coming until it
// is written or kept (or the function returns otherwise): a later one of its key waits behind it,
// and is woken, alone, when this one is done.
class KeyTurn {
 public:
  explicit KeyTurn(KeeperState& s) : s_(s) {}
  ~KeyTurn() {
    if (!joined_) return;
    std::lock_guard<std::mutex> hold(s_.lock);
    const auto next = std::find_if(std::next(entry_), s_.inFlight.end(),
                                   [&](const InFlight& later) { return SameKey(later.rows, entry_->rows); });
    s_.inFlight.erase(entry_);
    // Under the lock: the waiter's condition lives until it has taken the lock again and left.
    if (next != s_.inFlight.end() && next->turn != nullptr) next->turn->notify_one();
  }
  KeyTurn(const KeyTurn&) = delete;
  KeyTurn& operator=(const KeyTurn&) = delete;

  // Joins the documents of the key in flight and waits until every earlier one of them is written
  // or kept. A document of no key does neither. Runs under s.lock (hold).
  void Take(std::unique_lock<std::mutex>& hold, const KeptReply& reply) {
    if (reply.kind->rows == KeptRows::kMessageOfItsOwn) return;
    InFlight rows;
    rows.rows.row = reply.row;
    rows.rows.kind = reply.kind;
    entry_ = s_.inFlight.insert(s_.inFlight.end(), rows);
    joined_ = true;
    if (!EarlierOfItsKey()) return;
    std::condition_variable turn;
    entry_->turn = &turn;
    ++s_.waitingForTheirKey;
    turn.wait(hold, [&] { return !EarlierOfItsKey(); });
    --s_.waitingForTheirKey;
    entry_->turn = nullptr;
  }

 private:
  bool EarlierOfItsKey() const {
    return std::any_of(s_.inFlight.cbegin(), std::list<InFlight>::const_iterator(entry_),
                       [&](const InFlight& earlier) { return SameKey(earlier.rows, entry_->rows); });
  }

  KeeperState& s_;
  std::list<InFlight>::iterator entry_;
  bool joined_ = false;
};

// Whether the document may take the kept entry of its key's place (a later notification), or be
// added to it (a count), rather than be kept behind it. A count is never added to an entry the
// thread is writing: the write would take the sum's earlier part in twice. Runs under s.lock.
bool TakesThePlaceOf(const KeeperState& s, const KeptEntry& kept, KeptReply& reply) {
  if (reply.kind->rows != kept.reply.kind->rows) return false;
  if (reply.kind->rows == KeptRows::kMessageByKey) return true;
  if (reply.kind->rows != KeptRows::kCountByKey || (s.attempting && s.attemptNumber == kept.number)) return false;
  std::string sum;
  if (!AddOverRateRowTexts(tb::FieldView(reply.row.channelSource), kept.reply.text, reply.text, &sum)) return false;
  reply.text = std::move(sum);
  return true;
}

}  // namespace

int JournalReplyOrKeep(KeptReply reply, KeptReplyWriter write, bool* countInstead) {
  KeeperState& s = State();
  int rc = SQLITE_BUSY;
  bool attempt = true;
  KeyTurn turn(s);  // declared first: the next document of the key goes on once this one is kept
  {
    std::unique_lock<std::mutex> hold(s.lock);
    turn.Take(hold, reply);
    const auto earlier = KeptWithKey(s, reply);
    if (earlier != s.kept.end() && TakesThePlaceOf(s, *earlier, reply)) {
      Supersede(s, *earlier, std::move(reply));
      return rc;  // said when it was first kept
    }
    attempt = earlier == s.kept.end() || s.stopping;  // else kept behind it
  }
  if (attempt) {
    tb::store::BriefWaitAccess briefWait;
    rc = write(reply, true);
    if (rc == 0) return 0;
  }
  bool room, full;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    full = !s.stopping && reply.kind->bound == KeptBound::kBounded && BoundedKept(s) >= kMaxKeptReplies;
    room = !s.stopping && !full;
    if (room) EnsureThread(s);
    room = room && s.threadStarted;
  }
  if (!room) {
    if (full && countInstead != nullptr) {
      *countInstead = true;
      return rc;
    }
    SayLost(reply, rc);
    return rc;
  }
  // On the disk before the caller goes on to tell the host: a crash of the process now leaves the
  // document to the next start.
  const std::string text = attempt ? WhyNotStored(rc) : "a kept document of its key waits";  // before the file's writes
  KeptEntry entry{std::move(reply), write, 0, "", tb::NowMillis()};
  entry.file = WriteKeptReplyFile(entry.reply);
  size_t kept = 0;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.stopping) {
      entry.number = s.nextNumber++;
      s.kept.push_back(entry);
      kept = s.kept.size();
    }
  }
  if (kept == 0) {
    SayLeft(entry, rc);
    return rc;
  }
  s.work.notify_one();
  Say("journal write failed: %s not stored yet: %s (%d); kept in memory and %s%s, and written when the journal "
      "takes writes again (%zu kept)\n",
      Named(entry.reply).c_str(), text.c_str(), rc,
      entry.file.empty() ? "not in a file: none could be written" : "in ", entry.file.c_str(), kept);
  return rc;
}

void TakeInKeptReplyFiles(KeptReplyWriter write) {
  KeeperState& s = State();
  size_t room = 0;
  std::unordered_set<std::string> held;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.stopping) return;
    s.takeInWrite = write;
    room = kMaxKeptReplies > s.kept.size() ? kMaxKeptReplies - s.kept.size() : 0;
    held = FilesOfKeptEntries(s);
  }
  TakenIn taken = ReadLeftFiles(write, room, held);
  SetUnreadableFilesAside(taken.unreadable);
  if (taken.entries.empty() && !taken.more) return;
  size_t kept = 0;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.stopping) return;  // what was read stays in its files for the next start
    EnsureThread(s);
    if (!s.threadStarted) return;
    kept = KeepTakenIn(s, taken);
  }
  s.work.notify_one();
  Say("%zu kept replies taken from the files an earlier process left, for the journal\n", kept);
}

void ForgetKeptReplies() {
  KeeperState& s = State();
  std::unique_lock<std::mutex> hold(s.lock);
  for (const KeptEntry& entry : s.kept) RemoveKeptReplyFile(entry.file);
  s.kept.clear();
  s.moreOnDisk = false;
  s.changed.wait(hold, [&] { return !s.attempting && !s.takingIn; });  // nothing forgotten is being written
}

bool HoldsReplyOf(const char* exchangeId) {
  KeeperState& s = State();
  const auto ofTheExchange = [&](const KeptReply& reply) {
    return reply.kind->rows == KeptRows::kExchange && strcmp(reply.row.exchangeId, exchangeId) == 0;
  };
  std::lock_guard<std::mutex> hold(s.lock);
  return std::any_of(s.inFlight.begin(), s.inFlight.end(), [&](const InFlight& f) { return ofTheExchange(f.rows); }) ||
         std::any_of(s.kept.begin(), s.kept.end(), [&](const KeptEntry& entry) { return ofTheExchange(entry.reply); });
}

size_t DocumentsWaitingForTheirKey() {
  KeeperState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.waitingForTheirKey;
}

size_t KeptReplyCount() {
  KeeperState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.kept.size();
}

bool WaitKeptRepliesWritten(std::chrono::steady_clock::time_point deadline) {
  KeeperState& s = State();
  std::unique_lock<std::mutex> hold(s.lock);
  return s.changed.wait_until(hold, deadline, [&] { return s.kept.empty() && !s.moreOnDisk && !s.takingIn; });
}

bool JournalExpiryDue(int64_t lastRunMs, int64_t nowMs) {
  return lastRunMs < 0 || nowMs - lastRunMs >= kJournalExpiryIntervalMs || nowMs < lastRunMs;
}

void ExpireJournalWhenDue() {
  KeeperState& s = State();
  {
    std::lock_guard<std::mutex> hold(s.lock);
    const int64_t now = tb::NowMillis();
    if (s.stopping || !JournalExpiryDue(s.expiryRequestedMs, now)) return;
    s.expiryRequestedMs = now;
    s.expiryRequested = true;
    EnsureThread(s);
  }
  s.work.notify_one();
}

int JournalExpiryRuns() {
  KeeperState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.expiryRuns;
}

bool WaitJournalExpiryRuns(int runs, std::chrono::steady_clock::time_point deadline) {
  KeeperState& s = State();
  std::unique_lock<std::mutex> hold(s.lock);
  return s.changed.wait_until(hold, deadline, [&] { return s.expiryRuns >= runs; });
}

void StopJournalKeeper() {
  KeeperState* const made = g_madeState.load(std::memory_order_acquire);
  if (made == nullptr) return;  // nothing was ever kept or expired: no thread, nothing to stop
  KeeperState& s = *made;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.stopping) return;
    s.stopping = true;
    s.expiryStop.store(true);
  }
  s.work.notify_one();
  if (s.thread.joinFor(kStopLimit)) {
    ReleaseKeptReplyFiles();  // what is left in kept files is the next start's
    return;
  }
  LogPrintf("exit: the journal's thread is still writing; it is left running\n");
  tb::NoteThreadsLeftRunning();
}
