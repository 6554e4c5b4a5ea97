// How a request class's exchange ends for the host: the outcome of one start, holding the
// callbacks of that start. Every document of the exchange reaches it, whichever thread received
// the document (the worker for a LAN reply, the posting worker for a streamed document, the
// serial receive thread for a serial reply): it logs the document (card data masked), reads it
// into a response record of its own, makes sure it is this request's answer and reports.
//
//   - the final document that answers: onResult with the class's result record, the exchange
//     identification the request was sent under, and for the classes that echo it, over LAN, the
//     request's own transaction reference (a class whose LAN result differs otherwise completes
//     it in Traits::CompleteLanResult);
//   - a rejection of the request's message: onError with the terminal's reason;
//   - a final document that cannot be read, does not answer (another kind of message or function,
//     another exchange, no exchange identification, one longer than the field), is ambiguous (its
//     message element, exchange identification or result code more than once, a result code cut
//     or unknown, none, a NUL byte or more after the document) or has a field too long for it that
//     this class reads (the first too long named): onError, its text saying the outcome is unknown;
//   - an interim document: only journalled and logged; the host hears of the final one alone.
#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "api/request_registry.h"
#include "api/request_traits.h"
#include "api/resend_memory.h"
#include "exchange/received_card_mask.h"
#include "exchange/casp_reader.h"
#include "exchange/dispatch_results.h"
#include "exchange/exchange_outcome.h"
#include "exchange/reply_answer.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "tallybrook/tallybrook_channel.h"

// The code of an error about the terminal's reply, by the channel it came on.
inline int ReplyErrorCode(int commType) { return commType == COMM_TYPE_SERIAL ? -501 : -200; }

// The reply's service content, for the records that carry one.
template <class Response>
std::string_view ServiceContentOf(const Response& response) {
  if constexpr (requires { response.SvcCntt; }) return tb::FieldView(response.SvcCntt);
  else return {};
}

// The class's receive line: "RecvPayment(%d):%s\n" with the length, or "RecvRefund:%s\n".
template <class Traits>
void LogOwnReply(std::string_view reply) {
  if (!g_logEnabled.load()) return;
  const std::string masked = MaskReceivedCardDataForLog(reply);
  if constexpr (Traits::kReplyLogLength) {
    LogPrintf("%s(%d):%s\n", Traits::kReplyLog, static_cast<int>(masked.size()), masked.c_str());
  } else {
    LogPrintf("%s:%s\n", Traits::kReplyLog, masked.c_str());
  }
}

template <class Traits>
class RequestOutcome final : public ExchangeOutcome {
 public:
  using Callback = typename Traits::Callback;
  using Result = typename Traits::Result;
  using Response = typename Traits::Response;

  // origin and originId name the request object, whose running mark ends with the exchange.
  RequestOutcome(const Callback& callbacks, const void* origin, int originId)
      : callbacks_(callbacks), origin_(origin), originId_(originId) {}

  // The channel the request goes out on and, for the classes that echo it, the request's own
  // transaction reference; set by the worker before it sends.
  void SetChannel(int commType, std::string_view transactionReference) {
    errorCode_.store(ReplyErrorCode(commType));
    lan_.store(commType == COMM_TYPE_LAN);
    tb::CopyText(transactionReference_, transactionReference);
  }

