// What the journal tests of whole payments share: a payment started on a route with the recording
// callbacks, the journal rows an exchange left, a pseudo-terminal presented as a USB terminal
// port, and a fixture that restores the reply time-out, the serial link and the port list.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "hostile_peers.h"
#include "payment_reports.h"
#include "tallybrook/tallybrook.h"

namespace journaltest {

class JournalPaymentTest : public apitest::PaymentTest {
 protected:
  void TearDown() override;
};

// Starts a payment of 1.00 with the callbacks over the route; returns its exchange identification
// ("" when it did not start).
std::string StartPayment(const std::function<bool(CPayment*)>& route,
                         const ST_Payment_Callback_Func& callbacks = apitest::kRecordingCallbacks);
// Starts count payments on the serial line of the peer (presented as a terminal's port), each once
// the one before has reached the terminal; their exchange identifications, in that order.
std::vector<std::string> StartPaymentsOnLine(const hostile::SerialPeer& line, int count,
                                             const ST_Payment_Callback_Func& callbacks);

// The exchange row's columns and its reply message ("" when none).
struct JournalledExchange {
  bool found = false;
  std::string status;
  std::string receiveTime;
  std::string respExchangeMsgId;
  std::string replyMessage;
};
JournalledExchange ReadJournal(const std::string& exchangeId);

// Makes ptyName ("pts/N") count as a present USB terminal port, until the fixture's tear-down.
void PresentPty(const std::string& ptyName);

// A promise kept once: now, or at the latest when it goes, so that a peer waiting on it is never
// left waiting by a test that stops early.
class LetGo {
 public:
  explicit LetGo(std::promise<void>& promise) : promise_(promise) {}
  ~LetGo() { Now(); }
  LetGo(const LetGo&) = delete;
  LetGo& operator=(const LetGo&) = delete;
  void Now() {
    if (!done_) promise_.set_value();
    done_ = true;
  }

 private:
  std::promise<void>& promise_;
  bool done_ = false;
};

// A payment reply with result and authorisation code for the request being answered.
std::string PaymentReply(const std::string& exchangeId, const char* result, const char* authorizationCode);

// What the journal file at databasePath holds of an exchange, read through a connection of its
// own: its reply message ("" when none).
std::string StoredReplyOf(const std::string& databasePath, const std::string& exchangeId);

// A serial terminal with two payments in flight that answers them behind stray documents: the
// first request is held; once `go` is ready, the second is answered with kStrayReplies final
// replies of exchanges no request went out under (StrayId(n), authorisation "STRAY"), then its own
// final and the first's, each SUCC with its exchange's AuthorisationOf. Further requests are
// answered at once with SUCC and the authorisation "NEXT-1".
inline constexpr int kStrayReplies = 10;
std::string StrayId(int n);
// The authorisation a final carries: its exchange's own, so a result carrying another's shows.
std::string AuthorisationOf(const std::string& exchangeId);
struct StraysThenFinals {
  std::vector<hostile::Step> steps;
  // When the two finals were written (steady-clock ticks; 0 until then).
  std::shared_ptr<std::atomic<std::chrono::steady_clock::rep>> finalsWritten;
  std::chrono::steady_clock::time_point finalsWrittenAt() const;
};
StraysThenFinals AnswerBehindStrays(std::shared_future<void> go);
// How many of the stray replies the journal file at databasePath holds, each in a row of its own.
int StrayRepliesIn(const std::string& databasePath);

}  // namespace journaltest
