// The result records of the request classes, built from the response records a reply was read
// into. Both roads of a reply use them: the sending worker for its own LAN reply and the reply
// dispatch for documents that arrive on the serial line or inside a streamed HTTP reply.
//
// Each builder fills the whole record from the response record (the result is zeroed first);
// every text is cut to its field. The "FAIL" default for an empty result code is the caller's.
#pragma once

#include <string_view>

#include "exchange/casp_response_records.h"
#include "platform/text.h"
#include "tallybrook/tallybrook_results.h"

void BuildResult(const ST_SvcRspn& reply, ST_Payment_Result* result);
void BuildResult(const ST_SvcRspn& reply, ST_PreAuth_Result* result);
void BuildResult(const ST_SvcRspn& reply, ST_PreAuthCompletion_Result* result);
void BuildResult(const ST_SvcRspn& reply, ST_AuthorizationAdjustment_Result* result);
void BuildResult(const ST_SvcRspn& reply, ST_Refund_Result* result);
// A serial or streamed reversal reply: transactionReference is the payment response's sale
// transaction reference, since the request's own is not at hand (the worker's LAN path puts it).
void BuildResult(const ST_SvcRspn& reply, ST_Reversal_Result* result);
void BuildResult(const ST_SvcRspn& reply, ST_BalanceInquiry_Result* result);
void BuildResult(const ST_SvcRspn& reply, ST_CardAuthentication_Result* result);
void BuildResult(const ST_SvcRspn& reply, ST_Abort_Result* result);
void BuildResult(const ST_DvcRspn& reply, ST_Display_Result* result);
void BuildResult(const ST_DvcRspn& reply, ST_NFCTag_Result* result);
// RcvdMsg holds the Base64-decoded bytes of the received message, cut to 255 bytes and
// terminated; text that is not Base64 leaves it empty.
void BuildResult(const ST_DvcRspn& reply, ST_Transmission_Result* result);
void BuildResult(const ST_DvcRspn& reply, ST_Print_Result* result);
void BuildResult(const ST_MsgStsRspn& reply, ST_MessageStatus_Result* result);
void BuildResult(const ST_RcncltnRspn& reply, ST_Reconciliation_Result* result);
// exchangeId: the notification's exchange identification whole (its record holds it cut to an
// exchange's of this library); false, with the result's left empty, when it is longer than the
// result's field.
bool BuildResult(const ST_EvtNtfctn& notification, std::string_view exchangeId, stEventToNotifyParam* result);

// Sets an empty result code to "FAIL".
template <typename Result>
void DefaultToFail(Result* result) {
  if (result->response[0] == '\0') tb::CopyText(result->response, "FAIL");
}