  void Document(std::string_view text, bool final) override {
    LogOwnReply<Traits>(text);
    if (!final) {
      // The terminal may stream documents ahead of its final reply; only the final one says how
      // the request ended, so nothing ahead of it reaches the host.
      LogPrintf("interim document of exchange %s journalled, not reported\n", exchangeId());
      return;
    }
    std::unique_ptr<Response> response(new (std::nothrow) Response());
    const char* why = "out of memory";
    ReplyVerdict verdict = ReplyVerdict::kUnreadable;
    CaspReplyShape shape{};  // outlives why, which may point into it
    if (response) {
      CaspReplyRoot root{};
      const CaspReplyStatus status = ReadCaspReply(text, *response, &root, &shape);
      verdict = JudgeReply(status, root, shape, response->Hdr, ServiceContentOf(*response), kAnswerRules,
                           exchangeId(), &why);
      if (verdict == ReplyVerdict::kUnfit && !TooLongFieldsMatter(status, root, shape, *response))
        verdict = ReplyVerdict::kAnswer;
    }
    if (verdict == ReplyVerdict::kRejected) {
      char message[256];
      DescribeRejection(tb::FieldView(response->Rjct.RjctRsn), tb::FieldView(response->Rjct.AddtlInf), message,
                        sizeof message);
      FailWith(message);
      return;
    }
    Result result;
    std::memset(&result, 0, sizeof result);
    if (verdict == ReplyVerdict::kAnswer) {
      BuildResult(*response, &result);
      verdict = JudgeResultCode(tb::FieldView(result.response), &why);
    }
    if (verdict != ReplyVerdict::kAnswer) {
      char message[320];
      DescribeUnansweredReply(verdict, why, message, sizeof message);
      FailWith(message);
      return;
    }
    if constexpr (requires { Traits::CompleteLanResult(*response, result); }) {
      if (lan_.load()) Traits::CompleteLanResult(*response, result);
    }
    tb::CopyText(result.exchangeIdentification, exchangeId());
    if constexpr (Traits::kEchoesTransactionReference) {
      if (lan_.load()) tb::CopyText(result.transactionReference, tb::FieldView(transactionReference_));
    }
    endedWithResult_.store(true);
    End([&] {
      if (callbacks_.onResult != nullptr) callbacks_.onResult(result);
    });
  }

 private:
  static constexpr ReplyAnswerRules kAnswerRules = {Traits::kReplyRoot, Traits::kReplyMsgFctn,
                                                    tb::traits::ReplyMessageFunctionOptional<Traits>(),
                                                    Traits::kReplyServiceContent, Traits::kReplyBody};

  // The result this class builds from a response, as the host would get it but for the
  // identifications the outcome sets itself.
  Result ResultOf(const Response& response) const {
    Result result;
    std::memset(&result, 0, sizeof result);
    BuildResult(response, &result);
    if constexpr (requires { Traits::CompleteLanResult(response, result); }) {
      if (lan_.load()) Traits::CompleteLanResult(response, result);
    }
    return result;
  }

  // A reply that answers but for fields the reader left empty for being too long: they matter
  // when this class reads them, in its judgement of the reply or in its result. Each is marked
  // in a copy of the response; when the copy is judged and built as the response is, the class
  // never reads them, and what no result carries cannot reach the host cut.
  bool TooLongFieldsMatter(CaspReplyStatus status, const CaspReplyRoot& root, const CaspReplyShape& shape,
                           const Response& response) const {
    if (shape.fieldFaults > CaspReplyShape::kMaxFieldFaults) return true;
    std::unique_ptr<Response> marked(new (std::nothrow) Response(response));
    if (!marked) return true;
    for (int i = 0; i < shape.fieldFaults; ++i)
      std::memcpy(reinterpret_cast<char*>(marked.get()) + shape.fieldFaultOffsets[i], kTooLongFieldMark,
                  sizeof kTooLongFieldMark);
    CaspReplyShape fitting = shape;
    fitting.fieldFault[0] = '\0';
    const char* why = "";
    if (JudgeReply(status, root, fitting, marked->Hdr, ServiceContentOf(*marked), kAnswerRules, exchangeId(), &why) !=
        ReplyVerdict::kAnswer)
      return true;
    const Result plain = ResultOf(response);
    const Result withMarks = ResultOf(*marked);
    return std::memcmp(&plain, &withMarks, sizeof plain) != 0;
  }

  void FailWith(const char* message) {
    LogPrintf("on%sError(%d):%s (exchange %s)\n", Traits::kName, errorCode_.load(), message, exchangeId());
    Fail(errorCode_.load(), message);
  }

  void ReportError(int code, const char* text) override {
    if (callbacks_.onError != nullptr) callbacks_.onError(code, text);
  }
  void Finished() override {
    tb::NoteExchangeEnded(origin_, originId_, endedWithResult_.load());
    tb::EndRequestExchange(origin_, originId_);
  }

  const Callback callbacks_;
  const void* const origin_;
  const int originId_;
  std::atomic<int> errorCode_{-200};
  std::atomic<bool> lan_{true};
  std::atomic<bool> endedWithResult_{false};  // the final document answered: no resend under its identification
  char transactionReference_[64] = {};  // written by the worker before the outcome is shared
};
