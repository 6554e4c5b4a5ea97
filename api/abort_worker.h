// The abort's own road. An abort chooses no terminal: its worker finds the aborted exchange's
// journal row and sends the abort to that exchange's terminal on the channel, address and port
// the exchange went out on, while the exchange may still be waiting for its reply on another
// worker. The abort ends, like every exchange, through an outcome of its own start.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

#include "exchange/exchange_outcome.h"
#include "exchange/journal.h"
#include "tallybrook/tallybrook_results.h"

// How one abort ends for the host. The terminal's answer (on the LAN, or on the serial line
// through the reply dispatch) becomes the result; an answer the terminal gives over LAN with
// "SUCC" marks the aborted exchange's journal row when that exchange still awaited its reply as
// the abort left. A rejection is an error with the terminal's reason; a document that cannot be
// read, does not answer this abort, is ambiguous or carries no known result code is an error
// saying the outcome is unknown, as is a LAN failure after the abort may have reached the
// terminal. An abort that never left reports "FAIL".
class AbortOutcome final : public ExchangeOutcome {
 public:
  AbortOutcome(const ST_Abort_Callback_Func& callbacks, const void* origin, int originId)
      : callbacks_(callbacks), origin_(origin), originId_(originId) {}

  // The channel the abort goes out on and the exchange it aborts; set by the worker before it
  // sends.
  void SetChannel(int commType, const char* abortedExchange);
  // Whether the aborted exchange awaited its reply as the abort left; set by the worker before it
  // sends.
  void NoteAbortedAwaiting(bool awaiting) { abortedAwaiting_.store(awaiting); }
  // The code of an error about the terminal's reply on that channel.
  int replyErrorCode() const { return errorCode_.load(); }

  void Document(std::string_view text, bool final) override;
  // The abort did not reach the terminal: "FAIL" under the abort's own exchange identification.
  void NotReached();

 private:
  void ReportError(int code, const char* text) override;
  void Finished() override;
  void Report(const ST_Abort_Result& result);

  const ST_Abort_Callback_Func callbacks_;
  const void* const origin_;
  const int originId_;
  std::atomic<int> errorCode_{-200};
  std::atomic<bool> lan_{true};
  std::atomic<bool> abortedAwaiting_{false};
  char abortedExchange_[64] = {};  // written by the worker before the outcome is shared
};

// What a run finds out and leaves in its object: the exchange it aborted (the last one sent when
// the object named none), the journal row it read, the channel it used, its own exchange
// identification and the aborted exchange's terminal.
struct AbortState {
  char orgExchangeIdentification[64];
  char exchangeIdentification[64];
  char targetSN[64];
  int commType;          // a CommType: COMM_TYPE_LAN or COMM_TYPE_SERIAL
  char lanAddress[64];   // address, or address and port joined by a colon
  char serialPort[32];
  ST_CaspExchange row;
};

// One abort as its start took it.
struct AbortJob {
  std::shared_ptr<AbortOutcome> outcome;
  AbortState state{};  // the object's fields at the start; the run updates them
  char abortReason[64]{};
  // Writes the state back into the object, when it still lives.
  std::function<void(const AbortState&)> writeBack;
};

// The worker body; it ends the abort through job.outcome on every road.
void RunAbort(AbortJob& job);
