// The casp request writers: one Pack operation per message kind. Each writes the whole document
// from its record into out (outSize bytes, kCaspMessageBufferSize for the request workers),
// logs it once with its card data masked, and returns true.
//
// A document that would not fit out, or a record whose text field has no terminator inside its
// width or whose entry count exceeds its block, is refused: the operation logs why, leaves out
// empty and returns false. Nothing cut is ever produced.
//
// The payment-family operations and the reversal complete the record they are given: an absent
// creation time, exchange identification or transaction date-time is filled in (callers pass a
// copy). The other kinds leave their record as it is.
#pragma once

#include <cstddef>

#include "exchange/casp_request_records.h"

bool PackPayment(ST_PmtReq& record, char* out, size_t outSize);
bool PackPreauth(ST_PmtReq& record, char* out, size_t outSize);
bool PackPreauthCompletion(ST_PmtReq& record, char* out, size_t outSize);
bool PackRefund(ST_PmtReq& record, char* out, size_t outSize);
bool PackAuthorizationAdjustment(ST_PmtReq& record, char* out, size_t outSize);
bool PackReversal(ST_RvslReq& record, char* out, size_t outSize);

bool PackCardAuthentication(const ST_CardAcqstnReq& record, char* out, size_t outSize);
bool PackBalanceInquiry(const ST_BalNqryReq& record, char* out, size_t outSize);
bool PackReconciliation(const ST_RcncltnReq& record, char* out, size_t outSize);
bool PackMessageStatus(const ST_MsgStsReq& record, char* out, size_t outSize);

// Display and print send the shared content g_displayContent as their MsgCntt when it holds
// text (read under g_csDisplayContent), else the record's own MsgCntt.
bool PackDisplay(const ST_DispReq& record, char* out, size_t outSize);
bool PackPrint(const ST_PrtReq& record, char* out, size_t outSize);
bool PackTransmission(const ST_TrnsmssnReq& record, char* out, size_t outSize);
bool PackNFCTag(const ST_NfcTagReq& record, char* out, size_t outSize);
bool PackAbort(const ST_AbrtReq& record, char* out, size_t outSize);
