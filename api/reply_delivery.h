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

// logReply(maskedText) writes the class's receive line.
template <class Response, class Result, class Callback, class LogLine>
void DeliverOwnReply(const char* className, const char* reply, const char* exchangeId, const Callback& callbacks,
                     LogLine logReply) {
  if (g_logEnabled.load()) logReply(MaskCardData(reply));
  std::unique_ptr<Response> response(new (std::nothrow) Response());
  if (!response) {
    if (callbacks.onError != nullptr) callbacks.onError(-4, "Communication Error.");
    return;
  }
  ReadCaspReply(reply, *response);
  if (!ReplyBelongsTo(response->Hdr.XchgId, exchangeId)) {
    // Another exchange's reply is not this request's result.
    LogPrintf("on%sError(%d):reply of exchange %s taken for request %s\n", className, -200, response->Hdr.XchgId,
              exchangeId);
    if (callbacks.onError != nullptr) callbacks.onError(-200, "The terminal's reply belongs to another exchange.");
    return;
  }
  Result result;
  std::memset(&result, 0, sizeof result);
  BuildResult(*response, &result);
  DefaultToFail(&result);
  // Over LAN the result carries the identification the request was sent under.
  tb::CopyText(result.XchgId, exchangeId);
  if (callbacks.onResult != nullptr) callbacks.onResult(result);
}
