// How a request worker reports the LAN reply to its own request: it logs the reply (card data
// masked), reads it into a response record of its own, makes sure the reply answers this
// exchange, builds the class's result record and calls onResult.
#pragma once

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "exchange/card_mask.h"
#include "exchange/casp_reader.h"
#include "exchange/dispatch_results.h"
#include "platform/text.h"
#include "runtime/log.h"

// Whether the reply's own exchange identification (when it carries one) is the request's.
bool ReplyBelongsTo(const char* replyExchangeId, const char* requestExchangeId);

// The class's receive line: "RecvPayment(%d):%s\n" with the length, or "RecvRefund:%s\n".
template <class Traits>
void LogOwnReply(const char* reply) {
  if (!g_logEnabled.load()) return;
  const std::string masked = MaskCardData(reply);
  if constexpr (Traits::kReplyLogLength) {
    LogPrintf("%s(%d):%s\n", Traits::kReplyLog, static_cast<int>(masked.size()), masked.c_str());
  } else {
    LogPrintf("%s:%s\n", Traits::kReplyLog, masked.c_str());
  }
}

template <class Traits>
void DeliverOwnReply(const char* reply, const char* exchangeId, const typename Traits::Fields& fields,
                     const typename Traits::Callback& callbacks) {
  using Response = typename Traits::Response;
  using Result = typename Traits::Result;
  LogOwnReply<Traits>(reply);
  std::unique_ptr<Response> response(new (std::nothrow) Response());
  if (!response) {
    if (callbacks.onError != nullptr) callbacks.onError(-4, "Communication Error.");
    return;
  }
  ReadCaspReply(reply, *response);
  if (!ReplyBelongsTo(response->Hdr.XchgId, exchangeId)) {
    // Another exchange's reply is not this request's result.
    LogPrintf("on%sError(%d):reply of exchange %s taken for request %s\n", Traits::kName, -200,
              response->Hdr.XchgId, exchangeId);
    if (callbacks.onError != nullptr) callbacks.onError(-200, "The terminal's reply belongs to another exchange.");
    return;
  }
  Result result;
  std::memset(&result, 0, sizeof result);
  BuildResult(*response, &result);
  DefaultToFail(&result);
  // Over LAN the result carries the identification the request was sent under, and the classes
  // that echo it their own transaction reference (empty when the request had none).
  tb::CopyText(ExchangeIdentificationOf(result), exchangeId);
  if constexpr (Traits::kEchoesTransactionReference) {
    tb::CopyText(result.transactionReference, tb::FieldView(fields.m_transactionReference));
  }
  if (callbacks.onResult != nullptr) callbacks.onResult(result);
}
