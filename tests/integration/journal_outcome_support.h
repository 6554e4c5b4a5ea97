// What the journal tests of whole payments share: a payment started on a route with the recording
// callbacks, the journal rows an exchange left, a pseudo-terminal presented as a USB terminal
// port, and a fixture that restores the reply time-out, the serial link and the port list.
#pragma once

#include <functional>
#include <future>
#include <string>

#include "payment_reports.h"
#include "tallybrook/tallybrook.h"

namespace journaltest {

class JournalPaymentTest : public apitest::PaymentTest {
 protected:
  void TearDown() override;
};

// Starts a payment of 1.00 with apitest::kRecordingCallbacks over the route; returns its exchange
// identification ("" when it did not start).
std::string StartPayment(const std::function<bool(CPayment*)>& route);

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

}  // namespace journaltest
